#pragma once
// The main window as `fennark --sim=CHIP[:IMAGE] [DUMP]` starts it: the program's own link (the
// simulated adapter keeping to real time) and the window on the files of one test folder.

#include "shell/ui/main_window.h"

#include "engine/ch341.h"
#include "shell/app/program_link.h"
#include "support/temp_folder.h"

#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace fennark::test {

inline bool LogHasLine(const LogModel& log, const std::string& prefix) {
  for (const LogLine& line : log.Lines())
    if (line.text.compare(0, prefix.size(), prefix) == 0) return true;
  return false;
}

// Lets the window run until its log has a line that starts with prefix.
inline bool WaitForLogLine(TFMain& window, const std::string& prefix) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!LogHasLine(window.Log(), prefix) && std::chrono::steady_clock::now() < deadline) QTest::qWait(5);
  return LogHasLine(window.Log(), prefix);
}

struct SimWindow {
  // Fennark.ini and the dumps folder are those of dir; the window is shown and has found the
  // adapter when this returns (a failed assertion otherwise).
  void Start(const TempFolder& dir, const std::string& simArgument, const std::string& dumpFile = "") {
    const TCommandLine commandLine = ParseCommandLine({simArgument});
    std::string error, simChip;
    auto link = MakeProgramLink(commandLine, std::string(FENNARK_BIN_DIR) + "/ChipList.dat", &simChip, &error);
    ASSERT_TRUE(link) << error;
    lib = std::make_unique<Ch341>(std::move(link));
    TFMainOptions options;
    options.Files = {dir.File("Fennark.ini"), std::string(FENNARK_BIN_DIR) + "/ChipList.dat", dir.File("DumpsBackup")};
    options.UpdateFileUrl = "file://" + dir.File("none.inf");
    options.StartChip = simChip;
    options.CommandLineFile = dumpFile;
    window = std::make_unique<TFMain>(*lib, std::move(options));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(WaitForLogLine(*window, "CH341 programmer detected,"));
  }
  // The window goes before the library it uses.
  void Stop() {
    window.reset();
    lib.reset();
  }

  std::unique_ptr<Ch341> lib;
  std::unique_ptr<TFMain> window;
};

}  // namespace fennark::test
