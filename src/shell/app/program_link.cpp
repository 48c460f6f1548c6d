/*
 * Turns the argument list into a ParsedCommandLine and that value into the adapter link the
 * program works on. Parsing opens and prints nothing: it records the first fault in the value, and
 * MakeProgramLink refuses to build a link while one is there. For a simulated chip the name is
 * looked up in the chip list first and then in the simulator's registry, and the result stays in
 * simDesc, so a command line that was resolved early is not looked up again. The functions share
 * no state of their own; results travel in the parsed value and through the out pointers. Texts
 * are Russian for language 0.
 */
#include "shell/app/program_link.h"

#include "base/text.h"
#include "chipbase/chip_list.h"
#include "chipbase/chip_record.h"
#include "engine/link_factory.h"
#include "engine/sim/sim_adapter.h"
#include "shell/language.h"
#include "shell/versions.h"

#include <QString>

namespace fennark {
namespace {

bool SameName(const std::string& a, const std::string& b) {
  return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

// Qt's own options as QApplication and its platform plugins take them out of the command line
// (one dash or two), xcb's included whatever the platform; those with a value take the next
// argument when there is one.
struct ToolkitOption {
  // Without its dashes, since ToolkitOptionLength strips one or two before it compares.
  const char* name;
  // True when the option takes the argument after it, which must then not be read as the dump
  // file.
  bool value;
};
constexpr ToolkitOption kToolkitOptions[] = {
    {"platform", true},    {"platformpluginpath", true}, {"platformtheme", true}, {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowtitle", true},   {"qwindowicon", true},   {"session", true},
    {"style", true},       {"stylesheet", true},         {"qmljsdebugger", true}, {"display", true},
    {"geometry", true},    {"title", true},              {"icon", true},          {"name", true},
    {"visual", true},      {"reverse", false},           {"widgetcount", false},  {"testability", false},
    {"qdevel", false},     {"qdebug", false},            {"nograb", false},       {"dograb", false},
};
// These are taken in the form -NAME=VALUE as well.
constexpr const char* kToolkitOptionsWithEquals[] = {"style", "stylesheet", "qmljsdebugger"};

// How many arguments from args[i] on are one of Qt's options; 0 for none.
std::size_t ToolkitOptionLength(const std::vector<std::string>& args, std::size_t i) {
  // A copy, because the dashes are cut off it below while the argument itself stays as given.
  std::string name = args[i];
  // A lone "-" is too short to name an option. It gets 0 here, and ParseCommandLine then reports
  // it as unknown because it starts with a dash.
  if (name.size() < 2 || name[0] != '-') return 0;
  name.erase(0, name[1] == '-' ? 2 : 1);
  const std::size_t equals = name.find('=');
  // With "-style=fusion" the name is now "style=fusion" and equals is 5, so the first five
  // characters are matched against "style" and the result is 1: the value sits in the same
  // argument.
  if (equals != std::string::npos) {
    for (const char* option : kToolkitOptionsWithEquals)
      if (name.compare(0, equals, option) == 0 && std::char_traits<char>::length(option) == equals) return 1;
    // The equals form of any other option is not Qt's, so "-platform=xcb" gives 0 and ends as an
    // unknown option, while "-platform xcb" is accepted.
    return 0;
  }
  // "-platform xcb" counts 2 and "-reverse" counts 1. "-platform" as the last argument also counts
  // 1, so the caller never steps past the end of args.
  for (const ToolkitOption& option : kToolkitOptions)
    if (name == option.name) return option.value && i + 1 < args.size() ? 2 : 1;
  return 0;
}

std::string UnknownSimChipText(const std::string& chip, int language) {
  const std::string name = "\"" + chip + "\"";
  // The name is quoted as the user typed it, since no record was found that could give another
  // spelling.
  return language == 0 ? "Чипа " + name + " нет ни в списке чипов, ни в симуляторе"
                            : "No chip " + name + " in the chip list or the simulator";
}

}  // namespace

// A fault does not stop the scan: the arguments after it are still read, so a --help that follows
// a wrong option is noted as well. The caller has to look at error itself.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args, int language) {
  const int lang = language;
  ParsedCommandLine c;
  const auto fail = [&c](const std::string& error) {
    if (c.error.empty()) c.error = error;  // the first fault is the one reported
  };
  const std::string sim = "--sim=";
  // The order of the tests matters. The program's own options come first, then Qt's, and only then
  // the test for a leading dash, which would otherwise reject every Qt option.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      c.help = true;
    } else if (arg == "--version") {
      c.version = true;
    } else if (arg.compare(0, sim.size(), sim) == 0) {
      // "--sim=ABC:d.bin" gives the value "ABC:d.bin" with the colon at 3, hence chip "ABC" and
      // image "d.bin". Only the first colon splits, so an image path may contain further ones.
      const std::string value = arg.substr(sim.size());
      const std::size_t colon = value.find(':');
      c.simulated = true;
      // When --sim is given twice, the later one replaces the chip, the image and this text, but a
      // fault found in the earlier one stays in error.
      c.simArgument = arg;
      // Without a colon the count is npos, and substr then takes the whole value as the chip.
      c.simChip = value.substr(0, colon);
      c.simImage = colon == std::string::npos ? std::string() : value.substr(colon + 1);
      // Both "--sim=" and "--sim=:d.bin" end here. A bare "--sim" lacks the equals sign, misses
      // the prefix and is reported as an unknown option.
      if (c.simChip.empty()) {
        fail(ByLang(lang, "--sim needs a chip name: --sim=CHIP or --sim=CHIP:IMAGE",
                    "--sim требует имя чипа: --sim=ЧИП или --sim=ЧИП:ОБРАЗ"));
      } else if (colon != std::string::npos && c.simImage.empty()) {
        fail(ByLang(lang, "--sim=CHIP: names no image file", "--sim=ЧИП: не называет файл образа"));
      }
    } else if (const std::size_t toolkit = ToolkitOptionLength(args, i); toolkit > 0) {
      // The loop's own increment takes the option itself, so only the rest is added: 1 for an
      // option with its value, 0 for one without.
      i += toolkit - 1;  // the toolkit's, with its value
    } else if (!arg.empty() && arg[0] == '-') {
      fail(ByLang(lang, "unknown option: ", "неизвестный параметр: ") + arg);
    } else if (c.dumpFile.empty()) {
      // Later plain arguments are passed over without an error. An empty argument also arrives
      // here and leaves dumpFile empty, so the next plain one can still fill it.
      c.dumpFile = arg;
    }
  }
  return c;
}

