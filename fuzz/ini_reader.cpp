// The INI reader on any bytes: reading never fails, and what it writes reads back the same.
#include "shell/ini_file.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using fennark::TMemIniFile;
  const std::string text(reinterpret_cast<const char*>(data), size);
  TMemIniFile ini;
  ini.SetText(text);
  const std::string written = ini.GetText();

  TMemIniFile again;
  again.SetText(written);
  if (again.GetText() != written) std::abort();

  for (const char* key : {"SlaveAdr", "Bdr", "Chack", "Id"}) {
    const std::string value = ini.ReadString("I2C", key, "\x01");
    if (value != again.ReadString("I2C", key, "\x01")) std::abort();
    if (ini.ReadInteger("I2C", key, 7) != again.ReadInteger("I2C", key, 7)) std::abort();
  }
  // A value taken from the input adds no line and reads back as written, but for its line
  // breaks (blanks now) and its ends (trimmed by the reader).
  std::string value = text.substr(0, 64);
  ini.WriteString("History", "Hist1", value);
  TMemIniFile third;
  third.SetText(ini.GetText());
  for (char& c : value) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!value.empty() && blank(value.back())) value.pop_back();
  while (!value.empty() && blank(value.front())) value.erase(0, 1);
  if (third.ReadString("History", "Hist1", "\x01") != value) std::abort();
  ini.EraseSection("history");
  if (ini.SectionExists("History")) std::abort();
  return 0;
}
