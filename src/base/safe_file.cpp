#include "base/safe_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <random>

namespace fennark {
namespace {

constexpr char kTempMark[] = ".fennark-save-";
constexpr std::size_t kTempRandom = 6;
// "." + stem + mark + random must fit a file name.
constexpr std::size_t kStemMax = NAME_MAX - 1 - (sizeof kTempMark - 1) - kTempRandom;

// With a NAME_MAX of 255, names are cut at 234 bytes: 255 less the dot, the 14 of the mark and the
// 6 random characters.
std::string TempPrefix(const std::string& name) { return "." + name.substr(0, kStemMax) + kTempMark; }

std::string RandomPart() {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 rng(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
  // sizeof counts the closing NUL, so 63 - 2 = 61 is the index of the last of the 62 characters.
  std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof kChars) - 2);
  std::string s(kTempRandom, ' ');
  for (char& c : s) c = kChars[pick(rng)];
  return s;
}

// Temporaries of name that no running save holds: what killed saves left behind.
void RemoveStaleTemporaries(int dirFd, const std::string& name) {
  // closedir closes the descriptor it was given, so the scan gets a duplicate and the caller's
  // dirFd stays open.
  const int scanFd = ::dup(dirFd);
  if (scanFd < 0) return;
  DIR* dir = ::fdopendir(scanFd);
  if (!dir) {
    ::close(scanFd);
    return;
  }
  const std::string prefix = TempPrefix(name);
  const uid_t self = ::geteuid();
  while (const dirent* entry = ::readdir(dir)) {
    const std::size_t length = std::strlen(entry->d_name);
    // The exact length keeps out files that merely start with the same prefix.
    if (length != prefix.size() + kTempRandom || std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0)
      continue;
    // O_NOFOLLOW refuses links, and O_NONBLOCK keeps a FIFO of such a name from hanging the save.
    const int fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    // A running save holds the lock, so the attempt fails at once and its file stays. The owner
    // check leaves other users' files alone.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == self && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
      ::unlinkat(dirFd, entry->d_name, 0);
    ::close(fd);
  }
  ::closedir(dir);
}

SafeFileSystemCalls systemCalls = {::write, ::fsync, ::renameat};

std::string ErrnoText(int error) {
  // The GNU strerror_r may return a fixed string and leave buf unused, so its result is returned,
  // not buf.
  char buf[256];
  return ::strerror_r(error, buf, sizeof buf);
}

}  // namespace

std::string FileErrorText(const std::string& path, int error) { return path + ": " + ErrnoText(error); }

SafeFileSystemCalls SetSafeFileSystemCalls(const SafeFileSystemCalls& calls) {
  const SafeFileSystemCalls before = systemCalls;
  systemCalls = calls;
  return before;
}

struct SafeFileWriter::Impl {
  std::string path;      // as the caller named it
  std::string name;      // the target's name in its folder
  std::string tempName;  // empty when there is no temporary
  int dirFd = -1;
  int fd = -1;
  std::FILE* stream = nullptr;
  int error = 0;
  const char* reason = nullptr;  // a reason that is no errno

  // Keeps only the first error, since later ones usually follow from it. An e of 0 becomes EIO,
  // because an error of 0 means no failure. Returns false so that callers can return it directly.
  bool Fail(int e, const char* text = nullptr) {
    if (error == 0) {
      error = e ? e : EIO;
      reason = text;
    }
    Discard();
    return false;
  }

  // Needs dirFd still open for the unlink, so the folder is closed after this. Calling it twice
  // does no harm, as both members are reset.
  void Discard() {
    if (fd >= 0) {
      ::close(fd);
      fd = -1;
    }
    if (!tempName.empty()) {
      ::unlinkat(dirFd, tempName.c_str(), 0);
      tempName.clear();
    }
  }

  // The stream goes first: fclose flushes its buffer through Write, which still uses fd.
  void CloseAll() {
    if (stream) {
      std::FILE* s = stream;
      stream = nullptr;
      std::fclose(s);
    }
    Discard();
    if (dirFd >= 0) {
      ::close(dirFd);
      dirFd = -1;
    }
  }

