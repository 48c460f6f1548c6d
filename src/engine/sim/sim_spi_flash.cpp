#include "engine/sim/sim_spi_flash.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace fennark::sim {

namespace {

enum : std::uint8_t {
  kWriteStatus = 0x01,
  kPageProgram = 0x02,
  kRead = 0x03,
  kWriteDisable = 0x04,
  kReadStatus1 = 0x05,
  kWriteEnable = 0x06,
  kFastRead = 0x0B,
  kWriteStatus3 = 0x11,
  kPageProgram4 = 0x12,
  kRead4 = 0x13,
  kReadStatus3 = 0x15,  // also the product id of Atmel AT25F parts
  kBankRead = 0x16,
  kBankWrite = 0x17,
  kWriteStatus2 = 0x31,
  kReadStatus2 = 0x35,
  kUniqueId = 0x4B,
  kWriteStatusEnable = 0x50,
  kChipErase60 = 0x60,
  kRems = 0x90,
  kJedecId = 0x9F,
  kRes = 0xAB,
  kWordProgram = 0xAD,
  kEnter4Byte = 0xB7,
  kPowerDown = 0xB9,  // bank register access on Spansion S parts
  kChipErase = 0xC7,
  kExit4Byte = 0xE9,
};

constexpr std::uint32_t k16MiB = 0x1000000;
constexpr std::uint8_t kExtendedAddress = 0x80;  // bank register bit 7
constexpr std::uint8_t kWordProgramStatus = 0x40;  // SST register 1 bit 6 while AD runs

}  // namespace

SimSpiFlash::SimSpiFlash(const SpiFlashPart& part, const SimClock& clock)
    : SimSpiChip(clock, part.size), part_(part) {
  if (part_.size == 0 || part_.size % 256 != 0) {
    throw std::invalid_argument("flash size must be a whole number of 256-byte pages");
  }
  part_.statRegCount = std::clamp(part_.statRegCount, 1, 3);
  kept_[0] = part_.powerUpStatus & part_.nonVolatileBits[0];
  SetNonVolatileRegisters({kept_.begin(), kept_.end()});
}

std::vector<std::uint8_t> SimSpiFlash::NonVolatileRegisters() const {
  std::vector<std::uint8_t> bits;
  bool any = false;
  for (int n = 0; n < part_.statRegCount; ++n) {
    bits.push_back(kept_[n]);
    any = any || (part_.nonVolatileBits[n] & part_.writableBits[n]) != 0;
  }
  if (!any) bits.clear();
  return bits;
}

void SimSpiFlash::SetNonVolatileRegisters(const std::vector<std::uint8_t>& bits) {
  for (int n = 0; n < 3; ++n) {
    const std::uint8_t keeps = part_.nonVolatileBits[n] & part_.writableBits[n];
    const std::uint8_t given = n < part_.statRegCount && static_cast<std::size_t>(n) < bits.size()
                                   ? bits[n]
                                   : std::uint8_t{0};
    kept_[n] = given & keeps;
    const std::uint8_t powerUp = n == 0 ? part_.powerUpStatus : 0;
    status_[n] = static_cast<std::uint8_t>((kept_[n] | (powerUp & ~keeps)) & part_.writableBits[n]);
  }
}

bool SimSpiFlash::AnsweredWhileBusy(std::uint8_t opcode) const {
  switch (opcode) {
    case kReadStatus1:
      return true;
    case kReadStatus2:
      return part_.statRegCount >= 2;
    case kReadStatus3:
      return part_.statRegCount == 3 && part_.id15.empty();
    default:
      return false;
  }
}

std::size_t SimSpiFlash::AddressLength() const {
  return address4_ || (part_.bankRegister && (bank_ & kExtendedAddress)) ? 4 : 3;
}

std::uint8_t SimSpiFlash::BankMask() const {
  // Bit 7 switches to four address bytes; the low bits extend three-byte addresses.
  const std::uint32_t banks = part_.size > k16MiB ? part_.size / k16MiB - 1 : 0;
  return kExtendedAddress | static_cast<std::uint8_t>(banks & 0x03);
}

