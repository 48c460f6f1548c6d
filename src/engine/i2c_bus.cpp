#include "engine/i2c_bus.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "engine/ch341.h"
#include "engine/ch341_packets.h"
#include "engine/eeprom_types.h"

namespace fennark {

using namespace ch341;

namespace {

// The library's read step: every reply fits one 32-byte packet.
constexpr std::uint32_t kReadStep = 32;

bool StreamWrite(Ch341& lib, std::uint32_t index, std::uint8_t command) {
  std::uint8_t buffer[3] = {kCmdI2cStream, command, kI2cEnd};
  std::uint32_t length = sizeof buffer;
  return lib.CH341WriteData(index, buffer, &length);
}

// Stream write-read of the commands in buffer, the reply placed over them.
bool StreamWriteRead(Ch341& lib, std::uint32_t index, std::uint32_t writeLength,
                     std::uint8_t (&buffer)[kReadStep], std::uint32_t* got) {
  return lib.CH341WriteRead(index, writeLength, buffer, kReadStep, 1, got, buffer);
}

}  // namespace

bool I2cStart(Ch341& lib, std::uint32_t deviceIndex) {
  return StreamWrite(lib, deviceIndex, kI2cStart);
}

bool I2cStop(Ch341& lib, std::uint32_t deviceIndex) {
  return StreamWrite(lib, deviceIndex, kI2cStop);
}

bool I2cWriteByte(Ch341& lib, std::uint32_t deviceIndex, std::uint8_t byte) {
  std::uint8_t buffer[kReadStep] = {kCmdI2cStream, kI2cOut, byte, kI2cEnd};
  std::uint32_t got = 0;
  return StreamWriteRead(lib, deviceIndex, 4, buffer, &got) && got >= 1 &&
         !(buffer[got - 1] & kI2cNack);
}

bool I2cReadBytes(Ch341& lib, std::uint32_t deviceIndex, std::uint32_t n, std::uint8_t* out) {
  if (n < 1 || n > 32) return false;
  std::uint8_t buffer[kReadStep] = {kCmdI2cStream, static_cast<std::uint8_t>(kI2cIn | n),
                                    kI2cEnd};
  std::uint32_t got = 0;
  if (!StreamWriteRead(lib, deviceIndex, 3, buffer, &got) || got != n) return false;
  std::memcpy(out, buffer, n);
  return true;
}

bool I2cReadLastByte(Ch341& lib, std::uint32_t deviceIndex, std::uint8_t* out) {
  std::uint8_t buffer[kReadStep] = {kCmdI2cStream, kI2cIn, kI2cEnd};
  std::uint32_t got = 0;
  if (!StreamWriteRead(lib, deviceIndex, 3, buffer, &got) || got < 1) return false;
  *out = buffer[got - 1];
  return true;
}

bool I2cSendAddress(Ch341& lib, std::uint32_t deviceIndex, std::uint8_t base,
                    std::uint32_t address, std::uint8_t type) {
  const EepromForm* form = EepromFormOf(type);
  if (!form) return false;
  std::uint8_t phase[3];
  const std::size_t n = EepromAddressPhase(*form, base, address, phase);
  for (std::size_t i = 0; i + 1 < n; ++i) I2cWriteByte(lib, deviceIndex, phase[i]);
  return I2cWriteByte(lib, deviceIndex, phase[n - 1]);
}

namespace {

// A chip of this name answers at 0xA8 whatever base is chosen.
constexpr char kPca24s08[] = "PCA24S08";

std::uint8_t BaseFor(const WorkerContext& context, const TThreadParams& params) {
  if (params.ChipStr && std::strcmp(params.ChipStr, kPca24s08) == 0) return 0xA8;
  return context.I2CSlaveAddress;
}

// The worker's end after a failure at address.
std::uint32_t Failed(const WorkerContext& context, std::uint32_t address) {
  PostToWindow(context, WM_THREAD_ERROR, 0, static_cast<std::intptr_t>(address));
  return 0;
}

// Queues the address phase as I2cSendAddress sends it, each byte with its acknowledge
// checked; returns where the status of its last byte, which decides, comes in the reply.
std::size_t QueueAddress(I2cStream& s, const EepromForm& form, std::uint8_t base, std::uint32_t address) {
  std::uint8_t phase[3];
  const std::size_t n = EepromAddressPhase(form, base, address, phase);
  for (std::size_t i = 0; i + 1 < n; ++i) s.WriteChecked(phase[i]);
  const std::size_t last = s.ReplyBytes();
  s.WriteChecked(phase[n - 1]);
  return last;
}

bool Refused(const std::vector<std::uint8_t>& reply, std::size_t at) { return (reply[at] & kI2cNack) != 0; }

// The write cycle a page gets after its STOP.
constexpr unsigned kWriteCycleMs = 10;

}  // namespace

// Each block goes to the adapter in one exchange, with the acknowledge of every byte in the
// reply. The STOP that ends a block travels at the head of the next block's exchange (the last
// one's alone), so that a block that fails ends without one, as the byte-by-byte path does.
std::uint32_t ReadI2cThread(const WorkerContext& context, TThreadParams* params) {
  Ch341& lib = *context.Lib;
  const std::uint32_t index = context.DeviceIndex;
  const std::uint8_t base = BaseFor(context, *params);
  const EepromForm* form = EepromFormOf(params->EepromType);
  const std::uint32_t size = params->Size;
  if (!form || !params->Buffer || size > context.DumpBufferSize) return Failed(context, 0);
  const auto start = std::chrono::steady_clock::now();
  bool stopOwed = false;
  std::vector<std::uint8_t> reply;
  // Blocks of 32 bytes; a size that is no multiple of 32 ends with a shorter block.
  for (std::uint32_t a = 0; a < size;) {
    const std::uint32_t n = std::min(kReadStep, size - a);
    if (CancelPending(context)) {
      if (stopOwed) I2cStop(lib, index);
      PostToWindow(context, WM_THREAD_PROGRESS, 0, tsReadAborted);
      return 0;
    }
    I2cStream s;
    if (stopOwed) s.Stop();
    s.Start();
    const std::size_t addressed = QueueAddress(s, *form, base, a);
    s.Start();
    const std::size_t reading = s.ReplyBytes();
    s.WriteChecked(EepromReadByte(*form, base, a));
    const std::size_t data = s.ReplyBytes();
    if (n > 1) s.Read(n - 1);
    s.ReadLast();
    if (!lib.StreamI2cBatch(index, s, reply) || Refused(reply, addressed) || Refused(reply, reading)) {
      return Failed(context, a);
    }
    std::memcpy(params->Buffer + a, reply.data() + data, n);
    stopOwed = true;
    PostToWindow(context, WM_THREAD_PROGRESS, 0, tsProgressStep);
    a += n;
  }
  if (stopOwed) I2cStop(lib, index);
  PostToWindow(context, WM_THREAD_PROGRESS, SecondsToWParam(SecondsSince(start)), tsReadDone);
  return 0;
}

// Each page goes to the adapter in one exchange, with the acknowledge of every byte in the
// reply; its STOP and write cycle travel at the head of the next page's exchange (the last
// one's alone), so that a page with a byte not acknowledged ends without the STOP that would
// have the chip program what it took. A page's step follows its write cycle.
std::uint32_t WriteI2cThread(const WorkerContext& context, TThreadParams* params) {
  Ch341& lib = *context.Lib;
  const std::uint32_t index = context.DeviceIndex;
  const std::uint8_t base = BaseFor(context, *params);
  const EepromForm* form = EepromFormOf(params->EepromType);
  const std::uint32_t size = params->Size;
  // Without a page size or a known type nothing can be written: the error names address 0.
  if (!form || context.PageSize == 0 || !context.DumpBuffer || size > context.DumpBufferSize) {
    return Failed(context, 0);
  }
  const auto start = std::chrono::steady_clock::now();
  bool cycleOwed = false;  // the last page's STOP and write cycle
  std::vector<std::uint8_t> reply;
  const auto endCycle = [&](I2cStream& s) {
    s.Stop();
    s.DelayMs(kWriteCycleMs);
  };
  // The owed STOP and write cycle alone, then the last page's step; false when the exchange
  // fails.
  const auto settleLast = [&] {
    I2cStream s;
    endCycle(s);
    if (!lib.StreamI2cBatch(index, s, reply)) return false;
    PostToWindow(context, WM_THREAD_PROGRESS, 0, tsProgressStep);
    return true;
  };
  std::uint32_t i = 0;
  while (i < size) {
    if (CancelPending(context)) {
      if (cycleOwed && !settleLast()) return Failed(context, i);
      PostToWindow(context, WM_THREAD_PROGRESS, 0, tsWriteAborted);
      return 0;
    }
    I2cStream s;
    if (cycleOwed) endCycle(s);
    s.Start();
    const std::size_t addressed = QueueAddress(s, *form, base, i);
    // The last page is shorter when the size is no multiple of the page.
    const std::uint32_t end = size - i > context.PageSize ? i + context.PageSize : size;
    const std::size_t data = s.ReplyBytes();
    for (std::uint32_t k = i; k < end; ++k) s.WriteChecked(context.DumpBuffer[k]);
    if (!lib.StreamI2cBatch(index, s, reply)) return Failed(context, i);
    if (cycleOwed) PostToWindow(context, WM_THREAD_PROGRESS, 0, tsProgressStep);
    if (Refused(reply, addressed)) return Failed(context, i);
    for (std::uint32_t k = i; k < end; ++k) {
      if (Refused(reply, data + (k - i))) return Failed(context, k);
    }
    cycleOwed = true;
    i = end;
  }
  if (cycleOwed && !settleLast()) return Failed(context, i);
  PostToWindow(context, WM_THREAD_PROGRESS, SecondsToWParam(SecondsSince(start)), tsWriteDone);
  return 0;
}

}  // namespace fennark
