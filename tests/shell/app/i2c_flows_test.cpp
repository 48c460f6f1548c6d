// Whole I2C operations through the main window's logic on the simulated adapter.

#include "app_rig.h"

#include "buffer/crc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace fennark {
namespace {

using testing::AppRig;
using testing::AppRigOptions;
using testing::Noise;
namespace fs = std::filesystem;

// Computes the expected line from the bytes themselves, so the window's text is checked against
// the data and not against its own state. The sums are padded to 4 and 8 hex digits.
std::string CheckSumLine(const std::vector<std::uint8_t>& data) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "Check Sum: CRC16 = 0x%04X, CRC32 = 0x%08X",
                static_cast<unsigned>(CRC16(data.size(), data.data())),
                static_cast<unsigned>(CRC32(data.size(), data.data())));
  return buf;
}

// Measured times vary, so only the frame of the line is checked. At least one character must stand
// between prefix and " sec.": "reading time 1.5 sec." has 21 characters, more than 13 + 5. The
// length test also comes before the subtraction on purpose, as a line shorter than 5 would make it
// wrap around.
bool IsTimeLine(const std::string& line, const std::string& prefix) {
  return line.compare(0, prefix.size(), prefix) == 0 && line.size() > prefix.size() + 5 &&
         line.compare(line.size() - 5, 5, " sec.") == 0;
}


// Gives each test a freshly started window with a 24C02 that holds known noise. Derived fixtures
// change the settings through Options.
class I2cFlows : public ::testing::Test {
 protected:
  virtual AppRigOptions Options() { return {}; }
  void SetUp() override {
    // The rig is made here and not in a constructor, because a virtual call from the base
    // constructor would not reach a derived fixture's Options.
    rig = std::make_unique<AppRig>(Options());
    // The chip is filled before the start, so its contents are in place before the window touches
    // the adapter. A rig without a chip has no memory to fill.
    if (rig->memory) rig->Chip() = Noise(rig->Chip().size(), 7);
    rig->Start();
  }
  std::unique_ptr<AppRig> rig;
};

TEST_F(I2cFlows, StartShowsTheListTheAdapterAndTheChip) {
  const auto& v = rig->view;
  // Found at position 0 means that the caption begins with this text; the version after it is left
  // open.
  EXPECT_EQ(v.windowCaption.rfind("Fennark version ", 0), 0u);
  EXPECT_TRUE(v.LoggedStart("ChipList.dat version: "));
  EXPECT_TRUE(v.Logged("Adapter in use: simulated adapter with 24C02"));
  const std::vector<std::string> connected = v.LinesFrom("CH341 programmer detected,");
  // The lines are indexed next, so too short a list must end the test here.
  ASSERT_GE(connected.size(), 3u);
  EXPECT_EQ(connected[1], "I2C bus frequency 20KHz");
  EXPECT_EQ(connected[2], "I2C Slave Address = 0xA0");
  EXPECT_TRUE(v.Logged("Selected device: 24C02,Capacity: 256x8"));
  EXPECT_EQ(rig->context->ChipParams().ChipSize, 256u);
  EXPECT_EQ(rig->Hex().DataSize(), 256u);
  EXPECT_TRUE(v.Enabled(Widget::MmOper));
  EXPECT_FALSE(v.panels.lampRed);
  EXPECT_FALSE(v.Enabled(Widget::MmSpi));
  EXPECT_FALSE(v.visible.at(Widget::SpiPanel));
  EXPECT_TRUE(fs::is_directory(rig->DumpFolder()));
}