std::uint32_t SimSpiFlash::BankBits() const {
  return part_.bankRegister ? static_cast<std::uint32_t>(bank_ & 0x03) << 24 : 0;
}

bool SimSpiFlash::Protected() const { return (status_[0] & part_.protectBits) != 0; }

std::uint8_t SimSpiFlash::StatusRegister(int n) {
  switch (n) {
    case 0:
      return BusyAndLatchBits() | status_[0] | part_.fixedOnes |
             (wordProgramMode_ ? kWordProgramStatus : 0);
    case 1:
      return status_[1];
    default:
      // Winbond's register 3 shows the address mode in bit 0.
      return status_[2] | (part_.maker == SpiMaker::kWinbond && address4_ ? 0x01 : 0x00);
  }
}

void SimSpiFlash::SetRegister(int n, std::uint8_t value, bool keep) {
  const std::uint8_t mask = part_.writableBits[n];
  status_[n] = static_cast<std::uint8_t>((status_[n] & ~mask) | (value & mask));
  if (!keep) return;
  const std::uint8_t kept = mask & part_.nonVolatileBits[n];
  kept_[n] = static_cast<std::uint8_t>((kept_[n] & ~kept) | (value & kept));
}

void SimSpiFlash::Expect(Cmd cmd, std::size_t addressBytes, std::size_t dummyBytes) {
  cmd_ = cmd;
  addressBytes_ = addressBytes;
  dataStart_ = 1 + addressBytes + dummyBytes;
}

void SimSpiFlash::Answer(const std::vector<std::uint8_t>& bytes, bool repeats,
                         std::size_t addressBytes, std::size_t dummyBytes) {
  if (bytes.empty()) return;
  pattern_ = bytes;
  patternRepeats_ = repeats;
  Expect(Cmd::kPattern, addressBytes, dummyBytes);
}

