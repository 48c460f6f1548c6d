#pragma once
// Writing a user's file so that a failure half way leaves no damaged file under its name:
// the bytes go to a temporary file beside it, which replaces the target only when complete.

#include <cstddef>
#include <memory>
#include <string>

namespace fennark {

class SafeFileWriter {
 public:
  SafeFileWriter();
  ~SafeFileWriter();  // an uncommitted write is discarded
  SafeFileWriter(const SafeFileWriter&) = delete;
  SafeFileWriter& operator=(const SafeFileWriter&) = delete;

  bool Open(const std::string& path);
  bool Write(const void* data, std::size_t size);
  // Replaces the target; false when any step failed (the target is then untouched).
  bool Commit();
  // The reason of the first failure, for the user.
  std::string ErrorText() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Whole-file convenience: false with the reason in error (when given) on failure.
bool WriteFileSafely(const std::string& path, const void* data, std::size_t size, std::string* error);

}  // namespace fennark