TEST_F(I2cFlows, ReadEndsWithCompletionChecksumAndNumberedDumpCopies) {
  // A copy, so that the checks compare with what the chip held before the read.
  const std::vector<std::uint8_t> chip = rig->Chip();
  rig->logic->MmReadClick();
  EXPECT_FALSE(rig->view.Enabled(Widget::MmOper));  // busy while the worker runs
  // Delivers the worker's messages to the window until the operation is over; completion lines,
  // checksum and dump copy appear only through it.
  rig->Pump();

  const auto& v = rig->view;
  const std::vector<std::string> lines = v.LinesFrom("Reading...");
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[1], "(Press Esc to cancel operation)");
  EXPECT_EQ(lines[2], "Reading completed,");
  EXPECT_TRUE(IsTimeLine(lines[3], "reading time ")) << lines[3];
  EXPECT_EQ(lines[4], CheckSumLine(chip));
  EXPECT_EQ(v.ColorOf("Reading completed,"), clNavy);
  EXPECT_EQ(rig->ViewBytes(), chip);
  EXPECT_EQ(v.panels.checksum, CheckSumLine(chip));
  EXPECT_EQ(v.progressMaximum, 8);  // 256 / 32
  EXPECT_EQ(v.progressPosition, 0);
  EXPECT_TRUE(v.Enabled(Widget::MmOper));
  EXPECT_EQ(test::ReadFile(rig->DumpFolder() + "/24C02.BIN"), std::string(chip.begin(), chip.end()));
  // Loading the read data into the view must not count as an edit, or the window would ask to save
  // it.
  EXPECT_FALSE(rig->Hex().Modified());

  rig->logic->MmReadClick();
  rig->Pump();
  EXPECT_TRUE(fs::exists(rig->DumpFolder() + "/24C02 (1).BIN"));
  // With (1) removed, the third read must fill the gap: the number is the first free one, not one
  // more than the last used. A running count would have made (2), which the last check rules out.
  fs::remove(rig->DumpFolder() + "/24C02 (1).BIN");
  rig->logic->MmReadClick();
  rig->Pump();
  EXPECT_TRUE(fs::exists(rig->DumpFolder() + "/24C02 (1).BIN"));
  EXPECT_FALSE(fs::exists(rig->DumpFolder() + "/24C02 (2).BIN"));
}

// The same flow with language 0 in the settings file, so the start itself picks the language,
// without a later switch.
class RussianI2c : public I2cFlows {
  AppRigOptions Options() override {
    AppRigOptions o;
    o.settings = "[Lang]\nId=0\n[Chip]\nType=24C02\n";
    return o;
  }
};

TEST_F(RussianI2c, ReadLinesUseTheRussianHint) {
  rig->logic->MmReadClick();
  rig->Pump();
  const std::vector<std::string> lines = rig->view.LinesFrom("Считывание...");
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[1], "(Нажмите Esc для отмены операции)");
  EXPECT_EQ(lines[2], "Считывание завершено,");
  EXPECT_TRUE(IsTimeLine(lines[3], "время считывания ")) << lines[3];
}

