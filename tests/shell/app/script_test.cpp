// The operation script through the main window's logic: the marks, the run, and each step's
// completion handing over to the next, on simulated SPI and I2C chips.

#include "app_rig.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace fennark {
namespace {

using testing::AppRig;
using testing::AppRigOptions;
using testing::Noise;

// Drives the chain of erase, blank check, write and compare on simulated chips. Marking an item
// sets a pending flag in the logic's Operation(); ScRunClick or an operation started by hand
// begins the work, and Pump lets the completions run, each of which starts the next pending step.
// Answers to questions are queued in the view before the start. Results are read from the order of
// the log lines, from MmOper, which is disabled while busy, and from the flags, which must be zero
// after a run, however it ended.
AppRigOptions Chip(const std::string& name, bool keepToRealTime = false) {
  AppRigOptions o;
  o.chip = name;
  o.keepToRealTime = keepToRealTime;
  return o;
}

void Mark(AppRig& rig, std::initializer_list<Widget> items) {
  for (const Widget item : items) rig.logic->ScEraseClick(item, true);
}

int Pending(const AppRig& rig) {
  const OperationState& s = rig.context->Operation();
  return s.ScErasePending + s.ScCheckFFPending + s.ScWritePending + s.ScComparePending;
}

// Compares the whole text, so a line that merely begins with it is not counted.
std::size_t Count(const AppRig& rig, const std::string& text) {
  const auto& lines = rig.view.Lines();
  return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const LogLine& l) { return l.text == text; }));
}

// The indexes of the lines, each searched after the one before; -1 from the first missing on.
std::vector<int> InOrder(const AppRig& rig, const std::vector<std::string>& prefixes) {
  std::vector<int> at;
  int from = 0;
  for (const std::string& p : prefixes) {
    const int i = from < 0 ? -1 : rig.view.FindLine(p, from);
    at.push_back(i);
    from = i < 0 ? -1 : i + 1;
  }
  return at;
}

class FullSpiScript : public ::testing::TestWithParam<bool> {};  // keeping to real time or not

TEST_P(FullSpiScript, EraseBlankCheckWriteCompareInOrderBusyThroughout) {
  AppRig rig(Chip("W25Q20CL", GetParam()));
  rig.Start();
  rig.Chip() = Noise(rig.Chip().size(), 31);
  const std::vector<std::uint8_t> image = Noise(rig.Chip().size(), 32);
  rig.Hex().LoadFromStream(image.data(), image.size());
  Mark(rig, {Widget::ScErase, Widget::ScCheckFF, Widget::ScWrite, Widget::ScCompare});
  rig.view.answers = {MsgAnswer::Yes};
  rig.view.enableLog.clear();
  rig.logic->ScRunClick();
  rig.Pump();
  const std::vector<int> at =
      InOrder(rig, {"Script executing:", "Erasing...", "Erasing completed.", "Checking for blank...",
                    "Blank check completed,", "Writing...", "Writing completed,", "Comparing...",
                    "Comparing completed,", "Differences 0"});
  EXPECT_EQ(std::count(at.begin(), at.end(), -1), 0) << "a step is missing or out of order";
  EXPECT_FALSE(rig.view.LoggedStart("Blank check error"));
  EXPECT_EQ(rig.view.boxes.size(), 1u);  // the erase question only: the registers are clear
  EXPECT_TRUE(rig.Chip() == image);
  // Busy from the run to the compare's completion, ready once.
  const std::vector<bool> oper = rig.view.EnableHistory(Widget::MmOper);
  ASSERT_FALSE(oper.empty());
  EXPECT_EQ(std::count(oper.begin(), oper.end(), true), 1);
  EXPECT_TRUE(oper.back());
  EXPECT_EQ(Pending(rig), 0);
}

