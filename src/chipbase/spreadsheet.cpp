/*
 * Converts cell values to text or to 32-bit integers for the readers in Spreadsheet. Both
 * conversions switch on the cell's kind and throw SpreadsheetError for error cells; numbers and
 * numeric texts share one rounding and range check.
 */
#include "chipbase/spreadsheet.h"

#include <charconv>
#include <cmath>

namespace fennark {

namespace {

// Fifteen significant digits hide binary noise, so 0.1 + 0.2 gives "0.3"; from 1e15 on the form is
// "1e+15".
std::string Decimal(double d) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 15);
  return std::string(buf, r.ptr);
}

std::int32_t RoundHalfEven(double d, const std::string& shown) {
  const double r = std::nearbyint(d);  // the default rounding mode rounds half to even
  // Checked after rounding and before the cast, which is undefined outside the range: 2147483647.4
  // still passes, NaN does not.
  if (!std::isfinite(r) || r < -2147483648.0 || r > 2147483647.0)
    throw SpreadsheetError("'" + shown + "' is out of the integer range");
  return static_cast<std::int32_t>(r);
}

std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

}  // namespace

std::string CellAsText(const CellValue& cell) {
  switch (cell.kind) {
    case CellValue::Kind::Empty:
      return {};
    case CellValue::Kind::Number:
      return Decimal(cell.number);
    case CellValue::Kind::Text:
      return cell.text;
    case CellValue::Kind::Error:
      break;
  }
  throw SpreadsheetError("The cell holds an error value");
}

std::int32_t CellAsInteger(const CellValue& cell) {
  switch (cell.kind) {
    case CellValue::Kind::Empty:
      return 0;
    case CellValue::Kind::Number:
      return RoundHalfEven(cell.number, Decimal(cell.number));
    case CellValue::Kind::Text: {
      const std::string text = Trim(cell.text);
      double v = 0;
      const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
      // The number must fill the whole trimmed text: "12 pcs" and "+5" are refused, as from_chars
      // takes no plus sign.
      if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size())
        throw SpreadsheetError("'" + cell.text + "' is not a valid integer value");
      return RoundHalfEven(v, cell.text);
    }
    case CellValue::Kind::Error:
      break;
  }
  throw SpreadsheetError("The cell holds an error value");
}

}  // namespace fennark
