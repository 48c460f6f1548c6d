// What the window does with each terminal code of a worker, and the progress bar.

#include "app_rig.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fennark {
namespace {

using testing::AppRig;

// Builds the message a worker would post: the code travels in the last field, the time in the
// middle one. Only the two done codes carry a time, so Progress(tsWriteDone, 1.5f) holds the
// encoded 1.5 while Progress(tsEraseDone, 1.5f) holds 0. A caller may therefore pass seconds with
// any code.
TMessage Progress(std::int32_t code, float seconds = 0) {
  return {WM_THREAD_PROGRESS, code == tsReadDone || code == tsWriteDone ? SecondsToWParam(seconds) : 0, code};
}

// Starts the window and puts it in the busy state without an operation behind it; the tests then
// dispatch worker messages by hand on their own thread. Starting from busy gives the checks their
// meaning: an enabled MmOper afterwards can only come from handling the message.
class Completion : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.Start();
    rig.context->ActivateControls(acBusy);
  }
  void Dispatch(std::int32_t code, float seconds = 0) { rig.logic->Dispatch(Progress(code, seconds)); }
  AppRig rig;
};

TEST_F(Completion, EachTerminalCodeLogsItsLineAndReturnsToReady) {
  // One message and the modes it arrives under. The same code logs different lines depending on
  // blank and compare, as the three tsReadDone rows show; with both set, the blank check lines
  // win.
  struct Case {
    std::int32_t code;
    std::uint8_t blank, compare;
    std::vector<std::string> lines;  // the lines logged, in order, from the first
  };
  const Case cases[] = {
      {tsReadDone, 1, 0, {"Blank check completed,", "checking time 1.5 sec."}},
      {tsReadDone, 1, 1, {"Blank check completed,", "checking time 1.5 sec."}},  // blank check first
      {tsReadDone, 0, 1, {"Comparing completed,", "compare time 1.5 sec.", "Differences 0"}},
      {tsWriteDone, 0, 0, {"Writing completed,", "Writing time 1.5 sec."}},
      {tsReadAborted, 1, 0, {"Blank check terminated by user"}},
      {tsReadAborted, 0, 1, {"Reading terminated by user"}},
      {tsWriteAborted, 0, 0, {"Writing terminated by user"}},
      {tsEraseDone, 0, 0, {"Erasing completed."}},
      {tsEraseAborted, 0, 0, {"Erasing terminated by user."}},
      {-7, 0, 0, {}},
  };
  for (const Case& c : cases) {
    // The previous case left the window ready, so it must be made busy again or the MmOper check
    // below would pass without the message doing anything.
    rig.context->ActivateControls(acBusy);
    rig.Operate([&](OperationState& s) { s.BlankCheckMode = c.blank; s.CompareMode = c.compare; });
    // Any value but 0 will do: the check for 0 at the end of the round then proves that the
    // handling reset the bar.
    rig.view.progressPosition = 9;
    // The chip is as blank as the view: nothing more is logged by the evaluations.
    rig.context->Buffer().DumpBuffer.assign(rig.context->Buffer().DumpBuffer.size(), 0xFF);
    // The log grows across the cases, so the count before the dispatch marks where this case's
    // lines begin.
    const std::size_t first = rig.view.Lines().size();
    Dispatch(c.code, 1.5f);
    std::vector<std::string> lines;
    for (std::size_t i = first; i < rig.view.Lines().size(); ++i) {
      lines.push_back(rig.view.Lines()[i].text);
      EXPECT_EQ(rig.view.Lines()[i].color, clNavy);
    }
    // Whole lists are compared, so an extra line fails as well as a missing one. The unknown code
    // -7 expects an empty list, yet the two checks after it still want the window ready and the
    // bar at 0.
    EXPECT_EQ(lines, c.lines) << "code " << c.code;
    EXPECT_TRUE(rig.view.Enabled(Widget::MmOper)) << "code " << c.code;
    EXPECT_EQ(rig.view.progressPosition, 0) << "code " << c.code;
  }
}