TEST_P(FullSpiScript, UnplugDuringTheWriteStepEndsTheScriptWithOneTerminalMessage) {
  AppRig rig(Chip("W25Q20CL", GetParam()));
  rig.Start();
  Mark(rig, {Widget::ScErase, Widget::ScCheckFF, Widget::ScWrite, Widget::ScCompare});
  rig.view.answers = {MsgAnswer::Yes};
  // Past the erase (some 20 exchanges) and the blank check's 16 read commands, inside the
  // write's 1024 pages (some 130 exchanges, eight pages to one).
  rig.sim->UnplugAfter(100);
  rig.logic->ScRunClick();
  rig.Pump();
  EXPECT_TRUE(rig.PumpUntilLogged("CH341 programmer removed"));
  EXPECT_TRUE(rig.view.Logged("Blank check completed,"));
  // The failed page once, in red, and no word of a cancel.
  const int error = rig.view.FindLine("Error in block ");
  ASSERT_GE(error, 0);
  EXPECT_EQ(rig.view.Line(error).color, clRed);
  EXPECT_EQ(rig.view.FindLine("Error in block ", error + 1), -1);
  EXPECT_FALSE(rig.view.Logged("Writing terminated by user"));
  EXPECT_FALSE(rig.view.Logged("Writing completed,"));
  EXPECT_FALSE(rig.view.LoggedStart("Comparing"));
  EXPECT_FALSE(rig.context->Operation().WorkerRunning);
  EXPECT_EQ(Pending(rig), 0);
  EXPECT_EQ(rig.context->Adapter().DeviceHandle, -1);
  EXPECT_TRUE(rig.view.panels.lampRed);
}

INSTANTIATE_TEST_SUITE_P(ModelAndRealTime, FullSpiScript, ::testing::Values(false, true),
                         testing::RealTimeParamName());

TEST(Script, TheMarksSetTheFlagsAtOnceAlsoWithoutARun) {
  AppRig rig;
  rig.Start();
  rig.logic->ScEraseClick(Widget::ScCompare, true);
  EXPECT_EQ(rig.context->Operation().ScComparePending, 1);
  EXPECT_TRUE(rig.view.Checked(Widget::ScCompare));
  rig.logic->ScEraseClick(Widget::ScWrite, true);
  rig.logic->ScEraseClick(Widget::ScCompare, false);
  EXPECT_EQ(rig.context->Operation().ScComparePending, 0);
  EXPECT_EQ(rig.context->Operation().ScWritePending, 1);
  EXPECT_FALSE(rig.view.Checked(Widget::ScCompare));
}

TEST(Script, NothingMarkedAsksNothingLogsNothingAndIsReady) {
  AppRig rig;
  rig.Start();
  const std::size_t lines = rig.view.Lines().size();
  rig.logic->ScRunClick();
  ASSERT_EQ(rig.view.boxes.size(), 1u);
  EXPECT_EQ(rig.view.boxes[0].text, "The script is not defined!");
  EXPECT_EQ(rig.view.boxes[0].buttons, MsgButtons::Ok);
  EXPECT_EQ(rig.view.Lines().size(), lines);
  EXPECT_TRUE(rig.view.Enabled(Widget::MmOper));
}

