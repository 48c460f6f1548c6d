// A file that a later start of the program hands to the running one: opened as the start opens
// its command-line file, but never into a running operation.

#include "app_rig.h"

#include <gtest/gtest.h>

namespace fennark {
namespace {

using testing::AppRig;
using testing::AppRigOptions;
using testing::Noise;

constexpr const char* kNotOpened = "The file was not opened because an operation is running: ";

class HandedFile : public ::testing::TestWithParam<bool> {
 protected:
  AppRigOptions Options() const {
    AppRigOptions o;
    o.keepToRealTime = GetParam();
    return o;
  }
  // A 256-byte dump in the rig's folder.
  std::string Dump(AppRig& rig, const std::string& name, std::uint64_t seed) {
    const std::vector<std::uint8_t> bytes = Noise(256, seed);
    test::WriteFile(rig.dir.File(name), std::string(bytes.begin(), bytes.end()));
    return rig.dir.File(name);
  }
  static std::vector<std::uint8_t> BufferBytes(AppRig& rig, std::size_t n) {
    const std::vector<std::uint8_t>& dump = rig.context->Buffer().DumpBuffer;
    return std::vector<std::uint8_t>(dump.begin(), dump.begin() + n);
  }
};

TEST_P(HandedFile, OpensAsTheCommandLineFileOnceTheStartHasRun) {
  AppRig rig(Options());
  const std::string first = Dump(rig, "first.bin", 1);
  const std::string second = Dump(rig, "second.bin", 2);
  rig.logic->FormCreate();
  // Handed over before the start has filled the buffer: it follows the start.
  rig.logic->OpenHandedFile(first);
  EXPECT_FALSE(rig.view.LoggedStart("Loaded file"));
  rig.logic->FormShow();
  EXPECT_TRUE(rig.view.Logged("Loaded file first.bin 256 bytes"));
  EXPECT_EQ(BufferBytes(rig, 256), Noise(256, 1));
  EXPECT_EQ(rig.context->Buffer().CurrentFileName, first);

  // Later, with the compare view open: it closes first, as for every file opened.
  rig.view.compareVisible = true;
  rig.logic->OpenHandedFile(second);
  EXPECT_FALSE(rig.view.compareVisible);
  EXPECT_TRUE(rig.view.Logged("Loaded file second.bin 256 bytes"));
  EXPECT_EQ(rig.ViewBytes(), Noise(256, 2));
  EXPECT_EQ(rig.context->Buffer().CurrentFileName, second);
  // A start without a file only brings the window up.
  const std::size_t lines = rig.view.Lines().size();
  rig.logic->OpenHandedFile("");
  EXPECT_EQ(rig.view.Lines().size(), lines);
}

TEST_P(HandedFile, WhileAWorkerRunsItIsNotOpenedAndTheReadLosesNothing) {
  AppRig rig(Options());
  rig.Start();
  const std::string dump = Dump(rig, "dump.bin", 3);
  rig.Chip() = Noise(rig.Chip().size(), 4);
  rig.gate->Hold();
  rig.logic->MmReadClick();
  ASSERT_TRUE(rig.gate->WaitUntilHeld());
  rig.logic->OpenHandedFile(dump);
  const int red = rig.view.FindLine(kNotOpened);
  ASSERT_GE(red, 0);
  EXPECT_EQ(rig.view.Line(red).text, kNotOpened + dump);
  EXPECT_EQ(rig.view.Line(red).color, clRed);
  rig.gate->Release();
  rig.Pump();
  EXPECT_TRUE(rig.view.LoggedStart("Reading completed,"));
  EXPECT_FALSE(rig.view.LoggedStart("Loaded file"));
  EXPECT_EQ(BufferBytes(rig, rig.Chip().size()), rig.Chip());
  EXPECT_EQ(rig.ViewBytes(), rig.Chip());
  // Once ready again, a hand-over opens.
  rig.logic->OpenHandedFile(dump);
  EXPECT_TRUE(rig.view.Logged("Loaded file dump.bin 256 bytes"));
}

TEST_P(HandedFile, DuringAFastReadWithoutAWorkerItIsNotOpenedEither) {
  AppRigOptions o = Options();
  o.settings = "[Lang]\nId=1\n[Chip]\nType=24C02\n[I2C]\nChack=0\n";
  AppRig rig(o);
  rig.Start();
  const std::string dump = Dump(rig, "dump.bin", 5);
  rig.Chip() = Noise(rig.Chip().size(), 6);
  // The hand-over arrives while the fast read lets the window handle its events.
  bool handed = false;
  rig.view.onProcessMessages = [&] {
    if (handed) return;
    handed = true;
    rig.logic->OpenHandedFile(dump);
  };
  rig.logic->MmReadClick();
  ASSERT_TRUE(handed);
  EXPECT_TRUE(rig.view.LoggedStart(kNotOpened));
  EXPECT_TRUE(rig.view.LoggedStart("Fast reading complet,"));
  EXPECT_FALSE(rig.view.LoggedStart("Loaded file"));
  EXPECT_EQ(rig.ViewBytes(), rig.Chip());
}

// Nobody need be at the window when a file comes: one that cannot be loaded is a red line of
// the log, never a box, however many come.
TEST_P(HandedFile, AFileThatCannotBeLoadedIsARedLine) {
  AppRig rig(Options());
  rig.Start();
  const std::vector<std::uint8_t> shown = rig.ViewBytes();
  test::WriteFile(rig.dir.File("text.hex"), "not a record\r\n");
  const struct {
    std::string path, line;
  } cases[] = {
      {rig.dir.File("none.bin"), "Can not open file " + rig.dir.File("none.bin") + ": No such file or directory"},
      {rig.dir.File("text.hex"), "Intel HEX format error in file " + rig.dir.File("text.hex")},
  };
  for (int round = 0; round < 3; ++round) {
    for (const auto& c : cases) {
      const std::size_t from = rig.view.Lines().size();
      rig.logic->OpenHandedFile(c.path);
      ASSERT_EQ(rig.view.Lines().size(), from + 1) << c.path;
      EXPECT_EQ(rig.view.Lines()[from].text, c.line);
      EXPECT_EQ(rig.view.Lines()[from].color, clRed);
    }
  }
  EXPECT_TRUE(rig.view.boxes.empty());
  EXPECT_EQ(rig.ViewBytes(), shown);
}

// A modified buffer is asked about as the close asks, one question at a time: files handed over
// while it is open wait, and the answer is for the newest of them.
TEST_P(HandedFile, AModifiedBufferIsAskedAboutOnceForFilesThatComeMeanwhile) {
  AppRig rig(Options());
  rig.Start();
  const std::string first = Dump(rig, "first.bin", 11);
  const std::string second = Dump(rig, "second.bin", 12);
  const std::string third = Dump(rig, "third.bin", 13);
  const std::uint8_t edit = 0x42;
  rig.Hex().WriteBytes(3, &edit, 1);
  std::vector<std::uint8_t> edited = rig.ViewBytes();

  // What comes while the next question is open.
  std::vector<std::string> meanwhile;
  rig.view.onMessageBox = [&] {
    std::vector<std::string> files;
    files.swap(meanwhile);
    for (const std::string& file : files) rig.logic->OpenHandedFile(file);
  };

  // Cancel: the edit stays, and the files that came meanwhile are not opened either.
  rig.view.answers = {MsgAnswer::Cancel};
  meanwhile = {second, third};
  rig.logic->OpenHandedFile(first);
  ASSERT_EQ(rig.view.boxes.size(), 1u);
  EXPECT_EQ(rig.view.boxes[0].text, "Buffer was modified, save changes?");
  EXPECT_EQ(rig.view.boxes[0].caption, "Saving data");
  EXPECT_EQ(rig.view.boxes[0].buttons, MsgButtons::YesNoCancel);
  EXPECT_EQ(rig.ViewBytes(), edited);
  EXPECT_EQ(rig.context->Buffer().BufferModified, 1);
  rig.view.RunPosted();
  EXPECT_FALSE(rig.view.LoggedStart("Loaded file"));

  // No: the newest file is opened, and only it.
  rig.view.answers = {MsgAnswer::No};
  meanwhile = {third};
  rig.logic->OpenHandedFile(second);
  EXPECT_EQ(rig.view.boxes.size(), 2u);
  EXPECT_FALSE(rig.view.LoggedStart("Loaded file second.bin"));
  EXPECT_TRUE(rig.view.Logged("Loaded file third.bin 256 bytes"));
  EXPECT_EQ(rig.ViewBytes(), Noise(256, 13));
  EXPECT_EQ(rig.context->Buffer().BufferModified, 0);
  EXPECT_EQ(rig.view.panels.modified, "");

  // Yes saves the edit through Save As first.
  rig.Hex().WriteBytes(3, &edit, 1);
  edited = rig.ViewBytes();
  rig.view.answers = {MsgAnswer::Yes};
  rig.view.saveAnswer = {rig.dir.File("kept"), 1};
  rig.logic->OpenHandedFile(first);
  EXPECT_EQ(rig.view.saveDialogs, 1);
  const std::string kept = test::ReadFile(rig.dir.File("kept.BIN"));
  EXPECT_EQ(std::vector<std::uint8_t>(kept.begin(), kept.end()), edited);
  EXPECT_EQ(rig.ViewBytes(), Noise(256, 11));
  EXPECT_EQ(rig.view.boxes.size(), 3u);

  // A file handed over while another command's question is open comes after that command, and
  // asks again if the edit is still there.
  rig.Hex().WriteBytes(3, &edit, 1);
  rig.view.answers = {MsgAnswer::Cancel, MsgAnswer::No};
  meanwhile = {second};
  rig.logic->ActOpenExecute();
  EXPECT_TRUE(rig.view.openDialogFolders.empty()) << "Cancel starts nothing";
  EXPECT_EQ(rig.view.boxes.size(), 4u);
  rig.view.RunPosted();
  EXPECT_EQ(rig.view.boxes.size(), 5u);
  EXPECT_EQ(rig.ViewBytes(), Noise(256, 12));
}

INSTANTIATE_TEST_SUITE_P(, HandedFile, ::testing::Values(false, true),
                         testing::RealTimeParamName());

}  // namespace
}  // namespace fennark
