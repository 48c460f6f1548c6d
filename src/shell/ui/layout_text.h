#pragma once
// The layout captions of the main window's components in the interface language.

#include "shell/main_widgets.h"

#include <QString>

namespace fennark {

// The component's caption or hint: English for language 1, else the layout's Russian text.
QString LayoutText(Widget component, int language);

}  // namespace fennark
