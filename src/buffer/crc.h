#pragma once
// CRC-16/ARC and CRC-32/ISO-HDLC of dump images and file regions.
// The byte steps use 256-entry tables built on first use; the whole-buffer functions run a
// sliced form of the same tables and give the same values.

#include <cstddef>
#include <cstdint>

namespace fennark {

void BuildCRC16Table();
void BuildCRC32Table();

// One step: (crc >> 8) ^ table[(crc ^ byte) & 0xFF]; only the low byte of byte counts.
std::uint16_t UpdateCRC16(std::uint16_t crc, std::uint8_t byte);
std::uint32_t UpdateCRC32(std::uint32_t crc, std::uint32_t byte);

// Continue a CRC-16/ARC register over a run (no start value or final XOR applied).
std::uint16_t CRC16Run(std::uint16_t crc, const std::uint8_t* data, std::size_t length);
// Continue a raw CRC-32 register over a run (the caller applies 0xFFFFFFFF at both ends).
std::uint32_t CRC32Run(std::uint32_t crc, const std::uint8_t* data, std::size_t length);

// Register 0, no final XOR.
std::uint16_t CRC16(std::size_t length, const std::uint8_t* data);
// Register 0xFFFFFFFF, result XOR 0xFFFFFFFF: the CRC-32 of zlib and Ethernet.
std::uint32_t CRC32(std::size_t length, const std::uint8_t* data);

}  // namespace fennark
