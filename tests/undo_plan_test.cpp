// The undo's plan made from answers alone: whether the bytes at a
// partition's current and saved place are the same is the caller's answer,
// asked once for each partition that moved, and a failed read ends the plan
// with that read's failure before any further question. The plan's text names
// each partition whose slot the saved order changes.
#include "plan/undo_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "disk_image.h"
#include "gpt/disk_layout.h"
#include "inspect/drive_loading.h"
#include "present/plan_text.h"
#include "res/messages.h"
#include "write/table_backup_file.h"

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

// The undo puts the saved order of the table back: its plan names each
// partition whose slot it changes, with the numbers Linux gives it before
// and after, as the tidy's plan does for the sort by start.
// The plan of an undo to `saved` from `now`, every partition's bytes the
// same at both places.
std::string UndoPlanFrom(const DriveState& now, const SavedTable& saved) {
  const std::unique_ptr<UndoPreview> p = PlanUndo(now, saved, [](uint64_t, uint64_t, uint64_t) { return true; });
  EXPECT_FALSE(p->refused) << p->refused->Text();
  return p->refused ? std::string() : UndoPlanText(*p);
}

TEST(UndoRenumbering, ThePlanSaysTheNumbersTheSavedOrderGivesBack) {
  const std::unique_ptr<DriveState> before = Loaded(
      {{kBasicData, 8 * u, 12 * u - 1, "data"}, {kEsp, 12 * u, 13 * u - 1, "esp"}, {kOem, 14 * u, 15 * u - 1, "oem"}});
  const Result<SavedTable> saved = ParseTableBackup(TableBackupImage(*before));
  ASSERT_TRUE(saved.ok());
  // As the tidy left it: the ESP in front and first in the sorted table,
  // the data behind it in slot 1, the OEM partition at the end.
  const std::unique_ptr<DriveState> sorted =
      Loaded({{kEsp, u, 2 * u - 1, "esp"}, {kBasicData, 8 * u, 12 * u - 1, "data"}, {kOem, 50 * u, 51 * u - 1, "oem"}});
  uint8_t* esp = gpt::Entry(sorted->gptEntries.data(), 0) + gpt::kUniqueGuidOffset;
  uint8_t* data = gpt::Entry(sorted->gptEntries.data(), 1) + gpt::kUniqueGuidOffset;
  std::swap_ranges(esp, esp + 16, data);
  EXPECT_EQ(
      UndoPlanFrom(*sorted, saved.value()),
      "データは移動しません: 0:EFIシステムパーティション「esp」 LBA 24576-26623 は LBA 2048-4095 と同じ内容です。\n"
      "データは移動しません: 2:Windows OEMパーティション「oem」 LBA 28672-30719 は LBA 102400-104447 "
      "と同じ内容です。\n"
      "番号の変更: 0:EFIシステムパーティション「esp」 → 1（Linuxのパーティション番号 1 → 2）\n"
      "番号の変更: 1:Windows データパーティション「data」 → 0（Linuxのパーティション番号 2 → 1）\n"
      "GPTを保存時の内容に戻します。\n");
  // Only the places differ: the saved order is the order now.
  const std::unique_ptr<DriveState> inOrder = Loaded(
      {{kBasicData, 8 * u, 12 * u - 1, "data"}, {kEsp, 40 * u, 41 * u - 1, "esp"}, {kOem, 14 * u, 15 * u - 1, "oem"}});
  EXPECT_EQ(
      UndoPlanFrom(*inOrder, saved.value()),
      "データは移動しません: 1:EFIシステムパーティション「esp」 LBA 24576-26623 は LBA 81920-83967 と同じ内容です。\n"
      "GPTを保存時の内容に戻します。\n");
}

}  // namespace
}  // namespace quillet::test
