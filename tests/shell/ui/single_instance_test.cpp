// One Fennark per user, tried with real processes of the built program on the offscreen
// platform, each with a copy of the program and a runtime folder of its own.

#include "shell/ui/single_instance.h"

#include "engine/ch341.h"
#include "engine/sim/sim_adapter.h"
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
  // A start with these arguments that ends by itself: its exit status, and what it said on
  // standard error into *err (and on standard output into *out).
  int StartToEnd(const QStringList& args, std::string* err, bool display = true, std::string* out = nullptr) {
    auto p = Start(args, display);
    EXPECT_TRUE(p->WaitForEnd()) << "the start did not end";
    EXPECT_EQ(p->process->exitStatus(), QProcess::NormalExit) << p->err;
    if (err) *err = p->err;
    if (out) *out = p->process->readAllStandardOutput().toStdString();
    return p->process->exitStatus() == QProcess::NormalExit ? p->process->exitCode() : -1;
  }
  // A later start with these arguments: it must hand over and end with 0; what it said.
  std::string HandOver(const QStringList& args) {
    std::string err;
    EXPECT_EQ(StartToEnd(args, &err), 0) << err;
    // It ran nothing of the program: no window, no log of its own.
    EXPECT_EQ(err.find("ChipList.dat version: "), std::string::npos) << err;
    return err;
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

TEST_F(SingleInstanceTest, ASecondStartSaysWhatItHandedOverAndWhatTheFirstDoesNotTakeOver) {
  auto first = StartFirst();
  const std::string dumpPath = dir.File("dump.bin");
  const struct {
    QStringList args;
    std::string line;
  } cases[] = {
      {{"dump.bin"}, "Fennark is already running: " + dumpPath + " was handed to it\n"},
      {{}, "Fennark is already running: its window was brought to the front\n"},
      {{"--sim=W25Q64FV", "dump.bin"}, "Fennark is already running: " + dumpPath +
                                           " was handed to it (--sim=W25Q64FV was not taken over: the running "
                                           "Fennark keeps its adapter)\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(HandOver(c.args), c.line) << c.args.join(' ').toStdString();
  // The first stays with its own simulated chip.
  EXPECT_TRUE(first->WaitFor("Loaded file dump.bin 256 bytes")) << first->err;
  EXPECT_EQ(first->err.find("W25Q64FV"), std::string::npos) << first->err;
}

// After a start the first instance did not take, the next hand-over (a file "next" of 4 bytes)
// is opened, and dump.bin was not: the first takes its hand-overs in order.
void ExpectOnlyTheNextHandOverOpened(Program& first, const std::string& next) {
  const std::string name = std::filesystem::path(next).filename().string();
  EXPECT_TRUE(first.WaitFor("Loaded file " + name + " 4 bytes")) << first.err;
  EXPECT_EQ(first.err.find("Loaded file dump.bin"), std::string::npos) << first.err;
}

TEST_F(SingleInstanceTest, AWrongSecondStartIsRefusedAsAFirstWouldBeAndHandsNothingOver) {
  auto first = StartFirst();
  const struct {
    QStringList args;
    const char* said;
  } cases[] = {{{"--bogus", "dump.bin"}, "fennark: unknown option: --bogus\n"},
               {{"dump.bin", "--sim=NO_SUCH_CHIP"}, "fennark: No chip \"NO_SUCH_CHIP\" in the chip list or the simulator\n"},
               {{"--sim=", "dump.bin"}, "fennark: --sim needs a chip name"}};
  for (const auto& c : cases) {
    std::string err;
    EXPECT_EQ(StartToEnd(c.args, &err), 2) << err;
    EXPECT_EQ(err.rfind(c.said, 0), 0u) << err;
  }
  test::WriteFile(dir.File("next.bin"), "next");
  HandOver({"next.bin"});
  ExpectOnlyTheNextHandOverOpened(*first, dir.File("next.bin"));
}

TEST_F(SingleInstanceTest, AFirstThatDoesNotAnswerIsReportedAndOpensNothingWhenItWakes) {
  auto first = StartFirst();
  const auto pid = static_cast<pid_t>(first->process->processId());
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  std::string err;
  const int status = StartToEnd({"dump.bin"}, &err);
  ::kill(pid, SIGCONT);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err, "fennark: the running Fennark does not answer: " + dir.File("dump.bin") + " was not handed over\n");
  test::WriteFile(dir.File("next.bin"), "next");
  HandOver({"next.bin"});
  ExpectOnlyTheNextHandOverOpened(*first, dir.File("next.bin"));
}

TEST_F(SingleInstanceTest, WithoutADisplayTheCommandLineIsAnsweredAllTheSame) {
  const struct {
    QStringList args;
    int status;
    const char* out;  // the start of standard output
    const char* err;  // ... and of standard error
  } cases[] = {{{"--help"}, 0, "Usage: fennark [OPTION]... [DUMP-FILE]\n", ""},
               {{"--version"}, 0, "Fennark ", ""},
               {{"--bogus"}, 2, "", "fennark: unknown option: --bogus\nUsage: fennark"},
               {{"-platform", "xcb", "--bogus"}, 2, "", "fennark: unknown option: --bogus\n"},
               {{"--sim=NO_SUCH_CHIP"}, 2, "", "fennark: No chip \"NO_SUCH_CHIP\""}};
  for (const auto& c : cases) {
    std::string out, err;
    EXPECT_EQ(StartToEnd(c.args, &err, /*display=*/false, &out), c.status) << c.args.join(' ').toStdString() << "\n"
                                                                          << err;
    EXPECT_EQ(out.rfind(c.out, 0), 0u) << out;
    EXPECT_EQ(err.rfind(c.err, 0), 0u) << err;
    // An answer goes to one stream only.
    EXPECT_EQ(c.status == 0 ? err : out, "");
  }
  // None of them took the single-instance lock.
  EXPECT_FALSE(fs::exists(Runtime() + "/fennark.lock"));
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
    image = testing::Noise(256, 11);
    test::WriteFile(dir.File("chip.img"), std::string(image.begin(), image.end()));
    test::WriteFile(dir.File("Fennark.ini"), "[Lang]\nId=1\n");
    std::string error, simChip;
    const int language = -1;  // the command line's texts, before the window has read its settings
    std::unique_ptr<Ch341Link> link =
        MakeProgramLink(ParseCommandLine({"--sim=24C02:" + dir.File("chip.img")}, language),
                        std::string(FENNARK_BIN_DIR) + "/ChipList.dat", language, &simChip, &error);
    ASSERT_TRUE(link) << error;
    std::unique_ptr<sim::SimAdapter> adapter(dynamic_cast<sim::SimAdapter*>(link.get()));
    ASSERT_TRUE(adapter);
    link.release();
    // As the program runs it (paced to real time), or on the model clock alone.
    if (!GetParam()) adapter->SetClockMode(sim::SimClockMode::kModel);
    auto gated = std::make_unique<testing::GateLink>(std::move(adapter));
    gate = gated.get();
    lib = std::make_unique<Ch341>(std::move(gated));
    TFMainOptions options;
    options.Files = {dir.File("Fennark.ini"), std::string(FENNARK_BIN_DIR) + "/ChipList.dat", dir.File("DumpsBackup"), {}};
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
  ASSERT_EQ(instance->Start("", std::chrono::seconds(5), &error), SingleInstance::Role::First) << error;
  OpenWindow();
  gate->Hold();
  window->Logic().MmReadClick();
  ASSERT_TRUE(gate->WaitUntilHeld());
  HandOver({"dump.bin"});
  ASSERT_TRUE(WaitForLine("The file was not opened because an operation is running: " + dir.File("dump.bin")));
  gate->Release();
  ASSERT_TRUE(WaitForLine("Reading completed,"));
  for (const LogLine& line : window->Log().Lines()) EXPECT_NE(line.text.rfind("Loaded file", 0), 0u) << line.text;
  const HexDocument& hex = window->Context().Hex();
  ASSERT_EQ(hex.DataSize(), image.size());
  EXPECT_TRUE(std::equal(image.begin(), image.end(), hex.Data()));
}

TEST_P(InProcessFirst, OnceTheFirstHasEndedANewStartRunsNormally) {
  // A socket file left by some earlier instance is no obstacle.
  test::WriteFile(Runtime() + "/fennark.socket", "stale");
  std::string error;
  ASSERT_EQ(instance->Start("", std::chrono::seconds(5), &error), SingleInstance::Role::First) << error;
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