// The two texts describe the same options; a change to what ParseCommandLine accepts has to be
// made in both.
std::string UsageText(int language) {
  if (language == 0) {
    return "Использование: fennark [ПАРАМЕТР]... [ФАЙЛ-ДАМПА]\n"
           "Программатор I2C EEPROM серии 24 и SPI flash серии 25 на адаптере CH341A.\n"
           "\n"
           "  ФАЙЛ-ДАМПА        файл дампа, открываемый при запуске, по его расширению: .HEX\n"
           "                    как Intel HEX, .E2P как PonyProg, .BRG как BRG, другой как BIN\n"
           "  --sim=ЧИП         симулированный CH341A с чипом ЧИП (из ChipList.dat) вместо\n"
           "                    USB-адаптера\n"
           "  --sim=ЧИП:ОБРАЗ   то же; содержимое чипа читается из файла ОБРАЗ и записывается\n"
           "                    в него при закрытии\n"
           "  -h, --help        показать эту справку и выйти\n"
           "  --version         показать версию и выйти\n"
           "\n"
           "Параметры Qt (-platform, -style, ...) тоже принимаются.\n";
  }
  return "Usage: fennark [OPTION]... [DUMP-FILE]\n"
         "A programmer for 24-series I2C EEPROMs and 25-series SPI flash on a CH341A adapter.\n"
         "\n"
         "  DUMP-FILE         a dump file opened at start by its extension: .HEX as Intel HEX,\n"
         "                    .E2P as PonyProg, .BRG as BRG, any other as BIN\n"
         "  --sim=CHIP        a simulated CH341A with CHIP (from ChipList.dat) in place of the\n"
         "                    USB adapter\n"
         "  --sim=CHIP:IMAGE  the same; the chip's content is read from the file IMAGE and\n"
         "                    written back to it at close\n"
         "  -h, --help        show this help and exit\n"
         "  --version         show the version and exit\n"
         "\n"
         "Qt's own options (-platform, -style, ...) are taken as well.\n";
}

