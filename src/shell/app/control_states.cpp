#include "shell/app/control_states.h"

#include <algorithm>

namespace fennark {

const std::vector<ControlState>& ControlStateTable() {
  constexpr Switch K = Switch::Keep, On = Switch::On, Off = Switch::Off;
  static const std::vector<ControlState> table = {
      {Widget::MmFopen, Off, K, On},       {Widget::MmFsave, Off, K, On},
      {Widget::MmEdit, Off, On, On},       {Widget::MmBufer, Off, On, On},
      {Widget::MmOper, Off, Off, On},      {Widget::MmAutoSel, Off, Off, On},
      {Widget::MmSettings, Off, K, On},    {Widget::MmChipSelect, Off, K, On},
      {Widget::ToolBar, Off, K, On},       {Widget::ToolBar1, Off, K, On},
      {Widget::SBId, Off, Off, On},        {Widget::SpiPanel, Off, Off, On},
      {Widget::SBRead, K, Off, On},        {Widget::SBAutoSel, K, Off, On},
      {Widget::SBReadPopup, K, Off, On},   {Widget::SBWrite, K, Off, On},
      {Widget::SBCompare, K, Off, On},     {Widget::SBScen, K, Off, On},
  };
  return table;
}

Switch SwitchFor(const ControlState& row, std::int32_t mode) {
  switch (mode) {
    case acBusy:
      return row.busy;
    case acNoDevice:
      return row.noDevice;
    case acReady:
      return row.ready;
    default:
      return Switch::Keep;
  }
}

}  // namespace fennark
