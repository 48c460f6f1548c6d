#pragma once
// The main window's control states and the table that says which command groups each state
// enables, kept as data: the logic applies it through the view.

#include "shell/main_widgets.h"

#include <cstdint>
#include <vector>

namespace fennark {

enum TActivateMode : std::int32_t { acBusy = 0, acNoDevice = 1, acReady = 2 };

enum class Switch : std::uint8_t { Keep, On, Off };

struct ControlState {
  Widget component;
  Switch busy, noDevice, ready;
};

// One row per component, in the order the window applies them.
const std::vector<ControlState>& ControlStateTable();

// The switch of a state for one row; Keep for a mode outside the three.
Switch SwitchFor(const ControlState& row, std::int32_t mode);

}  // namespace fennark
