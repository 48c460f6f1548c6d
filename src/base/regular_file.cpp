#include "base/regular_file.h"

#include "base/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace fennark {
namespace {

// Why a file of that type is refused; empty for a regular file.
std::string NotRegular(const std::string& path, mode_t mode) {
  if (S_ISREG(mode)) return {};
  if (S_ISDIR(mode)) return FileErrorText(path, EISDIR);
  if (S_ISFIFO(mode)) return path + ": Is a FIFO, not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return path + ": Is a device, not a regular file";
  return path + ": Not a regular file";
}

std::FILE* Refuse(std::string reason, std::string* error) {
  if (error) *error = std::move(reason);
  return nullptr;
}

}  // namespace

std::FILE* OpenRegularFile(const std::string& path, const char* mode, std::string* error) {
  // Looked at before it is opened: opening a device or a FIFO can itself block or act.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Refuse(FileErrorText(path, errno), error);
  if (std::string why = NotRegular(path, st.st_mode); !why.empty()) return Refuse(std::move(why), error);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Refuse(FileErrorText(path, errno), error);
  // The name may have been given to something else meanwhile.
  std::string why = ::fstat(fd, &st) == 0 ? NotRegular(path, st.st_mode) : FileErrorText(path, errno);
  std::FILE* file = nullptr;
  if (why.empty()) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file = ::fdopen(fd, mode);
    if (!file) why = FileErrorText(path, errno);
  }
  if (!file) {
    ::close(fd);
    return Refuse(std::move(why), error);
  }
  return file;
}

}  // namespace fennark
