#pragma once
// The main window's control states and the table that says which command groups each state
// enables, kept as data: the logic applies it through the view.

#include "shell/main_widgets.h"

#include <cstdint>
#include <vector>

namespace fennark {

enum TActivateMode : std::int32_t { acBusy = 0, acNoDevice = 1, acReady = 2 };

enum class TSwitch : std::uint8_t { Keep, On, Off };

struct TControlState {
  Widget component;
  TSwitch busy, noDevice, ready;
};

// One row per component, in the order the window applies them.
const std::vector<TControlState>& ControlStateTable();

// The switch of a state for one row; Keep for a mode outside the three.
TSwitch SwitchFor(const TControlState& row, std::int32_t mode);

}  // namespace fennark
