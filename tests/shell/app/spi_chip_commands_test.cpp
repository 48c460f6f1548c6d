// The SPI menu's chip commands through the main window's logic on simulated chips: chip erase,
// write-protection removal and the status-register window, with the frames the chip saw.

#include "app_rig.h"

#include "engine/spi_commands.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace fennark {
namespace {

using testing::AppRig;
using testing::AppRigOptions;
using testing::Bytes;
using testing::CountStarting;
using testing::Noise;
using testing::RecordedSpiChip;
using testing::ScriptedRegsWindow;
using testing::SpiSocket;

constexpr const char* kEraseQuestion = "All data will be destroyed, continue?";
// The double space after "erasure" belongs to the expected text. Boxes are compared for exact
// equality, so tidying it here alone would make the tests fail.
constexpr const char* kRegistersQuestion =
    "The status registers contain data,\nThe chip erasure  may be not correct, continue?";

AppRigOptions Chip(const std::string& name) {
  AppRigOptions o;
  o.chip = name;
  return o;
}

// Counts lines whose whole text equals text, so a longer line that merely begins with it does not
// count. The two ends of the range come from separate calls of Lines(), so Lines() has to return a
// reference to one container and not a copy.
std::size_t Count(const testing::ScriptedView& view, const std::string& text) {
  return static_cast<std::size_t>(std::count_if(view.Lines().begin(), view.Lines().end(),
                                                [&](const LogLine& l) { return l.text == text; }));
}

// The index of the first cycle at or after from that starts with start; -1 when none does.
int FindCycle(const std::vector<testing::SpiCycle>& cycles, const Bytes& start, int from = 0) {
  // A from of -1, which is what an earlier failed search returns, turns into a huge index here.
  // The loop then does not run and the result is -1 again.
  for (std::size_t i = static_cast<std::size_t>(from); i < cycles.size(); ++i) {
    const Bytes& h = cycles[i].head;
    // The length is tested first because std::equal reads start.size() bytes from h without
    // knowing where h ends. It is a prefix match: {0x01} finds {0x01, 0x00}, and an empty start
    // matches the first cycle looked at.
    if (h.size() >= start.size() && std::equal(start.begin(), start.end(), h.begin())) return static_cast<int>(i);
  }
  return -1;
}

// The cycles other than status polls.
std::vector<Bytes> Commands(const std::vector<testing::SpiCycle>& cycles) {
  std::vector<Bytes> out;
  // How many polls there are depends on how long the chip stays busy, so leaving them out is what
  // allows an exact comparison of the frame lists. Plain reads of register 1 use the same command
  // and drop out too. A cycle without bytes makes at(0) throw instead of being skipped.
  for (const auto& c : cycles)
    if (c.head.at(0) != kSpiReadStatus1) out.push_back(c.head);
  return out;
}

class EraseFlow : public ::testing::TestWithParam<bool> {};  // keeping to real time or not

// The click asks, reads the registers and starts the worker, then returns. The checks before Pump
// see the state with the erase under way, and those after it see the finished state.
TEST_P(EraseFlow, AskedTwiceOnlyWhenTheRegistersHoldDataThenErased) {
  SpiSocket socket;
  AppRig rig(RecordedSpiChip("W25Q16JV", socket, GetParam()));
  rig.Start();
  // Starting from noise gives the later check for all 0xFF its meaning: a chip that was blank
  // already would pass without any erase.
  rig.Chip() = Noise(rig.Chip().size(), 3);
  rig.view.answers = {MsgAnswer::Yes};
  rig.logic->MmSpiEraseClick();
  ASSERT_EQ(rig.view.boxes.size(), 1u);  // registers all 0: no second question
  EXPECT_EQ(rig.view.boxes[0].text, kEraseQuestion);
  EXPECT_EQ(rig.view.boxes[0].caption, "Chip erase confirmation");
  EXPECT_EQ(rig.view.boxes[0].icon, MsgIcon::Warning);
  EXPECT_EQ(rig.view.boxes[0].buttons, MsgButtons::YesNo);
  EXPECT_EQ(rig.view.progressMaximum, 100);
  // The menu is still off at this point because the worker's end has not been handled yet; that
  // happens on this thread inside Pump.
  EXPECT_FALSE(rig.view.Enabled(Widget::MmOper));
  rig.Pump();
  const int erasing = rig.view.FindLine("Erasing...");
  ASSERT_GE(erasing, 0);
  EXPECT_EQ(rig.view.Line(erasing + 1).text, "(Press Esc to cancel the operation)");
  // The search starts at the "Erasing..." line, so a completion line logged before it cannot
  // satisfy the check.
  EXPECT_GT(rig.view.FindLine("Erasing completed.", erasing), erasing);
  EXPECT_EQ(rig.Chip(), Bytes(rig.Chip().size(), 0xFF));
  EXPECT_TRUE(rig.view.Enabled(Widget::MmOper));
  // The three registers were read before the erase.
  const auto cycles = socket.recorder->Cycles();
  const int erase = FindCycle(cycles, {0xC7});
  // An assertion rather than an expectation: with -1 here the order checks below would compare
  // against a frame that was never sent.
  ASSERT_GE(erase, 0);
  // Register 1's read command, 0x05, also serves as the busy poll, so a 0x05 frame alone would not
  // prove a register read. The other two commands have no such second use.
  for (std::uint8_t command : {0x35, 0x15}) {
    const int read = FindCycle(cycles, {command});
    EXPECT_GE(read, 0) << int(command);
    EXPECT_LT(read, erase) << int(command);
  }
}

TEST_P(EraseFlow, UnplugDuringTheEraseEndsWithOneErrorAndNoDevice) {
  AppRigOptions o;
  o.chip = "W25Q64FV";  // 16 s of erase, scaled: still busy at the first poll
  o.keepToRealTime = GetParam();
  AppRig rig(o);
  rig.Start();
  rig.view.answers = {MsgAnswer::Yes};
  rig.logic->MmSpiEraseClick();
  // The worker waits in its first tick until this thread handles it.
  ASSERT_TRUE(rig.context->Channel()->Wait(std::chrono::seconds(10)));
  // The worker is parked in its tick at this moment, so the loss falls inside the erase, after it
  // started and before it could complete.
  rig.sim->Unplug();
  rig.Pump();  // the worker's end
  EXPECT_TRUE(rig.PumpUntilLogged("CH341 programmer removed"));
  // Exactly one: the worker must stop at the first failure and not log the error again for each
  // further poll.
  EXPECT_EQ(Count(rig.view, "Erase error"), 1u);
  EXPECT_FALSE(rig.view.LoggedStart("Erasing completed."));
  EXPECT_FALSE(rig.context->Operation().WorkerRunning);
  EXPECT_EQ(rig.context->Adapter().DeviceHandle, -1);
  EXPECT_TRUE(rig.view.panels.lampRed);
}

INSTANTIATE_TEST_SUITE_P(ModelAndRealTime, EraseFlow, ::testing::Values(false, true), testing::RealTimeParamName());

TEST(Erase, TheAtmelWpPinBitAloneAsksNothingMoreForAt25dfAndAt26df) {
  // Every round runs on the same simulated AT25DF041A, with register 1 at 0x10; only the name in
  // the chip parameters changes. The second question therefore depends on the name alone, and the
  // mixed spellings show that case does not matter.
  const struct {
    const char* name;
    std::size_t boxes;
  } cases[] = {{"AT25DF041A", 1}, {"at26df041a", 1}, {"At25dF041a", 1}, {"W25X40", 2}};
  for (const auto& c : cases) {
    AppRig rig(Chip("AT25DF041A"));
    rig.Start();
    // Global unprotect: register 1 then reads only the WP# pin, 0x10.
    ASSERT_TRUE(SpiWriteStatusRegister(*rig.lib, 0, 0x00, 0x01));
    rig.context->ChipParams().ChipName = c.name;
    // The No is used only by the W25X40 round, where 0x10 counts as data. The Atmel rounds finish
    // their questions after the first answer and leave it unused.
    rig.view.answers = {MsgAnswer::Yes, MsgAnswer::No};
    rig.logic->MmSpiEraseClick();
    EXPECT_EQ(rig.context->Buffer().StatReg1, 0x10) << c.name;
    ASSERT_EQ(rig.view.boxes.size(), c.boxes) << c.name;
    if (c.boxes == 2) {
      EXPECT_EQ(rig.view.boxes[1].text, kRegistersQuestion);
      EXPECT_EQ(rig.view.boxes[1].caption, "Attention!");
      // A thread id of 0 means no worker was started, so this tells a declined erase from one that
      // ran and ended.
      EXPECT_EQ(rig.context->ThreadId(), 0u) << "declined: nothing started";
    } else {
      EXPECT_NE(rig.context->ThreadId(), 0u) << c.name;
    }
    rig.Pump();
    EXPECT_TRUE(rig.view.Enabled(Widget::MmOper)) << c.name;
  }
}

TEST(Erase, RegisterTwoCountsOnlyWhenTheChipHasIt) {
  for (int count : {2, 1}) {
    SpiSocket socket;
    AppRig rig(RecordedSpiChip("W25Q20CL", socket));
    rig.Start();
    // The high byte goes to register 2 and the low byte to register 1, so 0x0200 leaves register 1
    // at 0. Only register 2 can then cause the second question.
    ASSERT_TRUE(SpiWriteStatusRegisters(*rig.lib, 0, 0x0200));  // register 2 = 0x02 (QE)
    rig.context->ChipParams().StatRegCount = count;
    // Drops the frames of the start and of the register write above, so that the counts below
    // cover the erase click alone.
    socket.recorder->Forget();
    // With a count of 2 the No declines the erase. With a count of 1 it is never asked for, and
    // the erase goes ahead although register 2 still holds 0x02.
    rig.view.answers = {MsgAnswer::Yes, MsgAnswer::No};
    rig.logic->MmSpiEraseClick();
    rig.Pump();
    const auto cycles = socket.recorder->Cycles();
    if (count == 2) {
      ASSERT_EQ(rig.view.boxes.size(), 2u);
      EXPECT_EQ(rig.view.boxes[1].text, kRegistersQuestion);
      EXPECT_EQ(CountStarting(cycles, {0x35}), 1u);
      EXPECT_EQ(CountStarting(cycles, {0xC7}), 0u);  // declined
    } else {
      EXPECT_EQ(rig.view.boxes.size(), 1u);
      EXPECT_EQ(CountStarting(cycles, {0x35}), 0u);  // neither read nor tested
      EXPECT_EQ(CountStarting(cycles, {0xC7}), 1u);
    }
    EXPECT_TRUE(rig.view.Enabled(Widget::MmOper));
  }
}

TEST(Erase, EveryStopBeforeTheWorkerReturnsToReadyWithoutAnEraseFrame) {
  struct Case {
    const char* what;
    bool noChip;
    std::deque<MsgAnswer> answers;
    std::size_t boxes;
    const char* line;  // the last line, or ""
  };
  const Case cases[] = {
      {"no chip", true, {}, 0, "Device is defective or not installed!"},
      {"first question declined", false, {MsgAnswer::No}, 1, ""},
  };
  for (const Case& c : cases) {
    SpiSocket socket;
    AppRigOptions o = RecordedSpiChip("W25Q20CL", socket);
    // Replaces the chip with a recorder that has nothing behind it. The raw pointer is taken
    // before the return hands ownership away, so it is valid only while the new owner keeps the
    // object. The lambda holds socket by reference, which is why socket is declared before the
    // rig.
    if (c.noChip) o.spiChip = [&socket](const sim::SimClock&) {
      auto empty = std::make_unique<testing::RecordingSpi>();
      socket.recorder = empty.get();
      return empty;
    };
    AppRig rig(o);
    rig.Start();
    rig.view.answers = c.answers;
    // Sets the state of a script that has an erase and then a write still to do. A stop must also
    // clear the pending write, or the script would go on to program a chip that was not erased;
    // the last check of the loop looks for that.
    rig.Operate([](OperationState& s) { s.ScErasePending = s.ScWritePending = 1; });
    rig.logic->MmSpiEraseClick();
    EXPECT_EQ(rig.view.boxes.size(), c.boxes) << c.what;
    // An empty line in the table means the case makes no claim about the log.
    if (*c.line) {
      EXPECT_EQ(rig.view.LastLine().text, c.line) << c.what;
      EXPECT_EQ(rig.view.LastLine().color, clRed) << c.what;
    }
    EXPECT_EQ(CountStarting(socket.recorder->Cycles(), {0xC7}), 0u) << c.what;
    EXPECT_EQ(rig.context->ThreadId(), 0u) << c.what;
    EXPECT_TRUE(rig.view.Enabled(Widget::MmOper)) << c.what;
    EXPECT_EQ(rig.context->Operation().ScWritePending, 0) << c.what << ": the script ends";
  }
}

TEST(Erase, AFailedRegisterReadStopsBeforeTheErase) {
  AppRig rig(Chip("W25Q20CL"));
  rig.Start();
  rig.view.answers = {MsgAnswer::Yes};
  // The question is answered; then the adapter lets go before the register reads.
  rig.view.onMessageBox = [&] { rig.lib->CH341CloseDevice(0); };
  rig.logic->MmSpiEraseClick();
  EXPECT_EQ(rig.view.LastLine().text, "Ошибка чтения регистра статуса!");
  EXPECT_EQ(rig.view.LastLine().color, clRed);
  EXPECT_EQ(rig.context->ThreadId(), 0u);
  EXPECT_TRUE(rig.view.Enabled(Widget::MmOper));
}

TEST(Erase, AnSpiEepromThatGivesNoIdentifierIsStillErasedAfterTheQuestion) {
  SpiSocket socket;
  AppRig rig(RecordedSpiChip("25LC080A", socket));  // ID_SPI2: RES reads 0xFFFF
  rig.Start();
  // Fixes the precondition: the identifier is all ones, as if nothing answered, and yet the erase
  // must not end with the "Device is defective" line that stops it for an empty socket.
  EXPECT_EQ(rig.logic->GetSpiId(), 0xFFFFu);
  rig.view.answers = {MsgAnswer::Yes};
  rig.logic->MmSpiEraseClick();
  rig.Pump();
  EXPECT_EQ(rig.view.boxes.size(), 1u);
  EXPECT_FALSE(rig.view.LoggedStart("Device is defective"));
  EXPECT_TRUE(rig.view.Logged("Erasing..."));
  // The erase frame does go out; it is the chip that does not act on it. The failure is thus found
  // after sending, not by refusing the part beforehand.
  EXPECT_EQ(CountStarting(socket.recorder->Cycles(), {0xC7}), 1u);
  // This part has no chip erase: it keeps its write enable, and the erase says it failed.
  EXPECT_TRUE(rig.view.Logged("Erase error"));
  EXPECT_FALSE(rig.view.Logged("Erasing completed."));
  EXPECT_TRUE(rig.view.Enabled(Widget::MmOper));
}

TEST(Erase, RussianStartLineEndsWithTheRussianHint) {
  AppRigOptions o;
  o.chip = "W25Q20CL";
  // Id=0 selects the Russian texts that the checks below expect.
  o.settings = "[Lang]\nId=0\n[Chip]\nType=W25Q20CL\n";
  AppRig rig(o);
  rig.Start();
  rig.view.answers = {MsgAnswer::Yes};
  rig.logic->MmSpiEraseClick();
  rig.Pump();
  EXPECT_EQ(rig.view.boxes.at(0).text, "Все данные будут уничтожены, продолжить?");
  EXPECT_EQ(rig.view.boxes.at(0).caption, "Подтверждение стирания чипа");
  const int line = rig.view.FindLine("Стирание...");
  ASSERT_GE(line, 0);
  EXPECT_EQ(rig.view.Line(line + 1).text, "(Нажмите Esc для отмены операции)");
  EXPECT_TRUE(rig.view.Logged("Стирание завершено."));
}

// A protected chip refuses programs and erases, visibly, until the protection is removed.
TEST(Unprotect, AProtectedChipRefusesWriteAndEraseUntilUnprotected) {
  SpiSocket socket;
  AppRig rig(RecordedSpiChip("W25Q16JV", socket));
  rig.Start();
  // 0x1C is 0001 1100, bits 2 to 4 of register 1. The commands 0x01, 0x31 and 0x11 write registers
  // 1, 2 and 3, so all three hold something that the unprotect has to clear.
  ASSERT_TRUE(SpiWriteStatusRegister(*rig.lib, 0, 0x1C, 0x01));  // BP2-BP0
  ASSERT_TRUE(SpiWriteStatusRegister(*rig.lib, 0, 0x40, 0x31));  // CMP
  ASSERT_TRUE(SpiWriteStatusRegister(*rig.lib, 0, 0x60, 0x11));  // drive strength
  const Bytes content = Noise(rig.Chip().size(), 21);
  rig.Chip() = content;

  // Both questions are answered with Yes, so the logic does send the erase and the refusal that
  // follows is the chip's own.
  rig.view.answers = {MsgAnswer::Yes, MsgAnswer::Yes};
  rig.logic->MmSpiEraseClick();
  rig.Pump();
  ASSERT_EQ(rig.view.boxes.size(), 2u);
  EXPECT_EQ(rig.view.boxes[1].text, kRegistersQuestion);
  EXPECT_TRUE(rig.view.Logged("Erase error"));
  EXPECT_FALSE(rig.view.Logged("Erasing completed."));
  EXPECT_TRUE(rig.Chip() == content);

  // The image has another seed than the content. If any of the write got through, the chip would
  // no longer equal content, and the compare after it has real differences to report.
  const Bytes image = Noise(rig.Chip().size(), 22);
  rig.Hex().LoadFromStream(image.data(), image.size());
  rig.logic->MmWriteClick();
  rig.Pump();
  rig.logic->MmCompareClick();
  rig.Pump();
  EXPECT_TRUE(rig.Chip() == content);
  EXPECT_FALSE(rig.view.Logged("Differences 0"));

  socket.recorder->Forget();
  const std::size_t boxes = rig.view.boxes.size();
  rig.logic->MmUnprotectClick();
  EXPECT_EQ(rig.view.boxes.size(), boxes);  // no question, but a line that says what it did
  EXPECT_EQ(rig.view.LastLine().text, "Status registers written: SR1 = 0x00, SR2 = 0x00, SR3 = 0x00");
  EXPECT_EQ(rig.view.LastLine().color, clNavy);
  // Each register write after its own write enable.
  EXPECT_EQ(Commands(socket.recorder->Cycles()),
            (std::vector<Bytes>{{0x06}, {0x01, 0x00}, {0x06}, {0x31, 0x00}, {0x06}, {0x11, 0x00}}));
  // The register's value arrives in the second byte, so the buffer needs two bytes and r[1] is the
  // one tested.
  std::uint8_t r[2] = {};
  for (std::uint8_t command : {0x05, 0x35, 0x15}) {
    ASSERT_TRUE(SpiReadStatusRegister(*rig.lib, 0, r, command));
    EXPECT_EQ(r[1], 0x00) << int(command);
  }

  rig.view.answers = {MsgAnswer::Yes};
  rig.logic->MmSpiEraseClick();
  rig.Pump();
  EXPECT_EQ(rig.view.boxes.size(), boxes + 1);  // registers clear: one question
  EXPECT_TRUE(rig.view.Logged("Erasing completed."));
  EXPECT_EQ(rig.Chip(), Bytes(rig.Chip().size(), 0xFF));
  // The hex editor still holds the image loaded before the refused write, so the same data is
  // written again and only the protection has changed in between.
  rig.logic->MmWriteClick();
  rig.Pump();
  EXPECT_TRUE(rig.Chip() == image);
  EXPECT_TRUE(rig.view.Enabled(Widget::MmOper));
}

// Register 1 is written with 0x00 twice, each time after its own write enable. The first write
// only lowers the lock that guards the sector protection; the second can then clear the protection
// itself.
TEST(Unprotect, At25dfGetsASecondRegisterWriteAfterTheLockIsLowered) {
  SpiSocket socket;
  AppRig rig(RecordedSpiChip("AT25DF041A", socket));
  rig.Start();
  socket.recorder->Forget();
  rig.logic->MmUnprotectClick();
  EXPECT_EQ(Commands(socket.recorder->Cycles()),
            (std::vector<Bytes>{{0x06}, {0x01, 0x00}, {0x06}, {0x01, 0x00}, {0x06}, {0x31, 0x00}, {0x06}, {0x11, 0x00}}));
  std::uint8_t r[2] = {};
  // Masking with 0xFC drops the busy bit and the write enable latch: 0x12 and 0x10 both pass,
  // while any sector protection or lock bit still set fails.
  ASSERT_TRUE(SpiReadStatusRegister(*rig.lib, 0, r, 0x05));
  // Sectors unprotected; bit 4 is the WP# pin (the latch may still be set: the part has no
  // register 2 or 3 to take the last two writes).
  EXPECT_EQ(r[1] & 0xFC, 0x10);
}

TEST(Unprotect, Mx25l2026RunsItsSequenceThenErasesWithoutAskingAndStaysBusyUntilTheEnd) {
  SpiSocket socket;
  AppRig rig(RecordedSpiChip("MX25L2026E", socket));
  rig.Start();
  rig.Chip() = Noise(rig.Chip().size(), 4);
  // The lower-case spelling shows that the special sequence is chosen whatever the case of the
  // name.
  rig.context->ChipParams().ChipName = "mx25l2026e";
  socket.recorder->Forget();
  // The history is compared from here on. It must hold one false and one true, so the menu may not
  // come back for a moment between the register writes and the erase.
  rig.view.enableLog.clear();
  rig.logic->MmUnprotectClick();
  EXPECT_TRUE(rig.view.boxes.empty());
  // The click has already gone on from the register sequence to the erase worker, without a
  // question, so the menu has to stay off until Pump handles the worker's end.
  EXPECT_TRUE(rig.context->Operation().WorkerRunning);
  EXPECT_FALSE(rig.view.Enabled(Widget::MmOper));
  rig.Pump();
  EXPECT_TRUE(rig.view.Logged("Erasing completed."));
  EXPECT_EQ(rig.view.EnableHistory(Widget::MmOper), (std::vector<bool>{false, true}));
  EXPECT_EQ(rig.Chip(), Bytes(rig.Chip().size(), 0xFF));
  // The special frames, the general sequence, and only then the erase.
  EXPECT_EQ(Commands(socket.recorder->Cycles()),
            (std::vector<Bytes>{{0x06}, {0x01, 0x00}, {0xC3, 0xA5, 0xC3, 0xA5}, {0x06}, {0x01, 0x00},
                                {0x06}, {0x01, 0x00}, {0x06}, {0x31, 0x00}, {0x06}, {0x11, 0x00},
                                {0x06}, {0xC7}, {0x04}}));
}

TEST(Unprotect, AFailingAdapterIsLoggedForEveryCallAndTheSequenceGoesOn) {
  // The frame counts follow from the sequences: three registers with a write enable and a write
  // each give 6, and the AT25DF's extra pair for register 1 gives 8. Each of them fails and is
  // logged.
  const struct {
    const char* chip;
    std::size_t frames;
  } cases[] = {{"W25Q20CL", 6}, {"AT25DF041A", 8}};
  for (const auto& c : cases) {
    AppRig rig(Chip(c.chip));
    rig.Start();
    rig.lib->CH341CloseDevice(0);
    // Taken after the adapter is closed and just before the click, so the total below allows one
    // stream mode error and one error for each frame, and no summary line.
    const std::size_t lines = rig.view.Lines().size();
    rig.logic->MmUnprotectClick();
    EXPECT_EQ(Count(rig.view, "CH341SetStream error!"), 1u) << c.chip;
    EXPECT_EQ(Count(rig.view, "CH341StreamSPI4 error!"), c.frames) << c.chip;
    // Nothing was written, and no line says otherwise.
    EXPECT_EQ(rig.view.Lines().size(), lines + 1 + c.frames) << c.chip;
    EXPECT_EQ(rig.view.ColorOf("CH341StreamSPI4 error!"), clRed);
  }
}

TEST(Unprotect, TheLineNamesOnlyTheRegistersWhoseWriteWentThrough) {
  // The adapter lets the stream mode and register 1's write enable go; the rest gets through.
  AppRig rig(Chip("W25Q16JV"));
  rig.Start();
  rig.context->Language().Use(0);
  // The first failure hits the stream mode and the second register 1's write enable. The frame
  // that writes register 1 is then sent without an error, but SR1 must still be missing from the
  // line because its enable failed.
  rig.gate->FailNext(2);
  rig.logic->MmUnprotectClick();
  EXPECT_EQ(Count(rig.view, "CH341SetStream error!"), 1u);
  EXPECT_EQ(Count(rig.view, "CH341StreamSPI4 error!"), 1u);
  EXPECT_EQ(rig.view.LastLine().text, "Записаны регистры статуса: SR2 = 0x00, SR3 = 0x00");
}

// ---- status-register window ----

class RegsWindow : public ::testing::Test {
 protected:
  // May be called again within a test: the new rig is built first and then replaces the old one,
  // so references taken from the old rig or its windows must not be kept.
  void Open(const std::string& chip) {
    rig = std::make_unique<AppRig>(RecordedSpiChip(chip, socket));
    rig->Start();
  }
  // Valid only after a click that opened the window. Fetch it again after each opening, since the
  // view keeps the last window only.
  ScriptedRegsWindow& Shown() { return *rig->view.lastRegsWindow; }
  // Declared before rig so that it is destroyed after it.
  SpiSocket socket;
  std::unique_ptr<AppRig> rig;
};

TEST_F(RegsWindow, ShowsTheRegistersOfTheChipRowsByCount) {
  Open("W25Q16JV");
  ASSERT_TRUE(SpiWriteStatusRegister(*rig->lib, 0, 0x1C, 0x01));
  ASSERT_TRUE(SpiWriteStatusRegister(*rig->lib, 0, 0x02, 0x31));
  ASSERT_TRUE(SpiWriteStatusRegister(*rig->lib, 0, 0x60, 0x11));
  // Row 3 needs a count of exactly 3, while row 2 needs more than 1. A count of 0 therefore
  // behaves like 1, and a count of 4 like 2.
  const struct {
    int count;
    bool row2, row3;
    std::vector<std::uint8_t> reads;  // the read commands sent
  } cases[] = {
      {3, true, true, {0x05, 0x35, 0x15}},
      {2, true, false, {0x05, 0x35}},
      {1, false, false, {0x05}},
      {0, false, false, {0x05}},
      {4, true, false, {0x05, 0x35}},
  };
  for (const auto& c : cases) {
    rig->context->ChipParams().StatRegCount = c.count;
    // 0xEE marks a register that was not read. With a count of 2, for instance, StatReg3 must
    // still be 0xEE afterwards while its label shows 0x00, so the label of a disabled row does not
    // come from the buffer.
    rig->context->Buffer().StatReg1 = rig->context->Buffer().StatReg2 = rig->context->Buffer().StatReg3 = 0xEE;
    socket.recorder->Forget();
    rig->logic->SBStatRegsClick();
    ScriptedRegsWindow& w = Shown();
    EXPECT_EQ(w.shows, 1);
    EXPECT_TRUE(w.rowEnabled[0]);
    EXPECT_EQ(w.rowEnabled[1], c.row2) << c.count;
    EXPECT_EQ(w.rowEnabled[2], c.row3) << c.count;
    std::vector<std::uint8_t> reads;
    for (const auto& cycle : socket.recorder->Cycles()) reads.push_back(cycle.head.at(0));
    EXPECT_EQ(reads, c.reads) << c.count;
    EXPECT_EQ(w.labels[0], "0x1C");
    EXPECT_EQ(rig->context->Buffer().StatReg1, 0x1C);
    // 0x1C ticks boxes 2, 3 and 4 and leaves the other five clear.
    for (int bit = 0; bit < 8; ++bit) EXPECT_EQ(w.bits[0][bit], ((0x1C >> bit) & 1) != 0) << bit;
    EXPECT_EQ(w.labels[1], c.row2 ? "0x02" : "0x00") << c.count;
    EXPECT_EQ(w.labels[2], c.row3 ? "0x60" : "0x00") << c.count;
    EXPECT_EQ(rig->context->Buffer().StatReg3, c.row3 ? 0x60 : 0xEE) << c.count;
  }
}

TEST_F(RegsWindow, ABoxClickSetsOrClearsItsBitAndTheLabelFollows) {
  Open("W25Q20CL");
  // The callback runs while the window is shown, before SBStatRegsClick returns. Both registers
  // read 0 here, so after one click the label is the bit's own value: bit 3 gives 0x08 and bit 6
  // gives 0x40.
  rig->view.onRegsWindowShow = [](ScriptedRegsWindow& w) {
    w.ClickBit(0, 3);  // Bit13, Tag 8
    EXPECT_EQ(w.labels[0], "0x08");
    w.ClickBit(1, 6);  // Bit26, Tag 64
    EXPECT_EQ(w.labels[1], "0x40");
  };
  rig->logic->SBStatRegsClick();
  EXPECT_EQ(rig->context->Buffer().StatReg1, 0x08);
  EXPECT_EQ(rig->context->Buffer().StatReg2, 0x40);
  // The same box a second time clears the bit, 0x08 back to 0x00, and the buffer still follows the
  // window after the show has returned.
  Shown().ClickBit(0, 3);
  EXPECT_EQ(rig->context->Buffer().StatReg1, 0x00);
  EXPECT_EQ(Shown().labels[0], "0x00");
}

TEST_F(RegsWindow, WriteFramesByCountAndFamily) {
  // A count of 2 writes both registers in one 0x01 frame with two data bytes, and without polling.
  // Counts 1 and 3 write register by register and poll. Counts 0 and 4 send nothing and log
  // nothing.
  const struct {
    const char* chip;
    int count;
    std::vector<Bytes> frames;  // without the status polls
    bool polls;
    const char* line;  // what the log says last
  } cases[] = {
      {"W25Q20CL", 1, {{0x06}, {0x01, 0x04}, {0x04}}, true, "Status register written: SR1 = 0x04"},
      {"SST25VF040B", 1, {{0x06}, {0x50}, {0x01, 0x04}, {0x04}}, true, "Status register written: SR1 = 0x04"},
      {"SST25WF080", 1, {{0x06}, {0x50}, {0x01, 0x04}, {0x04}}, true,  // 1.8 V: as its twin
       "Status register written: SR1 = 0x04"},
      {"W25Q20CL", 2, {{0x06}, {0x01, 0x04, 0x02}, {0x04}}, false, "Status registers written: SR1 = 0x04, SR2 = 0x02"},
      {"W25Q16JV", 3, {{0x06}, {0x01, 0x04}, {0x04}, {0x06}, {0x31, 0x02}, {0x04}, {0x06}, {0x11, 0x20}, {0x04}}, true,
       "Status registers written: SR1 = 0x04, SR2 = 0x02, SR3 = 0x20"},
      {"W25Q16JV", 0, {}, false, nullptr},
      {"W25Q16JV", 4, {}, false, nullptr},
  };
  for (const auto& c : cases) {
    Open(c.chip);
    rig->context->ChipParams().StatRegCount = c.count;
    // The handlers are called directly with mask and state, also for rows that the count disables.
    // With a count of 1 registers 2 and 3 thus hold 0x02 and 0x20, and the expected frames show
    // that they are not sent.
    rig->view.onRegsWindowShow = [](ScriptedRegsWindow& w) {
      w.logic.Bit10Click(0x04, true);
      w.logic.Bit20Click(0x02, true);
      w.logic.Bit30Click(0x20, true);
      w.logic.SBWriteRegsClick();
    };
    rig->context->Buffer().StatReg1 = rig->context->Buffer().StatReg2 = rig->context->Buffer().StatReg3 = 0;
    socket.recorder->Forget();
    // The registers read 0 (SST parts come up protected: cleared first).
    if (std::string(c.chip).rfind("SST", 0) == 0) {
      // The clearing uses the SST form of the write, and its frames are forgotten again so that
      // they do not mix with those of the window.
      ASSERT_TRUE(SpiWriteStatusRegisterSst(*rig->lib, 0, 0x00, 0x01));
      socket.recorder->Forget();
    }
    rig->logic->SBStatRegsClick();
    std::vector<Bytes> frames;
    // Register reads are skipped until the first other command. From then on a 0x05 counts as a
    // poll, and a 0x35 or 0x15 would land in frames and fail the comparison. When nothing is
    // written, the loop sees reads only and polled stays false.
    bool polled = false, readsDone = false;
    for (const auto& cycle : socket.recorder->Cycles()) {
      const std::uint8_t op = cycle.head.at(0);
      // The window's own reads come first.
      if (!readsDone && (op == 0x05 || op == 0x35 || op == 0x15)) continue;
      readsDone = true;
      if (op == 0x05) {
        polled = true;
        continue;
      }
      frames.push_back(cycle.head);
    }
    EXPECT_EQ(frames, c.frames) << c.chip << " count " << c.count;
    EXPECT_EQ(polled, c.polls) << c.chip << " count " << c.count;
    EXPECT_FALSE(rig->view.LoggedStart("Ошибка записи")) << c.chip;
    // The prefix fits both the singular and the plural form of the line, so a null line means that
    // neither was logged.
    EXPECT_EQ(rig->view.LoggedStart("Status register"), c.line != nullptr) << c.chip << " count " << c.count;
    if (c.line) {
      EXPECT_EQ(rig->view.LastLine().text, c.line) << c.chip << " count " << c.count;
      EXPECT_EQ(rig->view.LastLine().color, clNavy);
    }
  }
}

TEST_F(RegsWindow, WriteStatusRegisterItemWritesWhatTheWindowLeftWhenItClosesWithoutWrite) {
  Open("W25Q20CL");
  // The box is ticked but the window's Write is not clicked, so the 0x04 found in the chip comes
  // from the menu item's own write after the window closed.
  rig->view.onRegsWindowShow = [](ScriptedRegsWindow& w) { w.ClickBit(0, 2); };  // BP0
  rig->logic->MmWrStatRegClick();
  std::uint8_t r[2] = {};
  ASSERT_TRUE(SpiReadStatusRegister(*rig->lib, 0, r, 0x05));
  EXPECT_EQ(r[1], 0x04);
  EXPECT_FALSE(rig->view.LoggedStart("The status registers were not read"));
}

TEST_F(RegsWindow, NothingIsWrittenAfterAReadThatFailed) {
  Open("W25Q20CL");
  // Stale values: another chip's, or a BRG file's.
  rig->context->Buffer().StatReg1 = 0xFC;
  rig->context->Buffer().StatReg2 = 0x41;
  // The adapter lets go before the window reads; it is back when the window closes.
  rig->gate->FailNext(1);
  rig->logic->MmWrStatRegClick();
  // In this one run the read error comes in Russian and the refusal after it in English; both are
  // compared as they stand.
  EXPECT_TRUE(rig->view.Logged("Ошибка чтения регистра статуса!"));
  EXPECT_EQ(rig->view.LastLine().text, "The status registers were not read from the chip: nothing was written");
  EXPECT_EQ(rig->view.LastLine().color, clRed);
  EXPECT_EQ(CountStarting(socket.recorder->Cycles(), {0x01}), 0u);
  // Read again in the window, the Write button writes.
  rig->view.onRegsWindowShow = [](ScriptedRegsWindow& w) {
    w.ClickBit(0, 2);
    w.logic.SBWriteRegsClick();
  };
  rig->logic->SBStatRegsClick();
  // Nothing was forgotten since Open, so a single 0x01 frame covers the whole test: none from the
  // refused write and one from the button.
  EXPECT_EQ(CountStarting(socket.recorder->Cycles(), {0x01}), 1u);
}

TEST_F(RegsWindow, ReadItemReadsAgainAfterTheWindowCloses) {
  Open("W25Q20CL");
  socket.recorder->Forget();
  rig->logic->MmRdStatRegClick();
  // Registers 1 and 2, in the window and again after it.
  std::vector<std::uint8_t> reads;
  // All cycles are kept here, not just those that pass Commands, so a stray write or poll would
  // show up in the list as well.
  for (const auto& cycle : socket.recorder->Cycles()) reads.push_back(cycle.head.at(0));
  EXPECT_EQ(reads, (std::vector<std::uint8_t>{0x05, 0x35, 0x05, 0x35}));
}

TEST_F(RegsWindow, ButtonCaptionsAreEnglishOnlyForLanguageOne) {
  Open("W25Q20CL");
  // The language is changed while the rig runs, so the captions have to be set at each opening.
  // Values other than 1, the negative one included, give the Russian captions.
  for (int lang : {-1, 0, 2}) {
    rig->context->Language().Use(lang);
    rig->logic->SBStatRegsClick();
    EXPECT_EQ(Shown().captions, (std::vector<std::string>{"Считать", "Записать", "Закрыть"})) << lang;
  }
  rig->context->Language().Use(1);
  rig->logic->SBStatRegsClick();
  EXPECT_EQ(Shown().captions, (std::vector<std::string>{"Read", "Write", "Close"}));
}

}  // namespace
}  // namespace fennark
