#include "shell/app/program_link.h"

#include "chipbase/chip_list.h"
#include "chipbase/chip_record.h"
#include "engine/link_factory.h"
#include "engine/sim_adapter.h"

#include <QString>

namespace fennark {
namespace {

class NoLog : public LogSink {
 public:
  void PrintLog(const std::string&, TColor, std::int64_t) override {}
};

bool SameName(const std::string& a, const std::string& b) {
  return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

}  // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  TCommandLine c;
  const std::string sim = "--sim=";
  for (const std::string& arg : args) {
    if (arg.compare(0, sim.size(), sim) == 0) {
      const std::string value = arg.substr(sim.size());
      const std::size_t colon = value.find(':');
      c.simulated = true;
      c.simChip = value.substr(0, colon);
      c.simImage = colon == std::string::npos ? std::string() : value.substr(colon + 1);
      if (c.simChip.empty()) c.error = "--sim needs a chip name: --sim=CHIP or --sim=CHIP:IMAGE";
      else if (colon != std::string::npos && c.simImage.empty()) c.error = "--sim=CHIP: names no image file";
    } else if (!arg.empty() && arg[0] == '-') {
      continue;
    } else if (c.dumpFile.empty()) {
      c.dumpFile = arg;
    }
  }
  return c;
}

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
                                           std::string* simChipName, std::string* error) {
  if (!commandLine.simulated) return MakeCh341Link("usb", error);
  if (!commandLine.error.empty()) {
    if (error) *error = commandLine.error;
    return nullptr;
  }
  TChipBase base;
  NoLog quiet;
  base.LoadChipList(chipListFile, "", quiet);
  const std::optional<sim::SimChipDesc> desc = FindSimChip(base.ClientDataSet, commandLine.simChip);
  if (!desc) {
    if (error) *error = "no chip \"" + commandLine.simChip + "\" in the chip list or the simulator";
    return nullptr;
  }
  if (simChipName) *simChipName = desc->name;
  std::unique_ptr<Ch341Link> link = MakeSimCh341Link(*desc, commandLine.simImage, error);
  // A person at the window sees the chip's busy times pass as they would with a real chip.
  if (auto* adapter = dynamic_cast<sim::SimAdapter*>(link.get())) adapter->KeepToRealTime(true);
  return link;
}

}  // namespace fennark
