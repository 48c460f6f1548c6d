// Whole SPI operations through the main window's logic on simulated flash and EEPROM chips.

#include "app_rig.h"

#include "engine/spi_commands.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fennark {
namespace {

using testing::AppRig;
using testing::AppRigOptions;
using testing::Noise;
namespace fs = std::filesystem;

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
  EXPECT_TRUE(rig.view.Enabled("MmSpi"));
  EXPECT_TRUE(rig.view.visible.at("SpiPanel"));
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
  EXPECT_TRUE(rig.view.Enabled("MmOper"));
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
  EXPECT_TRUE(rig.view.Enabled("MmOper"));
}

TEST(SpiFlows, ABlankCheckAfterACompareStillEvaluatesAsABlankCheck) {
  AppRig rig(Chip(kFlash));
  rig.Start();
  rig.logic->MmCompareClick();
  rig.Pump();
  EXPECT_EQ(rig.logic->Operation().CompareMode, 1);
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
  EXPECT_TRUE(rig.view.Enabled("MmOper"));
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
    EXPECT_TRUE(rig.view.Enabled("MmOper"));
  }
  EXPECT_EQ(rig.logic->ThreadId(), 0u);
  EXPECT_FALSE(rig.view.LoggedStart("Reading..."));
}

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
  rig.logic->ChipParams.ChipFamily = "ID_SPI9";  // SPI by its name, but no row of the table
  rig.logic->MmWriteClick();
  EXPECT_FALSE(rig.view.LoggedStart("Writing..."));
  EXPECT_EQ(rig.logic->ThreadId(), 0u);
  EXPECT_TRUE(rig.view.Enabled("MmOper"));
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
    ASSERT_EQ(rig.logic->ChipParams.ChipFamily, c.family);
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
    EXPECT_TRUE(rig.view.Enabled("MmOper")) << c.chip;
  }
}

TEST(SpiFlows, SpiPageSizeZeroIsRefused) {
  AppRig rig(Chip(kFlash));
  rig.Start();
  rig.logic->ChipParams.PageSize = 0;
  rig.logic->MmWriteClick();
  ASSERT_EQ(rig.view.boxes.size(), 1u);
  EXPECT_EQ(rig.view.boxes[0].text, "PageSize = 0");
  EXPECT_EQ(rig.logic->ThreadId(), 0u);
  EXPECT_TRUE(rig.view.Enabled("MmOper"));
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
  EXPECT_TRUE(rig.view.Enabled("MmOper"));
}

TEST(SpiFlows, TheBrgFormShowsTheRegistersBehindTheImage) {
  AppRig rig(Chip(kFlash));
  rig.Start();
  rig.logic->Buffer.StatReg1 = 0x1C;
  rig.logic->Buffer.StatReg2 = 0x02;
  rig.logic->Buffer.StatReg3 = 0x60;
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
  rig.logic->ActivateControls(acBusy);
  rig.Operate([&](OperationState& s) { s.ScCheckFFPending = 1; s.ScWritePending = 1; });
  rig.gate->Hold();  // the blank check waits at its first exchange
  rig.logic->Dispatch({WM_THREAD_PROGRESS, 0, tsEraseDone});
  EXPECT_TRUE(rig.logic->Operation().WorkerRunning);
  rig.gate->Release();
  rig.Pump();  // blank check, then the write it starts
  const int blank = rig.view.FindLine("Blank check completed,");
  ASSERT_GE(blank, 0);
  EXPECT_GT(rig.view.FindLine("Writing completed,", blank), blank);
  EXPECT_TRUE(rig.view.Enabled("MmOper"));
  EXPECT_EQ(rig.logic->Operation().ScCheckFFPending + rig.logic->Operation().ScWritePending, 0);
}

}  // namespace
}  // namespace fennark