TEST_F(Completion, APlainReadWritesNoCopyWhenTheFolderIsGoneButSaysSoAndEndsReady) {
  // The folder exists once the rig has started; removing it here makes the save of the copy fail
  // while the read itself counts as done.
  std::filesystem::remove_all(rig.DumpFolder());
  rig.Operate([&](OperationState& s) { s.CompareMode = 0; s.BlankCheckMode = 0; });
  Dispatch(tsReadDone, 0.25f);
  EXPECT_TRUE(rig.view.Logged("reading time 0.25 sec."));
  const int i = rig.view.FindLine("The dump copy could not be saved: " + rig.DumpFolder() +
                                  "/24C02.BIN: No such file or directory");
  // The index is used to fetch the line next, so a line that was not found has to stop the test
  // here.
  ASSERT_GE(i, 0);
  EXPECT_EQ(rig.view.Line(i).color, clRed);
  EXPECT_TRUE(rig.view.Enabled(Widget::MmOper));
  EXPECT_EQ(rig.view.progressPosition, 0);
}

TEST_F(Completion, APlainReadSaysWhereItsDumpCopyWent) {
  // Both rounds finish the same read. The first copy takes the plain name, and because that file
  // is still there in the second round, the next copy gets the number (1) instead of overwriting
  // it.
  for (const char* name : {"24C02.BIN", "24C02 (1).BIN"}) {
    rig.context->ActivateControls(acBusy);
    rig.Operate([&](OperationState& s) { s.CompareMode = 0; s.BlankCheckMode = 0; });
    Dispatch(tsReadDone, 0.25f);
    const std::string path = rig.DumpFolder() + "/" + name;
    EXPECT_TRUE(std::filesystem::exists(path)) << name;
    ASSERT_FALSE(rig.view.Lines().empty());
    // The path line has to be the last one logged, after the completion and time lines of the
    // read.
    EXPECT_EQ(rig.view.LastLine().text, "Dump copy saved: " + path);
    EXPECT_EQ(rig.view.LastLine().color, clNavy);
  }
  // A compare or a blank check makes no copy and says none.
  rig.context->ActivateControls(acBusy);
  rig.Operate([&](OperationState& s) { s.CompareMode = 1; });
  // The loop above has already logged its own "Dump copy" lines, so only the lines from this index
  // on are searched.
  const std::size_t first = rig.view.Lines().size();
  Dispatch(tsReadDone, 0.25f);
  for (std::size_t i = first; i < rig.view.Lines().size(); ++i)
    EXPECT_EQ(rig.view.Lines()[i].text.find("Dump copy"), std::string::npos) << rig.view.Lines()[i].text;
}

TEST_F(Completion, TimesOfEveryMagnitude) {
  struct Case {
    float seconds;
    const char* line;
  };
  // Times show at most four significant digits without trailing zeros: 123.456 becomes 123.5 and
  // 3.0 becomes 3. Very small and large values take an exponent, so 12345.6 is rounded to 1.235
  // and shown as 1.235E4.
  const Case cases[] = {{0.000004f, "Writing time 4E-6 sec."},
                        {123.456f, "Writing time 123.5 sec."},
                        {3.0f, "Writing time 3 sec."},
                        {12345.6f, "Writing time 1.235E4 sec."}};
  for (const Case& c : cases) {
    Dispatch(tsWriteDone, c.seconds);
    EXPECT_EQ(rig.view.LastLine().text, c.line);
  }
}

TEST_F(Completion, AScriptStepKeepsTheWindowBusyUntilItsOwnCompletion) {
  // An erase done with a write pending starts the write; the window stays busy until it ends.
  rig.Operate([&](OperationState& s) { s.ScWritePending = 1; s.ScComparePending = 1; });
  rig.gate->Hold();  // the write waits at its first exchange, however fast the machine
  Dispatch(tsEraseDone);
  // Checked while the gate holds the write, so these lines see the state between two steps: a
  // worker runs, and the erase's completion has not made the window ready.
  EXPECT_TRUE(rig.context->Operation().WorkerRunning);
  EXPECT_FALSE(rig.view.Enabled(Widget::MmOper));
  EXPECT_EQ(rig.context->Operation().ScErasePending, 0);
  rig.gate->Release();
  rig.Pump();  // the write, then the compare it starts
  EXPECT_TRUE(rig.view.Logged("Writing completed,"));
  EXPECT_TRUE(rig.view.Logged("Comparing completed,"));
  EXPECT_TRUE(rig.view.Enabled(Widget::MmOper));
  // Each step must clear its own flag when it starts or ends; a sum of 0 shows that neither is
  // left to start again after a later operation.
  EXPECT_EQ(rig.context->Operation().ScWritePending + rig.context->Operation().ScComparePending, 0);
}

