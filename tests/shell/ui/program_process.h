#pragma once
// The built program as a real process on the offscreen platform. A test has a copy of the
// program of its own (so its own Fennark.ini beside it) and a runtime folder of its own, so tests
// running side by side, and other Fennarks on this machine, never meet its instance.

#include "support/temp_folder.h"

#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <signal.h>
#include <sys/stat.h>

namespace fennark::test {

constexpr auto kProgramDeadline = std::chrono::seconds(30);

// A running program: what it has written to standard error so far.
struct Program {
  std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
  std::string err;

  // Reads what has come in and says whether text is among it.
  bool Has(const std::string& text) {
    err += process->readAllStandardError().toStdString();
    return err.find(text) != std::string::npos;
  }
  // Lets the test's own event loop run meanwhile (an instance in this process answers then).
  bool WaitFor(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + kProgramDeadline;
    while (std::chrono::steady_clock::now() < deadline) {
      if (Has(text)) return true;
      if (process->state() == QProcess::NotRunning) return Has(text);
      QTest::qWait(10);
    }
    return false;
  }
  bool WaitForEnd() {
    const auto deadline = std::chrono::steady_clock::now() + kProgramDeadline;
    while (process->state() != QProcess::NotRunning && std::chrono::steady_clock::now() < deadline) QTest::qWait(10);
    Has("");
    return process->state() == QProcess::NotRunning;
  }
  void Signal(int signal) { ::kill(static_cast<pid_t>(process->processId()), signal); }
  void Kill() {
    if (process->state() == QProcess::NotRunning) return;
    Signal(SIGKILL);
    process->waitForFinished(int(std::chrono::milliseconds(kProgramDeadline).count()));
  }
  ~Program() { Kill(); }
};

class ProgramCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    fs::create_directories(dir.Path() / "bin");
    fs::create_directories(Runtime());
    ::chmod(Runtime().c_str(), 0700);
    // A copy of the program keeps its files beside itself.
    for (const char* file : {"fennark", "ChipList.dat"}) {
      const fs::path from = fs::path(FENNARK_BIN_DIR) / file, to = dir.Path() / "bin" / file;
      std::error_code ec;
      fs::create_hard_link(from, to, ec);
      if (ec) fs::copy_file(from, to);
    }
    WriteFile(SettingsFile(), "[Lang]\nId=1\n");
  }

  std::string Runtime() const { return dir.File("run"); }
  std::string SettingsFile() const { return dir.File("bin/Fennark.ini"); }

  // The program with these arguments, run from the test's folder; without a display, with
  // nothing that names one. It starts with the default handling of the closing signals,
  // whatever this process was given (a shell's background job ignores SIGINT).
  std::unique_ptr<Program> Start(const QStringList& args, bool display = true) {
    auto p = std::make_unique<Program>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(Runtime()));
    env.insert("HOME", QString::fromStdString(dir.File("home")));
    if (display) {
      env.insert("QT_QPA_PLATFORM", "offscreen");
    } else {
      for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) env.remove(name);
    }
    env.insert("QT_LOGGING_RULES", "fennark.log.info=true");
    p->process->setProcessEnvironment(env);
    p->process->setWorkingDirectory(QString::fromStdString(dir.Path().string()));
    p->process->setChildProcessModifier([] {
      for (int signal : {SIGTERM, SIGINT, SIGHUP}) std::signal(signal, SIG_DFL);
    });
    p->process->start(QString::fromStdString(dir.File("bin/fennark")), args);
    EXPECT_TRUE(p->process->waitForStarted());
    return p;
  }

  TempFolder dir;
};

}  // namespace fennark::test