std::string VersionText() { return "Fennark " + ProgramFileVersion() + "\n"; }

// Reads whatever record the table's cursor stands on, so the caller positions it first. Throws
// when the signature does not start as a hex number or is too large for stoul.
sim::SimChipDesc SimChipDescOfRecord(ChipTable& table) {
  sim::SimChipDesc d;
  // The table holds the text in code page 1251, while the simulator and the interface texts work
  // with UTF-8.
  d.name = Cp1251ToUtf8(table.FieldByName(TChipRecord::CHIPTEXT).AsString());
  d.family = table.FieldByName(TChipRecord::CHIPID).AsString();
  d.size = table.FieldByName(TChipRecord::CHIPSIZE).AsInteger();
  d.pageSize = table.FieldByName(TChipRecord::PAGESIZE).AsInteger();
  const std::string signature = table.FieldByName(TChipRecord::SIGNATURE).AsString();
  // A signature "EF4017" becomes 0xEF4017. An empty field becomes 0 without reaching stoul, which
  // would throw on it.
  d.signature = signature.empty() ? 0 : static_cast<std::uint32_t>(std::stoul(signature, nullptr, 16));
  // The count of status registers is taken from the FREQUENCY field of the record.
  d.statRegCount = table.FieldByName(TChipRecord::FREQUENCY).AsInteger();
  return d;
}

// Walks the table with its own cursor and leaves it moved: on the matching record after a hit, at
// the end after a miss. A caller that needs its place in the table must keep it itself.
std::optional<sim::SimChipDesc> FindSimChip(ChipTable& table, const std::string& name) {
  if (table.Active()) {
    for (table.First(); !table.Eof(); table.Next()) {
      if (!SameName(table.FieldByName(TChipRecord::CHIPTEXT).AsString(), name)) continue;
      try {
        return SimChipDescOfRecord(table);
      } catch (const std::exception&) {
        // Leaving the loop also means that a later record of the same name is not tried.
        break;  // a signature that is no hex number: the simulator's own chip may still do
      }
    }
  }
  // The description is copied out, so the result does not depend on the registry's entry.
  if (const sim::SimChipDesc* desc = sim::SimChipRegistry::Instance().FindChip(name)) return *desc;
  return std::nullopt;
}

bool ResolveSimChip(ParsedCommandLine& commandLine, const std::string& chipListFile, int language, std::string* error) {
  // A second call finds simDesc filled and returns at once, without reading the chip list again.
  if (!commandLine.simulated || commandLine.simDesc) return true;
  // A database of its own, so the search does not move the cursor of the table the window shows.
  ChipDatabase base;
  NullLog quiet;
  base.LoadChipList(chipListFile, "", quiet);
  // The outcome of the load is not consulted: FindSimChip tests whether the table is active and
  // goes on to the simulator's chips if it is not.
  commandLine.simDesc = FindSimChip(base.ClientDataSet, commandLine.simChip);
  if (commandLine.simDesc) return true;
  if (error) *error = UnknownSimChipText(commandLine.simChip, language);
  return false;
}

