#include "shell/ini_file.h"

#include "base/ascii_case.h"
#include "base/regular_file.h"
#include "base/safe_file.h"

#include <filesystem>
#include <utility>

namespace fennark {
namespace {

// Blanks and control characters at both ends go, as a hand-edited file expects.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

std::string OneLine(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = AsciiLower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::optional<std::int32_t> StrToInt(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  bool hex = false;
  if (!text.empty() && text[0] == '$') {
    hex = true;
    text.remove_prefix(1);
  } else if (text.size() >= 2 && text[0] == '0' && AsciiLower(text[1]) == 'x') {
    hex = true;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  const std::uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
  std::uint64_t value = 0;
  for (char c : text) {
    const int digit = hex ? HexDigit(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
    if (digit < 0) return std::nullopt;
    value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
    if (value > limit) return std::nullopt;
  }
  // Hexadecimal texts cover the whole 32 bits and wrap into the signed range.
  const auto bits = static_cast<std::uint32_t>(negative ? (0 - value) : value);
  return static_cast<std::int32_t>(bits);
}

TMemIniFile::TMemIniFile(std::string fileName) : fileName_(std::move(fileName)) {
  // Far more than any settings file holds; one that keeps growing is not read without end.
  constexpr std::size_t kIniFileLimit = std::size_t{16} << 20;
  std::string text;
  if (ReadRegularFile(fileName_, kIniFileLimit, &text, nullptr) == ReadFileOutcome::Read) SetText(text);
}

void TMemIniFile::SetText(std::string_view text) {
  preamble_.clear();
  sections_.clear();
  Section* current = nullptr;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = Trim(text.substr(0, nl));
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (line.empty()) continue;
    if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
      const std::string_view name = Trim(line.substr(1, line.size() - 2));
      // A section name that occurs again continues the first section of that name, so its lines
      // are joined there and the header is written once.
      current = FindSection(name);
      if (!current) {
        sections_.push_back({std::string(name), {}});
        // push_back may move the sections, so the pointer is taken afresh from the new last
        // element.
        current = &sections_.back();
      }
      continue;
    }
    Line entry;
    const std::size_t eq = line.find('=');
    // A line is a key only if it does not start with ';' and has text before its first '='.
    // "a=b=c" gives the key "a" and the value "b=c", while "=x" is kept as raw text.
    if (line.front() != ';' && eq != std::string_view::npos && !Trim(line.substr(0, eq)).empty()) {
      entry.key = std::string(Trim(line.substr(0, eq)));
      entry.value = std::string(Trim(line.substr(eq + 1)));
    } else {
      entry.raw = std::string(line);
    }
    if (current) {
      current->lines.push_back(std::move(entry));
    } else {
      // Lines ahead of the first header are kept for the rewrite only. FindKey looks in sections,
      // so even a "key=value" here cannot be read as a setting.
      preamble_.emplace_back(line);
    }
  }
}

std::string TMemIniFile::GetText() const {
  std::string out;
  for (const std::string& line : preamble_) out += line + "\n";
  if (!preamble_.empty()) out += "\n";
  for (const Section& section : sections_) {
    out += "[" + section.name + "]\n";
    for (const Line& line : section.lines) {
      // An empty key marks a raw line, which goes out as it was stored; a key line is rebuilt
      // without blanks around its '='.
      out += line.key.empty() ? line.raw : line.key + "=" + line.value;
      out += "\n";
    }
    out += "\n";
  }
  return out;
}

const TMemIniFile::Section* TMemIniFile::FindSection(std::string_view name) const {
  for (const Section& section : sections_) {
    if (SameIgnoringAsciiCase(section.name, name)) return &section;
  }
  return nullptr;
}

TMemIniFile::Section* TMemIniFile::FindSection(std::string_view name) {
  // The const overload does the search; casting the result back is valid because this object is
  // not const.
  return const_cast<Section*>(std::as_const(*this).FindSection(name));
}

const TMemIniFile::Line* TMemIniFile::FindKey(std::string_view section,
                                              std::string_view key) const {
  const Section* s = FindSection(section);
  if (!s) return nullptr;
  for (const Line& line : s->lines) {
    if (!line.key.empty() && SameIgnoringAsciiCase(line.key, key)) return &line;
  }
  return nullptr;
}

bool TMemIniFile::SectionExists(std::string_view section) const {
  return FindSection(section) != nullptr;
}

bool TMemIniFile::ValueExists(std::string_view section, std::string_view key) const {
  return FindKey(section, key) != nullptr;
}

std::string TMemIniFile::ReadString(std::string_view section, std::string_view key,
                                    const std::string& def) const {
  const Line* line = FindKey(section, key);
  return line ? line->value : def;
}

std::int32_t TMemIniFile::ReadInteger(std::string_view section, std::string_view key,
                                      std::int32_t def) const {
  const Line* line = FindKey(section, key);
  if (!line) return def;
  return StrToInt(line->value).value_or(def);
}

bool TMemIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  // The value goes through the integer rules, so a word such as "true" is no number and gives def.
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TMemIniFile::WriteString(std::string_view section, std::string_view key,
                              std::string_view value) {
  const std::string sectionName = OneLine(Trim(section));
  const std::string keyName = OneLine(Trim(key));
  if (keyName.empty()) return;
  Section* s = FindSection(sectionName);
  if (!s) {
    sections_.push_back({sectionName, {}});
    s = &sections_.back();
  }
  for (Line& line : s->lines) {
    if (!line.key.empty() && SameIgnoringAsciiCase(line.key, keyName)) {
      line.value = OneLine(value);
      return;
    }
  }
  s->lines.push_back({keyName, OneLine(value), {}});
}

void TMemIniFile::WriteInteger(std::string_view section, std::string_view key,
                               std::int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void TMemIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void TMemIniFile::EraseSection(std::string_view section) {
  for (auto it = sections_.begin(); it != sections_.end(); ++it) {
    if (SameIgnoringAsciiCase(it->name, section)) {
      sections_.erase(it);
      return;
    }
  }
}

void TMemIniFile::UpdateFile() const {
  const std::filesystem::path path(fileName_);
  if (path.has_parent_path()) {
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
  }
  const std::string text = GetText();
  SafeFileWriter file;
  if (!file.Open(fileName_) || !file.Write(text.data(), text.size()) || !file.Commit())
    throw FileError("Cannot create file \"" + fileName_ + "\". " + file.Reason());
}

}  // namespace fennark
