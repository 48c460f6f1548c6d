#pragma once
// The CH341 adapter library: the operations the programmer calls, each taking the device index
// first (only index 0 exists). A false or zero result is a failure.
//
// The library is called from the user-interface thread and from the one running worker, and its
// notification routine runs on a thread of its own. A removal makes the user-interface thread
// close the device while a worker may be inside a transfer: every operation holds the library's
// lock, and Close first aborts the running exchange so that it never waits for a stalled one.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/ch341_link.h"
#include "engine/eeprom_types.h"

namespace fennark {

namespace ch341 {
class I2cStream;
}

// SPI chip-select cycles queued to go to the adapter together, with waits between them. Each
// cycle is one chip-select cycle as CH341StreamSPI4 makes it; a wait passes with every chip
// select released. After Ch341::StreamSpiBatch the bytes of each cycle are those received
// while it was sent.
class SpiBatch {
 public:
  // Queues a cycle of the n bytes (at least one); returns its number.
  std::size_t Cycle(const std::uint8_t* data, std::size_t n);
  std::size_t Cycle(std::initializer_list<std::uint8_t> bytes) { return Cycle(bytes.begin(), bytes.size()); }
  // The adapter pauses at least that long before the next cycle (after the last one: before
  // the exchange ends).
  void Wait(double seconds);

  std::size_t Cycles() const { return cycles_.size(); }
  // The bytes of cycle i: as queued, and after the exchange as received.
  const std::uint8_t* Bytes(std::size_t i) const { return data_.data() + cycles_[i].offset; }
  std::size_t Length(std::size_t i) const { return cycles_[i].length; }
  void Clear();

 private:
  friend class Ch341;
  struct Entry {
    std::size_t offset;
    std::size_t length;
    unsigned waitUs;  // before this cycle
  };
  std::vector<std::uint8_t> data_;
  std::vector<Entry> cycles_;
  unsigned waitUs_ = 0;  // not yet followed by a cycle
};

class Ch341 {
 public:
  using NotifyRoutine = std::function<void(std::uint32_t event)>;

  // The handle an open returns; -1 means no adapter.
  static constexpr std::int32_t kHandle = 1;
  // Stream mode bit: SPI transfers most significant bit first.
  static constexpr std::uint8_t kSpiMsbFirst = 0x80;
  // EEPROM write-cycle wait of the whole-chip write before it polls for the acknowledge: the
  // longest write cycle of current 24-series parts.
  static constexpr unsigned kWriteCycleMs = 5;

  explicit Ch341(std::unique_ptr<Ch341Link> link);
  ~Ch341();
  Ch341(const Ch341&) = delete;
  Ch341& operator=(const Ch341&) = delete;

  std::int32_t CH341OpenDevice(std::uint32_t index);
  // Why the last CH341OpenDevice returned -1; Cause::None after one that succeeded.
  LinkOpenFailure LastOpenFailure();
  void CH341CloseDevice(std::uint32_t index);

  // Mode bits 0-1: I2C speed 20/100/400/750 kHz; bit 7: SPI most significant bit first.
  bool CH341SetStream(std::uint32_t index, std::uint8_t mode);

  // One chip-select cycle (chipSelect 0x80 | line 0..2; without bit 7 no chip select is
  // touched), full duplex: each byte of buffer is replaced by the byte received meanwhile.
  bool CH341StreamSPI4(std::uint32_t index, std::uint32_t chipSelect, std::uint32_t length,
                       std::uint8_t* buffer);

  // Every cycle of the batch in one exchange, on the chip select of chipSelect (0x80 | line
  // 0..2), with its waits: the host does not wait between the cycles. False, with the batch's
  // bytes undefined, when the batch is empty or larger than kMaxSpiBatchBytes or a transfer
  // failed; a failed transfer fails every cycle it carried and all after it.
  static constexpr std::size_t kMaxSpiBatchBytes = 0x10000;
  bool StreamSpiBatch(std::uint32_t index, std::uint32_t chipSelect, SpiBatch& batch);

