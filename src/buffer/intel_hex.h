#pragma once
// Intel HEX dump files. The writer always uses extended linear address records and 16-byte
// data records; the reader takes segment or linear addressing into a 32 MiB image.

#include <cstddef>
#include <cstdint>
#include <string>

namespace fennark {

// The reader's image and the most it copies into the destination.
constexpr std::uint32_t IntelHexImageSize = 0x2000000;

// 1 when written, 0 when the file cannot be created or written (no file is left under the
// name then; *error, when given, gets "PATH: reason"). Lines end in CR LF.
int WriteIntelHex(const char* fileName, const std::uint8_t* data, std::uint32_t size,
                  std::string* error = nullptr);

// The most of a file the reader takes: 32 characters for each byte of the image. A file that
// gives every byte of the 32 MiB image a record of its own takes about 15 a byte (a one-byte
// record is 13 characters and its line break CR LF, plus its share of the address records),
// so no file for the buffer comes near it; a longer one (a file still growing) is refused
// rather than read without end.
constexpr std::uint64_t IntelHexFileLimit = std::uint64_t{IntelHexImageSize} * 32;

// 1 after a read, 0 when the file cannot be opened or is rejected; dest (at least
// IntelHexImageSize bytes) is changed only by a read that returns 1 and keeps a data byte:
// then bytes 0 to the highest address written are copied, gaps as 0xFF (an erased chip).
// copied, when given, receives the number of bytes copied (0 when nothing was). A file that is
// no regular file, cannot be opened, fails to read or is longer than fileLimit bytes gives
// *error (when given) a message naming it ("Can not open file PATH: reason", "Can not read file
// PATH: reason", ...); a rejected content leaves it empty.
int ReadIntelHex(const char* fileName, std::uint8_t* dest, std::uint32_t* copied = nullptr,
                 std::string* error = nullptr, std::uint64_t fileLimit = IntelHexFileLimit);

}  // namespace fennark
