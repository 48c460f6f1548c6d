#include "engine/sim/sim_spi_eeprom.h"

#include <algorithm>
#include <stdexcept>

namespace fennark::sim {

namespace {

enum : std::uint8_t {
  kWriteStatus = 0x01,
  kWrite = 0x02,
  kRead = 0x03,
  kWriteDisable = 0x04,
  kReadStatus = 0x05,
  kWriteEnable = 0x06,
  kAddressBit8 = 0x08,  // in the opcode of the 9-bit form
  kSignature = 0xAB,
  kPowerDown = 0xB9,
  kChipErase = 0xC7,
};

constexpr std::uint8_t kBlockProtect = 0x0C;  // BP1:BP0
constexpr std::uint8_t kWriteProtectEnable = 0x80;

}  // namespace

SimSpiEeprom::SimSpiEeprom(const SpiEepromPart& part, const SimClock& clock)
    : SimSpiChip(clock, part.size), part_(part) {
  if (part_.size == 0 || part_.pageSize == 0 || part_.size % part_.pageSize != 0 ||
      part_.addressBytes < 1 || part_.addressBytes > 3) {
    throw std::invalid_argument("EEPROM needs a size of whole pages and 1 to 3 address bytes");
  }
  page_.assign(part_.pageSize, -1);
}

void SimSpiEeprom::SetNonVolatileRegisters(const std::vector<std::uint8_t>& bits) {
  status_ = bits.empty() ? 0 : bits[0] & WritableStatus();
}

std::uint8_t SimSpiEeprom::WritableStatus() const {
  return kBlockProtect | (part_.addressBytes > 1 ? kWriteProtectEnable : 0);
}

bool SimSpiEeprom::AnsweredWhileBusy(std::uint8_t opcode) const { return opcode == kReadStatus; }

std::uint32_t SimSpiEeprom::ProtectedFrom() const {
  switch ((status_ & kBlockProtect) >> 2) {
    case 1:
      return part_.size - part_.size / 4;
    case 2:
      return part_.size / 2;
    case 3:
      return 0;
    default:
      return part_.size;
  }
}

void SimSpiEeprom::Expect(Cmd cmd, std::size_t addressBytes) {
  cmd_ = cmd;
  addressBytes_ = addressBytes;
}

void SimSpiEeprom::Begin(std::uint8_t opcode) {
  address_ = 0;
  highAddress_ = 0;
  Expect(Cmd::kIgnore);
  std::uint8_t command = opcode;
  const std::uint8_t withoutBit8 = opcode & ~kAddressBit8;
  if (part_.addressBytes == 1 && (withoutBit8 == kRead || withoutBit8 == kWrite)) {
    command = withoutBit8;
    highAddress_ = (opcode & kAddressBit8) ? 0x100 : 0;
  }
  const std::size_t addressBytes = static_cast<std::size_t>(part_.addressBytes);
  switch (command) {
    case kRead:
      Expect(Cmd::kRead, addressBytes);
      break;
    case kWrite:
      Expect(Cmd::kWrite, addressBytes);
      std::fill(page_.begin(), page_.end(), -1);
      break;
    case kReadStatus:
      Expect(Cmd::kStatus);
      break;
    case kWriteStatus:
      Expect(Cmd::kWriteStatus);
      break;
    case kWriteEnable:
    case kWriteDisable:
      Expect(Cmd::kSingle);
      break;
    case kSignature:
      if (part_.signature != 0) Expect(Cmd::kSignature, 3);
      break;
    case kPowerDown:
      if (part_.signature != 0) Expect(Cmd::kSingle);
      break;
    case kChipErase:
      if (part_.chipErase) Expect(Cmd::kSingle);
      break;
    default:
      break;
  }
}

std::uint8_t SimSpiEeprom::OnByte(std::size_t index, std::uint8_t mosi) {
  if (index == 0) {
    Begin(mosi);
    return 0xFF;
  }
  if (index <= addressBytes_) {
    address_ = address_ << 8 | mosi;
    if (index == addressBytes_) address_ = (address_ | highAddress_) % part_.size;
    return 0xFF;
  }
  const std::size_t n = index - addressBytes_ - 1;
  switch (cmd_) {
    case Cmd::kStatus:
      return BusyAndLatchBits() | status_;
    case Cmd::kRead: {
      // The address counter rolls over from the last byte to the first.
      const std::uint8_t value = memory_[address_];
      if (++address_ == part_.size) address_ = 0;
      return value;
    }
    case Cmd::kWrite:
      page_[(address_ % part_.pageSize + n) % part_.pageSize] = mosi;
      return 0xFF;
    case Cmd::kWriteStatus:
      if (n == 0) value_ = mosi;
      return 0xFF;
    case Cmd::kSignature:
      return part_.signature;
    default:
      return 0xFF;
  }
}

void SimSpiEeprom::OnDeselect(std::size_t count) {
  switch (cmd_) {
    case Cmd::kIgnore:
      return Ignore();  // an instruction the part does not have
    case Cmd::kSingle:
      if (count != 1) return Ignore();
      if (Opcode() == kWriteEnable) {
        wel_ = true;
      } else if (Opcode() == kWriteDisable) {
        wel_ = false;
      } else if (Opcode() == kPowerDown) {
        EnterPowerDown();
      } else if (Opcode() == kChipErase) {
        if (!wel_ || ProtectedFrom() != part_.size) return Ignore();
        std::fill(memory_.begin(), memory_.end(), 0xFF);
        StartOperation({kSpiEepromEraseSeconds, kSpiEepromEraseSeconds});
      }
      return;
    case Cmd::kWriteStatus:
      if (count != 2 || !wel_) return Ignore();
      status_ = value_ & WritableStatus();
      StartOperation({kSpiEepromWriteSeconds, kSpiEepromWriteSeconds});
      return;
    case Cmd::kWrite:
      return count > addressBytes_ + 1 ? WritePage() : Ignore();
    default:
      return;
  }
}

void SimSpiEeprom::WritePage() {
  const std::uint32_t page = address_ - address_ % part_.pageSize;
  if (!wel_ || page >= ProtectedFrom()) return Ignore();
  for (std::uint32_t c = 0; c < part_.pageSize; ++c) {
    if (page_[c] >= 0) memory_[page + c] = static_cast<std::uint8_t>(page_[c]);
  }
  StartOperation({kSpiEepromWriteSeconds, kSpiEepromWriteSeconds});
}

}  // namespace fennark::sim
