/*
 * Cuts an OUT transfer into 32-byte packets and builds the scripted adapter's replies from them.
 */
#include "support/fake_usb.h"

namespace fennark::testing {

std::vector<Bytes> EchoPackets(const Bytes& out) {
  std::vector<Bytes> replies;
  for (std::size_t at = 0; at < out.size(); at += 32) {
    const std::size_t n = std::min<std::size_t>(32, out.size() - at);
    // The command byte is dropped: 40 bytes out bring replies of 31 and 7.
    replies.emplace_back(out.begin() + at + 1, out.begin() + at + n);
  }
  return replies;
}

std::vector<Bytes> NoChipPackets(const Bytes& out) {
  std::vector<Bytes> replies;
  for (std::size_t at = 0; at < out.size(); at += 32) {
    const std::size_t n = std::min<std::size_t>(32, out.size() - at);
    // A packet with another first byte queues nothing, not even an empty reply.
    if (out[at] == 0xA8) replies.emplace_back(n - 1, 0xFF);
  }
  return replies;
}

}  // namespace fennark::testing
