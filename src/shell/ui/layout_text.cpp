/*
 * Finds a component's caption by a linear, case-sensitive scan of the caption table; an unknown
 * name gives an empty string.
 */
#include "shell/ui/layout_text.h"

#include "shell/language.h"

#include <cstring>

namespace fennark {

QString LayoutText(const char* component, int language) {
  for (const TCaptionText& t : MainWindowEnglishTexts())
    if (std::strcmp(t.component, component) == 0)
      return QString::fromUtf8(language == 1 ? t.english : t.russian);
  return {};
}

}  // namespace fennark
