#pragma once
// PonyProg E2P dump files (read only): an identifier, two CRC-16/ARC values (of the data and
// of the header) and the memory image from address 0.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace fennark {

constexpr std::size_t E2PHeaderSize = 152;
constexpr std::size_t E2PDataCrcOffset = 148;
constexpr std::size_t E2PHeaderCrcOffset = 150;
extern const char E2PIdentifier[8];  // "E2P!Lanc", not terminated

// CRC-16/ARC of count bytes from offset (to the end of the file when count is 0), stopping
// early at the end; the file position is restored. A null file gives 0.
std::uint16_t CRC16OfFile(std::FILE* file, long offset, int count);
std::uint16_t CRC16OfBuffer(const std::uint8_t* data, int length);
std::uint16_t CRC16Byte(std::uint16_t crc, std::uint8_t byte);

enum class E2PResult { Ok, CannotOpen, IdentifierError, CrcError };

// Checks an open file's identifier and CRCs, then reads up to capacity data bytes into dest;
// dest is touched only when the checks pass. loaded receives the number of data bytes read.
E2PResult ReadE2P(std::FILE* file, std::uint8_t* dest, std::size_t capacity, std::size_t* loaded);

// The message for a failed load of path (English only, as the error box shows it).
std::string E2PErrorText(E2PResult result, const std::string& path);

}  // namespace fennark
