// One Fennark per user, tried with real processes of the built program on the offscreen
// platform, each with a copy of the program and a runtime folder of its own.

#include "shell/ui/single_instance.h"

#include "engine/ch341.h"
#include "engine/sim_adapter.h"
#include "shell/app/program_link.h"
#include "shell/language.h"
#include "shell/ui/main_window.h"
#include "support/gate_link.h"
#include "support/noise.h"
#include "support/qt_app.h"
#include "support/sim_rig.h"
#include "support/temp_folder.h"
#include "program_process.h"
#include "window_log.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>


namespace fennark {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kDeadline = test::kProgramDeadline;
using test::Program;

class SingleInstanceTest : public test::ProgramCopy {
 protected:
  void SetUp() override {
    test::ProgramCopy::SetUp();
    dump = testing::Noise(256, 7);
    test::WriteFile(dir.File("dump.bin"), std::string(dump.begin(), dump.end()));
  }

  // A first instance, ready with its simulated chip.
  std::unique_ptr<Program> StartFirst() {
    auto p = Start({"--sim=24C02"});
    EXPECT_TRUE(p->WaitFor("Selected device: 24C02")) << p->err;
    return p;
  }
  // A later start with these arguments: it must hand over and end with 0.
  void HandOver(const QStringList& args) {
    auto second = Start(args);
    ASSERT_TRUE(second->WaitForEnd()) << "the second start did not end";
    EXPECT_EQ(second->process->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->process->exitCode(), 0) << second->err;
    // It ran nothing of the program: no window, no log of its own.
    EXPECT_EQ(second->err.find("ChipList.dat version: "), std::string::npos) << second->err;
  }
  // The process id the lock names.
  qint64 LockHolder() const {
    QFile lock(QString::fromStdString(Runtime() + "/fennark.lock"));
    if (!lock.open(QIODevice::ReadOnly)) return -1;
    return lock.readLine().trimmed().toLongLong();
  }

  std::vector<std::uint8_t> dump;
};

TEST_F(SingleInstanceTest, ASecondStartHandsItsFileToTheFirstAndEnds) {
  auto first = StartFirst();
  EXPECT_EQ(LockHolder(), first->process->processId());
  // A relative name counts from the second start's working folder.
  HandOver({"dump.bin"});
  EXPECT_TRUE(first->WaitFor("Loaded file dump.bin 256 bytes")) << first->err;
  // Without a file it only brings the window up.
  HandOver({});
  EXPECT_EQ(first->process->state(), QProcess::Running);
  EXPECT_EQ(first->err.find("error: "), std::string::npos) << first->err;
}

TEST_F(SingleInstanceTest, AfterTheFirstIsKilledANewStartRunsNormally) {
  auto first = StartFirst();
  first->Kill();
  // Its lock and its socket are left behind.
  ASSERT_TRUE(fs::exists(Runtime() + "/fennark.lock"));
  auto next = StartFirst();
  EXPECT_EQ(next->process->state(), QProcess::Running);
  EXPECT_EQ(LockHolder(), next->process->processId());
  HandOver({"dump.bin"});
  EXPECT_TRUE(next->WaitFor("Loaded file dump.bin 256 bytes")) << next->err;
}

// The window of this test process as the first instance, as the program's entry sets it up.
class InProcessFirst : public SingleInstanceTest, public ::testing::WithParamInterface<bool> {
 protected:
  void OpenWindow() {
    InterfaceLang = -1;
    image = testing::Noise(256, 11);
    test::WriteFile(dir.File("chip.img"), std::string(image.begin(), image.end()));
    test::WriteFile(dir.File("Fennark.ini"), "[Lang]\nId=1\n");
    std::string error, simChip;
    std::unique_ptr<Ch341Link> link = MakeProgramLink(ParseCommandLine({"--sim=24C02:" + dir.File("chip.img")}),
                                                      std::string(FENNARK_BIN_DIR) + "/ChipList.dat", &simChip, &error);
    ASSERT_TRUE(link) << error;
    std::unique_ptr<sim::SimAdapter> adapter(dynamic_cast<sim::SimAdapter*>(link.get()));
    ASSERT_TRUE(adapter);
    link.release();
    if (!GetParam()) {
      adapter->KeepToRealTime(false);
      adapter->FollowRealTime(false);
    }
    auto gated = std::make_unique<testing::GateLink>(std::move(adapter));
    gate = gated.get();
    lib = std::make_unique<Ch341>(std::move(gated));
    TFMainOptions options;
    options.Files = {dir.File("Fennark.ini"), std::string(FENNARK_BIN_DIR) + "/ChipList.dat", dir.File("DumpsBackup")};
    options.UpdateFileUrl = "";
    options.StartChip = simChip;
    window = std::make_unique<TFMain>(*lib, std::move(options));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    instance->SetReceiver([this](const std::string& file) { window->TakeHandedFile(file); });
    ASSERT_TRUE(WaitForLine("CH341 programmer detected,"));
  }
  void TearDown() override {
    if (gate) gate->Release();
    window.reset();
    lib.reset();
    instance.reset();
  }
  bool WaitForLine(const std::string& prefix) { return test::WaitForLogLine(*window, prefix, kDeadline); }

