#include "shell/app/program_link.h"

#include "base/text.h"
#include "chipbase/chip_list.h"
#include "chipbase/chip_record.h"
#include "engine/link_factory.h"
#include "engine/sim_adapter.h"
#include "shell/language.h"
#include "shell/versions.h"

#include <QString>

namespace fennark {
namespace {

bool SameName(const std::string& a, const std::string& b) {
  return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

}  // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  const int lang = InterfaceLang;
  TCommandLine c;
  const auto fail = [&c](const std::string& error) {
    if (c.error.empty()) c.error = error;  // the first fault is the one reported
  };
  const std::string sim = "--sim=";
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      c.help = true;
    } else if (arg == "--version") {
      c.version = true;
    } else if (arg.compare(0, sim.size(), sim) == 0) {
      const std::string value = arg.substr(sim.size());
      const std::size_t colon = value.find(':');
      c.simulated = true;
      c.simChip = value.substr(0, colon);
      c.simImage = colon == std::string::npos ? std::string() : value.substr(colon + 1);
      if (c.simChip.empty()) {
        fail(ByLang(lang, "--sim needs a chip name: --sim=CHIP or --sim=CHIP:IMAGE",
                    "--sim требует имя чипа: --sim=ЧИП или --sim=ЧИП:ОБРАЗ"));
      } else if (colon != std::string::npos && c.simImage.empty()) {
        fail(ByLang(lang, "--sim=CHIP: names no image file", "--sim=ЧИП: не называет файл образа"));
      }
    } else if (!arg.empty() && arg[0] == '-') {
      fail(ByLang(lang, "unknown option: ", "неизвестный параметр: ") + arg);
    } else if (c.dumpFile.empty()) {
      c.dumpFile = arg;
    }
  }
  return c;
}

std::string UsageText() {
  if (InterfaceLang == 0) {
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

sim::SimChipDesc SimChipDescOfRecord(TChipTable& table) {
  sim::SimChipDesc d;
  d.name = Cp1251ToUtf8(table.FieldByName(TChipRecord::CHIPTEXT).AsString());
  d.family = table.FieldByName(TChipRecord::CHIPID).AsString();
  d.size = static_cast<std::uint32_t>(table.FieldByName(TChipRecord::CHIPSIZE).AsInteger());
  d.pageSize = static_cast<std::uint32_t>(table.FieldByName(TChipRecord::PAGESIZE).AsInteger());
  const std::string signature = table.FieldByName(TChipRecord::SIGNATURE).AsString();
  d.signature = signature.empty() ? 0 : static_cast<std::uint32_t>(std::stoul(signature, nullptr, 16));
  d.statRegCount = table.FieldByName(TChipRecord::FREQUENCY).AsInteger();
  return d;
}

std::optional<sim::SimChipDesc> FindSimChip(TChipTable& table, const std::string& name) {
  if (table.Active()) {
    for (table.First(); !table.Eof(); table.Next()) {
      if (!SameName(table.FieldByName(TChipRecord::CHIPTEXT).AsString(), name)) continue;
      try {
        return SimChipDescOfRecord(table);
      } catch (const std::exception&) {
        break;  // a signature that is no hex number: the simulator's own chip may still do
      }
    }
  }
  if (const sim::SimChipDesc* desc = sim::SimChipRegistry::Instance().FindChip(name)) return *desc;
  return std::nullopt;
}

std::unique_ptr<Ch341Link> MakeProgramLink(const TCommandLine& commandLine, const std::string& chipListFile,
                                           std::string* simChipName, std::string* error,
                                           TLinkFailure* failure) {
  const auto failed = [failure](TLinkFailure why) {
    if (failure) *failure = why;
    return nullptr;
  };
  if (failure) *failure = TLinkFailure::None;
  if (!commandLine.error.empty()) {
    if (error) *error = commandLine.error;
    return failed(TLinkFailure::CommandLine);
  }
  if (!commandLine.simulated) {
    std::unique_ptr<Ch341Link> usb = MakeCh341Link("usb", error);
    if (!usb) return failed(TLinkFailure::Adapter);
    return usb;
  }
  TChipBase base;
  NullLog quiet;
  base.LoadChipList(chipListFile, "", quiet);
  const std::optional<sim::SimChipDesc> desc = FindSimChip(base.ClientDataSet, commandLine.simChip);
  if (!desc) {
    if (error) {
      const std::string name = "\"" + commandLine.simChip + "\"";
      *error = InterfaceLang == 0 ? "Чипа " + name + " нет ни в списке чипов, ни в симуляторе"
                                  : "No chip " + name + " in the chip list or the simulator";
    }
    return failed(TLinkFailure::UnknownChip);
  }
  if (simChipName) *simChipName = desc->name;
  std::unique_ptr<Ch341Link> link = MakeSimCh341Link(*desc, commandLine.simImage, error);
  if (!link) return failed(TLinkFailure::Adapter);
  // A person at the window sees the chip's busy times pass as they would with a real chip.
  if (auto* adapter = dynamic_cast<sim::SimAdapter*>(link.get())) adapter->KeepToRealTime(true);
  return link;
}

}  // namespace fennark
