#pragma once
// Simulated 25-series NOR flash. One model covers the makers' command sets; a SpiFlashPart says
// which commands a part has and how its identifiers and status registers read.
//
// Protection is modelled for the whole array: while any of the part's block-protect bits in
// status register 1 is set, page program, word program and every erase are not executed.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/sim/sim_spi_chip.h"

namespace fennark::sim {

// The maker's command set, from the JEDEC manufacturer byte.
enum class SpiMaker { kGeneric, kWinbond, kMacronix, kSpansion, kMicron, kSst, kAtmel, kGigaDevice };

// A sector or block erase: the instruction and an address inside the block.
struct SpiErase {
  std::uint8_t opcode = 0;
  std::uint32_t size = 0;    // bytes, a power of two; the block is aligned to it
  BusyTime time;             // the part's erase time
  bool fourByte = false;     // takes four address bytes whatever the address mode (21, 5C, DC)
  std::uint32_t below = 0;   // only blocks below this address (parameter sectors); 0: all
};

// How long the part is busy, typical and maximum, from its maker's datasheets.
struct SpiFlashTimes {
  BusyTime pageProgram{0.0007, 0.003};
  BusyTime wordProgram{0.000007, 0.00001};  // AD, and the one byte 02 takes on parts with AD
  BusyTime registerWrite{0.010, 0.015};
  BusyTime chipErasePerMiB{2.0, 12.5};
};

struct SpiFlashPart {
  std::string name;
  SpiMaker maker = SpiMaker::kGeneric;
  std::uint32_t size = 0;  // bytes, a multiple of the 256-byte page

  std::uint32_t jedecId = 0;          // the three bytes of 9F; 0: 9F is not answered
  std::vector<std::uint8_t> resId;    // repeated after AB and three bytes; empty: AB only wakes
  std::vector<std::uint8_t> remsId;   // repeated after 90 and three address bytes; empty: no 90
  std::vector<std::uint8_t> id15;     // answer to 15 on parts with that id command
  std::vector<std::uint8_t> uniqueId; // 8 bytes after 4B and its dummy bytes; empty: no 4B

  int statRegCount = 1;               // 1 to 3: registers 2 and 3 answer 35/31 and 15/11
  std::array<std::uint8_t, 3> writableBits = {0xFC, 0xFF, 0xFF};
  std::uint8_t protectBits = 0x1C;    // register 1 bits that protect the array
  std::uint8_t fixedOnes = 0x00;      // register 1 bits that always read 1 (a pin level)
  std::uint8_t powerUpStatus = 0x00;  // register 1 at power-up
  // Register bits the part keeps through power-off; the others come up as at power-up.
  std::array<std::uint8_t, 3> nonVolatileBits = {0xFC, 0xFF, 0xFF};
  // 50 makes the next register write volatile (Winbond style): it changes what the registers
  // read, not what the part keeps. Otherwise 50 only lets the next write through (SST).
  bool volatileWriteStatus = false;
  std::vector<SpiErase> erases;       // besides the chip erase (60, C7) every part has
  SpiFlashTimes times;

  bool deepPowerDown = true;          // B9 enters deep power-down, AB leaves it
  bool bankRegister = false;          // Spansion: B9 bank access, 16/17 bank register read/write
  bool addressMode4 = false;          // B7/E9: 03, 0B, 02 take four address bytes
  bool read4 = false;                 // 13
  bool program4 = false;              // 12
  bool writeStatusEnable = false;     // 50 lets the next register write through without 06
  bool sstWordProgram = false;        // AD word program; 02 then programs one byte only
};

class SimSpiFlash : public SimSpiChip {
 public:
  SimSpiFlash(const SpiFlashPart& part, const SimClock& clock);

  const SpiFlashPart& Part() const { return part_; }

  std::vector<std::uint8_t> NonVolatileRegisters() const override;
  void SetNonVolatileRegisters(const std::vector<std::uint8_t>& bits) override;

 private:
  enum class Cmd {
    kIgnore,
    kSingle,     // one-byte instructions: act at CS# high when alone in their cycle
    kStatus,     // 05/35/15
    kWriteReg,   // 01/31/11
    kRead,       // 03/0B/13
    kProgram,    // 02/12
    kWord,       // AD
    kPattern,    // 9F, AB, 90, 15 (id), 16, 4B: fixed answer bytes after the address phase
    kBankWrite,  // 17
    kErase,      // a sector or block erase of the part's table
    kResume,     // AB on a part without an id: leaves deep power-down, a no-op when awake
  };

  std::uint8_t OnByte(std::size_t index, std::uint8_t mosi) override;
  void OnDeselect(std::size_t count) override;
  bool AnsweredWhileBusy(std::uint8_t opcode) const override;

  void Begin(std::uint8_t opcode);
  void Expect(Cmd cmd, std::size_t addressBytes = 0, std::size_t dummyBytes = 0);
  void Answer(const std::vector<std::uint8_t>& bytes, bool repeats, std::size_t addressBytes,
              std::size_t dummyBytes = 0);
  std::size_t AddressLength() const;
  std::uint32_t BankBits() const;
  std::uint8_t BankMask() const;
  bool Protected() const;
  std::uint8_t StatusRegister(int n);
  void SetRegister(int n, std::uint8_t value, bool keep);

  void RunSingle();
  void WriteRegisters(std::size_t dataBytes);
  void ProgramPage();
  void ProgramWord();
  void EraseBlock();

  SpiFlashPart part_;
  std::array<std::uint8_t, 3> status_{};
  std::array<std::uint8_t, 3> kept_{};  // the non-volatile copy the part powers up with
  bool address4_ = false;
  std::uint8_t bank_ = 0;
  bool wordProgramMode_ = false;
  std::uint32_t wordAddress_ = 0;
  // Armed by one cycle for the next one only.
  bool writeStatusArmed_ = false;
  bool bankAccessArmed_ = false;

  // The running cycle.
  Cmd cmd_ = Cmd::kIgnore;
  bool writeStatusEnabled_ = false;
  bool bankAccess_ = false;
  std::size_t addressBytes_ = 0;
  std::size_t dataStart_ = 1;
  std::uint32_t address_ = 0;
  int register_ = 0;
  const SpiErase* erase_ = nullptr;
  std::vector<std::uint8_t> pattern_;
  bool patternRepeats_ = false;
  std::array<std::uint8_t, 3> data_{};
  std::array<std::uint8_t, 256> page_{};
};

}  // namespace fennark::sim
