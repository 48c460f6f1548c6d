// Start-up, the start sequence, the shell and buffer commands of the window, and the close.

#include "app_rig.h"

#include "chipbase/chip_list.h"
#include "shell/ini_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <optional>
#include <thread>

namespace fennark {
namespace {

using testing::AppRig;
using testing::AppRigOptions;
using testing::Noise;
namespace fs = std::filesystem;

// The text is the complete settings file, not an addition to the default one. A test that needs a
// certain language or chip has to name it here.
AppRigOptions WithSettings(const std::string& text) {
  AppRigOptions o;
  o.settings = text;
  return o;
}

// Waits for the update check's red line, which its own thread hands over.
bool WaitForUpdateLine(AppRig& rig) {
  // Ten seconds is only the upper limit; the loop returns as soon as the line is there. The steady
  // clock keeps a change of the system time from shortening or stretching it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    // The other thread only posts its line. It reaches the log when this thread runs the posted
    // calls, so without this the loop would wait until the deadline.
    rig.view.RunPosted();
    if (rig.view.Logged("Невозможно проверить доступные обновления,")) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST(StartUp, WithoutASettingsFileEverythingHasItsDefault) {
  AppRigOptions o;
  o.writeSettings = false;
  AppRig rig(o);
  rig.Start();
  const auto& v = rig.view;
  EXPECT_TRUE(v.Checked(Widget::Mm_SPEED_LOW));
  EXPECT_TRUE(v.Checked(SlaveAddressItem(0xA0)));
  EXPECT_TRUE(v.Checked(Widget::MmAck));
  EXPECT_TRUE(v.Checked(Widget::MmBin));
  for (const Widget mark : {Widget::ScErase, Widget::ScCheckFF, Widget::ScWrite, Widget::ScCompare})
    EXPECT_FALSE(v.Checked(mark));
  EXPECT_EQ(rig.context->ChipParams().ChipName, "24C01");  // searched and found in the list
  EXPECT_EQ(rig.context->DumpFolder(), rig.DumpFolder());
  EXPECT_TRUE(fs::is_directory(rig.DumpFolder()));
  EXPECT_EQ(v.windowLeft, 0);
  EXPECT_EQ(v.windowTop, 0);
  EXPECT_EQ(rig.context->Language().InterfaceLang(), GetDefaultLanguage());

  rig.logic->FormCloseQuery();
  const TMemIniFile ini(rig.SettingsFile());
  struct Key {
    const char* section;
    const char* key;
    const char* value;
  };
  const Key keys[] = {{"FileExt", "Ext", "0"},      {"I2C", "Bdr", "0"},           {"I2C", "Chack", "1"},
                      {"Scen", "ScErase", "0"},     {"Scen", "ScCheckFF", "0"},    {"Scen", "ScWrite", "0"},
                      {"Scen", "ScCompare", "0"},   {"Update", "CheckUpdate", "1"}, {"Window", "MainLeft", "0"},
                      {"Window", "MainTop", "0"}};
  for (const Key& k : keys) EXPECT_EQ(ini.ReadString(k.section, k.key, "missing"), k.value) << k.key;
  EXPECT_EQ(ini.ReadString("Window", "DumpDir", ""), rig.DumpFolder());
  EXPECT_EQ(ini.ReadInteger("Lang", "Id", 99), rig.context->Language().InterfaceLang());
  EXPECT_EQ(ini.ReadString("I2C", "SlaveAdr", "missing"), "missing");
  EXPECT_EQ(ini.ReadString("Chip", "Type", "missing"), "missing");
  EXPECT_FALSE(ini.SectionExists("History"));
}

TEST(StartUp, EnglishCaptionsAreAppliedForLanguageOne) {
  AppRig rig;  // [Lang] Id=1
  rig.Start();
  EXPECT_EQ(rig.view.captions[Widget::MmRead], "&Read device");
  EXPECT_EQ(rig.view.hints[Widget::HexEditor], "To download a file, drag it to the Hex Editor window.");
  EXPECT_EQ(rig.view.comboItems[Widget::CBSearch], (std::vector<std::string>{"Search Hex-values", "Search text"}));
  EXPECT_EQ(rig.context->Language().EscHint(), "(Press Esc to cancel operation)");
  EXPECT_TRUE(rig.view.Checked(Widget::MmEng));
  EXPECT_FALSE(rig.view.Checked(Widget::MmRus));
}

TEST(StartUp, StoredValuesReachTheMenusAndTheWindow) {
  AppRig rig(WithSettings(
      "[Lang]\nId=0\n[Chip]\nType=24C02\n[FileExt]\nExt=1\n[I2C]\nBdr=3\nChack=0\n[Scen]\nScWrite=1\nScCompare=1\n"
      "[Window]\nMainLeft=120\nMainTop=-40\n"));
  rig.Start();
  const auto& v = rig.view;
  EXPECT_TRUE(v.Checked(Widget::Mm_SPEED_HIGH));
  EXPECT_TRUE(v.Checked(Widget::MmBrg));
  EXPECT_FALSE(v.Checked(Widget::MmAck));
  EXPECT_TRUE(v.Checked(Widget::ScWrite));
  EXPECT_TRUE(v.Checked(Widget::ScCompare));
  EXPECT_FALSE(v.Checked(Widget::ScErase));
  EXPECT_TRUE(v.Checked(Widget::MmRus));
  EXPECT_TRUE(v.captions.empty());  // the layout's Russian captions stay
  EXPECT_EQ(v.windowLeft, 120);
  EXPECT_EQ(v.windowTop, -40);
  // The script marks are not pending: nothing runs until the script is started.
  EXPECT_EQ(rig.context->Operation().ScWritePending, 0);
}

TEST(StartUp, AMissingStoredDumpFolderFallsBackToTheDefault) {
  AppRig rig(WithSettings("[Lang]\nId=1\n[Chip]\nType=24C02\n[Window]\nDumpDir=/nonexistent/fennark/dumps\n"));
  rig.Start();
  EXPECT_EQ(rig.context->DumpFolder(), rig.DumpFolder());
  EXPECT_TRUE(fs::is_directory(rig.DumpFolder()));
}

TEST(StartUp, TheCommandLineFileIsLoadedAndTheUpdateCheckStarts) {
  test::TempFolder files;
  const std::vector<std::uint8_t> dump = Noise(256, 42);
  const std::string path = files.File("dump.bin");
  test::WriteFile(path, std::string(dump.begin(), dump.end()));
  AppRigOptions o;
  o.commandLineFile = path;
  AppRig rig(o);
  rig.Start();
  EXPECT_TRUE(rig.view.Logged("Loaded file dump.bin 256 bytes"));
  EXPECT_FALSE(rig.view.Logged("File size differs from size of the device!"));
  EXPECT_EQ(rig.ViewBytes(), dump);
  EXPECT_EQ(rig.context->Buffer().CurrentFileName, path);
  EXPECT_TRUE(rig.view.LoggedStart("Check Sum: "));
  EXPECT_TRUE(WaitForUpdateLine(rig));
}

// What a broken chip list stops, by how it is broken.
// The simulated chip of the run is the active chip when the list has it (the program passes the
// list's own spelling); one the list lacks is named in red, since another record is active.
TEST(StartUp, ASimulatedChipTheListLacksIsNamed) {
  const struct {
    const char* startChip;
    bool named;
  } cases[] = {{"24C02", false}, {"24C4096", true}};
  for (const auto& c : cases) {
    AppRigOptions o;
    o.startChip = c.startChip;
    AppRig rig(o);
    rig.Start();
    const std::string line = std::string("The simulated chip ") + c.startChip +
                             " is not in the chip list: choose its type in the chip window";
    EXPECT_EQ(rig.view.Logged(line), c.named) << c.startChip;
    if (c.named) {
      EXPECT_EQ(rig.view.Line(rig.view.FindLine(line)).color, clRed);
    }
  }
}

// Why the simulated chip could not be made comes in red right after the adapter's line, and
// the start goes on with the empty socket.
TEST(StartUp, WhyTheSimulatedChipWasNotMadeFollowsTheAdaptersLine) {
  AppRigOptions o;
  o.noChip = true;
  o.startWarning = "The chip list's record \"24C02\" cannot be simulated (...): the simulated adapter has no chip";
  AppRig rig(o);
  rig.Start();
  const int adapter = rig.view.FindLine("Adapter in use: simulated adapter with 24C02");
  ASSERT_GE(adapter, 0);
  ASSERT_EQ(rig.view.FindLine(o.startWarning), adapter + 1);
  EXPECT_EQ(rig.view.Lines()[static_cast<std::size_t>(adapter + 1)].color, clRed);
  EXPECT_GT(rig.view.FindLine("CH341 programmer detected,"), adapter + 1);
}

TEST(StartUp, AChipListThatCannotBeReadEndsTheStartSequence) {
  test::TempFolder files;
  const std::string missing = files.File("ChipList.dat");
  const std::string damaged = files.File("damaged.dat");
  test::WriteFile(damaged, "this is no zlib stream");
  const std::string cmdFile = files.File("dump.bin");
  test::WriteFile(cmdFile, std::string(256, 'x'));
  struct Case {
    std::string file;
    const char* message;
  };
  for (const Case& c : {Case{missing, "Файл ChipList.dat не удается открыть"}, Case{damaged, "Z_ERROR -3"}}) {
    AppRigOptions o;
    o.chipListFile = c.file;
    o.commandLineFile = cmdFile;
    AppRig rig(o);
    rig.Start();
    ASSERT_EQ(rig.view.boxes.size(), 1u) << c.message;
    EXPECT_EQ(rig.view.boxes[0].text, c.message);
    EXPECT_EQ(rig.view.boxes[0].caption, "Fennark");
    // No adapter opened, no chip, no buffer, no command-line file, no update check.
    EXPECT_FALSE(rig.view.LoggedStart("Adapter in use"));
    EXPECT_EQ(rig.context->Adapter().DeviceHandle, 0);
    EXPECT_EQ(rig.context->ChipParams().ChipFamily, "");
    EXPECT_EQ(rig.Hex().DataSize(), 0u);
    EXPECT_TRUE(rig.context->Buffer().CurrentFileName.empty());
    EXPECT_FALSE(rig.context->ChipBase().ClientDataSet.Active());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(rig.view.RunPosted(), 0u);  // no update check posts its line
    // The device commands say why they cannot run.
    for (auto command : {&TFMainLogic::MmReadClick, &TFMainLogic::MmCompareClick, &TFMainLogic::MmWriteClick,
                         &TFMainLogic::MmCheckFFClick}) {
      const std::size_t lines = rig.view.Lines().size();
      (rig.logic.get()->*command)();
      ASSERT_EQ(rig.view.Lines().size(), lines + 1);
      EXPECT_EQ(rig.view.LastLine().text, "No chip is selected: the chip list ChipList.dat has not been loaded");
      EXPECT_EQ(rig.view.LastLine().color, clRed);
    }
    EXPECT_EQ(rig.context->ThreadId(), 0u);
  }
}

// A FIFO in the place of ChipList.dat or Fennark.ini would hold the start in its open for good:
// the chip list is the file that cannot be opened, the settings read as defaults.
TEST(StartUp, AFifoInPlaceOfTheChipListOrTheSettingsDoesNotHoldTheStart) {
  for (const bool chipList : {true, false}) {
    SCOPED_TRACE(chipList ? "ChipList.dat" : "Fennark.ini");
    test::TempFolder files;
    AppRigOptions o;
    if (chipList) {
      o.chipListFile = files.File("ChipList.dat");
      ASSERT_EQ(::mkfifo(o.chipListFile.c_str(), 0644), 0);
    } else {
      o.writeSettings = false;
    }
    AppRig rig(o);
    if (!chipList) {
      ASSERT_EQ(::mkfifo(rig.SettingsFile().c_str(), 0644), 0);
    }
    rig.Start();
    if (chipList) {
      ASSERT_EQ(rig.view.boxes.size(), 1u);
      EXPECT_EQ(rig.view.boxes[0].text, "Файл ChipList.dat не удается открыть");
    } else {
      EXPECT_TRUE(rig.view.boxes.empty());
      EXPECT_TRUE(rig.view.LoggedStart("ChipList.dat version: "));
      EXPECT_EQ(rig.context->ChipParams().ChipName, "24C01") << "the default chip";
    }
  }
}

TEST(StartUp, APacketTheReaderRefusesSkipsTheChipStepsOnly) {
  test::TempFolder files;
  const std::string list = files.File("ChipList.dat");
  {
    TMemoryStream content;
    const std::uint8_t head[12] = {};
    const char junk[] = "not a data packet at all";
    content.Write(head, sizeof head);
    content.Write(junk, sizeof junk);
    content.SetPosition(0);
    std::FILE* f = std::fopen(list.c_str(), "wb");
    ASSERT_EQ(DeflateStreamToFile(content, f, -1), 0);
    std::fclose(f);
  }
  const std::string cmdFile = files.File("dump.bin");
  test::WriteFile(cmdFile, std::string(16, '\x11'));
  AppRigOptions o;
  o.chipListFile = list;
  o.commandLineFile = cmdFile;
  AppRig rig(o);
  rig.Start();
  EXPECT_TRUE(rig.view.LoggedStart("ChipList.dat version: "));
  ASSERT_EQ(rig.view.boxes.size(), 1u);
  EXPECT_EQ(rig.view.boxes[0].icon, MsgIcon::Error);
  EXPECT_FALSE(rig.view.LoggedStart("Adapter in use"));
  EXPECT_EQ(rig.context->Adapter().DeviceHandle, 0);
  // The command-line file and the update check still follow.
  EXPECT_TRUE(rig.view.Logged("Loaded file dump.bin 16 bytes"));
  EXPECT_TRUE(WaitForUpdateLine(rig));
}

// ---- the close ----

class Close : public ::testing::Test {
 protected:
  // GoogleTest makes a new fixture object for each test, so each one begins with its own started
  // rig and a single changed byte, 0x42 at address 3. With that edit a close asks about saving
  // unless the test reloads the view first.
  void SetUp() override {
    rig.Start();
    const std::uint8_t b = 0x42;
    rig.Hex().WriteBytes(3, &b, 1);  // an edit in the view marks the buffer modified
  }
  AppRig rig;
};

TEST_F(Close, AModifiedBufferIsOfferedForSavingAndYesSavesIt) {
  ASSERT_EQ(rig.context->Buffer().BufferModified, 1);
  EXPECT_EQ(rig.view.panels.modified, "Buffer modified!");
  rig.view.answers = {MsgAnswer::Yes};
  rig.view.saveAnswer = {rig.dir.File("saved"), 1};
  EXPECT_TRUE(rig.logic->FormCloseQuery());
  ASSERT_EQ(rig.view.boxes.size(), 1u);
  EXPECT_EQ(rig.view.boxes[0].text, "Buffer was modified, save changes?");
  EXPECT_EQ(rig.view.boxes[0].caption, "Saving data");
  EXPECT_EQ(rig.view.boxes[0].icon, MsgIcon::Warning);
  EXPECT_EQ(rig.view.boxes[0].buttons, MsgButtons::YesNoCancel);
  const std::string saved = test::ReadFile(rig.dir.File("saved.BIN"));
  ASSERT_EQ(saved.size(), 256u);
  EXPECT_EQ(saved[3], '\x42');
  // The adapter was closed last.
  EXPECT_FALSE(rig.lib->CH341SetStream(0, 1));
}

// Cancel, a cancelled dialog and a save that fails all keep the window, the adapter and the
// edits; a later close asks again.
TEST_F(Close, WhatKeepsTheWindow) {
  const struct {
    const char* what;
    MsgAnswer answer;
    SaveDialogResult chosen;
    std::size_t boxes;  // the question, and the error box of a failed save
  } cases[] = {
      {"Cancel", MsgAnswer::Cancel, {}, 1},
      {"Yes, the dialog cancelled", MsgAnswer::Yes, {}, 1},
      {"Yes, a filter the save does not know", MsgAnswer::Yes, {rig.dir.File("x"), 0}, 2},
      {"Yes, a file that cannot be written", MsgAnswer::Yes, {rig.dir.File("missing/x"), 1}, 2},
  };
  fs::remove(rig.SettingsFile());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rig.view.boxes.clear();
    rig.view.answers = {c.answer, MsgAnswer::Ok};
    rig.view.saveAnswer = c.chosen;
    EXPECT_FALSE(rig.logic->FormCloseQuery());
    ASSERT_EQ(rig.view.boxes.size(), c.boxes);
    if (c.boxes == 2) {
      EXPECT_EQ(rig.view.boxes[1].caption, "Fennark");
    }
    EXPECT_TRUE(rig.lib->CH341SetStream(0, 1)) << "the adapter stays open";
    EXPECT_FALSE(fs::exists(rig.SettingsFile()));
    EXPECT_EQ(rig.context->Buffer().BufferModified, 1);
  }
  rig.view.answers = {MsgAnswer::No};
  EXPECT_TRUE(rig.logic->FormCloseQuery());
  EXPECT_FALSE(rig.lib->CH341SetStream(0, 1));
  EXPECT_TRUE(fs::exists(rig.SettingsFile()));
}

TEST_F(Close, NoSavesNothing) {
  rig.view.answers = {MsgAnswer::No};
  EXPECT_TRUE(rig.logic->FormCloseQuery());
  EXPECT_EQ(rig.view.saveDialogs, 0);
}

// Each filter of the dialog writes its own format from the close question.
TEST_F(Close, EachFilterSavesItsFormat) {
  for (int filter = 1; filter <= 3; ++filter) {
    AppRig other;
    other.Start();
    const std::uint8_t b = 0x42;
    other.Hex().WriteBytes(3, &b, 1);
    other.view.answers = {MsgAnswer::Yes};
    other.view.saveAnswer = {other.dir.File("dump"), filter};
    EXPECT_TRUE(other.logic->FormCloseQuery()) << filter;
    const char* ext[] = {"", ".BIN", ".HEX", ".BRG"};
    const std::string path = other.dir.File(std::string("dump") + ext[filter]);
    ASSERT_TRUE(fs::exists(path)) << path;
    if (filter == 2) {
      EXPECT_NE(test::ReadFile(path).find("\n:10000000"), std::string::npos);  // Intel HEX records
    } else {
      EXPECT_EQ(test::ReadFile(path).size(), 256u);  // an I2C chip's BRG holds the image alone
      EXPECT_EQ(test::ReadFile(path)[3], '\x42');
    }
  }
}

TEST_F(Close, RussianQuestion) {
  rig.context->Language().Use(0);
  rig.logic->FormCloseQuery();
  ASSERT_EQ(rig.view.boxes.size(), 1u);
  EXPECT_EQ(rig.view.boxes[0].text, "Буфер был изменён, сохранить изменения?");
  EXPECT_EQ(rig.view.boxes[0].caption, "Сохранение данных");
}

TEST_F(Close, AnUnmodifiedBufferAsksNothing) {
  rig.view.answers = {MsgAnswer::No};  // the edit may go
  rig.logic->MmReadClick();             // a read loads the view afresh
  rig.Pump();
  rig.view.boxes.clear();
  rig.logic->FormCloseQuery();
  EXPECT_TRUE(rig.view.boxes.empty());
}

TEST_F(Close, TheSettingsOfTheSessionAreWritten) {
  rig.logic->Mm_SPEED_LOWClick(2);
  rig.logic->MmBinClick(1);
  rig.logic->MmAckClick(false);
  rig.view.checked[Widget::ScCompare] = true;
  rig.view.SetWindowPos(33, 44);
  const std::string folder = rig.dir.File("other");
  fs::create_directory(folder);
  rig.view.folderAnswer = folder;
  rig.logic->MmDirectoryClick();
  rig.context->Buffer().HistoryList = {"/b.bin", "/a.bin"};
  rig.logic->FormCloseQuery();
  const TMemIniFile ini(rig.SettingsFile());
  EXPECT_EQ(ini.ReadInteger("I2C", "Bdr", -1), 2);
  EXPECT_EQ(ini.ReadInteger("FileExt", "Ext", -1), 1);
  EXPECT_FALSE(ini.ReadBool("I2C", "Chack", true));
  EXPECT_TRUE(ini.ReadBool("Scen", "ScCompare", false));
  EXPECT_EQ(ini.ReadInteger("Window", "MainLeft", -1), 33);
  EXPECT_EQ(ini.ReadInteger("Window", "MainTop", -1), 44);
  EXPECT_EQ(ini.ReadString("Window", "DumpDir", ""), folder);
  EXPECT_EQ(ini.ReadString("History", "Hist1", ""), "/b.bin");
  EXPECT_EQ(ini.ReadString("History", "Hist2", ""), "/a.bin");
}

TEST_F(Close, ASettingsFileThatCannotBeWrittenIsReportedAndTheCloseGoesOn) {
  fs::remove(rig.SettingsFile());
  fs::create_directory(rig.SettingsFile());
  rig.view.answers = {MsgAnswer::No, MsgAnswer::Ok};
  EXPECT_TRUE(rig.logic->FormCloseQuery());
  ASSERT_EQ(rig.view.boxes.size(), 2u);
  EXPECT_EQ(rig.view.boxes[0].text, "Buffer was modified, save changes?");
  EXPECT_EQ(rig.view.boxes[1].icon, MsgIcon::Error);
  EXPECT_EQ(rig.view.boxes[1].caption, "Fennark");
  EXPECT_FALSE(rig.lib->CH341SetStream(0, 1));
}

TEST_F(Close, ClosingDuringAReadCancelsTheWorkerBeforeTheSave) {
  rig.gate->Hold();
  rig.view.answers = {MsgAnswer::No};  // the read may replace the edit; until it ends, the view keeps it
  rig.logic->MmReadClick();
  ASSERT_TRUE(rig.gate->WaitUntilHeld());
  rig.view.boxes.clear();
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    rig.gate->Release();
  });
  rig.view.answers = {MsgAnswer::Yes};
  rig.view.saveAnswer = {rig.dir.File("during"), 1};
  EXPECT_TRUE(rig.logic->FormCloseQuery());
  release.join();
  EXPECT_FALSE(rig.context->Operation().WorkerRunning);
  // A read is stopped without a question: only the buffer's.
  ASSERT_EQ(rig.view.boxes.size(), 1u);
  EXPECT_EQ(rig.view.boxes[0].text, "Buffer was modified, save changes?");
  EXPECT_TRUE(fs::exists(rig.dir.File("during.BIN")));
}

