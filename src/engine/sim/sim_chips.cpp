/*
 * Holds the process-wide chip registry, filled on its first use, and turns chip descriptions into
 * simulated devices. A name lookup gives a description, whose family selects the maker of its bus.
 * That maker's check has to pass before its make function runs.
 */
#include "engine/sim/sim_chips.h"

#include <QString>

#include "base/text.h"

namespace fennark::sim {

SimChipRegistry& SimChipRegistry::Instance() {
  static SimChipRegistry registry = [] {
    SimChipRegistry r;
    RegisterEepromSimChips(r);
    RegisterSpiSimChips(r);
    return r;
  }();
  return registry;
}

void SimChipRegistry::AddMaker(ChipBus bus, SimChipMaker maker, SimChipCheck check) {
  makers_.push_back({bus, std::move(maker), std::move(check)});
}

void SimChipRegistry::AddChip(SimChipDesc desc) { chips_.push_back(std::move(desc)); }

// The pointer leads into chips_, so a later AddChip may invalidate it. Of several chips with the
// same name, the first one registered is found.
const SimChipDesc* SimChipRegistry::FindChip(const std::string& name) const {
  const QString wanted = QString::fromStdString(name);
  for (const SimChipDesc& desc : chips_) {
    if (QString::fromStdString(desc.name).compare(wanted, Qt::CaseInsensitive) == 0) return &desc;
  }
  return nullptr;
}

std::vector<std::string> SimChipRegistry::ChipNames() const {
  std::vector<std::string> names;
  for (const SimChipDesc& desc : chips_) names.push_back(desc.name);
  return names;
}

const SimChipRegistry::Maker* SimChipRegistry::MakerFor(const std::string& family) const {
  for (const Maker& maker : makers_) {
    if (maker.bus == ChipBus::I2c ? IsI2cFamily(family) : IsSpiFamily(family)) return &maker;
  }
  return nullptr;
}

std::string NoModelFor(const std::string& family, int lang) {
  return ByLang(lang, "the simulator has no model for the family ", "у симулятора нет модели семейства ") + family;
}

std::string SimChipRegistry::Fault(const SimChipDesc& desc, int lang) const {
  const Maker* maker = MakerFor(desc.family);
  return maker ? maker->check(desc, lang) : NoModelFor(desc.family, lang);
}

SimChip SimChipRegistry::Make(const SimChipDesc& desc, const SimClock& clock) const {
  // An empty fault also proves that MakerFor finds a maker, so its result can be dereferenced
  // below. The language has no effect here, as the text is discarded.
  if (!Fault(desc, 1).empty()) return {};
  return MakerFor(desc.family)->make(desc, clock);
}

}  // namespace fennark::sim
