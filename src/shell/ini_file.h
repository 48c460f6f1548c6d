#pragma once
// An INI file held in memory: read whole when opened, written back whole on request.
// Sections and keys match without regard to (ASCII) case; values are kept as the bytes of the
// file. Keys the program does not know, comments and other lines survive a rewrite.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace fennark {

// A file that could not be written; the application's exception display reports it.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The integer text rules of the settings file: optional sign, then decimal digits, or "0x" /
// "$" and hexadecimal digits (up to 32 bits, so 0xFFFFFFFF is -1). Anything else, an empty text
// or a decimal value outside the 32-bit range is no number.
std::optional<std::int32_t> StrToInt(std::string_view text);

class TMemIniFile {
 public:
  TMemIniFile() = default;
  // Reads the file; a missing or unreadable file gives an empty copy.
  explicit TMemIniFile(std::string fileName);

  const std::string& FileName() const { return fileName_; }

  // Replaces the copy with the content of an INI text (CR LF or LF line ends).
  void SetText(std::string_view text);
  // The text UpdateFile writes: every section as "[Name]", its lines, and an empty line.
  std::string GetText() const;

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;

  // The stored value, or def when the key is missing (a present empty value is "").
  std::string ReadString(std::string_view section, std::string_view key,
                         const std::string& def) const;
  // def when the key is missing or its value is not a number (StrToInt).
  std::int32_t ReadInteger(std::string_view section, std::string_view key, std::int32_t def) const;
  // Any non-zero number is true.
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;

  // Sets the value of the first key of that name, appending the key (and the section) when
  // missing. Line breaks in a value become blanks, so a value cannot add lines of its own.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, std::int32_t value);
  void WriteBool(std::string_view section, std::string_view key, bool value);

  void EraseSection(std::string_view section);

  // Writes the whole copy to FileName(): to a temporary file beside it, then renamed over it,
  // so the old file stays whole when writing fails. Creates missing parent folders.
  // Throws FileError when the file cannot be written.
  void UpdateFile() const;

 private:
  struct Line {
    std::string key;  // empty for a line that is not a key (comment, text without "=")
    std::string value;
    std::string raw;  // the line as read, for non-key lines
  };
  struct Section {
    std::string name;
    std::vector<Line> lines;
  };

  const Section* FindSection(std::string_view name) const;
  Section* FindSection(std::string_view name);
  const Line* FindKey(std::string_view section, std::string_view key) const;

  std::string fileName_;
  std::vector<std::string> preamble_;  // lines before the first section
  std::vector<Section> sections_;
};

}  // namespace fennark