TEST_F(I2cFlows, CompareWithThreeDifferencesFillsTheGrid) {
  // The compare sets the view against the chip, so a read first makes the two equal and the bytes
  // changed below are the only differences.
  rig->logic->MmReadClick();
  rig->Pump();
  const std::vector<std::uint8_t> file = rig->ViewBytes();
  // The complement of a byte differs from it in every bit, so each of the three addresses is sure
  // to count, whatever the noise holds.
  for (std::size_t a : {0x10u, 0x11u, 0xF0u}) rig->Chip()[a] = static_cast<std::uint8_t>(~file[a]);
  // Counted after the read made its own copy; the compare must leave this number as it is.
  const std::size_t copies = std::distance(fs::directory_iterator(rig->DumpFolder()), fs::directory_iterator{});

  rig->logic->MmCompareClick();
  // Checked before the messages are pumped, so this is the size given to the grid at the start,
  // not the result.
  EXPECT_EQ(rig->view.compareRows, 30);  // the grid set up for the compare
  rig->Pump();

  const auto& v = rig->view;
  EXPECT_TRUE(v.LoggedStart("Comparing..."));
  EXPECT_TRUE(v.Logged("Comparing completed,"));
  EXPECT_TRUE(v.Logged("Differences 3"));
  EXPECT_TRUE(v.compareVisible);
  // Three differences and the heading row, which is why the data rows below begin at 1.
  EXPECT_EQ(v.compareRows, 4);
  const char* addresses[] = {"0x00000010", "0x00000011", "0x000000F0"};
  for (int row = 1; row <= 3; ++row) {
    // Maps a grid row to its address: rows 1 and 2 give 0x0F + 1 = 0x10 and 0x0F + 2 = 0x11, while
    // row 3 is 0xF0.
    const std::size_t a = row == 3 ? 0xF0 : 0x0F + static_cast<std::size_t>(row);
    char viewByte[8], chipByte[8];
    std::snprintf(viewByte, sizeof viewByte, "0x%02X", file[a]);
    std::snprintf(chipByte, sizeof chipByte, "0x%02X", rig->Chip()[a]);
    EXPECT_EQ(rig->logic->CompareGridCellText(0, row), std::to_string(row));
    EXPECT_EQ(rig->logic->CompareGridCellText(1, row), addresses[row - 1]);
    EXPECT_EQ(rig->logic->CompareGridCellText(2, row), viewByte);
    EXPECT_EQ(rig->logic->CompareGridCellText(3, row), chipByte);
  }
  EXPECT_EQ(rig->ViewBytes(), file);  // the view keeps what was compared
  EXPECT_TRUE(v.panels.checksum.empty());
  // The read at the top has logged a checksum already, so only one that comes after the compare's
  // completion counts as a failure.
  EXPECT_FALSE(v.LoggedStart("Check Sum") && v.FindLine("Check Sum", v.FindLine("Comparing completed,")) >= 0);
  EXPECT_EQ(std::distance(fs::directory_iterator(rig->DumpFolder()), fs::directory_iterator{}),
            static_cast<std::ptrdiff_t>(copies));

  // The next read closes the compare view and empties the list.
  rig->logic->MmReadClick();
  // Looked at before the pump: the view closes and the list empties when the read starts, not when
  // it ends.
  EXPECT_FALSE(rig->view.compareVisible);
  EXPECT_TRUE(rig->context->Buffer().CompareBuffer.empty());
  rig->Pump();
}

TEST_F(I2cFlows, WriteSendsTheViewWithItsEditsThenRunsThePendingCompare) {
  const std::vector<std::uint8_t> image = Noise(256, 99);
  // The image goes into the hex view and not into the dump buffer, and one byte is then edited
  // there. The chip must end up with both, so the write has to take its data from the view at the
  // time of the click.
  rig->Hex().LoadFromStream(image.data(), image.size());
  const std::uint8_t edit = 0x5A;
  rig->Hex().WriteBytes(0x80, &edit, 1);
  rig->Operate([&](OperationState& s) { s.ScComparePending = 1; });

  rig->logic->MmWriteClick();
  EXPECT_EQ(rig->view.progressMaximum, 32);  // 256 bytes in pages of 8
  rig->Pump();

  std::vector<std::uint8_t> expected = image;
  expected[0x80] = edit;
  EXPECT_EQ(rig->Chip(), expected);
  const auto& v = rig->view;
  const int written = v.FindLine("Writing completed,");
  ASSERT_GE(written, 0);
  EXPECT_TRUE(IsTimeLine(v.Line(written + 1).text, "Writing time "));
  // Both searches begin at the write's completion line, so the order is proved: write completed,
  // compare started, compare completed.
  const int comparing = v.FindLine("Comparing...", written);
  const int compared = v.FindLine("Comparing completed,", written);
  EXPECT_GT(comparing, written);
  EXPECT_GT(compared, comparing);
  EXPECT_TRUE(v.Logged("Differences 0"));
  EXPECT_FALSE(v.compareVisible);
  // Both flags have to be down, or the next completion would start a step of this script again.
  EXPECT_EQ(rig->context->Operation().ScComparePending + rig->context->Operation().ScWritePending, 0);
  EXPECT_TRUE(v.Enabled(Widget::MmOper));
}

