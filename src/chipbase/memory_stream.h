#pragma once
// A growable byte stream with a read/write position, as the chip database code passes the
// inflated ChipList.dat content around.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fennark {

class TMemoryStream {
 public:
  // Writes at the position, growing the stream; returns the bytes taken (fewer when memory
  // runs out or the stream would grow beyond its limit).
  std::size_t Write(const void* data, std::size_t n);
  // The most the stream may hold.
  void SetLimit(std::size_t limit) { limit_ = limit; }
  // Reads up to n bytes from the position; returns the bytes read.
  std::size_t Read(void* data, std::size_t n);

  std::size_t Position() const { return position_; }
  void SetPosition(std::size_t position) { position_ = position; }
  std::size_t Size() const { return bytes_.size(); }
  const std::uint8_t* Data() const { return bytes_.data(); }
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
  void Clear() {
    bytes_.clear();
    position_ = 0;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t position_ = 0;
  std::size_t limit_ = SIZE_MAX;
};

}  // namespace fennark
