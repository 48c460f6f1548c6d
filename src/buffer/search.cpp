#include "buffer/search.h"

#include "base/ascii_case.h"

#include <QStringEncoder>

namespace fennark {
int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::vector<std::uint8_t> SearchPattern(const std::string& text, int mode, bool* unmatchable) {
  if (unmatchable) *unmatchable = false;
  if (mode != SearchHex) {
    QStringEncoder encode("windows-1251", QStringConverter::Flag::Stateless);
    // Without a Windows-1251 codec the UTF-8 bytes are used as they are, and *unmatchable stays
    // false.
    if (!encode.isValid()) return {text.begin(), text.end()};
    const QByteArray bytes = encode(QString::fromStdString(text));
    if (encode.hasError()) {
      if (unmatchable) *unmatchable = true;
      return {};
    }
    return {bytes.begin(), bytes.end()};
  }
  std::vector<std::uint8_t> pattern;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    const int hi = HexDigitValue(text[i]), lo = HexDigitValue(text[i + 1]);
    if (hi < 0 || lo < 0) break;
    pattern.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  return pattern;
}

void SetDig(char& key) {
  key = AsciiUpper(key);
  const bool ok = key == 27 || key == 13 || key == 8 || (key >= '0' && key <= '9') || (key >= 'A' && key <= 'F');
  if (!ok) key = 0;
}

std::string HexInputText(const std::string& text) {
  std::string out;
  for (char c : text) {
    SetDig(c);
    // SetDig lets Esc, Enter and Backspace through and turns rejected characters into 0; this test
    // drops both kinds.
    if (HexDigitValue(c) >= 0) out += c;
  }
  return out;
}

}  // namespace fennark