// A write stopped half way leaves a half-written chip: the close asks first. On the model clock
// and keeping to real time.
class CloseDuringAWrite : public ::testing::TestWithParam<bool> {};

TEST_P(CloseDuringAWrite, NoKeepsTheWriteRunningYesStopsItAndCloses) {
  AppRigOptions o;
  o.keepToRealTime = GetParam();
  AppRig rig(o);
  rig.Start();
  const std::vector<std::uint8_t> image = testing::Noise(256, 21);
  rig.Hex().LoadFromStream(image.data(), image.size());
  rig.gate->Hold();
  rig.logic->MmWriteClick();
  ASSERT_TRUE(rig.gate->WaitUntilHeld());

  rig.view.answers = {MsgAnswer::No};
  EXPECT_FALSE(rig.logic->FormCloseQuery());
  ASSERT_EQ(rig.view.boxes.size(), 1u);
  EXPECT_EQ(rig.view.boxes[0].text, "An operation is running: stop it and close?");
  EXPECT_EQ(rig.view.boxes[0].caption, "Fennark");
  EXPECT_EQ(rig.view.boxes[0].buttons, MsgButtons::YesNo);
  EXPECT_TRUE(rig.context->Operation().WorkerRunning);
  rig.gate->Release();
  rig.Pump();
  EXPECT_TRUE(rig.view.Logged("Writing completed,"));
  EXPECT_EQ(rig.Chip(), image);

  // A second write, and this time Yes.
  const std::vector<std::uint8_t> second = testing::Noise(256, 22);
  rig.Hex().LoadFromStream(second.data(), second.size());
  rig.gate->Hold();
  rig.logic->MmWriteClick();
  ASSERT_TRUE(rig.gate->WaitUntilHeld());
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    rig.gate->Release();
  });
  rig.view.boxes.clear();
  rig.view.answers = {MsgAnswer::Yes};
  EXPECT_TRUE(rig.logic->FormCloseQuery());
  release.join();
  EXPECT_EQ(rig.view.boxes.size(), 1u);
  EXPECT_FALSE(rig.context->Operation().WorkerRunning);
  EXPECT_NE(rig.Chip(), second);
  EXPECT_FALSE(rig.lib->CH341SetStream(0, 1));
}