// Without a chip its steps could start nothing: the run says why and the window is ready again.
TEST(Script, WithoutAnI2cOrSpiChipTheRunSaysWhyAndIsReadyAgain) {
  test::TempFolder elsewhere;
  const struct {
    const char* what;
    std::string chipList;  // "" for the shipped one
    const char* family;    // set after the start, or nullptr
    const char* line;
  } cases[] = {
      {"no chip list", elsewhere.File("ChipList.dat"), nullptr,
       "No chip is selected: the chip list ChipList.dat has not been loaded"},
      {"a family of neither bus", "", "ID_OTHER", "The chip's family is neither I2C nor SPI: ID_OTHER"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AppRigOptions o;
    if (!c.chipList.empty()) o.chipListFile = c.chipList;
    AppRig rig(o);
    rig.Start();
    if (c.family) rig.context->ChipParams().ChipFamily = c.family;
    rig.view.boxes.clear();
    Mark(rig, {Widget::ScErase, Widget::ScWrite, Widget::ScCompare});
    rig.logic->ScRunClick();
    EXPECT_TRUE(rig.view.boxes.empty());
    EXPECT_EQ(rig.view.LastLine().text, c.line);
    EXPECT_EQ(rig.view.LastLine().color, clRed);
    // Busy for the run, then ready with no step left.
    const std::vector<bool> oper = rig.view.EnableHistory(Widget::MmOper);
    ASSERT_GE(oper.size(), 2u);
    EXPECT_FALSE(oper[oper.size() - 2]);
    EXPECT_TRUE(oper.back());
    EXPECT_EQ(Pending(rig), 0);
    EXPECT_EQ(rig.context->ThreadId(), 0u);
  }
}

TEST(Script, I2cChipRunsOnlyItsWriteAndCompareSteps) {
  {
    AppRig rig;  // 24C02, ACK test on
    rig.Start();
    Mark(rig, {Widget::ScCompare});
    rig.logic->ScRunClick();
    EXPECT_FALSE(rig.view.Enabled(Widget::MmOper));
    rig.Pump();
    const std::vector<int> at = InOrder(rig, {"Script executing:", "Comparing...", "(Press Esc to cancel operation)",
                                              "Comparing completed,"});
    EXPECT_EQ(std::count(at.begin(), at.end(), -1), 0);
    EXPECT_TRUE(rig.view.Enabled(Widget::MmOper));
    EXPECT_EQ(Pending(rig), 0);
  }
  {
    AppRig rig;
    rig.Start();
    Mark(rig, {Widget::ScErase, Widget::ScCheckFF});
    const std::size_t lines = rig.view.Lines().size();
    rig.logic->ScRunClick();
    ASSERT_EQ(rig.view.Lines().size(), lines + 2);
    EXPECT_EQ(rig.view.LastLine().text, "Script executing:");
    EXPECT_EQ(rig.context->ThreadId(), 0u);
    EXPECT_TRUE(rig.view.Enabled(Widget::MmOper));
    EXPECT_EQ(Pending(rig), 0);
  }
}

TEST(Script, WithTheAckTestOffAnI2cScriptIsOverWhenTheRunReturns) {
  AppRig rig;
  rig.Start();
  rig.logic->MmAckClick(false);
  const std::vector<std::uint8_t> image = Noise(256, 41);
  rig.Hex().LoadFromStream(image.data(), image.size());
  Mark(rig, {Widget::ScWrite, Widget::ScCompare});
  rig.logic->ScRunClick();
  EXPECT_TRUE(rig.Chip() == image);
  const std::vector<int> at = InOrder(rig, {"Script executing:", "Fast writing completed,", "Fast Comparing completed,"});
  EXPECT_EQ(std::count(at.begin(), at.end(), -1), 0);
  EXPECT_TRUE(rig.view.Enabled(Widget::MmOper));
  EXPECT_EQ(Pending(rig), 0);
  EXPECT_EQ(rig.context->ThreadId(), 0u);
}

TEST(Script, ADeclinedEraseEndsTheScriptBeforeTheWrite) {
  AppRig rig(Chip("W25Q20CL"));
  rig.Start();
  Mark(rig, {Widget::ScErase, Widget::ScWrite});
  rig.view.answers = {MsgAnswer::No};
  rig.logic->ScRunClick();
  EXPECT_EQ(rig.view.boxes.size(), 1u);
  EXPECT_EQ(rig.context->ThreadId(), 0u);
  EXPECT_FALSE(rig.view.LoggedStart("Writing..."));
  EXPECT_TRUE(rig.view.Enabled(Widget::MmOper));
  EXPECT_EQ(Pending(rig), 0);
}

TEST(Script, ARegisterThatCannotBeReadStopsAnSpiScriptBeforeAnyStep) {
  AppRig rig(Chip("W25Q20CL"));
  rig.Start();
  Mark(rig, {Widget::ScWrite});
  rig.lib->CH341CloseDevice(0);
  rig.logic->ScRunClick();
  EXPECT_EQ(rig.view.LastLine().text, "Status register reading error!");
  EXPECT_EQ(rig.view.LastLine().color, clRed);
  EXPECT_FALSE(rig.view.LoggedStart("Writing..."));
  EXPECT_EQ(rig.context->ThreadId(), 0u);
  EXPECT_TRUE(rig.view.Enabled(Widget::MmOper));
  EXPECT_EQ(Pending(rig), 0);
}

TEST(Script, ABlankCheckThatFindsDataStillStartsTheNextStepAndStaysBusyUntilItEnds) {
  const struct {
    Widget next;
    const char* start;
    const char* done;
  } cases[] = {{Widget::ScWrite, "Writing...", "Writing completed,"},
               {Widget::ScCompare, "Comparing...", "Comparing completed,"}};
  for (const auto& c : cases) {
    AppRig rig(Chip("W25Q20CL"));
    rig.Start();
    rig.Chip()[0x2345] = 0x00;
    Mark(rig, {Widget::ScCheckFF, c.next});
    rig.view.enableLog.clear();
    rig.logic->ScRunClick();
    rig.Pump();
    const std::vector<int> at =
        InOrder(rig, {"Blank check completed,", "Blank check error at the address: 9029 (0x002345)", c.start, c.done});
    EXPECT_EQ(std::count(at.begin(), at.end(), -1), 0) << c.next;
    const std::vector<bool> oper = rig.view.EnableHistory(Widget::MmOper);
    EXPECT_EQ(std::count(oper.begin(), oper.end(), true), 1) << c.next << ": ready only at the end";
    EXPECT_TRUE(!oper.empty() && oper.back()) << c.next;
    EXPECT_EQ(Pending(rig), 0);
  }
}

TEST(Script, EscDuringTheWriteStepEndsTheScriptWithoutTheCompare) {
  AppRig rig;  // 24C02: the write's worker is the first to touch the adapter
  rig.Start();
  Mark(rig, {Widget::ScWrite, Widget::ScCompare});
  rig.gate->Hold();
  rig.logic->ScRunClick();
  ASSERT_TRUE(rig.gate->WaitUntilHeld());
  rig.logic->FormKeyUp(27);
  rig.gate->Release();
  rig.Pump();
  EXPECT_TRUE(rig.view.Logged("Writing terminated by user"));
  EXPECT_FALSE(rig.view.LoggedStart("Comparing"));
  EXPECT_TRUE(rig.view.Enabled(Widget::MmOper));
  EXPECT_EQ(Pending(rig), 0);
}

TEST(Script, AMarkSetByHandMakesAHandWriteContinueUntilTheNextReady) {
  AppRig rig;
  rig.Start();
  rig.logic->ScEraseClick(Widget::ScCompare, true);
  rig.logic->MmWriteClick();
  rig.Pump();
  const int written = rig.view.FindLine("Writing completed,");
  ASSERT_GE(written, 0);
  EXPECT_GT(rig.view.FindLine("Comparing completed,", written), written);
  EXPECT_EQ(rig.context->Operation().ScComparePending, 0);
  // The mark stays, the flag does not: the next write by hand stops at its own end.
  EXPECT_TRUE(rig.view.Checked(Widget::ScCompare));
  const std::size_t compares = Count(rig, "Comparing completed,");
  rig.logic->MmWriteClick();
  rig.Pump();
  EXPECT_EQ(Count(rig, "Comparing completed,"), compares);
}

TEST(Script, ThePendingMarksOfAnEraseByHandContinueWithTheirSteps) {
  AppRig rig(Chip("W25Q20CL"));
  rig.Start();
  rig.logic->ScEraseClick(Widget::ScCheckFF, true);
  rig.view.answers = {MsgAnswer::Yes};
  rig.logic->MmSpiEraseClick();
  rig.Pump();
  const std::vector<int> at = InOrder(rig, {"Erasing completed.", "Checking for blank...", "Blank check completed,"});
  EXPECT_EQ(std::count(at.begin(), at.end(), -1), 0);
  EXPECT_TRUE(rig.view.Enabled(Widget::MmOper));
}

}  // namespace
}  // namespace fennark
