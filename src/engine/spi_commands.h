#pragma once
// The SPI command layer: every frame the program sends to 25-series flash and EEPROM. One
// library call is one chip-select cycle, exchanged in place. Every function takes the library
// and the device index first and returns true on success; it stops at the first library call
// that fails and sends nothing more (in particular no write disable after a failure).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>

#include "chipbase/chip_families.h"  // TSpiFamily, SpiFamilyOf

namespace fennark {

class Ch341;
class SpiBatch;

// Stream modes: the identifier reads, everything else.
constexpr std::uint8_t kSpiModeId = 0x81;
constexpr std::uint8_t kSpiModeSpi = 0x83;

// Status register 1: a program or erase runs; the write enable latch is set.
constexpr std::uint8_t kSpiStatusBusy = 0x01;
constexpr std::uint8_t kSpiStatusLatch = 0x02;

// Instructions the program sends.
enum SpiOpcode : std::uint8_t {
  kSpiWriteStatus = 0x01,
  kSpiWriteDisable = 0x04,
  kSpiReadStatus1 = 0x05,
  kSpiWriteEnable = 0x06,
  kSpiReadId15 = 0x15,
  kSpiBankWrite = 0x17,
  kSpiUniqueId = 0x4B,
  kSpiWriteStatusEnable = 0x50,
  kSpiReadRems = 0x90,
  kSpiReadJedec = 0x9F,
  kSpiReadRes = 0xAB,
  kSpiAaiWord = 0xAD,
  kSpiEnter4Byte = 0xB7,
  kSpiBankAccess = 0xB9,  // Spansion; deep power-down on other parts
  kSpiChipErase = 0xC7,
};

// A frame of fixed bytes in a chip-select cycle of its own: 06, 04, B7, C7, 17 80 ...
bool SpiCommand(Ch341& lib, std::uint32_t deviceIndex, std::initializer_list<std::uint8_t> frame);

// Command bytes before the data of a block read (opcode and address) at the most.
constexpr std::uint32_t kSpiMaxHeader = 5;
constexpr std::uint32_t kSpiMaxBlock = 4096;
// Data bytes of one page program at the most.
constexpr std::uint32_t kSpiMaxPage = 295;
// How long SpiWaitReady polls a busy chip. A status-register write is the slowest thing it
// waits for: tens of ms on most parts, a few hundred at worst on parts whose registers are
// non-volatile cells; a page program takes a few ms at most, an AAI word some µs.
constexpr double kSpiReadyLimitSeconds = 1.0;
// The longest chip erase a 25-series part of chipSize bytes may take: datasheets give up to
// 20 s a MiB (M25P), and small parts some seconds whatever their size.
constexpr double SpiChipEraseLimitSeconds(std::uint32_t chipSize) {
  return 10.0 + 25.0 * (static_cast<double>(chipSize) / (1024.0 * 1024.0));
}

// n bytes (1 to 4096) at address into buffer, which needs room for n + kSpiMaxHeader bytes:
// one transfer of header and data in place, then the data moved to the buffer start. The
// bytes behind the first n keep what they held.
bool SpiReadBlock(Ch341& lib, std::uint32_t deviceIndex, std::uint32_t address,
                  std::uint32_t n, std::uint8_t* buffer, TSpiFamily family);

// Data bytes one read command of SpiReadStream moves at the most: 16 KiB under one chip
// select, some 17 kB of OUT data (the adapter takes 128 kB in one transfer) and 0.12 s on the
// bus, so that a cancel waits little for the command queued behind it.
constexpr std::uint32_t kSpiReadCommand = 0x4000;

// n bytes at address into buffer (no room needed behind them), in read commands of up to
// kSpiReadCommand bytes, each the exchange of its own chip-select cycle and each queued while
// the one before it is still on the bus. After each command more(end) learns the chip address
// up to which buffer holds the data, and returns false to queue no more (the command queued
// already is still read and reported). It runs with the library held and must not call it.
// False when a transfer fails or the family has no read frame; *readTo is the address up to
// which the data were read.
bool SpiReadStream(Ch341& lib, std::uint32_t deviceIndex, std::uint32_t address, std::uint32_t n,
                   std::uint8_t* buffer, TSpiFamily family,
                   const std::function<bool(std::uint32_t end)>& more, std::uint32_t* readTo);

// Identifier reads. All but the unique id set stream mode 0x81 and go on whatever it gives.
// 15: two bytes to buffer[0..1] (buffer of 3).
bool SpiReadId15(Ch341& lib, std::uint32_t deviceIndex, std::uint8_t* buffer);
// AB 00 00 00: two bytes to buffer[0..1] (buffer of 6).
bool SpiReadResId(Ch341& lib, std::uint32_t deviceIndex, std::uint8_t* buffer);
// 9F: three bytes to buffer[0..2] (buffer of 4).
bool SpiReadJedecId(Ch341& lib, std::uint32_t deviceIndex, std::uint8_t* buffer);
// 4B and four dummy bytes, mode 0x83: the eight bytes stay at buffer[5..12] (buffer of 13).
bool SpiReadUniqueId(Ch341& lib, std::uint32_t deviceIndex, std::uint8_t* buffer);
// 90 00 00 00: two bytes to buffer[0..1] (buffer of 6).
bool SpiReadRemsId(Ch341& lib, std::uint32_t deviceIndex, std::uint8_t* buffer);

// Mode 0x83, then command (05, 35, 15) and one byte: the register's value is buffer[1].
bool SpiReadStatusRegister(Ch341& lib, std::uint32_t deviceIndex, std::uint8_t* buffer,
                           std::uint8_t command);
// Polls register 1 until its busy bit reads clear, at least once; false when a read fails or
// the chip is still busy after kSpiReadyLimitSeconds.
bool SpiWaitReady(Ch341& lib, std::uint32_t deviceIndex);

// 06; 01 with register 1 (low byte) and register 2 (high byte); 04. No wait.
bool SpiWriteStatusRegisters(Ch341& lib, std::uint32_t deviceIndex, std::uint16_t value);
// SST: 06; 50 (enable write status register) in a cycle of its own; command value; wait; 04.
bool SpiWriteStatusRegisterSst(Ch341& lib, std::uint32_t deviceIndex, std::uint8_t value,
                               std::uint8_t command);
// 06; command value (01, 31, 11); wait; 04.
bool SpiWriteStatusRegister(Ch341& lib, std::uint32_t deviceIndex, std::uint8_t value,
                            std::uint8_t command);

// SST auto-address-increment word program. The stream mode is the caller's (0x83).
// The longest word program of the parts with AD (SST25VF016B: 7 µs typical, 10 µs at most).
constexpr double kSpiAaiWordSeconds = 0.00001;
// AD A23-0 d0 d1; wait.
bool SpiAaiFirstWord(Ch341& lib, std::uint32_t deviceIndex, std::uint32_t address,
                     std::uint8_t d0, std::uint8_t d1);
// AD d0 d1; wait.
bool SpiAaiNextWord(Ch341& lib, std::uint32_t deviceIndex, std::uint8_t d0, std::uint8_t d1);
// 06; the first word; the following words; 04. n is 1 to 256 bytes (256: 1 + 127 words); an
// odd last byte goes with 0xFF, which leaves the flash byte beside it as it is. Through
// SpiAaiWriter: first the chip's readiness, then the block in one exchange.
bool SpiAaiWriteBlock(Ch341& lib, std::uint32_t deviceIndex, std::uint32_t address,
                      const std::uint8_t* data, std::uint32_t n = 256);

// Bytes of one AAI block of SpiAaiWriter at the most.
constexpr std::uint32_t kSpiAaiBlock = 256;

// SST AAI blocks, one exchange each: 06, the first word with its address, the following
// words, each followed by what the chip needs for a word beyond what the bus does anyway
// before the next one, 04, a status read, which must show the chip idle (not busy, latch
// clear, out of AAI), and a read of the block's last word that programs anything, which must
// hold its data (a word dropped by a busy chip shifts the rest and leaves it erased). When the
// chip is not idle, it is slower than it was taken to be: the host waits for it, sends 04
// again and reads the block back, which must hold the data, and the time taken for a word
// doubles. The first block measures the chip: its first word is followed by status reads. The
// stream mode is the caller's (0x83).
class SpiAaiWriter {
 public:
  SpiAaiWriter(Ch341& lib, std::uint32_t deviceIndex) : lib_(lib), index_(deviceIndex) {}
  // n is 1 to kSpiAaiBlock bytes. False when a transfer fails, the chip stays busy beyond
  // kSpiReadyLimitSeconds or does not leave AAI, or the block does not read back as written;
  // nothing more is sent then.
  bool WriteBlock(std::uint32_t address, const std::uint8_t* data, std::uint32_t n);
  // size bytes at address in blocks of kSpiAaiBlock (a shorter last one takes the rest), each
  // as WriteBlock's and checked as there, each block's exchange queued while the one before is
  // on the bus. more(end) learns the address up to which every block is written and checked,
  // and returns false to start no more (a block queued already still goes, and is checked and
  // reported); it runs with the library held and must not call it. False as for WriteBlock;
  // *writtenTo is the address up to which the blocks are written and checked.
  bool Write(std::uint32_t address, const std::uint8_t* data, std::uint32_t size,
             const std::function<bool(std::uint32_t end)>& more, std::uint32_t* writtenTo);
  // The in-stream wait after each word now.
  double WaitSeconds() const;