TEST_F(I2cFlows, WriteWithoutAPendingCompareEndsReady) {
  // Without a queued compare, the write's completion is the end of the script, and the window
  // becomes ready at once.
  rig->logic->MmWriteClick();
  rig->Pump();
  EXPECT_TRUE(rig->view.Logged("Writing completed,"));
  EXPECT_FALSE(rig->view.LoggedStart("Comparing"));
  EXPECT_TRUE(rig->view.Enabled(Widget::MmOper));
}

TEST_F(I2cFlows, StopDuringAReadCancelsIt) {
  // Held before the click, so the worker stops at its first exchange. Without the gate a fast read
  // could be finished before Stop is pressed, and the test would pass or fail by chance.
  rig->gate->Hold();
  rig->logic->MmReadClick();
  ASSERT_TRUE(rig->gate->WaitUntilHeld());
  rig->logic->FormKeyUp(27);  // Esc clicks Stop
  // Released only after the stop request has been made, so the worker finds it when it goes on.
  rig->gate->Release();
  rig->Pump();
  EXPECT_TRUE(rig->view.Logged("Reading terminated by user"));
  EXPECT_FALSE(rig->view.LoggedStart("Reading completed"));
  EXPECT_EQ(rig->view.progressPosition, 0);
  EXPECT_TRUE(rig->view.Enabled(Widget::MmOper));
  // A cancelled read leaves only part of the data, so it must not turn up as a dump of the chip.
  EXPECT_FALSE(fs::exists(rig->DumpFolder() + "/24C02.BIN"));
}

TEST_F(I2cFlows, StopDuringAWriteCancelsIt) {
  // Queues a compare after the write, to see that the cancel drops it instead of comparing a
  // half-written chip.
  rig->Operate([&](OperationState& s) { s.ScComparePending = 1; });
  rig->gate->Hold();
  rig->logic->MmWriteClick();
  ASSERT_TRUE(rig->gate->WaitUntilHeld());
  rig->logic->SBStopClick();
  rig->gate->Release();
  rig->Pump();
  EXPECT_TRUE(rig->view.Logged("Writing terminated by user"));
  EXPECT_FALSE(rig->view.LoggedStart("Comparing"));  // the cancel ended the script
  EXPECT_EQ(rig->context->Operation().ScComparePending, 0);
  EXPECT_TRUE(rig->view.Enabled(Widget::MmOper));
}

TEST_F(I2cFlows, StopWithNothingRunningDoesNothing) {
  rig->logic->SBStopClick();
  // Enter is not the stop key; only 27, Esc, is passed on to Stop.
  rig->logic->FormKeyUp(13);
  // Nothing was queued either: a leftover cancel message would be handled here and make the count
  // more than 0.
  EXPECT_EQ(rig->context->DrainMessages(), 0u);
  EXPECT_TRUE(rig->view.Enabled(Widget::MmOper));
}

