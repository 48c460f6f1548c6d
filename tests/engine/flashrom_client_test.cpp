// Debian's flashrom, a client no one here wrote, against the simulated adapter through the
// libusb stand-in (LD_PRELOAD): probe, read, erase, and write with verify on a small chip, on
// the model clock and with the real time between exchanges added to it (flashrom sleeps on its
// own while the chip erases).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/sim_rig.h"
#include "support/temp_folder.h"

extern char** environ;

namespace fennark {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// flashrom on the search path or where Debian puts it; "" when it is not installed.
std::string Flashrom() {
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  path += ":/usr/sbin:/sbin";
  std::istringstream dirs(path);
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const fs::path candidate = fs::path(dir.empty() ? "." : dir) / "flashrom";
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

struct Outcome {
  int status = -1;  // the exit status, -1 when it did not exit normally
  std::string output;
};

// Runs the program with the environment's variables plus those given; its output (both
// streams) in the log file.
Outcome Spawn(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
          const std::string& log) {
  std::vector<std::string> environment = env;
  for (char** e = environ; *e; ++e) environment.emplace_back(*e);
  std::vector<char*> envp, argv{const_cast<char*>(program.c_str())};
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  Outcome run;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  run.output = test::ReadFile(log);
  return run;
}

void WriteBytes(const std::string& path, const Bytes& data) {
  test::WriteFile(path, std::string(data.begin(), data.end()));
}

Bytes ReadBytes(const std::string& path) {
  const std::string text = test::ReadFile(path);
  return Bytes(text.begin(), text.end());
}

struct ClockCase {
  const char* name;
  const char* clock;
  // Shrunk on the model clock, where flashrom's sleeps do not count: a poll then finds the
  // chip ready at once. With real time added, the chip's time passes in those sleeps.
  const char* busyScale;
};

void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }

class FlashromClient : public ::testing::TestWithParam<ClockCase> {};

TEST_P(FlashromClient, ProbesReadsErasesAndWritesWithVerify) {
  const std::string flashrom = Flashrom();
  if (flashrom.empty()) GTEST_SKIP() << "flashrom is not installed (scripts/setup installs Debian's flashrom)";
  test::TempFolder dir;
  constexpr std::size_t kSize = 512 * 1024;  // AT25DF041A
  const Bytes old = testing::Pattern(kSize, 1);
  const Bytes fresh = testing::Pattern(kSize, 2);
  const std::string image = dir.File("chip.img");
  WriteBytes(image, old);
  WriteBytes(dir.File("new.bin"), fresh);
  std::string preload = FENNARK_SIM_LIBUSB;
#ifdef FENNARK_ASAN_RUNTIME
  preload = std::string(FENNARK_ASAN_RUNTIME) + ":" + preload;  // the sanitizer's runtime first
#endif
  const std::vector<std::string> env = {
      "LD_PRELOAD=" + preload,
      "ASAN_OPTIONS=detect_leaks=0",  // flashrom's own memory is not ours to judge
      "FENNARK_SIM_CHIP=AT25DF041A",
      "FENNARK_SIM_IMAGE=" + image,
      std::string("FENNARK_SIM_CLOCK=") + GetParam().clock,
      std::string("FENNARK_SIM_BUSY_SCALE=") + GetParam().busyScale,
      "FENNARK_SIM_REPORT=" + dir.File("report.txt"),
  };
  const auto flash = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"-p", "ch341a_spi"});
    return Spawn(flashrom, args, env, dir.File("flashrom.log"));
  };

  Outcome run = flash({});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Found Atmel flash chip \"AT25DF041A\" (512 kB, SPI)"), std::string::npos) << run.output;

  run = flash({"-r", dir.File("read.bin")});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(ReadBytes(dir.File("read.bin")) == old) << "the read differs from the chip";

  run = flash({"-E"});
  ASSERT_EQ(run.status, 0) << run.output;
  const Bytes erased = ReadBytes(image);
  ASSERT_EQ(erased.size(), kSize);
  EXPECT_TRUE(std::all_of(erased.begin(), erased.end(), [](std::uint8_t b) { return b == 0xFF; }));

  run = flash({"-w", dir.File("new.bin")});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("VERIFIED"), std::string::npos) << run.output;
  EXPECT_TRUE(ReadBytes(image) == fresh) << "the chip does not hold what was written";

  // Each run opened the adapter once and never overran its reply buffer.
  std::istringstream report(test::ReadFile(dir.File("report.txt")));
  int closes = 0;
  for (std::string line; std::getline(report, line); ++closes) {
    EXPECT_NE(line.find("crashed=0"), std::string::npos) << line;
  }
  EXPECT_EQ(closes, 4);
}

INSTANTIATE_TEST_SUITE_P(Clocks, FlashromClient,
                         ::testing::Values(ClockCase{"ModelClock", "model", "0.001"},
                                           ClockCase{"RealTimeAdded", "realtime", "0.1"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace fennark