 private:
  // Where a block's checks are in its batch.
  struct Checks {
    std::size_t status = 0;
    std::size_t readBack = 0;
    std::uint32_t last = 0;  // offset of the last word that programs anything
  };
  enum class Outcome { kWritten, kNotIdle, kWrong };
  // The block's words from word `from` on (0: 06 and the address first) into batch, each with
  // the wait, then 04 and the checks.
  Checks Append(SpiBatch& batch, std::uint32_t address, const std::uint8_t* data, std::uint32_t n,
                std::uint32_t from) const;
  Outcome Check(const SpiBatch& batch, const Checks& checks, const std::uint8_t* data, std::uint32_t n) const;
  // A block whose 04 met the chip busy, or one that went after such a block: the host waits
  // for the chip, ends AAI, and reads the block back.
  bool Settle(std::uint32_t address, const std::uint8_t* data, std::uint32_t n);

  Ch341& lib_;
  std::uint32_t index_;
  bool knownReady_ = false;
  bool measured_ = false;
  double wordSeconds_ = kSpiAaiWordSeconds;  // what the chip is taken to need for a word
};

// 06; [B7 for family 4]; the program frame of the family with n data bytes (1 to 295); wait.
// The stream mode is the caller's (0x83). Through SpiPageWriter: a page the chip was too busy
// to take is sent again, and a program it ignored while ready fails.
bool SpiPageProgram(Ch341& lib, std::uint32_t deviceIndex, std::uint32_t address,
                    const std::uint8_t* data, std::uint32_t n, TSpiFamily family);

// Pages one exchange of SpiPageWriter carries at the most.
constexpr std::size_t kSpiPagesPerExchange = 8;

struct SpiPage {
  std::uint32_t address = 0;
  const std::uint8_t* data = nullptr;
  std::uint32_t n = 0;  // 1 to kSpiMaxPage
};

// Page program, several pages to an exchange: for each page 06, [B7 for family 4], the
// program frame, an in-stream wait of the chip's program time and two status reads; the host
// polls only when the last status read still shows busy. A busy chip ignores everything but
// status reads, so a page counts as written only when the status read before its 06 showed
// the chip ready; otherwise it must be sent again. The first exchange carries one page, whose
// status reads, spread over the longest program time of current parts, measure the chip; from
// then on the wait follows what the reads show: a little shorter while the chip is ready at
// the first read, longer when it was not. The stream mode is the caller's (0x83).
class SpiPageWriter {
 public:
  using NextPages = std::function<std::size_t(SpiPage* pages, std::size_t capacity)>;
  using PagesDone = std::function<bool(const SpiPage* pages, std::size_t count, const bool* written)>;