void SimSpiFlash::Begin(std::uint8_t opcode) {
  writeStatusEnabled_ = std::exchange(writeStatusArmed_, false);
  bankAccess_ = std::exchange(bankAccessArmed_, false);
  address_ = 0;
  Expect(Cmd::kIgnore);
  // While AD runs the part takes only the next word, the end of it and status reads.
  if (wordProgramMode_ && opcode != kWordProgram && opcode != kWriteDisable &&
      opcode != kReadStatus1) {
    return;
  }
  const bool twoRegs = part_.statRegCount >= 2;
  const bool threeRegs = part_.statRegCount == 3;
  switch (opcode) {
    case kWriteEnable:
    case kWriteDisable:
    case kChipErase:
    case kChipErase60:
      Expect(Cmd::kSingle);
      break;
    case kWriteStatusEnable:
      if (part_.writeStatusEnable) Expect(Cmd::kSingle);
      break;
    case kEnter4Byte:
    case kExit4Byte:
      if (part_.addressMode4) Expect(Cmd::kSingle);
      break;
    case kPowerDown:
      if (part_.deepPowerDown || part_.bankRegister) Expect(Cmd::kSingle);
      break;
    case kReadStatus1:
      register_ = 0;
      Expect(Cmd::kStatus);
      break;
    case kReadStatus2:
      register_ = 1;
      if (twoRegs) Expect(Cmd::kStatus);
      break;
    case kReadStatus3:
      register_ = 2;
      if (!part_.id15.empty()) {
        Answer(part_.id15, false, 0);
      } else if (threeRegs) {
        Expect(Cmd::kStatus);
      }
      break;
    case kWriteStatus:
      register_ = 0;
      Expect(Cmd::kWriteReg);
      break;
    case kWriteStatus2:
      register_ = 1;
      if (twoRegs) Expect(Cmd::kWriteReg);
      break;
    case kWriteStatus3:
      register_ = 2;
      if (threeRegs) Expect(Cmd::kWriteReg);
      break;
    case kRead:
      Expect(Cmd::kRead, AddressLength());
      break;
    case kFastRead:
      Expect(Cmd::kRead, AddressLength(), 1);
      break;
    case kRead4:
      if (part_.read4) Expect(Cmd::kRead, 4);
      break;
    case kPageProgram:
      Expect(Cmd::kProgram, AddressLength());
      break;
    case kPageProgram4:
      if (part_.program4) Expect(Cmd::kProgram, 4);
      break;
    case kWordProgram:
      if (part_.sstWordProgram) Expect(Cmd::kWord, wordProgramMode_ ? 0 : 3);
      break;
    case kJedecId:
      if (part_.jedecId != 0) {
        Answer({static_cast<std::uint8_t>(part_.jedecId >> 16),
                static_cast<std::uint8_t>(part_.jedecId >> 8),
                static_cast<std::uint8_t>(part_.jedecId)},
               false, 0);
      }
      break;
    case kRes:
      if (!part_.resId.empty()) {
        Answer(part_.resId, true, 3);
      } else if (part_.deepPowerDown) {
        Expect(Cmd::kResume);
      }
      break;
    case kRems:
      Answer(part_.remsId, true, 3);
      break;
    case kUniqueId:
      // Winbond: four dummy bytes (five in 4-byte mode); Spansion: address and one dummy.
      Answer(part_.uniqueId, false, AddressLength(), 1);
      break;
    case kBankRead:
      if (part_.bankRegister) Answer({bank_}, true, 0);
      break;
    case kBankWrite:
      if (part_.bankRegister) Expect(Cmd::kBankWrite);
      break;
    default:
      for (const SpiErase& erase : part_.erases) {
        if (erase.opcode != opcode) continue;
        erase_ = &erase;
        Expect(Cmd::kErase, erase.fourByte ? 4 : AddressLength());
        break;
      }
      break;
  }
  if (cmd_ == Cmd::kProgram) page_.fill(0xFF);
}

std::uint8_t SimSpiFlash::OnByte(std::size_t index, std::uint8_t mosi) {
  if (index == 0) {
    Begin(mosi);
    return 0xFF;
  }
  if (index < dataStart_) {
    if (index <= addressBytes_) {
      address_ = address_ << 8 | mosi;
      if (index == addressBytes_) {
        if (addressBytes_ == 3) address_ |= BankBits();
        address_ %= part_.size;
      }
    }
    return 0xFF;
  }
  const std::size_t n = index - dataStart_;  // data byte number
  switch (cmd_) {
    case Cmd::kStatus:
      return StatusRegister(register_);
    case Cmd::kRead: {
      const std::uint8_t value = memory_[address_];
      if (++address_ == part_.size) address_ = 0;
      return value;
    }
    case Cmd::kProgram:
      if (n == 0) data_[0] = mosi;
      page_[(address_ + n) & 0xFF] = mosi;  // the page buffer wraps inside its 256 bytes
      return 0xFF;
    case Cmd::kWriteReg:
    case Cmd::kWord:
    case Cmd::kBankWrite:
      if (n < data_.size()) data_[n] = mosi;
      return 0xFF;
    case Cmd::kPattern:
      if (patternRepeats_) return pattern_[((address_ & 1) + n) % pattern_.size()];
      return n < pattern_.size() ? pattern_[n] : 0xFF;
    default:
      return 0xFF;
  }
}

void SimSpiFlash::OnDeselect(std::size_t count) {
  const std::size_t dataBytes = count > dataStart_ ? count - dataStart_ : 0;
  switch (cmd_) {
    case Cmd::kIgnore:
      return Ignore();  // an instruction the part does not have
    case Cmd::kSingle:
      return count == 1 ? RunSingle() : Ignore();
    case Cmd::kWriteReg:
      return WriteRegisters(dataBytes);
    case Cmd::kProgram:
      return dataBytes > 0 ? ProgramPage() : Ignore();
    case Cmd::kWord:
      return dataBytes == 2 ? ProgramWord() : Ignore();
    case Cmd::kBankWrite:
      if (dataBytes != 1) return Ignore();
      bank_ = data_[0] & BankMask();
      return;
    case Cmd::kErase:
      return count == dataStart_ ? EraseBlock() : Ignore();
    default:
      return;  // reads and answers: nothing to carry out at the end
  }
}

