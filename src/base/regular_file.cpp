#include "base/regular_file.h"

#include "base/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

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

ReadFileOutcome ReadRegularFile(const std::string& path, std::size_t limit, std::string* content,
                                std::string* error) {
  content->clear();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return ReadFileOutcome::Missing;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(OpenRegularFile(path, "rb", error), &std::fclose);
  if (!file) return ReadFileOutcome::Failed;
  // Read to the end (a /proc file tells no size), one byte past the limit to see it passed.
  std::string text;
  char block[1 << 16];
  for (;;) {
    const std::size_t got = std::fread(block, 1, sizeof block, file.get());
    text.append(block, got);
    if (text.size() > limit) {
      if (error) *error = path + ": File too large (more than " + std::to_string(limit) + " bytes)";
      return ReadFileOutcome::Failed;
    }
    if (got < sizeof block) break;
  }
  if (std::ferror(file.get())) {
    if (error) *error = FileErrorText(path, errno);
    return ReadFileOutcome::Failed;
  }
  *content = std::move(text);
  return ReadFileOutcome::Read;
}

}  // namespace fennark
