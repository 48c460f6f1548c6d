#include "engine/ch341.h"
#include "shell/app/main_logic.h"
#include "shell/app/program_link.h"
#include "shell/paths.h"
#include "shell/ui/application.h"
#include "shell/ui/main_window.h"
#include "shell/ui/single_instance.h"

#include <QMessageBox>

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace {

// The program itself, once it is the one instance; the process's exit status.
int Run(const fennark::TCommandLine& commandLine, fennark::SingleInstance& instance) {
  std::string error, simChip;
  std::unique_ptr<fennark::Ch341Link> link = fennark::MakeProgramLink(
      commandLine, fennark::FilePath("", "ChipList.dat", fennark::TFileUse::Read), &simChip, &error);
  if (!link) {
    QMessageBox::critical(nullptr, QStringLiteral("Fennark"), QString::fromStdString(error));
    return 1;
  }
  fennark::Ch341 lib(std::move(link));

  fennark::TFMainOptions options;
  options.CommandLineFile = commandLine.dumpFile;
  // The simulated adapter's chip is the one to work with.
  options.StartChip = simChip;
  fennark::TFMain window(lib, std::move(options));
  window.show();
  instance.SetReceiver([&window](const std::string& file) { window.TakeHandedFile(file); });
  fennark::Application::exec();
  instance.SetReceiver({});
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  fennark::Application app(argc, argv);  // takes Qt's own options out of argc and argv
  // The arguments as the system gave them: a path need not be UTF-8, which a QString cannot keep.
  const std::vector<std::string> args(argv + 1, argv + argc);
  const fennark::TCommandLine commandLine = fennark::ParseCommandLine(args);

  // One Fennark per user: a later start hands its file to the running one and ends.
  fennark::SingleInstance instance;
  std::string instanceError;
  switch (instance.Start(commandLine.dumpFile, std::chrono::seconds(10), &instanceError)) {
    case fennark::SingleInstance::TRole::HandedOver:
      return 0;
    case fennark::SingleInstance::TRole::Failed:
      std::fprintf(stderr, "fennark: %s\n", instanceError.c_str());
      return 1;
    case fennark::SingleInstance::TRole::First:
      if (!instanceError.empty()) std::fprintf(stderr, "fennark: %s\n", instanceError.c_str());
      break;
  }

  try {
    return Run(commandLine, instance);
  } catch (const std::exception& e) {
    fennark::ShowExceptionBox(e.what());
  } catch (...) {
    fennark::ShowExceptionBox({});
  }
  return 0;
}
