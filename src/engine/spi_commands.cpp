#include "engine/spi_commands.h"

#include <cstring>

#include "engine/ch341.h"

namespace fennark {

namespace {

constexpr std::uint32_t kChipSelect = 0x80;  // CS0, handled by the library
constexpr std::uint8_t kBusy = 0x01;

bool Frame(Ch341& lib, std::uint32_t index, std::uint8_t* frame, std::uint32_t n) {
  return lib.CH341StreamSPI4(index, kChipSelect, n, frame);
}

// What goes out on MOSI while the chip answers: all ones, as an idle data line, so that no
// stray bits of an old buffer reach the chip.
constexpr std::uint8_t kReadFiller = 0xFF;

// Opcode and address bytes of the family, most significant first; 0 for no family.
std::uint32_t Header(std::uint8_t* out, std::uint8_t opcode, std::uint32_t address,
                     TSpiFamily family) {
  std::uint32_t addressBytes;
  switch (family) {
    case sfSpi1:
      addressBytes = 3;
      break;
    case sfSpi2:
      addressBytes = 2;
      break;
    case sfSpi22:
      addressBytes = 1;
      // 512-byte EEPROMs take address bit 8 in bit 3 of the opcode.
      opcode = static_cast<std::uint8_t>(opcode | ((address >> 8) & 1) << 3);
      break;
    case sfSpi24:
    case sfSpi25:
      addressBytes = 4;
      break;
    default:
      return 0;
  }
  out[0] = opcode;
  for (std::uint32_t i = 0; i < addressBytes; ++i) {
    out[1 + i] = static_cast<std::uint8_t>(address >> (8 * (addressBytes - 1 - i)));
  }
  return 1 + addressBytes;
}

std::uint8_t ReadOpcode(TSpiFamily family) { return family >= sfSpi24 ? 0x13 : 0x03; }
std::uint8_t ProgramOpcode(TSpiFamily family) { return family == sfSpi25 ? 0x12 : 0x02; }

// An identifier read: mode 0x81 whatever it gives, then the frame of length n that starts
// with the given bytes (the rest is filler); the answer, the last answerBytes, moved to the
// buffer start.
bool IdRead(Ch341& lib, std::uint32_t index, std::uint8_t* buffer,
            std::initializer_list<std::uint8_t> start, std::uint32_t n,
            std::uint32_t answerBytes) {
  lib.CH341SetStream(index, kSpiModeId);
  std::memcpy(buffer, start.begin(), start.size());
  std::memset(buffer + start.size(), kReadFiller, n - start.size());
  if (!Frame(lib, index, buffer, n)) return false;
  std::memmove(buffer, buffer + (n - answerBytes), answerBytes);
  return true;
}

enum class Ready { kReady, kStillBusy, kFailed };

Ready WaitReady(Ch341& lib, std::uint32_t index) {
  const double deadline = lib.Link().Seconds() + kSpiReadyLimitSeconds;
  for (;;) {
    std::uint8_t status[2] = {0, 0};
    if (!SpiReadStatusRegister(lib, index, status, kSpiReadStatus1)) return Ready::kFailed;
    if (!(status[1] & kBusy)) return Ready::kReady;
    if (lib.Link().Seconds() > deadline) return Ready::kStillBusy;
  }
}

// Mode 0x83, write enable, [50 in a cycle of its own], the register frame, then the wait and
// write disable. A chip that is still busy after the bound still gets its 04, and the write
// counts as failed; a failed transfer stops the sequence at once.
bool WriteRegisters(Ch341& lib, std::uint32_t index, std::uint8_t* frame, std::uint32_t n,
                    bool enableWriteStatus, bool wait) {
  if (!lib.CH341SetStream(index, kSpiModeSpi) || !SpiCommand(lib, index, {kSpiWriteEnable})) {
    return false;
  }
  if (enableWriteStatus && !SpiCommand(lib, index, {kSpiWriteStatusEnable})) return false;
  if (!Frame(lib, index, frame, n)) return false;
  const Ready ready = wait ? WaitReady(lib, index) : Ready::kReady;
  if (ready == Ready::kFailed) return false;
  return SpiCommand(lib, index, {kSpiWriteDisable}) && ready == Ready::kReady;
}

}  // namespace

bool SpiCommand(Ch341& lib, std::uint32_t deviceIndex, std::initializer_list<std::uint8_t> frame) {
  std::uint8_t buffer[8];
  if (frame.size() == 0 || frame.size() > sizeof buffer) return false;
  std::memcpy(buffer, frame.begin(), frame.size());
  return Frame(lib, deviceIndex, buffer, static_cast<std::uint32_t>(frame.size()));
}

bool SpiReadBlock(Ch341& lib, std::uint32_t deviceIndex, std::uint32_t address,
                  std::uint32_t n, std::uint8_t* buffer, TSpiFamily family) {
  if (n < 1 || n > kSpiMaxBlock || !buffer) return false;
  std::uint8_t header[kSpiMaxHeader];
  const std::uint32_t h = Header(header, ReadOpcode(family), address, family);
  if (h == 0) return false;
  // The frame is the header and n filler bytes; the data arrive behind the header and move
  // down over it. What the frame overran behind the data is put back.
  std::uint8_t behind[kSpiMaxHeader];
  std::memcpy(behind, buffer + n, h);
  std::memcpy(buffer, header, h);
  std::memset(buffer + h, kReadFiller, n);
  if (!Frame(lib, deviceIndex, buffer, h + n)) return false;
  std::memmove(buffer, buffer + h, n);
  std::memcpy(buffer + n, behind, h);
  return true;
}

bool SpiReadId15(Ch341& lib, std::uint32_t deviceIndex, std::uint8_t* buffer) {
  return IdRead(lib, deviceIndex, buffer, {kSpiReadId15}, 3, 2);
}

bool SpiReadResId(Ch341& lib, std::uint32_t deviceIndex, std::uint8_t* buffer) {
  return IdRead(lib, deviceIndex, buffer, {kSpiReadRes, 0, 0, 0}, 6, 2);
}

bool SpiReadJedecId(Ch341& lib, std::uint32_t deviceIndex, std::uint8_t* buffer) {
  return IdRead(lib, deviceIndex, buffer, {kSpiReadJedec}, 4, 3);
}

bool SpiReadRemsId(Ch341& lib, std::uint32_t deviceIndex, std::uint8_t* buffer) {
  return IdRead(lib, deviceIndex, buffer, {kSpiReadRems, 0, 0, 0}, 6, 2);
}

bool SpiReadUniqueId(Ch341& lib, std::uint32_t deviceIndex, std::uint8_t* buffer) {
  if (!lib.CH341SetStream(deviceIndex, kSpiModeSpi)) return false;
  const std::uint8_t start[] = {kSpiUniqueId, 0, 0, 0, 0};
  std::memcpy(buffer, start, sizeof start);
  std::memset(buffer + sizeof start, kReadFiller, 13 - sizeof start);
  return Frame(lib, deviceIndex, buffer, 13);
}

bool SpiReadStatusRegister(Ch341& lib, std::uint32_t deviceIndex, std::uint8_t* buffer,
                           std::uint8_t command) {
  if (!lib.CH341SetStream(deviceIndex, kSpiModeSpi)) return false;
  buffer[0] = command;
  buffer[1] = kReadFiller;
  return Frame(lib, deviceIndex, buffer, 2);
}

bool SpiWaitReady(Ch341& lib, std::uint32_t deviceIndex) {
  return WaitReady(lib, deviceIndex) == Ready::kReady;
}

bool SpiWriteStatusRegisters(Ch341& lib, std::uint32_t deviceIndex, std::uint16_t value) {
  std::uint8_t frame[] = {kSpiWriteStatus, static_cast<std::uint8_t>(value),
                          static_cast<std::uint8_t>(value >> 8)};
  return WriteRegisters(lib, deviceIndex, frame, 3, false, false);
}

bool SpiWriteStatusRegisterSst(Ch341& lib, std::uint32_t deviceIndex, std::uint8_t value,
                               std::uint8_t command) {
  // SST parts take one instruction per chip-select cycle: 50 with the register write in
  // the same cycle is dropped.
  std::uint8_t frame[] = {command, value};
  return WriteRegisters(lib, deviceIndex, frame, 2, true, true);
}

bool SpiWriteStatusRegister(Ch341& lib, std::uint32_t deviceIndex, std::uint8_t value,
                            std::uint8_t command) {
  std::uint8_t frame[] = {command, value};
  return WriteRegisters(lib, deviceIndex, frame, 2, false, true);
}

bool SpiAaiFirstWord(Ch341& lib, std::uint32_t deviceIndex, std::uint32_t address,
                     std::uint8_t d0, std::uint8_t d1) {
  std::uint8_t frame[] = {kSpiAaiWord,
                          static_cast<std::uint8_t>(address >> 16),
                          static_cast<std::uint8_t>(address >> 8),
                          static_cast<std::uint8_t>(address),
                          d0,
                          d1};
  return Frame(lib, deviceIndex, frame, sizeof frame) && SpiWaitReady(lib, deviceIndex);
}

bool SpiAaiNextWord(Ch341& lib, std::uint32_t deviceIndex, std::uint8_t d0, std::uint8_t d1) {
  std::uint8_t frame[] = {kSpiAaiWord, d0, d1};
  return Frame(lib, deviceIndex, frame, sizeof frame) && SpiWaitReady(lib, deviceIndex);
}

bool SpiAaiWriteBlock(Ch341& lib, std::uint32_t deviceIndex, std::uint32_t address,
                      const std::uint8_t* data, std::uint32_t n) {
  if (n < 1 || n > 256 || !data) return false;
  const auto second = [&](std::uint32_t i) { return i + 1 < n ? data[i + 1] : std::uint8_t{0xFF}; };
  if (!SpiCommand(lib, deviceIndex, {kSpiWriteEnable}) ||
      !SpiAaiFirstWord(lib, deviceIndex, address, data[0], second(0))) {
    return false;
  }
  for (std::uint32_t i = 2; i < n; i += 2) {
    if (!SpiAaiNextWord(lib, deviceIndex, data[i], second(i))) return false;
  }
  return SpiCommand(lib, deviceIndex, {kSpiWriteDisable});
}

bool SpiPageProgram(Ch341& lib, std::uint32_t deviceIndex, std::uint32_t address,
                    const std::uint8_t* data, std::uint32_t n, TSpiFamily family) {
  if (n < 1 || n > kSpiMaxPage || !data) return false;
  std::uint8_t frame[kSpiMaxHeader + kSpiMaxPage];
  const std::uint32_t h = Header(frame, ProgramOpcode(family), address, family);
  if (h == 0) return false;
  std::memcpy(frame + h, data, n);
  if (!SpiCommand(lib, deviceIndex, {kSpiWriteEnable})) return false;
  if (family == sfSpi24 && !SpiCommand(lib, deviceIndex, {kSpiEnter4Byte})) return false;
  return Frame(lib, deviceIndex, frame, h + n) && SpiWaitReady(lib, deviceIndex);
}

}  // namespace fennark