std::string HandOverText(const ParsedCommandLine& commandLine, const std::string& handedFile, bool handed,
                         int language) {
  const int lang = language;
  // What became of the file, or of the window when there is none.
  const auto what = [&](const char* file, const char* fileRu, const char* window, const char* windowRu) {
    if (handedFile.empty()) return std::string(ByLang(lang, window, windowRu));
    // Only the Russian text has a word before the path. In English a file a.bin reads "a.bin was
    // handed to it".
    return ByLang(lang, "", "файл ") + handedFile + ByLang(lang, file, fileRu);
  };
  if (!handed) {
    return ByLang(lang, "the running Fennark does not answer: ", "запущенный Fennark не отвечает: ") +
           what(" was not handed over", " не передан", "its window was not brought to the front",
                "его окно не выведено на передний план");
  }
  std::string text = ByLang(lang, "Fennark is already running: ", "Fennark уже запущен: ") +
                     what(" was handed to it", " передан ему", "its window was brought to the front",
                          "его окно выведено на передний план");
  // Said only after a successful hand-over. The bracket opened here is closed inside the
  // translated text.
  if (commandLine.simulated) {
    text += " (" + commandLine.simArgument +
            ByLang(lang, " was not taken over: the running Fennark keeps its adapter)",
                   " не принят: запущенный Fennark работает со своим адаптером)");
  }
  return text;
}

std::unique_ptr<Ch341Link> MakeProgramLink(const ParsedCommandLine& commandLine, const std::string& chipListFile,
                                           int language, std::string* simChipName, std::string* error,
                                           LinkFailure* failure, std::string* startWarning) {
  // Notes the reason and returns nullptr, so that each failing exit below sets *failure and the
  // empty result in one statement.
  const auto failed = [failure](LinkFailure why) {
    if (failure) *failure = why;
    return nullptr;
  };
  // Both outputs are reset before the first exit, so a value from an earlier call cannot be taken
  // for this one's.
  if (failure) *failure = LinkFailure::None;
  if (startWarning) startWarning->clear();
  if (!commandLine.error.empty()) {
    if (error) *error = commandLine.error;
    return failed(LinkFailure::CommandLine);
  }
  if (!commandLine.simulated) {
    std::unique_ptr<Ch341Link> usb = MakeCh341Link("usb", error);
    if (!usb) return failed(LinkFailure::Adapter);
    return usb;
  }
  // The parameter is const and ResolveSimChip writes simDesc, hence the copy. desc below refers
  // into it, so the copy has to live until the function ends.
  ParsedCommandLine resolved = commandLine;
  if (!ResolveSimChip(resolved, chipListFile, language, error)) return failed(LinkFailure::UnknownChip);
  const std::optional<sim::SimChipDesc>& desc = resolved.simDesc;
  // Set before the record is checked, so the caller has the name even when the adapter ends up
  // without a chip.
  if (simChipName) *simChipName = desc->name;
  std::unique_ptr<Ch341Link> link;
  const int lang = language;
  if (const std::string fault = sim::SimChipRegistry::Instance().Fault(*desc, lang); !fault.empty()) {
    // A record no real part matches builds nothing: the socket stays empty (its image is left
    // alone), and the log says why.
    if (startWarning) {
      *startWarning = ByLang(lang, "The chip list's record \"", "Запись списка микросхем \"") + desc->name +
                      ByLang(lang, "\" cannot be simulated (", "\" не может быть симулирована (") + fault +
                      ByLang(lang, "): the simulated adapter has no chip", "): у симулированного адаптера нет микросхемы");
    }
    // Held under its own type first because SetDescription is called on the simulated adapter;
    // only then does it become a plain link.
    auto empty = std::make_unique<sim::SimAdapter>();
    empty->SetDescription("simulated adapter without a chip");
    link = std::move(empty);
  } else {
    link = MakeSimCh341Link(*desc, commandLine.simImage, error);
    if (!link) return failed(LinkFailure::Adapter);
  }
  // A person at the window sees every operation take as long as it would on the hardware.
  if (auto* adapter = dynamic_cast<sim::SimAdapter*>(link.get())) adapter->SetClockMode(sim::SimClockMode::kPaced);
  return link;
}

// The cast is made on a pointer, so the real adapter gives nullptr and an empty text, where a cast
// on the reference would throw.
std::string SimImageSaveError(const Ch341Link& link) {
  const auto* adapter = dynamic_cast<const sim::SimAdapter*>(&link);
  return adapter ? adapter->ImageSaveError() : std::string();
}

}  // namespace fennark
