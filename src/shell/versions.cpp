#include "shell/versions.h"

#include "fennark_version.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace fennark {
namespace {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int DigitValue(char c, int base) {
  int v = 36;
  if (c >= '0' && c <= '9') v = c - '0';
  else if (c >= 'a' && c <= 'z') v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'Z') v = c - 'A' + 10;
  return v < base ? v : -1;
}

// Splits at the delimiter and at line breaks; a delimiter or line break inside single or
// double quotes does not split, and empty parts are dropped.
std::vector<std::string_view> SplitParts(std::string_view text, char delimiter) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  char quote = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const char c = i < text.size() ? text[i] : '\0';
    if (i < text.size() && quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (i < text.size() && (c == '\'' || c == '"')) {
      quote = c;
      continue;
    }
    if (i == text.size() || c == delimiter || c == '\r' || c == '\n') {
      if (i > start) parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// The next run of non-blank characters from pos, as "%s" takes it.
std::string_view Word(std::string_view s, std::size_t pos) {
  while (pos < s.size() && IsSpace(s[pos])) ++pos;
  std::size_t end = pos;
  while (end < s.size() && !IsSpace(s[end])) ++end;
  return s.substr(pos, end - pos);
}

struct PartValue {
  std::int64_t number = -1;
  std::string_view suffix;
};

// "%i%s", then "%s" alone when no number other than -1 came out of it. Like the C library, an
// "0x" without a hexadecimal digit after it is read as 0 with the "0x" used up.
PartValue ReadPart(std::string_view s) {
  PartValue v;
  std::size_t pos = 0;
  while (pos < s.size() && IsSpace(s[pos])) ++pos;
  bool negative = false;
  if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) negative = s[pos++] == '-';
  int base = 10;
  if (pos < s.size() && s[pos] == '0') {
    base = 8;
    if (pos + 1 < s.size() && (s[pos + 1] == 'x' || s[pos + 1] == 'X')) {
      base = 16;
      pos += 2;  // "0x" counts as read even without a digit after it: the value is 0
    }
  }
  const std::size_t digitsStart = pos;
  constexpr std::uint64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::uint64_t magnitude = 0;
  while (pos < s.size() && DigitValue(s[pos], base) >= 0) {
    const auto d = static_cast<std::uint64_t>(DigitValue(s[pos++], base));
    magnitude = magnitude > (kMax - d) / static_cast<std::uint64_t>(base)
                    ? kMax
                    : magnitude * static_cast<std::uint64_t>(base) + d;
  }
  if (pos > digitsStart || base == 16) {
    v.number = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    v.suffix = Word(s, pos);
  }
  if (v.number == -1) v.suffix = Word(s, 0);
  return v;
}

int Sign(int c) { return c > 0 ? 1 : c < 0 ? -1 : 0; }

}  // namespace

std::string ProgramFileVersion() { return FENNARK_VERSION; }

int CompareVersions(std::string_view a, std::string_view b) {
  if (a == b) return 0;
  const char delimiter = a.find('.') != std::string_view::npos ? '.' : ',';
  const std::vector<std::string_view> pa = SplitParts(a, delimiter);
  const std::vector<std::string_view> pb = SplitParts(b, delimiter);
  const std::size_t common = pa.size() < pb.size() ? pa.size() : pb.size();
  for (std::size_t i = 0; i < common; ++i) {
    const PartValue va = ReadPart(pa[i]);
    const PartValue vb = ReadPart(pb[i]);
    if (va.number != -1 && vb.number == -1) return 1;
    if (va.number == -1 && vb.number != -1) return -1;
    if (va.number != vb.number) return va.number > vb.number ? 1 : -1;
    if (va.suffix.empty() && !vb.suffix.empty()) return 1;
    if (!va.suffix.empty() && vb.suffix.empty()) return -1;
    const int c = Sign(va.suffix.compare(vb.suffix));
    if (c != 0) return c;
  }
  return pa.size() > pb.size() ? 1 : -1;
}

}  // namespace fennark
