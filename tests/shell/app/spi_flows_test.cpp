// Whole SPI operations through the main window's logic on simulated flash and EEPROM chips.

#include "app_rig.h"

#include "engine/sim/sim_spi_chip.h"
#include "engine/spi_commands.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fennark {
namespace {

using testing::AppRig;
using testing::AppRigOptions;
using testing::Noise;
namespace fs = std::filesystem;

// With noChip the program still has the chip selected by name, but no part answers on the bus.
// This separates what the logic takes from the chip list from what it learns by probing.
AppRigOptions Chip(const std::string& name, bool noChip = false) {
  AppRigOptions o;
  o.chip = name;
  o.noChip = noChip;
  return o;
}


// 256 KiB of flash with two status registers.
constexpr const char* kFlash = "W25Q20CL";

TEST(SpiFlows, ReadLogsTheRegistersThenCompletesAndCopies) {
  AppRig rig(Chip(kFlash));
  rig.Chip() = Noise(rig.Chip().size(), 5);
  rig.Start();
  EXPECT_TRUE(rig.view.Enabled(Widget::MmSpi));
  EXPECT_TRUE(rig.view.visible.at(Widget::SpiPanel));
  rig.logic->MmReadClick();
  EXPECT_EQ(rig.view.progressMaximum, 128);  // 256 KiB in blocks of 2048
  rig.Pump();
  const std::vector<std::string> lines = rig.view.LinesFrom("Status Register1 = 0x");
  ASSERT_GE(lines.size(), 7u);
  // Two registers, joined by one line break, then the start line of its own.
  EXPECT_EQ(lines[1].rfind("Status Register2 = 0x", 0), 0u);
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "Reading...");
  EXPECT_EQ(lines[4], "(Press Esc to cancel operation)");
  EXPECT_EQ(lines[5], "Reading completed,");
  EXPECT_EQ(lines[7].rfind("Check Sum: CRC16 = 0x", 0), 0u);
  EXPECT_EQ(rig.ViewBytes(), rig.Chip());
  EXPECT_EQ(fs::file_size(rig.DumpFolder() + "/W25Q20CL.BIN"), rig.Chip().size());
  EXPECT_TRUE(rig.view.Enabled(Widget::MmOper));
}

TEST(SpiFlows, BlankCheckOfAnErasedAndOfAWrittenChip) {
  AppRig rig(Chip(kFlash));
  rig.Start();
  rig.logic->MmCheckFFClick();
  rig.Pump();
  EXPECT_TRUE(rig.view.Logged("Checking for blank..."));
  EXPECT_TRUE(rig.view.Logged("(Press Esc to cancel the operation)"));
  EXPECT_TRUE(rig.view.Logged("Blank check completed,"));
  EXPECT_FALSE(rig.view.LoggedStart("Blank check error"));
  EXPECT_TRUE(rig.view.panels.checksum.empty());
  EXPECT_FALSE(fs::exists(rig.DumpFolder() + "/W25Q20CL.BIN"));

  rig.Chip()[0x123] = 0x00;
  rig.logic->MmCheckFFClick();
  rig.Pump();
  EXPECT_TRUE(rig.view.Logged("Blank check error at the address: 291 (0x000123)"));
  EXPECT_EQ(rig.view.ColorOf("Blank check error"), clRed);
  EXPECT_TRUE(rig.view.Enabled(Widget::MmOper));
}

TEST(SpiFlows, ABlankCheckAfterACompareStillEvaluatesAsABlankCheck) {
  AppRig rig(Chip(kFlash));
  rig.Start();
  rig.logic->MmCompareClick();
  rig.Pump();
  EXPECT_EQ(rig.context->Operation().CompareMode, 1);
  rig.Chip()[0] = 0x7F;
  rig.logic->MmCheckFFClick();
  rig.Pump();
  EXPECT_TRUE(rig.view.Logged("Blank check error at the address: 0 (0x000000)"));
}

