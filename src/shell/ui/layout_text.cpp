#include "shell/ui/layout_text.h"

#include "shell/language.h"

namespace fennark {

QString LayoutText(Widget component, int language) {
  for (const CaptionText& t : MainWindowEnglishTexts())
    if (t.component == component)
      return QString::fromUtf8(language == 1 ? t.english : t.russian);
  return {};
}

}  // namespace fennark