// Yes, stop it, then Cancel at the buffer's question: the window stays with its adapter.
TEST(CloseDuringAWriteThenCancel, TheWindowStaysReadyWithItsAdapter) {
  AppRig rig;
  rig.Start();
  const std::uint8_t b = 0x42;
  rig.Hex().WriteBytes(3, &b, 1);
  rig.gate->Hold();
  rig.logic->MmWriteClick();
  ASSERT_TRUE(rig.gate->WaitUntilHeld());
  rig.view.answers = {MsgAnswer::Yes, MsgAnswer::Cancel};
  EXPECT_FALSE(rig.logic->FormCloseQuery());
  ASSERT_EQ(rig.view.boxes.size(), 2u);
  EXPECT_EQ(rig.view.boxes[1].text, "Buffer was modified, save changes?");
  EXPECT_FALSE(rig.context->Operation().WorkerRunning);
  EXPECT_TRUE(rig.view.Enabled(Widget::MmOper));
  rig.logic->MmReadClick();
  rig.Pump();
  EXPECT_TRUE(rig.view.Logged("Reading completed,"));
  EXPECT_EQ(rig.ViewBytes(), rig.Chip());
}

INSTANTIATE_TEST_SUITE_P(Clocks, CloseDuringAWrite, ::testing::Values(false, true),
                         testing::RealTimeParamName());

