#pragma once
// Two-language texts, each with one English and one Russian literal picked where it is used.

namespace fennark {

// Messages, log lines, status texts, the compare grid and the chip window: English whenever the
// interface language is not Russian (0), so also for -1 and any stored value above 1.
inline const char* ByLang(int interfaceLang, const char* english, const char* russian) {
  return interfaceLang != 0 ? english : russian;
}

// The main window's captions, the status-register window and the about box: English only for
// language 1; otherwise the layout's Russian texts stay.
inline const char* ByLangCaption(int interfaceLang, const char* english, const char* russian) {
  return interfaceLang == 1 ? english : russian;
}

// Where the code asks for the interface language in use (0 Russian, 1 English, -1 neither; a
// stored value above 1 stays and behaves like -1): the main window holds it as a value and
// hands it to the windows and commands that need it.
class LanguageSource {
 public:
  virtual ~LanguageSource() = default;
  virtual int InterfaceLang() const = 0;
};

}  // namespace fennark
