#include "engine/i2c_bus.h"

#include <algorithm>
#include <chrono>
#include <cstring>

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
  I2cWriteByte(lib, deviceIndex, EepromDeviceByte(*form, base, address));
  if (form->addressBytes == 2) {
    I2cWriteByte(lib, deviceIndex, static_cast<std::uint8_t>(address >> 8));
  }
  return I2cWriteByte(lib, deviceIndex, static_cast<std::uint8_t>(address));
}

namespace {

// A chip of this name answers at 0xA8 whatever base is chosen.
constexpr char kPca24s08[] = "PCA24S08";

std::uint8_t BaseFor(const TWorkerContext& context, const TThreadParams& params) {
  if (params.ChipStr && std::strcmp(params.ChipStr, kPca24s08) == 0) return 0xA8;
  return context.I2CSlaveAddress;
}

// The worker's end after a failure at address.
std::uint32_t Failed(const TWorkerContext& context, std::uint32_t address) {
  PostToWindow(context, WM_THREAD_ERROR, 0, static_cast<std::intptr_t>(address));
  return 0;
}

}  // namespace

std::uint32_t ReadI2cThread(const TWorkerContext& context, TThreadParams* params) {
  Ch341& lib = *context.Lib;
  const std::uint32_t index = context.DeviceIndex;
  const std::uint8_t base = BaseFor(context, *params);
  const EepromForm* form = EepromFormOf(params->EepromType);
  const std::uint32_t size = params->Size;
  if (!form || !params->Buffer || size > context.DumpBufferSize) return Failed(context, 0);
  const auto start = std::chrono::steady_clock::now();
  // Blocks of 32 bytes; a size that is no multiple of 32 ends with a shorter block.
  for (std::uint32_t a = 0; a < size;) {
    const std::uint32_t n = std::min(kReadStep, size - a);
    if (CancelPending(context)) {
      PostToWindow(context, WM_THREAD_PROGRESS, 0, tsReadAborted);
      return 0;
    }
    std::uint8_t block[kReadStep];
    I2cStart(lib, index);
    if (!I2cSendAddress(lib, index, base, a, params->EepromType)) return Failed(context, a);
    I2cStart(lib, index);
    if (!I2cWriteByte(lib, index, EepromReadByte(*form, base, a))) return Failed(context, a);
    if ((n > 1 && !I2cReadBytes(lib, index, n - 1, block)) ||
        !I2cReadLastByte(lib, index, block + n - 1)) {
      return Failed(context, a);
    }
    I2cStop(lib, index);
    std::memcpy(params->Buffer + a, block, n);
    PostToWindow(context, WM_THREAD_PROGRESS, 0, tsProgressStep);
    a += n;
  }
  PostToWindow(context, WM_THREAD_PROGRESS, SecondsToWParam(SecondsSince(start)), tsReadDone);
  return 0;
}

std::uint32_t WriteI2cThread(const TWorkerContext& context, TThreadParams* params) {
  Ch341& lib = *context.Lib;
  const std::uint32_t index = context.DeviceIndex;
  const std::uint8_t base = BaseFor(context, *params);
  const std::uint32_t size = params->Size;
  // Without a page size or a known type nothing can be written: the error names address 0.
  if (!EepromFormOf(params->EepromType) || context.PageSize == 0 || !context.DumpBuffer ||
      size > context.DumpBufferSize) {
    return Failed(context, 0);
  }
  const auto start = std::chrono::steady_clock::now();
  for (std::uint32_t i = 0; i < size;) {
    if (CancelPending(context)) {
      PostToWindow(context, WM_THREAD_PROGRESS, 0, tsWriteAborted);
      return 0;
    }
    I2cStart(lib, index);
    if (!I2cSendAddress(lib, index, base, i, params->EepromType)) return Failed(context, i);
    // The last page is shorter when the size is no multiple of the page.
    const std::uint32_t end = size - i > context.PageSize ? i + context.PageSize : size;
    for (; i < end; ++i) {
      if (!I2cWriteByte(lib, index, context.DumpBuffer[i])) return Failed(context, i);
    }
    I2cStop(lib, index);
    // The chip's write cycle.
    if (!lib.CH341SetDelaymS(index, 10)) return Failed(context, i);
    PostToWindow(context, WM_THREAD_PROGRESS, 0, tsProgressStep);
  }
  PostToWindow(context, WM_THREAD_PROGRESS, SecondsToWParam(SecondsSince(start)), tsWriteDone);
  return 0;
}

}  // namespace fennark