TEST(CloseDuringAWriteInRussian, TheQuestionIsRussian) {
  AppRigOptions o;
  o.settings = "[Lang]\nId=0\n[Chip]\nType=24C02\n";
  AppRig rig(o);
  rig.Start();
  rig.gate->Hold();
  rig.logic->MmWriteClick();
  ASSERT_TRUE(rig.gate->WaitUntilHeld());
  EXPECT_FALSE(rig.logic->FormCloseQuery());  // the scripted answer is No
  ASSERT_EQ(rig.view.boxes.size(), 1u);
  EXPECT_EQ(rig.view.boxes[0].text, "Выполняется операция: остановить её и закрыть?");
  // After No the write is still held. It is let go and pumped to its end, so the test does not
  // finish with an operation half way.
  rig.gate->Release();
  rig.Pump();
}

TEST(CloseDuringAnExchange, TheCloseAbortsTheExchangeInsteadOfWaitingForIt) {
  for (const bool realTime : {false, true}) {
    SCOPED_TRACE(realTime ? "keeping to real time" : "model time");
    AppRig rig;
    rig.sim->SetClockMode(realTime ? sim::SimClockMode::kRealTimeAdded : sim::SimClockMode::kModel);
    rig.Start();
    rig.gate->Hold();  // the exchange stalls, as a slow or stuck transfer does
    rig.logic->MmReadClick();
    ASSERT_TRUE(rig.gate->WaitUntilHeld());
    // Only so that the test ends if the close waits after all.
    std::promise<void> closed;
    std::atomic<bool> watchdogOpened{false};
    std::thread watchdog([&, done = closed.get_future()] {
      if (done.wait_for(std::chrono::seconds(30)) == std::future_status::timeout) {
        watchdogOpened = true;
        rig.gate->Release();
      }
    });
    rig.logic->FormCloseQuery();
    closed.set_value();
    watchdog.join();
    EXPECT_FALSE(watchdogOpened.load()) << "the close waited for the exchange";
    EXPECT_FALSE(rig.context->Operation().WorkerRunning);
    EXPECT_FALSE(rig.lib->CH341SetStream(0, 1)) << "the adapter is closed";
  }
}

