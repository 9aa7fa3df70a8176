// A wait for another program is told once as it begins and once as it is
// over, and the dialog's notice line says what it waits for under a busy
// cursor, then what it said before.
#include "platform/wait_notice.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "res/control_ids.h"
#include "ui/memory_controls.h"
#include "ui/wait_notice_line.h"

namespace quillet::test {
namespace {

struct HeardWaits : WaitListener {
  void Waiting(const std::string& path) override { heard.push_back("waiting " + path); }
  void WaitOver() override { heard.push_back("over"); }
  std::vector<std::string> heard;
};

// Sets the listener for one test, and no listener after it.
struct Listening {
  explicit Listening(WaitListener& l) { SetWaitListener(&l); }
  ~Listening() { SetWaitListener(nullptr); }
};

TEST(ToldWait, IsToldOnceWhenItBeginsAndOnceWhenItIsOver) {
  HeardWaits waits;
  const Listening listening(waits);
  {
    ToldWait never("/dev/loop7");  // the lock came at once: nothing to tell
  }
  {
    ToldWait wait("/dev/loop7");
    wait.Begin();
    wait.Begin();  // every retry of the same wait
  }
  EXPECT_EQ(waits.heard, (std::vector<std::string>{"waiting /dev/loop7", "over"}));
}

TEST(ToldWait, WithNobodyListeningIsSilent) {
  ToldWait wait("/dev/loop7");
  wait.Begin();  // must not reach a listener that is gone
}

class BusyRecorder : public MemoryControls {
 public:
  MessageAnswer ShowMessage(const std::string&, const std::string&, MessageButtons, MessageIcon) override {
    return MessageAnswer::Ok;
  }
  MessageAnswer ShowMessageWithDetails(const std::string&, const std::string&, MessageButtons, MessageIcon,
                                       const std::string&, const std::string&) override {
    return MessageAnswer::Ok;
  }
  void ReportProgress(uint64_t, uint64_t) override {}
  void EndProgress() override {}
  void SetClipboardText(const std::string&) override {}
  void ShowAboutBox() override {}
  // The notice line as each change of the cursor found it.
  void SetBusy(bool busy) override { busyChanges.emplace_back(busy, ControlText(kIdLoadNotice)); }
  std::vector<std::pair<bool, std::string>> busyChanges;
};

TEST(WaitNoticeLine, SaysWhatItWaitsForThenWhatTheLineSaidBefore) {
  BusyRecorder ui;
  ui.SetControlText(kIdLoadNotice, "バックアップGPTの後ろに 3 MiB の使われていない領域があります。");
  WaitNoticeLine line(ui);
  line.Waiting("/var/tmp/disk.img");
  line.WaitOver();
  const std::vector<std::pair<bool, std::string>> expected = {
      {true, "ほかのプログラムがドライブを使用中です。最大5秒待ちます…\n/var/tmp/disk.img"},
      {false, "バックアップGPTの後ろに 3 MiB の使われていない領域があります。"},
  };
  EXPECT_EQ(ui.busyChanges, expected);
}

}  // namespace
}  // namespace quillet::test
