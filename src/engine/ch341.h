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
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/ch341_link.h"
#include "engine/eeprom_types.h"

namespace fennark {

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