TEST(Exit, ExitMakesTheFinalCallClosesTheWindowAndEndsTheProgram) {
  AppRig rig;
  rig.Start();
  // Connects the window's close with the close query, as closing the window does in the program,
  // so Exit is tested together with the query that it sets off.
  rig.view.onClose = [&] { rig.logic->FormCloseQuery(); };
  rig.logic->ActExitExecute();
  EXPECT_EQ(rig.view.closes, 1);
  EXPECT_TRUE(rig.view.terminated);
  EXPECT_TRUE(fs::exists(rig.SettingsFile()));
  EXPECT_FALSE(rig.lib->CH341SetStream(0, 1));
}

TEST(Exit, TheQuestionsComeFirstAndCancelKeepsEverything) {
  AppRig rig;
  rig.Start();
  const std::uint8_t b = 0x42;
  rig.Hex().WriteBytes(3, &b, 1);
  rig.view.onClose = [&] { rig.logic->FormCloseQuery(); };
  rig.view.answers = {MsgAnswer::Cancel};
  rig.logic->ActExitExecute();
  EXPECT_EQ(rig.view.closes, 0);
  EXPECT_FALSE(rig.view.terminated);
  EXPECT_TRUE(rig.lib->CH341SetStream(0, 1)) << "no final call was made";

  // Answered once: the close that Exit starts asks nothing more.
  rig.view.answers = {MsgAnswer::No};
  rig.logic->ActExitExecute();
  EXPECT_EQ(rig.view.boxes.size(), 2u);
  EXPECT_EQ(rig.view.closes, 1);
  EXPECT_TRUE(rig.view.terminated);
}

