#include "engine/ch341.h"
#include "engine/sim_adapter.h"
#include "shell/app/main_logic.h"
#include "shell/app/program_link.h"
#include "shell/language.h"
#include "shell/paths.h"
#include "shell/settings.h"
#include "shell/ui/main_window.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// The language the window will have: Fennark.ini's choice, else the system's.
int StartLanguage() {
  try {
    const int stored = fennark::ReadStartSettings(fennark::SettingsFilePath(), "", [](const std::string&) {
                         return false;
                       }).InterfaceLang;
    if (stored >= 0) return stored;
  } catch (const std::exception&) {
    // An unreadable settings file is the window's to report; the system's language serves here.
  }
  return fennark::GetDefaultLanguage();
}

}  // namespace

int main(int argc, char** argv) {
  fennark::InterfaceLang = StartLanguage();
  // --help and --version answer before a display is needed.
  const fennark::TCommandLine early = fennark::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (early.help || early.version) {
    std::fputs((early.help ? fennark::UsageText() : fennark::VersionText()).c_str(), stdout);
    return 0;
  }

  QApplication app(argc, argv);  // takes Qt's own options out of argc and argv
  // The arguments as the system gave them: a path need not be UTF-8, which a QString cannot keep.
  const std::vector<std::string> args(argv + 1, argv + argc);
  const fennark::TCommandLine commandLine = fennark::ParseCommandLine(args);

  std::string error, simChip;
  fennark::TLinkFailure failure = fennark::TLinkFailure::None;
  std::unique_ptr<fennark::Ch341Link> link = fennark::MakeProgramLink(
      commandLine, fennark::FilePath("", "ChipList.dat", fennark::TFileUse::Read), &simChip, &error, &failure);
  if (!link) {
    std::fprintf(stderr, "fennark: %s\n", error.c_str());
    if (failure == fennark::TLinkFailure::CommandLine) std::fputs(fennark::UsageText().c_str(), stderr);
    if (failure == fennark::TLinkFailure::CommandLine || failure == fennark::TLinkFailure::UnknownChip) return 2;
    QMessageBox::critical(nullptr, QString::fromUtf8(fennark::kMessageTitle), QString::fromStdString(error));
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
    QMessageBox::critical(nullptr, QString::fromUtf8(fennark::kMessageTitle),
                          QStringLiteral("The simulated chip's image could not be saved: ") + QString::fromStdString(failed));
  return code;
}
