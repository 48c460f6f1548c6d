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
    return std::vector<std::uint8_t>(rig.logic->Buffer.DumpBuffer.begin(), rig.logic->Buffer.DumpBuffer.begin() + n);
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
  EXPECT_EQ(rig.logic->Buffer.CurrentFileName, first);

  // Later, with the compare view open: it closes first, as for every file opened.
  rig.view.compareVisible = true;
  rig.logic->OpenHandedFile(second);
  EXPECT_FALSE(rig.view.compareVisible);
  EXPECT_TRUE(rig.view.Logged("Loaded file second.bin 256 bytes"));
  EXPECT_EQ(rig.ViewBytes(), Noise(256, 2));
  EXPECT_EQ(rig.logic->Buffer.CurrentFileName, second);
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

INSTANTIATE_TEST_SUITE_P(, HandedFile, ::testing::Values(false, true),
                         testing::RealTimeParamName());

}  // namespace
}  // namespace fennark