// ---- the close without questions (the program was told to end) ----

// Runs the close, with a watchdog that lets a held exchange go only so that the test ends if
// the close waits for it after all; false when it had to.
bool CloseUnasked(AppRig& rig, UnaskedClose& closed) {
  std::promise<void> done;
  std::atomic<bool> released{false};
  std::thread watchdog([&, finished = done.get_future()] {
    if (finished.wait_for(std::chrono::seconds(30)) == std::future_status::timeout) {
      released = true;
      rig.gate->Release();
    }
  });
  closed = rig.logic->CloseWithoutQuestions();
  done.set_value();
  watchdog.join();
  return !released;
}

// The rig started with an edit in the view, and the command stalled in an exchange.
void EditedAndStalled(AppRig& rig, void (TFMainLogic::*command)()) {
  rig.Start();
  const std::uint8_t b = 0x42;
  rig.Hex().WriteBytes(3, &b, 1);
  rig.gate->Hold();
  ((*rig.logic).*command)();  // a read asks about the edit first: the view answers No
  ASSERT_TRUE(rig.gate->WaitUntilHeld());
  rig.view.boxes.clear();
}

TEST(CloseWithoutQuestions, AWriteIsStoppedTheSettingsWrittenAndTheEditsLost) {
  AppRig rig;
  EditedAndStalled(rig, &TFMainLogic::MmWriteClick);
  rig.view.checked[Widget::ScCompare] = true;
  fs::remove(rig.SettingsFile());
  UnaskedClose closed;
  EXPECT_TRUE(CloseUnasked(rig, closed)) << "the close waited for the exchange";
  EXPECT_TRUE(closed.bufferLost);
  EXPECT_EQ(closed.settingsError, "");
  EXPECT_TRUE(rig.view.boxes.empty());
  EXPECT_EQ(rig.view.saveDialogs, 0);
  EXPECT_FALSE(rig.context->Operation().WorkerRunning);
  EXPECT_FALSE(rig.lib->CH341SetStream(0, 1)) << "the adapter is closed";
  const TMemIniFile ini(rig.SettingsFile());
  EXPECT_TRUE(ini.ReadBool("Scen", "ScCompare", false));
  EXPECT_EQ(ini.ReadInteger("Lang", "Id", -1), 1);
  // The window's close that follows asks nothing and writes nothing more.
  fs::remove(rig.SettingsFile());
  EXPECT_TRUE(rig.logic->FormCloseQuery());
  EXPECT_TRUE(rig.view.boxes.empty());
  EXPECT_FALSE(fs::exists(rig.SettingsFile()));
}

