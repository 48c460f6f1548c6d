#include "engine/ch341.h"
#include "engine/sim_adapter.h"
#include "shell/app/main_logic.h"
#include "shell/app/program_link.h"
#include "shell/paths.h"
#include "shell/ui/main_window.h"

#include <QApplication>
#include <QMessageBox>

#include <memory>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  QApplication app(argc, argv);  // takes Qt's own options out of argc and argv
  // The arguments as the system gave them: a path need not be UTF-8, which a QString cannot keep.
  const std::vector<std::string> args(argv + 1, argv + argc);
  const fennark::TCommandLine commandLine = fennark::ParseCommandLine(args);

  std::string error, simChip;
  std::unique_ptr<fennark::Ch341Link> link = fennark::MakeProgramLink(
      commandLine, fennark::FilePath("", "ChipList.dat", fennark::TFileUse::Read), &simChip, &error);
  if (!link) {
    QMessageBox::critical(nullptr, QStringLiteral("Fennark"), QString::fromStdString(error));
    return 1;
  }
  const auto* sim = dynamic_cast<const fennark::sim::SimAdapter*>(link.get());
  fennark::Ch341 lib(std::move(link));

  fennark::TFMainOptions options;
  options.CommandLineFile = commandLine.dumpFile;
  // The simulated adapter's chip is the one to work with.
  options.StartChip = simChip;
  fennark::TFMain window(lib, std::move(options));
  window.show();
  const int code = app.exec();
  // The simulated chip's image is written when the adapter closes, the last time as the window
  // closes: a failure then has no window left to be told in.
  if (const std::string failed = sim ? sim->ImageSaveError() : std::string(); !failed.empty())
    QMessageBox::critical(nullptr, QStringLiteral("Fennark"),
                          QStringLiteral("The simulated chip's image could not be saved: ") + QString::fromStdString(failed));
  return code;
}
