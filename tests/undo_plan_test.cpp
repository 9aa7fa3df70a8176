// The undo's plan made from answers alone: whether the bytes at a
// partition's current and saved place are the same is the caller's answer,
// asked once for each partition that moved, and a failed read ends the plan
// with that read's failure before any further question.
#include "plan/undo_plan.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "disk_image.h"
#include "write/table_backup_file.h"
#include "inspect/drive_loading.h"
#include "res/messages.h"

namespace quillet::test {
namespace {

constexpr uint64_t u = 2048;  // 1 MiB in 512-byte sectors

// The state of a drive loaded from an image in memory holding `parts`.
std::unique_ptr<DriveState> Loaded(const std::vector<GptPartition>& parts) {
  DiskImage img(64ull << 20, 512, Backing::Memory);
  img.WriteGpt(parts);
  auto s = std::make_unique<DriveState>();
  const std::unique_ptr<DriveOpener> opener = img.MemoryOpener();
  EXPECT_TRUE(LoadDrive(*s, *opener, img.Path()).ok());
  return s;
}

struct Question {
  uint64_t a, b, count;
};

// Data and two partitions saved at 12 and 14 MiB; on the drive now, each in
// the same slot (the same unique GUID) further up.
class UndoPlanAnswers : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::unique_ptr<DriveState> before = Loaded({{kBasicData, 8 * u, 12 * u - 1, "data"},
                                                       {kEsp, 12 * u, 13 * u - 1, "esp"},
                                                       {kOem, 14 * u, 15 * u - 1, "oem"}});
    const Result<SavedTable> parsed = ParseTableBackup(TableBackupImage(*before));
    ASSERT_TRUE(parsed.ok());
    saved = parsed.value();
    now = Loaded({{kBasicData, 8 * u, 12 * u - 1, "data"},
                  {kEsp, 40 * u, 41 * u - 1, "esp"},
                  {kOem, 50 * u, 51 * u - 1, "oem"}});
  }

  // The plan with the answers given in turn; `asked` records each question.
  std::unique_ptr<UndoPreview> Plan(const std::vector<Result<bool>>& answers, std::vector<Question>& asked) const {
    return PlanUndo(*now, saved, [&](uint64_t a, uint64_t b, uint64_t count) -> Result<bool> {
      asked.push_back({a, b, count});
      return asked.size() <= answers.size() ? answers[asked.size() - 1] : Result<bool>(false);
    });
  }

  SavedTable saved;
  std::unique_ptr<DriveState> now;
};

TEST_F(UndoPlanAnswers, EachMovedPartitionIsAskedAboutOnceAndItsAnswerDecides) {
  const struct {
    const char* label;
    bool espSame, oemSame;
    size_t moves;
  } rows[] = {{"both the same", true, true, 0}, {"one differs", true, false, 1}, {"both differ", false, false, 2}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    std::vector<Question> asked;
    const std::unique_ptr<UndoPreview> p = Plan({row.espSame, row.oemSame}, asked);
    ASSERT_FALSE(p->refused) << p->refused->Text();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].a, 40 * u);
    EXPECT_EQ(asked[0].b, 12 * u);
    EXPECT_EQ(asked[0].count, u);
    EXPECT_EQ(asked[1].a, 50 * u);
    EXPECT_EQ(asked[1].b, 14 * u);
    ASSERT_EQ(p->steps.size(), 2u);
    EXPECT_EQ(p->steps[0].sameBytes, row.espSame);
    EXPECT_EQ(p->steps[1].sameBytes, row.oemSame);
    EXPECT_EQ(p->run.plan.moves.size(), row.moves);
    // The saved entries are the new table whatever the answers.
    EXPECT_TRUE(p->changesDrive);
    EXPECT_EQ(std::memcmp(p->run.NewTableEntries(), saved.entries.data(), gpt::kArrayBytes), 0);
  }
}

TEST_F(UndoPlanAnswers, AFailedReadEndsThePlanWithItsFailureBeforeTheNextQuestion) {
  for (const char* message : {text::kReadPartitionFailed, text::kSeekReadFailed}) {
    SCOPED_TRACE(message);
    std::vector<Question> asked;
    const Failure read = Failure::Because(FailureCode::ReadFailed, message, std::strerror(EIO));
    const std::unique_ptr<UndoPreview> p = Plan({Result<bool>(read), true}, asked);
    EXPECT_EQ(asked.size(), 1u);
    ASSERT_TRUE(p->refused);
    EXPECT_EQ(p->refused->code, FailureCode::ReadFailed);
    EXPECT_STREQ(p->refused->message, message);
    EXPECT_EQ(p->refused->systemText, std::strerror(EIO));
    EXPECT_TRUE(p->refused->moreLines.empty());
    EXPECT_TRUE(p->run.plan.moves.empty());
  }
}

}  // namespace
}  // namespace quillet::test
