/*
 * Checks and reads PonyProg E2P dumps, with CRC-16 helpers for files and memory. ReadE2P tests the
 * identifier, then the header CRC, then the data CRC, and stops at the first that fails. The data
 * are read twice, once for their CRC and once into the caller's buffer, which works because
 * CRC16OfFile puts the file position back.
 */
#include "buffer/e2p_file.h"

#include "buffer/crc.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace fennark {

const char E2PIdentifier[8] = {'E', '2', 'P', '!', 'L', 'a', 'n', 'c'};

std::uint16_t CRC16OfFile(std::FILE* file, long offset, int count) {
  if (!file) return 0;
  const long saved = std::ftell(file);
  std::uint16_t crc = 0;
  if (std::fseek(file, offset, SEEK_SET) == 0) {
    std::uint8_t block[1 << 16];
    const bool toEnd = count == 0;
    // A negative count is neither "to the end" nor a length: the loop is skipped and the CRC stays
    // 0.
    std::size_t left = count > 0 ? static_cast<std::size_t>(count) : 0;
    while (toEnd || left > 0) {
      const std::size_t want = toEnd || left > sizeof block ? sizeof block : left;
      const std::size_t got = std::fread(block, 1, want, file);
      // The register carries over from block to block, so the split into 64 KiB pieces does not
      // change the result.
      crc = CRC16Run(crc, block, got);
      if (got < want) break;
      if (!toEnd) left -= got;
    }
  }
  std::clearerr(file);
  if (saved >= 0) std::fseek(file, saved, SEEK_SET);
  return crc;
}

std::uint16_t CRC16OfBuffer(const std::uint8_t* data, int length) {
  return length > 0 ? CRC16Run(0, data, static_cast<std::size_t>(length)) : 0;
}

std::uint16_t CRC16Byte(std::uint16_t crc, std::uint8_t byte) { return UpdateCRC16(crc, byte); }

E2PResult ReadE2P(std::FILE* file, std::uint8_t* dest, std::size_t capacity, std::size_t* loaded) {
  *loaded = 0;
  if (!file) return E2PResult::CannotOpen;
  std::uint8_t header[E2PHeaderSize];
  if (std::fread(header, 1, sizeof header, file) != sizeof header ||
      std::memcmp(header, E2PIdentifier, sizeof E2PIdentifier) != 0)
    return E2PResult::IdentifierError;
  // The stored CRCs are low byte first: 0x34 0x12 reads as 0x1234.
  auto le16 = [&](std::size_t at) { return static_cast<std::uint16_t>(header[at] | (header[at + 1] << 8)); };
  // Covers bytes 0 to 149, so the stored data CRC at 148 is itself protected by this check.
  if (CRC16OfBuffer(header, static_cast<int>(E2PHeaderCrcOffset)) != le16(E2PHeaderCrcOffset))
    return E2PResult::CrcError;
  // The data end where the file ended when they were first looked at: a file that keeps
  // growing is not read without end (its CRC then covers those bytes alone).
  const long here = std::ftell(file);
  const long end = std::fseek(file, 0, SEEK_END) == 0 ? std::ftell(file) : -1;
  if (here < 0 || std::fseek(file, here, SEEK_SET) != 0) return E2PResult::CrcError;
  const std::uint64_t data = end > here ? static_cast<std::uint64_t>(end - here) : 0;
  const int crcCount = static_cast<int>(std::min<std::uint64_t>(data, INT_MAX));
  // A count of 0 would mean "to the end" to CRC16OfFile, so a file with nothing behind its header
  // skips the call; it passes only when its stored data CRC is 0.
  const std::uint16_t crc = crcCount > 0 ? CRC16OfFile(file, here, crcCount) : 0;
  if (crc != le16(E2PDataCrcOffset)) return E2PResult::CrcError;
  *loaded = std::fread(dest, 1, static_cast<std::size_t>(std::min<std::uint64_t>(capacity, data)), file);
  return E2PResult::Ok;
}

std::string E2PErrorText(E2PResult result, const std::string& path) {
  switch (result) {
    case E2PResult::CannotOpen:
      return "Can not open file " + path;
    case E2PResult::IdentifierError:
      return "Identifier Error in file " + path;
    case E2PResult::CrcError:
      return "CRC error in file " + path;
    case E2PResult::Ok:
      break;
  }
  return {};
}

}  // namespace fennark