TEST(SpiFlows, PageWriteThenThePendingCompare) {
  AppRig rig(Chip(kFlash));
  rig.Start();
  const std::vector<std::uint8_t> image = Noise(rig.Chip().size(), 11);
  rig.Hex().LoadFromStream(image.data(), image.size());
  rig.Operate([&](OperationState& s) { s.ScComparePending = 1; });
  rig.logic->MmWriteClick();
  EXPECT_EQ(rig.view.progressMaximum, 1024);  // pages of 256
  rig.Pump();
  EXPECT_EQ(rig.Chip(), image);
  const int written = rig.view.FindLine("Writing completed,");
  ASSERT_GE(written, 0);
  EXPECT_GT(rig.view.FindLine("Comparing completed,", written), written);
  EXPECT_TRUE(rig.view.Logged("Differences 0"));
  EXPECT_TRUE(rig.view.Enabled(Widget::MmOper));
}

TEST(SpiFlows, SstChipsWriteInWordProgramChunks) {
  AppRig rig(Chip("SST25VF512A"));
  rig.Start();
  // The part starts write-protected, as SST parts come up; clear its protection bits first.
  ASSERT_TRUE(SpiWriteStatusRegisterSst(*rig.lib, 0, 0x00, 0x01));
  const std::vector<std::uint8_t> image = Noise(rig.Chip().size(), 12);
  rig.Hex().LoadFromStream(image.data(), image.size());
  rig.logic->MmWriteClick();
  EXPECT_EQ(rig.view.progressMaximum, 256);  // 64 KiB in chunks of 256
  rig.Pump();
  EXPECT_TRUE(rig.view.Logged("Writing completed,"));
  EXPECT_EQ(rig.Chip(), image);
}

TEST(SpiFlows, AMissingFlashChipIsReportedAndNothingStarts) {
  AppRig rig(Chip(kFlash, /*noChip=*/true));
  rig.Start();
  for (auto command : {&TFMainLogic::MmReadClick, &TFMainLogic::MmCompareClick, &TFMainLogic::MmWriteClick}) {
    const std::size_t lines = rig.view.Lines().size();
    ((*rig.logic).*command)();
    ASSERT_GT(rig.view.Lines().size(), lines);
    EXPECT_EQ(rig.view.LastLine().text, "Device is defective or not installed!");
    EXPECT_EQ(rig.view.LastLine().color, clRed);
    EXPECT_TRUE(rig.view.Enabled(Widget::MmOper));
  }
  EXPECT_EQ(rig.context->ThreadId(), 0u);
  EXPECT_FALSE(rig.view.LoggedStart("Reading..."));
}

// The probe finds nothing here either, but for this family it does not decide. The read runs to
// its end on the empty bus, where a flash family would have been stopped.
TEST(SpiFlows, SpiEepromFamiliesAreReadWhateverTheProbeFinds) {
  AppRig rig(Chip("25LC080A", /*noChip=*/true));  // ID_SPI2, 1 KiB
  rig.Start();
  rig.logic->MmReadClick();
  EXPECT_EQ(rig.view.progressMaximum, 1);
  rig.Pump();
  EXPECT_FALSE(rig.view.LoggedStart("Device is defective"));
  EXPECT_TRUE(rig.view.Logged("Reading completed,"));
}

TEST(SpiFlows, AFamilyWithoutAWriteMethodWritesNothing) {
  AppRig rig(Chip(kFlash));
  rig.Start();
  rig.context->ChipParams().ChipFamily = "ID_SPI9";  // SPI by its name, but no row of the table
  rig.logic->MmWriteClick();
  EXPECT_FALSE(rig.view.LoggedStart("Writing..."));
  EXPECT_EQ(rig.context->ThreadId(), 0u);
  EXPECT_TRUE(rig.view.Enabled(Widget::MmOper));
}

// 1.8 V parts of the shipped list are written like their 3 V twins: page program, and SST
// word program after the protection the part powers up with is removed.
TEST(SpiFlows, LowVoltagePartsAreWrittenAndVerifiedAsTheirTwins) {
  const struct {
    const char* chip;
    const char* family;
    int progressMaximum;
  } cases[] = {{"W25Q20BW", "ID_SPI1_18", 1024}, {"SST25WF080", "ID_SPI3_18", 4096}};
  for (const auto& c : cases) {
    AppRig rig(Chip(c.chip));
    rig.Start();
    ASSERT_EQ(rig.context->ChipParams().ChipFamily, c.family);
    rig.logic->MmUnprotectClick();
    const std::vector<std::uint8_t> image = Noise(rig.Chip().size(), 13);
    rig.Hex().LoadFromStream(image.data(), image.size());
    rig.Operate([&](OperationState& s) { s.ScComparePending = 1; });
    rig.logic->MmWriteClick();
    EXPECT_EQ(rig.view.progressMaximum, c.progressMaximum) << c.chip;
    rig.Pump();
    EXPECT_TRUE(rig.Chip() == image) << c.chip;
    EXPECT_TRUE(rig.view.Logged("Writing completed,")) << c.chip;
    EXPECT_TRUE(rig.view.Logged("Differences 0")) << c.chip;
    EXPECT_TRUE(rig.view.Enabled(Widget::MmOper)) << c.chip;
  }
}

