#pragma once
// The main window as `fennark --sim=CHIP[:IMAGE] [DUMP]` starts it: the program's own link and
// the window on the files of one test folder. The simulated adapter adds the real time between
// exchanges to its clock instead of pacing them, so that the flows run at the test's speed while
// a chip's busy times still pass as the window waits.

#include "shell/ui/main_window.h"

#include "engine/ch341.h"
#include "engine/sim/sim_adapter.h"
#include "shell/app/program_link.h"
#include "support/temp_folder.h"
#include "window_log.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace fennark::test {

struct SimWindow {
  // Fennark.ini and the dumps folder are those of dir; the window is shown and has found the
  // adapter when this returns (a failed assertion otherwise).
  void Start(const TempFolder& dir, const std::string& simArgument, const std::string& dumpFile = "") {
    // The command line's texts in neither language, as before a window has read its settings.
    const int language = -1;
    const ParsedCommandLine commandLine = ParseCommandLine({simArgument}, language);
    std::string error, simChip;
    auto link =
        MakeProgramLink(commandLine, std::string(FENNARK_BIN_DIR) + "/ChipList.dat", language, &simChip, &error);
    ASSERT_TRUE(link) << error;
    auto* adapter = dynamic_cast<sim::SimAdapter*>(link.get());
    ASSERT_TRUE(adapter);
    adapter->SetClockMode(sim::SimClockMode::kRealTimeAdded);
    lib = std::make_unique<Ch341>(std::move(link));
    TFMainOptions options;
    options.Files = {dir.File("Fennark.ini"), std::string(FENNARK_BIN_DIR) + "/ChipList.dat", dir.File("DumpsBackup"), {}};
    options.UpdateFileUrl = "file://" + dir.File("none.inf");
    options.StartChip = simChip;
    options.CommandLineFile = dumpFile;
    window = std::make_unique<TFMain>(*lib, std::move(options));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const bool russian = window->Context().Language().InterfaceLang() == 0;
    ASSERT_TRUE(WaitForLogLine(*window, russian ? "Устройство CH341 подключено," : "CH341 programmer detected,"));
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