TEST_F(I2cFlows, RemovalDuringAReadGoesToNoDeviceThenReadyAfterTheError) {
  rig->gate->Hold();
  rig->logic->MmReadClick();
  ASSERT_TRUE(rig->gate->WaitUntilHeld());
  // Forgets the switches made by the start and by going busy, so the histories below hold only
  // what the removal and the terminal message cause.
  rig->view.enableLog.clear();
  // The removal closes the device, which ends the worker's stalled exchange.
  rig->sim->Unplug();
  rig->Pump();
  const auto& v = rig->view;
  const int removed = v.FindLine("CH341 programmer removed");
  ASSERT_GE(removed, 0);
  // The removal is logged first and the worker's error after it. The search starts from the
  // removal line to prove that order.
  EXPECT_GT(v.FindLine("Error in block", removed), removed);
  EXPECT_EQ(v.ColorOf("Error in block"), clRed);
  // No device first (the read button goes off), then ready after the terminal message.
  EXPECT_EQ(v.EnableHistory(Widget::SBRead), (std::vector<bool>{false, true}));
  // Busy had already turned this menu off, but that entry was cleared from the log. The false here
  // is from no device, the true from the ready that follows the error.
  EXPECT_EQ(v.EnableHistory(Widget::MmOper), (std::vector<bool>{false, true}));
  EXPECT_TRUE(v.panels.lampRed);  // the adapter is still gone
  EXPECT_EQ(rig->context->Adapter().DeviceHandle, -1);

  rig->sim->Plug();
  // Plugging in does nothing to the window by itself; this call lets it handle the event and open
  // the adapter again.
  rig->HandleAdapterEvent();
  EXPECT_NE(rig->context->Adapter().DeviceHandle, -1);
  EXPECT_FALSE(rig->view.panels.lampRed);
  // The start has logged the same line once, so it must be looked for after the removal.
  EXPECT_GT(v.FindLine("CH341 programmer detected,", removed), removed);
  EXPECT_TRUE(v.Enabled(Widget::SBRead));
}

TEST_F(I2cFlows, ThreadErrorLinesCarryTheAddress) {
  // The number in the message and the line it gives. Six hex digits are a minimum, not a limit:
  // 4096 is padded to 0x001000, while 16777216 needs seven and shows as 0x1000000. Address 0 is a
  // real block, so only -1 means an erase error.
  struct Case {
    std::intptr_t lParam;
    const char* line;
  };
  const Case cases[] = {{4096, "Error in block 4096 (0x001000)"},
                        {0, "Error in block 0 (0x000000)"},
                        {16777216, "Error in block 16777216 (0x1000000)"},
                        {-1, "Erase error"}};
  for (const Case& c : cases) {
    rig->context->ActivateControls(acBusy);
    rig->Operate([&](OperationState& s) { s.ScWritePending = 1; });
    rig->view.progressPosition = 5;
    // Taken after the mode change and just before the dispatch, so only repaints caused by the
    // error would show.
    const int repaints = rig->view.repaints;
    rig->logic->Dispatch({WM_THREAD_ERROR, 0, c.lParam});
    EXPECT_TRUE(rig->view.Logged(c.line)) << c.line;
    EXPECT_EQ(rig->view.ColorOf(c.line), clRed);
    EXPECT_TRUE(rig->view.Enabled(Widget::MmOper));
    EXPECT_EQ(rig->context->Operation().ScWritePending, 0);
    EXPECT_EQ(rig->view.progressPosition, 5);  // the bar keeps its place
    EXPECT_EQ(rig->view.repaints, repaints);   // and the status bar is not repainted
  }
}

class NoChipFlow : public I2cFlows {
  AppRigOptions Options() override {
    AppRigOptions o;
    o.noChip = true;
    return o;
  }
  // Leaves out the filling of the chip, as there is no memory behind this adapter.
  void SetUp() override {
    rig = std::make_unique<AppRig>(Options());
    rig->Start();
  }
};

// The adapter itself is there, so the read starts as usual; with no answer from a chip it must end
// at address 0 and not run through the rest.
TEST_F(NoChipFlow, AReadWithNobodyOnTheBusFailsAtTheFirstBlock) {
  rig->logic->MmReadClick();
  rig->Pump();
  EXPECT_TRUE(rig->view.Logged("Error in block 0 (0x000000)"));
  EXPECT_TRUE(rig->view.Enabled(Widget::MmOper));
}

// Chack=0 selects the mode without ACK tests. In it reads, writes and compares run inside the
// click handler, so these tests check results without a pump.
class FastI2c : public I2cFlows {
  AppRigOptions Options() override {
    AppRigOptions o;
    o.settings = "[Lang]\nId=1\n[Chip]\nType=24C02\n[I2C]\nChack=0\n";
    return o;
  }
};