TEST(SpiFlows, SpiPageSizeZeroIsRefused) {
  AppRig rig(Chip(kFlash));
  rig.Start();
  rig.context->ChipParams().PageSize = 0;
  rig.logic->MmWriteClick();
  ASSERT_EQ(rig.view.boxes.size(), 1u);
  EXPECT_EQ(rig.view.boxes[0].text, "PageSize = 0");
  EXPECT_EQ(rig.context->ThreadId(), 0u);
  EXPECT_TRUE(rig.view.Enabled(Widget::MmOper));
}

TEST(SpiFlows, CancelDuringABlankCheck) {
  AppRig rig(Chip(kFlash));
  rig.Start();
  rig.gate->Hold();
  rig.logic->MmCheckFFClick();
  ASSERT_TRUE(rig.gate->WaitUntilHeld());
  rig.logic->SBStopClick();
  rig.gate->Release();
  rig.Pump();
  EXPECT_TRUE(rig.view.Logged("Blank check terminated by user"));
  EXPECT_TRUE(rig.view.Enabled(Widget::MmOper));
}

TEST(SpiFlows, TheBrgFormShowsTheRegistersBehindTheImage) {
  AppRig rig(Chip(kFlash));
  rig.Start();
  rig.context->Buffer().StatReg1 = 0x1C;
  rig.context->Buffer().StatReg2 = 0x02;
  rig.context->Buffer().StatReg3 = 0x60;
  rig.logic->MmBinClick(1);
  const std::size_t size = rig.Chip().size();
  ASSERT_EQ(rig.Hex().DataSize(), size + 3);
  const std::vector<std::uint8_t> bytes = rig.ViewBytes();
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.end() - 3, bytes.end()), (std::vector<std::uint8_t>{0x1C, 0x02, 0x60}));
  rig.logic->MmBinClick(0);
  EXPECT_EQ(rig.Hex().DataSize(), size);
}

TEST(SpiFlows, AnEraseDoneContinuesWithTheBlankCheckStep) {
  AppRig rig(Chip(kFlash));
  rig.Start();
  rig.context->ActivateControls(acBusy);
  rig.Operate([&](OperationState& s) { s.ScCheckFFPending = 1; s.ScWritePending = 1; });
  rig.gate->Hold();  // the blank check waits at its first exchange
  rig.logic->Dispatch({WM_THREAD_PROGRESS, 0, tsEraseDone});
  EXPECT_TRUE(rig.context->Operation().WorkerRunning);
  rig.gate->Release();
  rig.Pump();  // blank check, then the write it starts
  const int blank = rig.view.FindLine("Blank check completed,");
  ASSERT_GE(blank, 0);
  EXPECT_GT(rig.view.FindLine("Writing completed,", blank), blank);
  EXPECT_TRUE(rig.view.Enabled(Widget::MmOper));
  EXPECT_EQ(rig.context->Operation().ScCheckFFPending + rig.context->Operation().ScWritePending, 0);
}

// ---- a protected chip ----

constexpr const char* kProtectedLine = "The chip is write-protected (status register 0x1C): use Unprotect";