  SpiPageWriter(Ch341& lib, std::uint32_t deviceIndex, TSpiFamily family)
      : lib_(lib), index_(deviceIndex), family_(family) {}
  // Pages the next Program takes at the most: one until the chip is measured.
  std::size_t Capacity() const { return measured_ ? kSpiPagesPerExchange : 1; }
  // Programs up to Capacity() pages in one exchange; written[i] tells whether page i is
  // written (false: send it again). The chip is ready when it returns. False when a frame
  // cannot be built, a transfer fails, the chip stays busy beyond kSpiReadyLimitSeconds, or it
  // did not carry out a program it was ready for (a protected array): nothing more is sent
  // then.
  bool Program(const SpiPage* pages, std::size_t count, bool* written);
  // Pages as next hands them out, up to the capacity it is given at a time (0: none left),
  // each exchange queued while the one before it is on the bus; every exchange queued so
  // starts with a status read, as the chip's state at its start is not known when it is made.
  // done gets the pages of each exchange back with whether each is written, in order (false:
  // hand out no more; pages queued already still go and come back). Both run with the library
  // held and must not call it. The chip is ready when it returns true; false as for Program.
  bool Stream(const NextPages& next, const PagesDone& done);
  // The in-stream wait after each program frame now.
  double WaitSeconds() const { return wait_; }

 private:
  // One exchange: its pages and where their status reads are.
  struct Plan {
    SpiPage pages[kSpiPagesPerExchange];
    std::size_t count = 0;
    bool lead = false;  // a status read before the first 06
    std::size_t reads[kSpiPagesPerExchange] = {};
    std::size_t perPage = 0;
    double wait = 0;  // the wait and the step of the writer when it was made
    double step = 0;
  };
  // What an exchange's status reads showed.
  struct Seen {
    bool took = false;        // the chip took a page
    std::size_t slowest = 0;  // of the pages it took: the first read that found it ready
    bool ready = false;       // ready at the last read
  };
  // The exchange of plan's pages into batch; false when a frame cannot be built.
  bool Build(Plan& plan, SpiBatch& batch) const;
  // written[i] for each page of plan, and what the reads showed; false when the chip ignored
  // a program it was ready for.
  bool Check(const SpiBatch& batch, const Plan& plan, bool* written, Seen& seen) const;
  // The wait from what an exchange made with that wait and step showed: from the exchange's
  // own, so that an exchange queued before the one before it came back does not step twice.
  void Learn(std::size_t readyAt, double wait, double step);

  Ch341& lib_;
  std::uint32_t index_;
  TSpiFamily family_;
  bool knownReady_ = false;
  bool measured_ = false;
  double wait_ = 0;
  double step_ = 0;
};

}  // namespace fennark