void SimSpiFlash::RunSingle() {
  switch (Opcode()) {
    case kWriteEnable:
      wel_ = true;
      break;
    case kWriteDisable:
      wel_ = false;
      wordProgramMode_ = false;
      break;
    case kWriteStatusEnable:
      writeStatusArmed_ = true;
      break;
    case kEnter4Byte:
      address4_ = true;
      break;
    case kExit4Byte:
      address4_ = false;
      break;
    case kPowerDown:
      if (part_.bankRegister) {
        bankAccessArmed_ = true;
      } else {
        EnterPowerDown();
      }
      break;
    case kChipErase:
    case kChipErase60:
      if (!wel_ || Protected()) return Ignore();
      std::fill(memory_.begin(), memory_.end(), 0xFF);
      {
        const double mib = part_.size / (1024.0 * 1024.0);
        const BusyTime perMiB = part_.times.chipErasePerMiB;
        StartOperation({perMiB.typical * mib, perMiB.maximum * mib});
      }
      break;
    default:
      break;
  }
}

void SimSpiFlash::WriteRegisters(std::size_t dataBytes) {
  if (bankAccess_ && Opcode() == kWriteStatus && dataBytes == 1) {
    // Spansion: after B9 the register write goes to the bank register, no 06 needed.
    bank_ = data_[0] & BankMask();
    return;
  }
  if (!wel_ && !writeStatusEnabled_) return Ignore();
  // 01 takes register 1, or registers 1 and 2 (the second byte is dropped by parts without
  // register 2, where it is a configuration register this model does not keep); 31/11 one byte.
  const std::size_t most = register_ == 0 ? 2 : 1;
  if (dataBytes == 0 || dataBytes > most) return Ignore();
  const bool keep = !(writeStatusEnabled_ && part_.volatileWriteStatus);
  SetRegister(register_, data_[0], keep);
  if (dataBytes == 2 && part_.statRegCount >= 2) SetRegister(1, data_[1], keep);
  StartOperation(part_.times.registerWrite);
}

void SimSpiFlash::ProgramPage() {
  if (!wel_ || Protected()) return Ignore();
  if (part_.sstWordProgram) {
    // SST parts with AD program a single byte with 02.
    memory_[address_] &= data_[0];
    StartOperation(part_.times.wordProgram);
    return;
  }
  const std::uint32_t page = address_ & ~0xFFu;
  for (std::uint32_t c = 0; c < page_.size(); ++c) {
    memory_[(page + c) % part_.size] &= page_[c];  // programming only clears bits
  }
  StartOperation(part_.times.pageProgram);
}

void SimSpiFlash::ProgramWord() {
  if (!wordProgramMode_) {
    if (!wel_ || Protected()) return Ignore();
    wordProgramMode_ = true;
    wordAddress_ = address_ & ~1u;
  }
  memory_[wordAddress_] &= data_[0];
  memory_[wordAddress_ + 1] &= data_[1];
  wordAddress_ = (wordAddress_ + 2) % part_.size;
  StartOperation(part_.times.wordProgram, /*keepLatch=*/true);
}

void SimSpiFlash::EraseBlock() {
  const std::uint32_t first = address_ & ~(erase_->size - 1);
  if (!wel_ || Protected() || (erase_->below != 0 && first >= erase_->below)) return Ignore();
  const auto begin = memory_.begin() + first;
  std::fill(begin, begin + std::min<std::uint32_t>(erase_->size, part_.size - first), 0xFF);
  StartOperation(erase_->time);
}

}  // namespace fennark::sim
