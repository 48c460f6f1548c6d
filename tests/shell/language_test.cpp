#include "shell/language.h"

#include "base/text.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace fennark {
namespace {

// The fallbacks differ: an unknown number such as -1 or 5 gives the English message but the
// Russian caption.
TEST(LangText, MessagesAreEnglishUnlessRussianCaptionsOnlyForEnglish) {
  struct Case {
    int lang;
    const char* message;
    const char* caption;
  } cases[] = {
      {-1, "Erasing completed.", "Считывание"},
      {0, "Стирание завершено.", "Считывание"},
      {1, "Erasing completed.", "&Read device"},
      {5, "Erasing completed.", "Считывание"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(ByLang(c.lang, "Erasing completed.", "Стирание завершено."), c.message) << c.lang;
    EXPECT_STREQ(ByLangCaption(c.lang, "&Read device", "Считывание"), c.caption) << c.lang;
  }
}

// The language part is compared without regard to case and must match as a whole, so "EN_au" is 1
// but "rus" is not Russian. "C" gives -1 here, and only GetDefaultLanguage turns it into 1.
TEST(GetDefaultLanguage, PrimaryLanguageOfTheLocale) {
  struct Case {
    const char* locale;
    int lang;
  } cases[] = {
      {"ru_RU.UTF-8", 0}, {"ru", 0},          {"ru_UA", 0},      {"en_US.UTF-8", 1},
      {"en_GB", 1},       {"en@quot", 1},     {"EN_au", 1},      {"de_DE.UTF-8", -1},
      {"uk_UA", -1},      {"C", -1},          {"POSIX", -1},     {"C.UTF-8", -1},
      {"", -1},           {"rus", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(LanguageOfLocale(c.locale), c.lang) << c.locale;
}

TEST(GetDefaultLanguage, FollowsTheMessageLocaleOfTheEnvironment) {
  using Vars = std::map<std::string, std::string>;
  // LC_ALL outranks LC_MESSAGES, which outranks LANG, and an empty LC_ALL counts as unset. Of a
  // LANGUAGE list only the first entry decides: "fr:ru" gives -1 although Russian comes second.
  struct Case {
    Vars vars;
    int lang;
  } cases[] = {
      // The C and POSIX locales, and none at all, are the untranslated English messages.
      {{}, 1},
      {{{"LANG", "POSIX"}}, 1},
      {{{"LANG", "ru_RU.UTF-8"}, {"LC_ALL", "C"}}, 1},
      {{{"LANG", "ru_RU.UTF-8"}}, 0},
      {{{"LANG", "ru_RU.UTF-8"}, {"LC_MESSAGES", "en_US.UTF-8"}}, 1},
      {{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "de_DE"}, {"LC_ALL", "ru_RU"}}, 0},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_ALL", ""}}, -1},
      {{{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "ru:en"}}, 0},
      {{{"LANG", "ru_RU.UTF-8"}, {"LANGUAGE", "fr:ru"}}, -1},
      // gettext reads no LANGUAGE list for the C locale.
      {{{"LANG", "C.UTF-8"}, {"LANGUAGE", "ru"}}, 1},
  };
  for (const Case& c : cases) {
    const Vars& vars = c.vars;
    // The lookup is passed in, so the cases don't depend on the real environment. Like getenv it
    // returns null for an unset name, and its pointers stay valid because vars outlives the call.
    const int lang = GetDefaultLanguage([&](const char* name) -> const char* {
      const auto it = vars.find(name);
      return it == vars.end() ? nullptr : it->second.c_str();
    });
    std::string description;
    for (const auto& [k, v] : vars) description += k + "=" + v + " ";
    EXPECT_EQ(lang, c.lang) << description;
  }
}

class RecordingView : public CaptionView {
 public:
  void SetCaption(Widget component, const char* text) override { captions[component] = text; }
  void SetHint(Widget component, const char* text) override { hints[component] = text; }
  void SetComboItems(Widget component, const std::vector<const char*>& items) override {
    for (const char* item : items) combo[component].push_back(item);
  }
  std::map<Widget, std::string> captions, hints;
  std::map<Widget, std::vector<std::string>> combo;
};

TEST(ApplyLanguage, EnglishCaptionsOnlyForLanguageOne) {
  for (int lang : {-1, 0, 5}) {
    RecordingView view;
    InterfaceLanguage language(lang);
    ApplyLanguage(language, view);
    EXPECT_TRUE(view.captions.empty() && view.hints.empty() && view.combo.empty()) << lang;
    EXPECT_EQ(language.EscHint(), "(Нажмите Esc для отмены операции)") << lang;
  }

  RecordingView view;
  InterfaceLanguage english(1);
  ApplyLanguage(english, view);
  EXPECT_EQ(english.EscHint(), "(Press Esc to cancel operation)");
  EXPECT_STREQ(EscHintEn, "(Press Esc to cancel the operation)");
  EXPECT_EQ(view.captions.size(), MainWindowEnglishTexts().size() - 1);
  EXPECT_EQ(view.captions[Widget::MmRdStatReg], "&Read status register");
  EXPECT_EQ(view.captions[Widget::MmRus], "&Русский");
  EXPECT_EQ(view.captions[Widget::ScRun], "Run &Script");
  EXPECT_EQ(view.captions[Widget::SavToFl], "Save to file");
  EXPECT_EQ(view.hints[Widget::HexEditor], "To download a file, drag it to the Hex Editor window.");
  EXPECT_EQ(view.combo[Widget::CBSearch], (std::vector<std::string>{"Search Hex-values", "Search text"}));

  // Every component appears once, so no caption is overwritten by a later row.
  std::set<Widget> names;
  for (const CaptionText& t : MainWindowEnglishTexts())
    EXPECT_TRUE(names.insert(t.component).second) << WidgetName(t.component);
}

}  // namespace
}  // namespace fennark
