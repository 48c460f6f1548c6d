/*
 * Copies bytes in and out at one shared position, so reading back what was written needs
 * SetPosition first.
 */
#include "chipbase/memory_stream.h"

#include <cstring>
#include <new>
#include <stdexcept>

namespace fennark {

std::size_t TMemoryStream::Write(const void* data, std::size_t n) {
  if (n == 0 || position_ >= limit_) return 0;
  // Compared by subtraction, since position_ + n could wrap around; after this cut the sums below
  // cannot exceed limit_.
  if (n > limit_ - position_) n = limit_ - position_;
  try {
    if (position_ + n > bytes_.size()) bytes_.resize(position_ + n);
  } catch (const std::bad_alloc&) {
    return 0;
  } catch (const std::length_error&) {
    return 0;
  }
  std::memcpy(bytes_.data() + position_, data, n);
  position_ += n;
  return n;
}

std::size_t TMemoryStream::Read(void* data, std::size_t n) {
  if (position_ >= bytes_.size()) return 0;
  if (n > bytes_.size() - position_) n = bytes_.size() - position_;
  std::memcpy(data, bytes_.data() + position_, n);
  position_ += n;
  return n;
}

}  // namespace fennark