// A protected array takes neither programs nor erases and gives no other sign: the failure
// says so with the register and the way out.
TEST(ProtectedChip, AFailedWriteOrEraseNamesTheProtection) {
  const struct {
    const char* what;
    const char* chip;
    bool protect;  // set BP0-BP2 first (an SST25VF comes up so)
    bool erase;
    int lang;
    const char* error;
    const char* line;
  } cases[] = {
      {"a protected W25Q16JV write", "W25Q16JV", true, false, 1, "Error in block 0 (0x000000)", kProtectedLine},
      {"a fresh SST25VF016B write", "SST25VF016B", false, false, 1, "Error in block 0 (0x000000)", kProtectedLine},
      {"a protected W25Q16JV erase", "W25Q16JV", true, true, 1, "Erase error", kProtectedLine},
      {"in Russian", "SST25VF016B", false, false, 0, "Ошибка в блоке 0 (0x000000)",
       "Чип защищён от записи (регистр статуса 0x1C): используйте \"Снять защиту\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AppRigOptions o = Chip(c.chip);
    o.settings = "[Lang]\nId=" + std::to_string(c.lang) + "\n[Chip]\nType=" + c.chip + "\n";
    AppRig rig(o);
    rig.Start();
    if (c.protect) {
      ASSERT_TRUE(SpiWriteStatusRegister(*rig.lib, 0, 0x1C, kSpiWriteStatus));
    }
    const std::vector<std::uint8_t> before = rig.Chip();
    if (c.erase) {
      rig.view.answers = {MsgAnswer::Yes, MsgAnswer::Yes};  // and yes, the registers hold data
      rig.logic->MmSpiEraseClick();
    } else {
      const std::vector<std::uint8_t> image = Noise(rig.Chip().size(), 5);
      rig.Hex().LoadFromStream(image.data(), image.size());
      rig.logic->MmWriteClick();
    }
    rig.Pump();
    const std::vector<std::string> tail = rig.view.LinesFrom(c.error);
    ASSERT_EQ(tail.size(), 2u);
    EXPECT_EQ(tail[1], c.line);
    EXPECT_EQ(rig.view.ColorOf(c.line), clRed);
    EXPECT_EQ(rig.Chip(), before);
    EXPECT_TRUE(rig.view.Enabled(Widget::MmOper));
  }
}

TEST(ProtectedChip, UnprotectIsTheWayOut) {
  AppRig rig(Chip("SST25VF016B"));
  rig.Start();
  const std::vector<std::uint8_t> image = Noise(rig.Chip().size(), 6);
  rig.Hex().LoadFromStream(image.data(), image.size());
  rig.logic->MmWriteClick();
  rig.Pump();
  ASSERT_TRUE(rig.view.Logged(kProtectedLine));
  rig.logic->MmUnprotectClick();
  rig.logic->MmWriteClick();
  rig.Pump();
  EXPECT_TRUE(rig.view.LoggedStart("Writing completed,"));
  EXPECT_EQ(rig.Chip(), image);
}

// A failure with the protection bits clear says nothing of protection: a part without a chip
// erase keeps its write enable (0x02).
TEST(ProtectedChip, AnotherFailureSaysNothingOfProtection) {
  AppRig rig(Chip("25LC080A"));
  rig.Start();
  rig.view.answers = {MsgAnswer::Yes};
  rig.logic->MmSpiEraseClick();
  rig.Pump();
  ASSERT_TRUE(rig.view.Logged("Erase error"));
  EXPECT_FALSE(rig.view.LoggedStart("The chip is write-protected"));
}

// ---- a busy chip ----

constexpr const char* kWaitLine = "The chip is still busy, waiting until it is ready...";
constexpr const char* kStillBusyLine = "The chip is still busy: the operation was not started";

// A chip erase goes on after a stop: a read started meanwhile waits for it, then reads the
// erased chip.
TEST(BusyChip, ReadRightAfterAStoppedEraseWaitsAndReadsTheErasedChip) {
  AppRigOptions o = Chip("W25Q64FV");
  o.busyScale = 1e-2;  // 16 s of erase: 160 ms on the model clock
  AppRig rig(o);
  rig.Start();
  rig.Chip() = Noise(rig.Chip().size(), 8);
  rig.view.answers = {MsgAnswer::Yes};
  rig.logic->MmSpiEraseClick();
  rig.logic->SBStopClick();
  rig.Pump();
  ASSERT_TRUE(rig.view.Logged("Erasing terminated by user."));
  rig.logic->MmReadClick();
  rig.Pump();
  EXPECT_TRUE(rig.view.Logged(kWaitLine));
  EXPECT_EQ(rig.view.ColorOf(kWaitLine), clNavy);
  EXPECT_FALSE(rig.view.LoggedStart("Device is defective"));
  EXPECT_TRUE(rig.view.LoggedStart("Reading completed,"));
  EXPECT_EQ(rig.ViewBytes(), std::vector<std::uint8_t>(rig.Chip().size(), 0xFF));
  EXPECT_TRUE(rig.view.Enabled(Widget::MmOper));
}

// A chip that never gets ready is waited for as long as the longest erase of its size, on the
// adapter's clock, or until Stop; then it is called busy, not defective, and nothing starts.
TEST(BusyChip, AChipThatStaysBusyIsCalledBusyAndNothingStarts) {
  using Command = void (TFMainLogic::*)();
  const struct {
    const char* what;
    Command command;
    bool stop;  // Stop clicked while it waits
  } cases[] = {
      {"Read", &TFMainLogic::MmReadClick, false},
      {"Compare", &TFMainLogic::MmCompareClick, false},
      {"Write", &TFMainLogic::MmWriteClick, false},
      {"Erase", &TFMainLogic::MmSpiEraseClick, false},
      {"Auto select", &TFMainLogic::MmAutoSelClick, false},
      {"Read, stopped", &TFMainLogic::MmReadClick, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::SpiSocket socket;
    AppRig rig(testing::RecordedSpiChip(kFlash, socket));
    rig.Start();
    socket.chip->SetFault(sim::SpiFault::kStuckBusy);
    bool busyMeanwhile = true;
    rig.view.onProcessMessages = [&] {
      busyMeanwhile = busyMeanwhile && !rig.view.Enabled(Widget::MmOper);
      if (c.stop) rig.logic->SBStopClick();
    };
    const double start = rig.lib->Link().Seconds();
    ((*rig.logic).*c.command)();
    const double waited = rig.lib->Link().Seconds() - start;
    EXPECT_TRUE(rig.view.Logged(kWaitLine));
    EXPECT_EQ(rig.view.LastLine().text, kStillBusyLine);
    EXPECT_EQ(rig.view.LastLine().color, clRed);
    EXPECT_FALSE(rig.view.LoggedStart("Device is defective"));
    EXPECT_TRUE(busyMeanwhile);
    if (c.stop) {
      EXPECT_LT(waited, 1.0);
    } else {
      EXPECT_GE(waited, SpiChipEraseLimitSeconds(256 * 1024));
      EXPECT_LT(waited, SpiChipEraseLimitSeconds(256 * 1024) + 1.0);
    }
    EXPECT_TRUE(rig.view.boxes.empty());
    EXPECT_EQ(rig.context->ThreadId(), 0u);
    EXPECT_TRUE(rig.view.Enabled(Widget::MmOper));
  }
}

// The adapter pulled while the automatic selection waits: the window stays without a device,
// not ready for commands that have nothing to talk to.
TEST(BusyChip, AnAdapterPulledDuringTheWaitLeavesTheWindowWithoutADevice) {
  testing::SpiSocket socket;
  AppRig rig(testing::RecordedSpiChip(kFlash, socket));
  rig.Start();
  socket.chip->SetFault(sim::SpiFault::kStuckBusy);
  bool pulled = false;
  rig.view.onProcessMessages = [&] {
    if (pulled) return;
    pulled = true;
    rig.sim->Unplug();
    // The removal is handled by this turn of the window's events.
    EXPECT_TRUE(rig.context->Channel()->Wait(std::chrono::seconds(5))) << "no adapter event came";
  };
  rig.logic->MmAutoSelClick();
  rig.Pump();
  ASSERT_TRUE(pulled);
  EXPECT_TRUE(rig.view.Logged(kWaitLine));
  EXPECT_TRUE(rig.view.Logged("CH341 programmer removed"));
  EXPECT_EQ(rig.context->Adapter().DeviceHandle, -1);
  EXPECT_EQ(rig.context->ControlMode(), acNoDevice);
  EXPECT_FALSE(rig.view.Enabled(Widget::MmOper));
  EXPECT_FALSE(rig.view.Enabled(Widget::SBRead));
}

// An empty socket reads all ones, busy bit included: that is no chip, said at once.
TEST(BusyChip, AnEmptySocketIsNotWaitedFor) {
  AppRig rig(Chip(kFlash, /*noChip=*/true));
  rig.Start();
  const double start = rig.lib->Link().Seconds();
  rig.logic->MmReadClick();
  EXPECT_LT(rig.lib->Link().Seconds() - start, 1.0);
  EXPECT_FALSE(rig.view.Logged(kWaitLine));
  EXPECT_EQ(rig.view.LastLine().text, "Device is defective or not installed!");
}

}  // namespace
}  // namespace fennark
