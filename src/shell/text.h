#pragma once
// Two-language texts: the English one whenever the interface language is not Russian (0).

namespace fennark {

inline const char* ByLang(int interfaceLang, const char* english, const char* russian) {
  return interfaceLang != 0 ? english : russian;
}

}  // namespace fennark