  bool Write(const void* data, std::size_t size) {
    if (error || fd < 0) return false;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
      const ssize_t n = systemCalls.write(fd, p, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Fail(errno);
      }
      p += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  // A stream's write callback reports failure by returning 0, not -1; errno carries the writer's
  // error to the stdio caller.
  static ssize_t StreamWrite(void* cookie, const char* data, std::size_t size) {
    auto* self = static_cast<Impl*>(cookie);
    if (self->Write(data, size)) return static_cast<ssize_t>(size);
    errno = self->error;
    return 0;
  }
};

SafeFileWriter::SafeFileWriter() : impl_(std::make_unique<Impl>()) {}

SafeFileWriter::~SafeFileWriter() { impl_->CloseAll(); }

bool SafeFileWriter::Open(const std::string& path) {
  Impl& m = *impl_;
  m.CloseAll();
  m.error = 0;
  m.reason = nullptr;
  m.path = path;
  if (path.empty()) return m.Fail(ENOENT);

  // A link stays a link: the file it points to is the one replaced.
  std::string target = path;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
  }
  const std::size_t slash = target.find_last_of('/');
  // "/a/b.txt" gives folder "/a" and name "b.txt", "/b.txt" gives "/" and "b.txt", and a bare
  // "b.txt" gives ".".
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
  m.name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (m.name.empty() || m.name == "." || m.name == "..") return m.Fail(EISDIR);

  // Later steps name files relative to this descriptor, so they stay in the same folder even if it
  // is moved meanwhile.
  m.dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (m.dirFd < 0) return m.Fail(errno);
  const bool exists = ::fstatat(m.dirFd, m.name.c_str(), &st, 0) == 0;
  if (!exists && errno != ENOENT) return m.Fail(errno);
  if (exists) {
    if (S_ISDIR(st.st_mode)) return m.Fail(EISDIR);
    if (!S_ISREG(st.st_mode)) return m.Fail(EINVAL, "Not a regular file");
    // A file the user made read-only stays as it is, although the folder would take the rename.
    if (::faccessat(m.dirFd, m.name.c_str(), W_OK, AT_EACCESS) != 0) return m.Fail(errno);
  }

  RemoveStaleTemporaries(m.dirFd, m.name);
  const std::string prefix = TempPrefix(m.name);
  // O_EXCL never opens an existing file, so a name already taken just leads to another try, up to
  // 100.
  for (int attempt = 0; attempt < 100 && m.fd < 0; ++attempt) {
    const std::string candidate = prefix + RandomPart();
    m.fd = ::openat(m.dirFd, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (m.fd >= 0) {
      m.tempName = candidate;
    } else if (errno != EEXIST) {
      return m.Fail(errno);
    }
  }
  if (m.fd < 0) return m.Fail(EEXIST);
  // Held until the rename: the next save of the file can tell a live save from a dead one.
  ::flock(m.fd, LOCK_EX);
  // The rename puts a new file in place of the old one, so the old permissions are copied over. A
  // new target keeps what the umask allows.
  if (exists) ::fchmod(m.fd, st.st_mode & 07777);
  return true;
}

bool SafeFileWriter::Write(const void* data, std::size_t size) { return impl_->Write(data, size); }

std::FILE* SafeFileWriter::Stream() {
  Impl& m = *impl_;
  if (!m.stream && m.fd >= 0 && !m.error) {
    cookie_io_functions_t io{};
    io.write = &Impl::StreamWrite;
    m.stream = ::fopencookie(&m, "wb", io);
  }
  return m.stream;
}

bool SafeFileWriter::Commit() {
  Impl& m = *impl_;
  if (m.stream) {
    std::FILE* s = m.stream;
    m.stream = nullptr;
    if (std::fclose(s) != 0 && !m.error) return m.Fail(errno);
  }
  if (m.error || m.fd < 0) return m.Fail(m.error ? m.error : EBADF);
  if (systemCalls.fsync(m.fd) != 0) return m.Fail(errno);
  // Renamed while the lock is held, so that no other save takes the temporary for a dead one.
  if (systemCalls.renameat(m.dirFd, m.tempName.c_str(), m.dirFd, m.name.c_str()) != 0) return m.Fail(errno);
  m.tempName.clear();
  ::close(m.fd);
  m.fd = -1;
  // The rename itself reaches the disk; some file systems cannot flush a folder (EINVAL).
  const bool flushed = systemCalls.fsync(m.dirFd) == 0 || errno == EINVAL;
  const int flushError = errno;
  ::close(m.dirFd);
  m.dirFd = -1;
  return flushed || m.Fail(flushError);
}

const std::string& SafeFileWriter::Path() const { return impl_->path; }

int SafeFileWriter::Error() const { return impl_->error; }

std::string SafeFileWriter::Reason() const {
  if (impl_->reason) return impl_->reason;
  return impl_->error ? ErrnoText(impl_->error) : std::string();
}

std::string SafeFileWriter::ErrorText() const { return impl_->path + ": " + Reason(); }

bool WriteFileSafely(const std::string& path, const void* data, std::size_t size, std::string* error) {
  SafeFileWriter out;
  if (out.Open(path) && out.Write(data, size) && out.Commit()) return true;
  if (error) *error = out.ErrorText();
  return false;
}

}  // namespace fennark