  std::unique_ptr<SingleInstance> instance = std::make_unique<SingleInstance>(QString::fromStdString(Runtime()));
  std::vector<std::uint8_t> image;
  testing::GateLink* gate = nullptr;
  std::unique_ptr<Ch341> lib;
  std::unique_ptr<TFMain> window;
};

TEST_P(InProcessFirst, WhileAReadRunsTheHandedFileIsRefusedInRedAndTheReadLosesNothing) {
  std::string error;
  ASSERT_EQ(instance->Start("", std::chrono::seconds(5), &error), SingleInstance::TRole::First) << error;
  OpenWindow();
  gate->Hold();
  window->Logic().MmReadClick();
  ASSERT_TRUE(gate->WaitUntilHeld());
  HandOver({"dump.bin"});
  ASSERT_TRUE(WaitForLine("The file was not opened because an operation is running: " + dir.File("dump.bin")));
  gate->Release();
  ASSERT_TRUE(WaitForLine("Reading completed,"));
  for (const LogLine& line : window->Log().Lines()) EXPECT_NE(line.text.rfind("Loaded file", 0), 0u) << line.text;
  const HexDocument& hex = window->Logic().Hex();
  ASSERT_EQ(hex.DataSize(), image.size());
  EXPECT_TRUE(std::equal(image.begin(), image.end(), hex.Data()));
}

TEST_P(InProcessFirst, OnceTheFirstHasEndedANewStartRunsNormally) {
  // A socket file left by some earlier instance is no obstacle.
  test::WriteFile(Runtime() + "/fennark.socket", "stale");
  std::string error;
  ASSERT_EQ(instance->Start("", std::chrono::seconds(5), &error), SingleInstance::TRole::First) << error;
  OpenWindow();
  // A start without a file while the window is minimised brings it back.
  window->showMinimized();
  ASSERT_TRUE(window->isMinimized());
  HandOver({});
  const auto deadline = Clock::now() + kDeadline;
  while (window->isMinimized() && Clock::now() < deadline) QTest::qWait(10);
  EXPECT_FALSE(window->isMinimized());
  HandOver({"dump.bin"});
  ASSERT_TRUE(WaitForLine("Loaded file dump.bin 256 bytes"));
  // The first ends as the program's entry ends it: the window, then the guard.
  window->close();
  window.reset();
  instance.reset();
  EXPECT_FALSE(fs::exists(Runtime() + "/fennark.lock"));
  auto next = StartFirst();
  EXPECT_EQ(LockHolder(), next->process->processId());
}

INSTANTIATE_TEST_SUITE_P(, InProcessFirst, ::testing::Values(false, true),
                         testing::RealTimeParamName());

}  // namespace
}  // namespace fennark