TEST_F(FastI2c, ReadRunsOnThisThreadWithoutAWorkerOrACopy) {
  const std::vector<std::uint8_t> chip = rig->Chip();
  EXPECT_TRUE(rig->view.Logged("Selected mode \"No test ACK\" "));
  rig->logic->MmReadClick();
  // Done before the call returns: no worker, no message.
  EXPECT_EQ(rig->context->ThreadId(), 0u);
  EXPECT_TRUE(rig->view.Enabled(Widget::MmOper));
  EXPECT_EQ(rig->ViewBytes(), chip);
  // The list is taken from the start line on. Unlike the worker's read, no hint about Esc follows,
  // so the completion is already the second line.
  const std::vector<std::string> lines = rig->view.LinesFrom("Fast reading...");
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[1], "Fast reading complet,");
  EXPECT_TRUE(IsTimeLine(lines[2], "reading time ")) << lines[2];
  EXPECT_EQ(lines[3], CheckSumLine(chip));
  EXPECT_FALSE(rig->view.LoggedStart("Reading..."));
  EXPECT_FALSE(fs::exists(rig->DumpFolder() + "/24C02.BIN"));
}

TEST_F(FastI2c, WriteThenThePendingCompareBothOnThisThread) {
  const std::vector<std::uint8_t> image = Noise(256, 3);
  rig->Hex().LoadFromStream(image.data(), image.size());
  // No terminal message arrives in this mode, so the write has to start the queued compare by
  // itself before the click returns.
  rig->Operate([&](OperationState& s) { s.ScComparePending = 1; });
  rig->logic->MmWriteClick();
  // Checked right after the click: the bytes must be in the chip without any message having been
  // handled.
  EXPECT_EQ(rig->Chip(), image);
  EXPECT_TRUE(rig->view.Logged("Fast writing completed,"));
  EXPECT_TRUE(rig->view.Logged("Fast Comparing completed,"));
  EXPECT_TRUE(rig->view.Logged("Differences 0"));
  EXPECT_EQ(rig->context->Operation().ScComparePending, 0);
  EXPECT_TRUE(rig->view.Enabled(Widget::MmOper));
  EXPECT_EQ(rig->context->ThreadId(), 0u);
}

