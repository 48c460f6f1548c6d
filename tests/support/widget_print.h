#pragma once
// The main window's widgets in test messages by their layout names.

#include "shell/main_widgets.h"

#include <ostream>

namespace fennark {

inline std::ostream& operator<<(std::ostream& out, Widget widget) { return out << WidgetName(widget); }

}  // namespace fennark
