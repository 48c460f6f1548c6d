#include "engine/ch341.h"
#include "shell/app/main_logic.h"
#include "shell/app/program_link.h"
#include "shell/language.h"
#include "shell/paths.h"
#include "shell/settings.h"
#include "shell/ui/application.h"
#include "shell/ui/main_window.h"
#include "shell/ui/signal_close.h"
#include "shell/ui/single_instance.h"

#include <QTranslator>

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace {

// How long a later start waits for the running Fennark to take its file.
constexpr std::chrono::seconds kHandOverTimeout{5};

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

std::string ChipListFile() { return fennark::FilePath("", "ChipList.dat", fennark::FileUse::Read); }

// The program itself, once it is the one instance; the process's exit status.
int Run(const fennark::ParsedCommandLine& commandLine, int language, fennark::SingleInstance& instance) {
  std::string error, simChip, startWarning;
  fennark::LinkFailure failure = fennark::LinkFailure::None;
  std::unique_ptr<fennark::Ch341Link> link =
      fennark::MakeProgramLink(commandLine, ChipListFile(), language, &simChip, &error, &failure, &startWarning);
  if (!link) {
    std::fprintf(stderr, "fennark: %s\n", error.c_str());
    if (failure == fennark::LinkFailure::CommandLine) std::fputs(fennark::UsageText(language).c_str(), stderr);
    if (failure == fennark::LinkFailure::CommandLine || failure == fennark::LinkFailure::UnknownChip) return 2;
    fennark::ShowExceptionBox(error);
    return 1;
  }
  const fennark::Ch341Link& programLink = *link;
  fennark::Ch341 lib(std::move(link));

  fennark::TFMainOptions options;
  options.CommandLineFile = commandLine.dumpFile;
  // The simulated adapter's chip is the one to work with.
  options.StartChip = simChip;
  options.StartWarning = startWarning;
  fennark::TFMain window(lib, std::move(options));
  fennark::SignalClose signalClose(
      [&window](int signal) { window.CloseWithoutQuestions(fennark::SignalClose::Name(signal)); });
  window.show();
  instance.SetReceiver([&window](const std::string& file) { window.TakeHandedFile(file); });
  fennark::Application::exec();
  instance.SetReceiver({});
  // The simulated chip's image is written when the adapter closes, the last time as the window
  // closes: a failure then has no window left to be told in.
  if (const std::string failed = fennark::SimImageSaveError(programLink); !failed.empty()) {
    const std::string text = "The simulated chip's image could not be saved: " + failed;
    // A program told to end by a signal waits for nobody.
    if (fennark::SignalClose::Received()) std::fprintf(stderr, "fennark: %s\n", text.c_str());
    else fennark::ShowExceptionBox(text);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Last of all, once everything is closed: a close by a signal ends by that signal.
  struct EndBySignal {
    ~EndBySignal() { fennark::SignalClose::EndBySignal(); }
  } endBySignal;
  // The language of the answers given before the window, and of the toolkit's own texts; the
  // window takes its own from the settings as it starts.
  const int language = StartLanguage();
  // The whole command line is judged before the toolkit starts, which needs a display: help,
  // version and a wrong argument answer anywhere. The arguments as the system gave them: a
  // path need not be UTF-8, which a QString cannot keep.
  fennark::ParsedCommandLine commandLine =
      fennark::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), language);
  if (commandLine.help || commandLine.version) {
    std::fputs((commandLine.help ? fennark::UsageText(language) : fennark::VersionText()).c_str(), stdout);
    return 0;
  }
  // Wrong arguments are refused here, whether or not another Fennark runs.
  if (!commandLine.error.empty()) {
    std::fprintf(stderr, "fennark: %s\n", commandLine.error.c_str());
    std::fputs(fennark::UsageText(language).c_str(), stderr);
    return 2;
  }
  if (std::string error; !fennark::ResolveSimChip(commandLine, ChipListFile(), language, &error)) {
    std::fprintf(stderr, "fennark: %s\n", error.c_str());
    return 2;
  }

  fennark::Application app(argc, argv);  // takes Qt's own options out of argc and argv
  const std::unique_ptr<QTranslator> toolkitTexts = fennark::LoadToolkitTranslation(language);

  // One Fennark per user: a later start hands its file to the running one and ends.
  fennark::SingleInstance instance;
  std::string instanceError;
  switch (instance.Start(commandLine.dumpFile, kHandOverTimeout, &instanceError)) {
    case fennark::SingleInstance::Role::HandedOver:
      std::fprintf(stderr, "%s\n", fennark::HandOverText(commandLine, instance.HandedPath(), true, language).c_str());
      return 0;
    case fennark::SingleInstance::Role::Failed:
      std::fprintf(stderr, "fennark: %s\n",
                   fennark::HandOverText(commandLine, instance.HandedPath(), false, language).c_str());
      return 1;
    case fennark::SingleInstance::Role::First:
      if (!instanceError.empty()) std::fprintf(stderr, "fennark: %s\n", instanceError.c_str());
      break;
  }

  try {
    return Run(commandLine, language, instance);
  } catch (const std::exception& e) {
    fennark::ShowExceptionBox(e.what());
  } catch (...) {
    fennark::ShowExceptionBox({});
  }
  return 0;
}
