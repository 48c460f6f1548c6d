#pragma once
// Writing a user's file so that a failure half way leaves no damaged file under its name:
// the bytes go to a temporary file in the same folder, which is flushed to the disk and then
// renamed over the target; the folder is flushed too, so the rename itself survives a crash.
//
// Paths are the bytes the system takes (Linux names need not be UTF-8). Every failure keeps
// the system's reason: ErrorText() is the target's path, ": " and the text of the errno of the
// step that failed ("No space left on device").
//
// The temporary file is ".NAME.fennark-save-XXXXXX" beside NAME, locked while its save runs.
// One left behind by a save that was killed is removed by the next save of NAME.

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

#include <sys/types.h>

namespace fennark {

class SafeFileWriter {
 public:
  SafeFileWriter();
  ~SafeFileWriter();  // an uncommitted write is discarded
  SafeFileWriter(const SafeFileWriter&) = delete;
  SafeFileWriter& operator=(const SafeFileWriter&) = delete;

  // Refuses a target that is a folder, a device or a FIFO, or a file the user may not write.
  bool Open(const std::string& path);
  bool Write(const void* data, std::size_t size);
  // A C stream whose bytes go through Write (its failures are the writer's); owned by the
  // writer, closed by Commit. Null when the writer is not open.
  std::FILE* Stream();
  // Replaces the target; false when any step failed (the target is then untouched).
  bool Commit();

  const std::string& Path() const;
  // The errno of the first failure, 0 while none.
  int Error() const;
  // The system's text for the first failure ("No space left on device"); "" while none.
  std::string Reason() const;
  // "PATH: reason" of the first failure, for the user.
  std::string ErrorText() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Whole-file convenience: false with ErrorText() in *error (when given) on failure.
bool WriteFileSafely(const std::string& path, const void* data, std::size_t size, std::string* error);

// "PATH: reason" for an errno value, as the writer reports it.
std::string FileErrorText(const std::string& path, int error);

// The system calls whose order makes a save survive a power cut: the bytes, the flush of the
// file, the rename, the flush of the folder. Saves use the system's own; a test may record
// them. Set only while no save runs; returns the calls in use before.
struct SafeFileSystemCalls {
  ssize_t (*write)(int fd, const void* data, std::size_t size);
  int (*fsync)(int fd);
  int (*renameat)(int fromFolder, const char* from, int toFolder, const char* to);
};
SafeFileSystemCalls SetSafeFileSystemCalls(const SafeFileSystemCalls& calls);

}  // namespace fennark