  // Batches one after another, each queued while the one before it is still on the bus, so
  // that the adapter never waits a round trip for the host between two of them. next fills
  // the next batch, which comes empty (false: none left); done gets each batch back with its
  // bytes as received, in order (false: queue no more; a batch queued already still runs and
  // comes back too). Both run with the library held and must not call it. False as for
  // StreamSpiBatch (a batch next gives that it would refuse counts as failed); every batch
  // before the one that failed has been given to done.
  bool StreamSpiBatches(std::uint32_t index, std::uint32_t chipSelect,
                        const std::function<bool(SpiBatch&)>& next,
                        const std::function<bool(SpiBatch&)>& done);

  // I2C stream commands in one exchange, with their delays. reply receives exactly
  // stream.ReplyBytes() bytes in the order of the commands: the status byte of each checked
  // write (kI2cNack set when not acknowledged) and each byte read.
  bool StreamI2cBatch(std::uint32_t index, const ch341::I2cStream& stream, std::vector<std::uint8_t>& reply);

  // Raw stream commands (e.g. AA 74 00); *length is the count to send, and what was sent.
  bool CH341WriteData(std::uint32_t index, const std::uint8_t* buffer, std::uint32_t* length);

  // Raw stream commands whose replies are read back: readTimes IN transfers of readStep bytes;
  // *readLength counts the bytes placed at the start of readBuffer (at most
  // readStep * readTimes).
  bool CH341WriteRead(std::uint32_t index, std::uint32_t writeLength,
                      const std::uint8_t* writeBuffer, std::uint32_t readStep,
                      std::uint32_t readTimes, std::uint32_t* readLength,
                      std::uint8_t* readBuffer);

  // Whole 24-series EEPROM (or a part of it) by type 0..12, device base 0xA0. On failure
  // *failedAt (when given) is the chip address of the block or page that failed, -1 when the
  // call failed before it reached the chip.
  bool CH341ReadEEPROM(std::uint32_t index, std::uint32_t eepromType, std::uint32_t address,
                       std::uint32_t length, std::uint8_t* buffer, std::int64_t* failedAt = nullptr);
  bool CH341WriteEEPROM(std::uint32_t index, std::uint32_t eepromType, std::uint32_t address,
                        std::uint32_t length, const std::uint8_t* buffer, std::int64_t* failedAt = nullptr);

  // The adapter pauses its stream that long.
  bool CH341SetDelaymS(std::uint32_t index, std::uint32_t ms);

  // The routine is later called on the library's notification thread with 0 (removed) or
  // 3 (arrived). Only the adapter of the index is watched: deviceId must be null. An empty
  // routine stops the calls.
  bool CH341SetDeviceNotify(std::uint32_t index, const char* deviceId, NotifyRoutine routine);

  // The last call before the program ends: no more notifications, adapter pins released,
  // device closed.
  void CH341ResetDevice(std::uint32_t index);

  Ch341Link& Link() { return *link_; }

 private:
  bool Exchange(const Ch341Request& request, std::vector<std::uint8_t>& reply);
  bool ExchangeExact(const Ch341Request& request, std::vector<std::uint8_t>& reply,
                     std::size_t expected);
  bool WaitEepromReady(std::uint8_t deviceByte);
  // The exchange of a batch on select line `line`; false when the batch cannot go.
  bool SpiBatchRequest(unsigned line, const SpiBatch& batch, Ch341Request& request) const;
  // The bytes received for a batch, in its place; false when they are not as many as it sent.
  bool TakeSpiReply(SpiBatch& batch, const std::vector<std::uint8_t>& reply) const;
  // *at: where the chip was addressed last, so a failure knows where it happened.
  bool ReadEeprom(const EepromForm& form, std::uint32_t address, std::uint32_t length,
                  std::uint8_t* buffer, std::uint32_t* at);
  bool WriteEeprom(const EepromForm& form, std::uint32_t address, std::uint32_t length,
                   const std::uint8_t* buffer, std::uint32_t* at);
  unsigned Speed() const { return mode_ & 3u; }

  void OnLinkEvent(std::uint32_t event);
  void NotifierLoop();

  std::unique_ptr<Ch341Link> link_;
  std::mutex mu_;  // every device operation
  bool open_ = false;
  std::uint8_t mode_ = 1;
  LinkOpenFailure openFailure_;

  std::mutex notifyMu_;
  std::condition_variable notifyCv_;
  NotifyRoutine routine_;
  std::deque<std::uint32_t> events_;
  bool stopNotifier_ = false;
  std::thread notifier_;
};

}  // namespace fennark
