#pragma once
// The chip record, the chip families and the active chip (ChipParams).

#include "base/log.h"
#include "chipbase/chip_families.h"
#include "chipbase/chip_table.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fennark {

// One row of the chip database. The fields are addressed by name; a loaded table brings its
// own definitions, and this is the program's own.
struct TChipRecord {
  static constexpr const char* CHIPTEXT = "CHIPTEXT";    // chip name
  static constexpr const char* CHIPID = "CHIPID";        // chip family
  static constexpr const char* CHIPSIZE = "CHIPSIZE";    // capacity in bytes
  static constexpr const char* PAGESIZE = "PAGESIZE";    // write page in bytes
  static constexpr const char* ERTIME = "ERTIME";        // OTP area in bytes
  static constexpr const char* MANUF = "MANUF";          // maker
  static constexpr const char* SIGNATURE = "SIGNATURE";  // identifier as hex text
  static constexpr const char* FREQUENCY = "FREQUENCY";  // SPI: number of status registers
  static constexpr int kTextWidth = 22;

  std::string chipText, chipId, manuf, signature;
  double chipSize = 0, pageSize = 0, erTime = 0, frequency = 0;

  // CHIPTEXT, CHIPID, CHIPSIZE, PAGESIZE, ERTIME, MANUF, SIGNATURE, FREQUENCY: texts of
  // kTextWidth characters, numbers as floats.
  static std::vector<TFieldDef> FieldDefs();
  // Appends the record to the table and posts it.
  void AppendTo(ChipTable& table) const;
};

// The active chip.
struct TChipParams {
  std::string ChipFamily;
  std::string ChipName = "24C01";
  std::uint32_t ChipSize = 352;
  std::int32_t PageSize = 0;
  std::int32_t StatRegCount = 1;
  std::uint32_t OtpSize = 352;
};

// n in decimal + "x8\n" below 1 KiB, n / 1024 + "Kx8\n" below 1 MiB, else n / 1 MiB + "Mx8\n".
std::string ChipSizeText(std::uint32_t n);

// The selection log line, by ACK test mode and interface language (0 Russian); name and maker
// are Windows-1251 bytes as stored.
std::string SelectionLogLine(const TChipParams& params, const std::string& manuf,
                             int interfaceLang, std::uint8_t ackTestMode);

// The 1.8 V warning's text and caption.
struct LowVoltageMessage {
  std::string text, caption;
};
LowVoltageMessage LowVoltageWarning(int interfaceLang);

// The toolkit-free steps of making the current record the active chip: copies it into
// params (a missing field raises EDatabaseError after the members before it were copied),
// calls afterCopy (where the window warns about a 1.8 V part and lets pending events run),
// then logs the selection line in navy.
void SetParams(ChipTable& table, TChipParams& params, int interfaceLang, std::uint8_t ackTestMode,
               LogSink& log, const std::function<void()>& afterCopy = {});

// Windows-1251 bytes as UTF-8 text, for display.
std::string Cp1251ToUtf8(const std::string& bytes);
// UTF-8 text as Windows-1251 bytes, as the table stores them; a character the code page lacks
// becomes "?".
std::string Utf8ToCp1251(const std::string& text);

}  // namespace fennark
