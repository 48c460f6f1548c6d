/*
 * Decides which main window components a control mode switches on, switches off or leaves alone.
 * The table holds one row per component, and SwitchFor picks the column that belongs to the mode.
 */
#include "shell/app/control_states.h"

#include <algorithm>

namespace fennark {

const std::vector<TControlState>& ControlStateTable() {
  constexpr TSwitch K = TSwitch::Keep, On = TSwitch::On, Off = TSwitch::Off;
  // The columns are busy, noDevice, ready: MmFopen goes off while busy, keeps its state without a
  // device and comes on when ready.
  static const std::vector<TControlState> table = {
      {"MmFopen", Off, K, On},       {"MmFsave", Off, K, On},
      {"MmEdit", Off, On, On},       {"MmBufer", Off, On, On},
      {"MmOper", Off, Off, On},      {"MmAutoSel", Off, Off, On},
      {"MmSettings", Off, K, On},    {"MmChipSelect", Off, K, On},
      {"ToolBar", Off, K, On},       {"ToolBar1", Off, K, On},
      {"SBId", Off, Off, On},        {"SpiPanel", Off, Off, On},
      {"SBRead", K, Off, On},        {"SBAutoSel", K, Off, On},
      {"SBReadPopup", K, Off, On},   {"SBWrite", K, Off, On},
      {"SBCompare", K, Off, On},     {"SBScen", K, Off, On},
  };
  return table;
}

TSwitch SwitchFor(const TControlState& row, std::int32_t mode) {
  switch (mode) {
    case acBusy:
      return row.busy;
    case acNoDevice:
      return row.noDevice;
    case acReady:
      return row.ready;
    default:
      return TSwitch::Keep;
  }
}

}  // namespace fennark