TEST(CloseWithoutQuestions, AnUnmodifiedBufferLosesNothingAndASettingsFailureIsHandedBack) {
  AppRig rig;
  rig.Start();
  fs::remove(rig.SettingsFile());
  fs::create_directory(rig.SettingsFile());
  UnaskedClose closed;
  EXPECT_TRUE(CloseUnasked(rig, closed));
  EXPECT_FALSE(closed.bufferLost);
  EXPECT_NE(closed.settingsError, "");
  EXPECT_TRUE(rig.view.boxes.empty()) << "no box: nobody may be there to answer it";
  EXPECT_FALSE(rig.lib->CH341SetStream(0, 1));
}

// The erase spends its time in the window's handling of its ticks, which the worker waits on,
// and the window runs its events meanwhile: a close from there ends the worker instead of
// waiting for it.
TEST(CloseDuringAnEraseTick, EitherCloseEndsTheEraseWorker) {
  const struct {
    const char* what;
    std::function<void(TFMainLogic&)> close;
    std::size_t boxes;  // the erase question, and the stop question of the window's close
  } cases[] = {
      {"the window's close, Yes to stopping", [](TFMainLogic& l) { l.FormCloseQuery(); }, 2},
      {"without questions", [](TFMainLogic& l) { l.CloseWithoutQuestions(); }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AppRigOptions o;
    o.chip = "W25Q64FV";  // 16 s of erase, scaled: busy at the first poll
    AppRig rig(o);
    rig.Start();
    rig.view.answers = {MsgAnswer::Yes, MsgAnswer::Yes};
    rig.logic->MmSpiEraseClick();
    ASSERT_TRUE(rig.context->Operation().WorkerRunning);
    bool closed = false;
    rig.view.onProcessMessages = [&] {
      if (closed) return;
      closed = true;
      c.close(*rig.logic);
    };
    std::promise<void> done;
    std::thread watchdog([finished = done.get_future()] {
      // A close that waits for the worker never returns: the test fails rather than hangs.
      if (finished.wait_for(std::chrono::seconds(30)) == std::future_status::timeout) {
        ADD_FAILURE() << "the close waited for the erase worker";
        std::_Exit(1);
      }
    });
    rig.Pump();
    done.set_value();
    watchdog.join();
    EXPECT_TRUE(closed);
    EXPECT_EQ(rig.view.boxes.size(), c.boxes);
    EXPECT_FALSE(rig.context->Operation().WorkerRunning);
    EXPECT_FALSE(rig.view.Logged("Erasing completed."));
    EXPECT_TRUE(fs::exists(rig.SettingsFile()));
    EXPECT_FALSE(rig.lib->CH341SetStream(0, 1));
  }
}

// The close comes while the buffer's question is up: the question ends unanswered (the window
// cancels it), nothing is saved, and the window's close goes through.
TEST(CloseWithoutQuestions, WhileTheCloseQuestionIsOpenTheCloseGoesThroughUnsaved) {
  AppRig rig;
  EditedAndStalled(rig, &TFMainLogic::MmReadClick);  // the close stops the read first
  std::optional<UnaskedClose> closed;
  rig.view.onMessageBox = [&] {
    if (!closed) closed = rig.logic->CloseWithoutQuestions();
  };
  rig.view.answers = {MsgAnswer::Cancel};
  EXPECT_TRUE(rig.logic->FormCloseQuery());
  ASSERT_TRUE(closed.has_value());
  EXPECT_TRUE(closed->bufferLost);
  EXPECT_EQ(rig.view.boxes.size(), 1u);
  EXPECT_EQ(rig.view.saveDialogs, 0);
  EXPECT_FALSE(rig.lib->CH341SetStream(0, 1)) << "the stopped read's adapter is not opened again";
}

// A close without questions that comes while the question before a replace is open: the
// command that asked starts nothing after it, whatever the answer.
TEST(CloseWithoutQuestions, DuringTheQuestionBeforeAReplaceNothingStartsAfterIt) {
  for (auto command : {&TFMainLogic::ActOpenExecute, &TFMainLogic::MmReadClick}) {
    AppRig rig;
    rig.Start();
    const std::uint8_t b = 0x42;
    rig.Hex().WriteBytes(3, &b, 1);
    std::optional<UnaskedClose> closed;
    rig.view.onMessageBox = [&] {
      if (!closed) closed = rig.logic->CloseWithoutQuestions();
    };
    rig.view.answers = {MsgAnswer::No};
    ((*rig.logic).*command)();
    ASSERT_TRUE(closed.has_value());
    EXPECT_TRUE(closed->bufferLost);
    EXPECT_TRUE(rig.view.openDialogFolders.empty());
    EXPECT_FALSE(rig.context->Operation().WorkerRunning);
    EXPECT_FALSE(rig.view.LoggedStart("\nReading..."));
  }
}

// ---- buffer and shell commands of the window ----

TEST(WindowCommands, TheFillBoxTakesTwoHexDigits) {
  AppRig rig;
  rig.Start();
  rig.logic->MmFillBuferClick();
  EXPECT_TRUE(rig.view.fillBoxVisible);
  EXPECT_EQ(rig.view.fillBoxCaption, "Fill Buffer");
  struct Key {
    char in, out;
  };
  for (const Key k : {Key{'a', 'A'}, Key{'f', 'F'}, Key{'7', '7'}, Key{'g', 0}, Key{' ', 0}, Key{8, 8}}) {
    char key = k.in;
    rig.logic->EFillKeyPress(key, "");
    EXPECT_EQ(key, k.out) << k.in;
  }
  char enter = 13;
  rig.logic->EFillKeyPress(enter, "A");
  EXPECT_FALSE(rig.view.fillBoxVisible);
  EXPECT_EQ(rig.ViewBytes(), std::vector<std::uint8_t>(256, 0x0A));
  EXPECT_EQ(rig.context->Buffer().BufferModified, 1);
  EXPECT_EQ(rig.view.panels.modified, "Buffer modified!");

  rig.logic->MmFillBuferClick();
  char esc = 27;
  rig.logic->EFillKeyPress(esc, "5");
  EXPECT_FALSE(rig.view.fillBoxVisible);
  EXPECT_EQ(rig.ViewBytes()[0], 0x0A);
}

TEST(WindowCommands, OkWithAnEmptyEditFillsNothingButMarksTheBuffer) {
  AppRig rig;
  rig.Start();
  ASSERT_EQ(rig.context->Buffer().BufferModified, 0);
  rig.logic->FillBufClick("");
  EXPECT_EQ(rig.ViewBytes(), std::vector<std::uint8_t>(256, 0xFF));
  EXPECT_EQ(rig.context->Buffer().BufferModified, 1);
}

TEST(WindowCommands, SwapTwiceRestoresBytesAndMark) {
  AppRig rig;
  rig.Start();
  rig.logic->MmReadClick();
  rig.Pump();
  const std::vector<std::uint8_t> before = rig.ViewBytes();
  rig.logic->MmSwapClick();
  EXPECT_EQ(rig.ViewBytes()[0], before[1]);
  EXPECT_EQ(rig.context->Buffer().BufferModified, 1);
  rig.logic->MmSwapClick();
  EXPECT_EQ(rig.ViewBytes(), before);
  EXPECT_EQ(rig.context->Buffer().BufferModified, 0);
}

TEST(WindowCommands, UndoFollowsTheView) {
  AppRig rig;
  rig.Start();
  auto undoable = [&] {
    EXPECT_EQ(rig.view.Enabled(Widget::MmUndo), rig.view.Enabled(Widget::SBUndo));
    return rig.view.Enabled(Widget::MmUndo);
  };
  EXPECT_FALSE(undoable());
  const std::uint8_t b = 1;
  rig.Hex().WriteBytes(0, &b, 1);
  EXPECT_TRUE(undoable());
  rig.logic->ActUndoExecute();
  EXPECT_EQ(rig.ViewBytes()[0], 0xFF);
  EXPECT_FALSE(undoable());
  EXPECT_EQ(rig.context->Buffer().BufferModified, 0);
  rig.Hex().WriteBytes(0, &b, 1);
  EXPECT_TRUE(undoable());
  rig.logic->MmReadClick();  // a load takes the edits and their history
  rig.Pump();
  EXPECT_FALSE(undoable());
}

TEST(WindowCommands, TheCursorOffsetReachesItsPanel) {
  AppRig rig;
  rig.Start();
  rig.Hex().SetCursorPos(0x1F);
  EXPECT_EQ(rig.view.panels.offset, "Offset 0x1F");
}

TEST(WindowCommands, TheFileFormatItemsRefreshTheView) {
  AppRig rig;
  rig.Start();
  rig.logic->MmBinClick(1);
  EXPECT_TRUE(rig.view.Checked(Widget::MmBrg));
  EXPECT_FALSE(rig.view.Checked(Widget::MmBin));
  EXPECT_EQ(rig.Hex().DataSize(), 256u);  // an I2C chip has no register bytes
  EXPECT_EQ(rig.context->Buffer().AutoSaveFormat, 1);
  rig.logic->MmBinClick(0);
  EXPECT_TRUE(rig.view.Checked(Widget::MmBin));
}

TEST(WindowCommands, TheDumpFolderChangesOnlyToAnExistingFolder) {
  AppRig rig;
  rig.Start();
  const std::string before = rig.context->DumpFolder();
  rig.view.folderAnswer = std::nullopt;  // cancelled
  rig.logic->MmDirectoryClick();
  EXPECT_EQ(rig.view.browseCaption, "Укажите каталог для сохранения дампов");
  EXPECT_EQ(rig.context->DumpFolder(), before);
  rig.view.folderAnswer = rig.dir.File("not-there");
  rig.logic->MmDirectoryClick();
  EXPECT_EQ(rig.context->DumpFolder(), before);
  rig.view.folderAnswer = rig.dir.Path().string();
  rig.logic->MmDirectoryClick();
  EXPECT_EQ(rig.context->DumpFolder(), rig.dir.Path().string());
  // The next read's copy goes there.
  rig.logic->MmReadClick();
  rig.Pump();
  EXPECT_TRUE(fs::exists(rig.dir.File("24C02.BIN")));
  rig.logic->MmOpenDirClick();
  EXPECT_EQ(rig.view.openedFolders, (std::vector<std::string>{rig.dir.Path().string()}));
}

TEST(WindowCommands, TheCalculatorButtonFollowsWhatTheSystemHas) {
  {
    AppRig rig;
    rig.Start();
    EXPECT_EQ(rig.view.searchedPrograms, CalculatorPrograms());
    EXPECT_FALSE(rig.view.Enabled(Widget::SBCalc));
    rig.logic->SBCalcClick();
    EXPECT_TRUE(rig.view.startedPrograms.empty());
  }
  AppRig rig;
  rig.view.programFound = "/usr/bin/galculator";
  rig.Start();
  EXPECT_TRUE(rig.view.Enabled(Widget::SBCalc));
  rig.logic->SBCalcClick();
  EXPECT_EQ(rig.view.startedPrograms, (std::vector<std::string>{"/usr/bin/galculator"}));
}

}  // namespace
}  // namespace fennark