TEST_F(Completion, TheBlankCheckStepIsSkippedForAnI2cChip) {
  // The rig's chip here is a 24C02, an I2C part. With only the blank check queued, skipping it
  // leaves the script with nothing to run.
  rig.Operate([&](OperationState& s) { s.ScCheckFFPending = 1; });
  Dispatch(tsEraseDone);
  EXPECT_FALSE(rig.context->Operation().WorkerRunning);
  // Erase and blank check never count for an I2C chip: the window is ready again.
  EXPECT_TRUE(rig.view.Enabled(Widget::MmOper));
}

TEST_F(Completion, AnErrorEndsTheScript) {
  rig.Operate([&](OperationState& s) { s.ScWritePending = 1; s.ScComparePending = 1; });
  // An error is a message of its own, not a progress code, so it is built without Progress. The
  // last field normally holds the failing address; -1 stands for a failed erase.
  rig.logic->Dispatch({WM_THREAD_ERROR, 0, -1});
  EXPECT_TRUE(rig.view.Logged("Erase error"));
  // The error has to drop the queued steps too, or the write would go on to a chip whose erase has
  // failed.
  EXPECT_EQ(rig.context->Operation().ScWritePending + rig.context->Operation().ScComparePending, 0);
  EXPECT_FALSE(rig.context->Operation().WorkerRunning);
}

TEST_F(Completion, RussianLines) {
  // Language 0 is Russian. The switch comes after the start, so the lines must be chosen when they
  // are logged and not when the window is created.
  rig.context->Language().Use(0);
  const std::pair<std::int32_t, const char*> cases[] = {{tsReadAborted, "Считывание прервано пользователем"},
                                                        {tsWriteAborted, "Программирование прервано пользователем"},
                                                        {tsEraseDone, "Стирание завершено."},
                                                        {tsEraseAborted, "Стирание прервано пользователем."}};
  for (const auto& [code, line] : cases) {
    Dispatch(code);
    EXPECT_EQ(rig.view.LastLine().text, line);
  }
  // The address appears in decimal and as at least six hex digits: 32 is 0x20, padded to 0x000020.
  rig.logic->Dispatch({WM_THREAD_ERROR, 0, 32});
  EXPECT_EQ(rig.view.LastLine().text, "Ошибка в блоке 32 (0x000020)");
}

TEST_F(Completion, ProgressCodesMoveTheBar) {
  rig.logic->SetPBarPos(tsProgressReset);
  for (int i = 0; i < 3; ++i) rig.logic->Dispatch(Progress(tsProgressStep));
  EXPECT_EQ(rig.view.progressPosition, 3);
  rig.logic->Dispatch(Progress(7));  // unknown: unchanged, messages still processed
  EXPECT_EQ(rig.view.progressPosition, 3);
  rig.logic->SetPBarPos(tsProgressReset);
  // Taken after the reset, so that call is not counted and the difference below covers the ticks
  // alone.
  const int processed = rig.view.processed;
  for (int i = 0; i < 100; ++i) rig.logic->SetPBarPos(tsEraseTick);
  EXPECT_EQ(rig.view.progressPosition, 100);
  rig.logic->SetPBarPos(tsEraseTick);  // the 101st tick starts the bar again
  EXPECT_EQ(rig.view.progressPosition, 0);
  // Every tick lets the window process its messages once, including the one that wraps the bar:
  // 100 ticks up to the top and 1 back to 0 make 101.
  EXPECT_EQ(rig.view.processed, processed + 101);
}

}  // namespace
}  // namespace fennark
