#pragma once
// Small number helpers the window's logic shares.

#include <cstdint>
#include <cstdio>
#include <string>

namespace fennark {

// Two upper-case hexadecimal digits of the low byte.
inline std::string Hex2(unsigned value) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02X", value & 0xFF);
  return buf;
}

// Upper-case hexadecimal digits, zero-filled to at least digits.
inline std::string HexDigits(std::uint64_t value, int digits) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%0*llX", digits, static_cast<unsigned long long>(value));
  return buf;
}

// The workers also move a last, shorter block or page, so the progress bar counts it too.
inline std::uint32_t CeilDiv(std::uint32_t a, std::uint32_t b) { return b == 0 ? 0 : a / b + (a % b != 0); }

}  // namespace fennark
