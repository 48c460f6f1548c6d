/*
 * Keeps chip descriptions and maker functions, finds a description by name and lets the first
 * maker of its bus build the device.
 */
#include "engine/sim_chips.h"

#include <QString>

namespace fennark::sim {

SimChipRegistry& SimChipRegistry::Instance() {
  // Built once, on first use; the explicit calls fill it before a caller can search it.
  static SimChipRegistry registry = [] {
    SimChipRegistry r;
    RegisterEepromSimChips(r);
    RegisterSpiSimChips(r);
    return r;
  }();
  return registry;
}

void SimChipRegistry::AddMaker(ChipBus bus, SimChipMaker maker) { makers_.emplace_back(bus, std::move(maker)); }

void SimChipRegistry::AddChip(SimChipDesc desc) { chips_.push_back(std::move(desc)); }

const SimChipDesc* SimChipRegistry::FindChip(const std::string& name) const {
  const QString wanted = QString::fromStdString(name);
  for (const SimChipDesc& desc : chips_) {
    // The pointer refers into chips_, so a later AddChip may invalidate it.
    if (QString::fromStdString(desc.name).compare(wanted, Qt::CaseInsensitive) == 0) return &desc;
  }
  return nullptr;
}

std::vector<std::string> SimChipRegistry::ChipNames() const {
  std::vector<std::string> names;
  for (const SimChipDesc& desc : chips_) names.push_back(desc.name);
  return names;
}

SimChip SimChipRegistry::Make(const SimChipDesc& desc, const SimClock& clock) const {
  for (const auto& [bus, maker] : makers_) {
    const bool on = bus == ChipBus::I2c ? IsI2cFamily(desc.family) : IsSpiFamily(desc.family);
    // The first maker on the family's bus decides, even when it returns an empty chip.
    if (on) return maker(desc, clock);
  }
  return {};
}

}  // namespace fennark::sim
