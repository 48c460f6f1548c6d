// Dump-file readers on files made elsewhere: fennark-probe hex|e2p|bin FILE.
#include "probe.h"

#include "base/regular_file.h"
#include "buffer/crc.h"
#include "buffer/dump_state.h"
#include "buffer/e2p_file.h"
#include "buffer/intel_hex.h"

#include <cstdio>
#include <vector>

namespace fennark::probe {
namespace {

// Both sums cover the first n bytes, not the whole buffer. The 0 returned serves the callers as
// their exit code.
int PrintOk(const std::vector<std::uint8_t>& buf, std::size_t n, bool withCrc16) {
  std::printf("ok bytes=%zu", n);
  if (withCrc16) std::printf(" crc16=%04X", CRC16(n, buf.data()));
  std::printf(" crc32=%08X\n", CRC32(n, buf.data()));
  return 0;
}

// Exits with 2 for a wrong argument count and 1 for a file that cannot be read. Bytes below n that
// the reader leaves unwritten count as 0xFF in the CRC.
int Hex(const std::vector<std::string>& args) {
  if (args.size() != 1) return 2;
  std::vector<std::uint8_t> buf(DumpBufferSize, 0xFF);
  std::uint32_t n = 0;
  if (!ReadIntelHex(args[0].c_str(), buf.data(), &n)) {
    std::printf("error\n");
    return 1;
  }
  return PrintOk(buf, n, false);
}

int E2p(const std::vector<std::string>& args) {
  if (args.size() != 1) return 2;
  std::vector<std::uint8_t> buf(DumpBufferSize, 0xFF);
  std::FILE* f = OpenRegularFile(args[0], "rb", nullptr);
  std::size_t n = 0;
  // A null file becomes CannotOpen, so both kinds of failure share the message below, after the
  // file is closed.
  const E2PResult r = f ? ReadE2P(f, buf.data(), buf.size(), &n) : E2PResult::CannotOpen;
  if (f) std::fclose(f);
  if (r != E2PResult::Ok) {
    std::printf("error %s\n", E2PErrorText(r, args[0]).c_str());
    return 1;
  }
  return PrintOk(buf, n, false);
}

int Bin(const std::vector<std::string>& args) {
  if (args.size() != 1) return 2;
  std::vector<std::uint8_t> buf(DumpBufferSize);
  std::FILE* f = OpenRegularFile(args[0], "rb", nullptr);
  if (!f) {
    std::printf("error\n");
    return 1;
  }
  // A longer file is cut at the buffer size and an empty one gives bytes=0; nothing past n is
  // summed, so the buffer needs no 0xFF fill.
  const std::size_t n = std::fread(buf.data(), 1, buf.size(), f);
  std::fclose(f);
  return PrintOk(buf, n, true);
}

}  // namespace

// Each registration needs its own line, since the object's name is built from __LINE__.
FENNARK_PROBE_COMMAND("hex", "FILE   Intel HEX: bytes copied and their CRC-32", Hex);
FENNARK_PROBE_COMMAND("e2p", "FILE   E2P: data bytes loaded and their CRC-32", E2p);
FENNARK_PROBE_COMMAND("bin", "FILE   raw dump: bytes read (up to the buffer size), CRC-16, CRC-32", Bin);

}  // namespace fennark::probe