TEST(FastI2cFailure, AFailedReadOrWriteLogsItsErrorLineAndEndsReadyWithoutCompletion) {
  // A command with its first line and the completion that must not appear, so that the read and
  // the write share the same checks.
  struct Case {
    bool write;
    const char* start;
    const char* completion;
  } cases[] = {{false, "Fast reading...", "Fast reading complet"},
               {true, "Fast writing...", "Fast writing completed"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    AppRigOptions o;
    // The chip has to be large enough for more than one exchange, so that a failure can fall in
    // the middle of the operation.
    o.chip = "24C64";  // two exchanges of 4 KiB
    o.settings = "[Lang]\nId=1\n[Chip]\nType=24C64\n[I2C]\nChack=0\n";
    AppRig rig(o);
    rig.Start();
    const std::vector<std::uint8_t> shown = rig.ViewBytes();
    // A compare is queued for both commands; a failure has to clear it, not run it.
    rig.Operate([](OperationState& s) { s.ScComparePending = 1; });
    // The ready poll and the first 4 KiB get through; the adapter is gone for the rest.
    rig.sim->UnplugAfter(c.write ? 1 : 2);
    if (c.write) {
      rig.logic->MmWriteClick();
    } else {
      rig.logic->MmReadClick();
    }
    const std::vector<std::string> lines = rig.view.LinesFrom(c.start);
    // Exactly two lines, the start and the error: no time, checksum or compare may follow.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "Error in block 4096 (0x001000)");
    EXPECT_EQ(rig.view.ColorOf("Error in block"), clRed);
    EXPECT_FALSE(rig.view.LoggedStart(c.completion));
    EXPECT_FALSE(rig.view.LoggedStart("Fast Comparing")) << "the script ends";
    EXPECT_EQ(rig.ViewBytes(), shown) << "the view keeps what it showed";
    EXPECT_TRUE(rig.view.Enabled(Widget::MmOper));
    EXPECT_EQ(rig.context->Operation().ScComparePending, 0);
  }
}

TEST_F(FastI2c, AFamilyTheLibraryDoesNotKnowReadsNothingButStillRefreshes) {
  rig->context->ChipParams().ChipFamily = "ID_24C02_18";
  // A mark put only into the dump buffer and not into the view. Finding it in the view afterwards
  // shows that the view was loaded from the buffer again, although nothing was read from the chip.
  rig->context->Buffer().DumpBuffer[0] = 0x42;
  rig->logic->MmReadClick();
  EXPECT_TRUE(rig->view.Logged("Fast reading..."));
  EXPECT_FALSE(rig->view.LoggedStart("Fast reading complet"));
  EXPECT_EQ(rig->ViewBytes()[0], 0x42);
  EXPECT_TRUE(rig->view.LoggedStart("Check Sum: "));
  EXPECT_TRUE(rig->view.Enabled(Widget::MmOper));
}

TEST_F(I2cFlows, WriteRefusesAPageSizeOfZero) {
  // The number of pages is the size divided by this value, so a zero must be refused before the
  // write starts. The checks below want one box, no worker and a window still ready.
  rig->context->ChipParams().PageSize = 0;
  rig->logic->MmWriteClick();
  ASSERT_EQ(rig->view.boxes.size(), 1u);
  EXPECT_EQ(rig->view.boxes[0].text, "PageSize = 0");
  EXPECT_EQ(rig->view.boxes[0].caption, "Ошибка!");
  EXPECT_EQ(rig->view.boxes[0].icon, MsgIcon::Warning);
  EXPECT_EQ(rig->context->ThreadId(), 0u);
  EXPECT_TRUE(rig->view.Enabled(Widget::MmOper));
}

TEST_F(I2cFlows, AFamilyOfNeitherBusStartsNothingAndSaysSo) {
  rig->context->ChipParams().ChipFamily = "ID_OTHER";
  // The four commands run one after another on the same window, which also shows that a refused
  // command does not block the next.
  for (auto command : {&TFMainLogic::MmReadClick, &TFMainLogic::MmCompareClick, &TFMainLogic::MmWriteClick,
                       &TFMainLogic::MmCheckFFClick}) {
    // Counted anew for each command, so each must log exactly one line, the refusal, with no start
    // line before it.
    const std::size_t lines = rig->view.Lines().size();
    ((*rig->logic).*command)();
    EXPECT_TRUE(rig->view.Enabled(Widget::MmOper));
    ASSERT_EQ(rig->view.Lines().size(), lines + 1);
    EXPECT_EQ(rig->view.LastLine().text, "The chip's family is neither I2C nor SPI: ID_OTHER");
    EXPECT_EQ(rig->view.LastLine().color, clRed);
  }
  EXPECT_EQ(rig->context->ThreadId(), 0u);
}

// A tail that is no whole block or page still gets its own step.
TEST(I2cProgress, MaximaCountTheShortLastBlockAndPage) {
  AppRig rig;
  rig.Start();
  rig.context->ChipParams().ChipSize = 100;  // 3 blocks of 32 and one of 4
  rig.context->ChipParams().PageSize = 16;   // 6 pages of 16 and one of 4
  rig.logic->MmReadClick();
  EXPECT_EQ(rig.view.progressMaximum, 4);
  // The read has to be over before the write is clicked, since its worker would still be running
  // and the window busy.
  rig.Pump();
  rig.logic->MmWriteClick();
  // Rounded up from 100 / 16 = 6.25. With 6, the short last page would step the bar beyond its
  // maximum.
  EXPECT_EQ(rig.view.progressMaximum, 7);
  rig.Pump();
  EXPECT_TRUE(rig.view.Logged("Writing completed,"));
}

}  // namespace
}  // namespace fennark
