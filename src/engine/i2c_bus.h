#pragma once
// The I2C bus layer of the ACK-testing path: raw stream commands, one library call each, so
// that every byte's acknowledge is seen. Every call takes the library and the device index and
// returns true on success. The layer never sets the bus speed.

#include <cstdint>

#include "engine/thread_messages.h"
#include "engine/worker_launch.h"

namespace fennark {

class Ch341;

bool I2cStart(Ch341& lib, std::uint32_t deviceIndex);
bool I2cStop(Ch341& lib, std::uint32_t deviceIndex);
// True when the byte was acknowledged.
bool I2cWriteByte(Ch341& lib, std::uint32_t deviceIndex, std::uint8_t byte);
// n acknowledged bytes, 1 to 32.
bool I2cReadBytes(Ch341& lib, std::uint32_t deviceIndex, std::uint32_t n, std::uint8_t* out);
// One byte, not acknowledged: the end of a read.
bool I2cReadLastByte(Ch341& lib, std::uint32_t deviceIndex, std::uint8_t* out);
// The address phase of EEPROM type 0..12 with device base S: the device byte (with block bits)
// and the word-address bytes, each sent even when an earlier one was refused. The result is the
// acknowledge of the last byte; false without a transfer for a type not in the table.
bool I2cSendAddress(Ch341& lib, std::uint32_t deviceIndex, std::uint8_t base,
                    std::uint32_t address, std::uint8_t type);

// The workers: read Size bytes into Buffer, or write Size bytes of DumpBuffer in pages of the
// context's PageSize. They report only through messages and return 0.
std::uint32_t ReadI2cThread(const WorkerContext& context, TThreadParams* params);
std::uint32_t WriteI2cThread(const WorkerContext& context, TThreadParams* params);

}  // namespace fennark
