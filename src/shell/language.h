#pragma once
// The interface language: the value the main window's logic holds and hands to whoever asks, the
// system's default, and the English caption set of the main window, kept as data that the window
// applies at start.

#include "base/text.h"
#include "shell/main_widgets.h"
#include "shell/paths.h"

#include <string>
#include <string_view>
#include <vector>

namespace fennark {

class CaptionView;

// The interface language in use (LanguageSource), and the language the main window's captions
// were made in. The language items change the one in use at once, for every text picked where it
// is used; the captions, and with them EscHint, keep the language of the window's creation.
class InterfaceLanguage final : public LanguageSource {
 public:
  explicit InterfaceLanguage(int inUse = -1) : inUse_(inUse) {}
  int InterfaceLang() const override { return inUse_; }
  void Use(int language) { inUse_ = language; }
  // The ending of the start-of-operation lines of read, compare and write, and of the Russian
  // lines of erase and blank check: Russian until ApplyLanguage has made the captions English.
  std::string EscHint() const;

 private:
  friend void ApplyLanguage(InterfaceLanguage& language, CaptionView& view);

  int inUse_;
  bool englishCaptions_ = false;
};

// The fixed ending of the English lines of erase and blank check.
extern const char* const EscHintEn;

// The language a locale name implies: "ru..." 0, "en..." 1 (any country or variant), else -1
// ("C" and "POSIX" included).
int LanguageOfLocale(std::string_view localeName);

// The user's language as messages follow it: LC_ALL, else LC_MESSAGES, else LANG; a LANGUAGE
// list counts first (its first entry) unless that locale is C or POSIX, as gettext does. The C
// and POSIX locales, and no locale set at all, give English.
int GetDefaultLanguage(const EnvLookup& env);
int GetDefaultLanguage();

// What ApplyLanguage changes on the main window.
enum class CaptionKind {
  Caption,     // menu item, popup item, speed button
  Hint,
};

struct CaptionText {
  Widget component;
  CaptionKind kind;
  const char* russian;  // the layout's text
  const char* english;
};

// The main window's English texts, in the order they are applied.
const std::vector<CaptionText>& MainWindowEnglishTexts();
// The items of the search combo box `CBSearch`, in both languages.
const std::vector<const char*>& SearchComboItems(int language);

// Where ApplyLanguage puts the texts: the main window.
class CaptionView {
 public:
  virtual ~CaptionView() = default;
  virtual void SetCaption(Widget component, const char* text) = 0;
  virtual void SetHint(Widget component, const char* text) = 0;
  // Empties the combo box, adds the items in order and selects item 0.
  virtual void SetComboItems(Widget component, const std::vector<const char*>& items) = 0;
};

// Switches the main window's captions to English when the language in use is 1 (EscHint
// included); any other value, 0 and -1 among them, leaves the layout's Russian texts. Called
// once, at the window's creation.
void ApplyLanguage(InterfaceLanguage& language, CaptionView& view);

}  // namespace fennark
