/*
 * Checks saving and reading of files against the real file system: a save either replaces the
 * whole file or leaves the old one, and a read takes regular files only, up to a limit. Failures
 * are provoked with a file size limit, a killed child process, and system calls replaced through
 * SetSafeFileSystemCalls. Most save tests end by listing the folder, because a temporary left
 * behind is a failure even when the content is right. The limit and the replaced calls act on the
 * whole process, so both are held by objects that undo them at the end of their scope.
 */
#include "base/regular_file.h"
#include "base/safe_file.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace fennark {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

// Sorted, because a directory iterator gives entries in no set order and the tests compare the
// whole list. Comparing the whole list also shows a leftover temporary under whatever name it has.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A file size limit makes writes fail part-way, as a full disk would, for root as well.
class FileSizeLimit {
 public:
  // The signal is ignored before the limit is lowered: a write past the limit then fails with
  // EFBIG ("File too large"), where the default action of SIGXFSZ would end the process. Only the
  // soft limit changes, so the destructor can raise it again without privileges.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit small = old_;
    small.rlim_cur = bytes;
    handler_ = signal(SIGXFSZ, SIG_IGN);
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  }
  // Reverse order: the limit goes first, so there is no moment with a small limit and the old
  // signal handling.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, handler_);
  }

 private:
  rlimit old_{};
  void (*handler_)(int) = nullptr;
};

TEST(SafeFileWriter, ReplacesTheFileUnderAFolderNameThatIsNoUtf8) {
  TempFolder dir;
  // The bytes FF, FE and 80 cannot occur like this in UTF-8. The path has to reach the system
  // calls byte for byte, without any conversion on the way.
  const std::string folder = dir.Path().string() + "/dumps \xff\xfe\x80";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const std::string path = folder + "/24C02 \xe9.BIN";
  std::string error;
  ASSERT_TRUE(WriteFileSafely(path, "new", 3, &error)) << error;
  EXPECT_EQ(ReadFile(path), "new");

  // An existing file keeps its permissions; a link keeps pointing at the file it names.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  const std::string link = folder + "/current";
  ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
  // Saving through the link must replace the file it points to. A rename onto the link's own name
  // would turn "current" into a regular file and leave the 24C02 file with "new".
  ASSERT_TRUE(WriteFileSafely(link, "newer", 5, &error)) << error;
  EXPECT_EQ(ReadFile(path), "newer");
  struct stat st {};
  // lstat looks at the link itself; the stat below follows a path to its file.
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask keeps the permission and set-id bits and drops the file type, which st_mode also
  // holds.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"24C02 \xe9.BIN", "current"}));
}

TEST(SafeFileWriter, AFailedSaveNamesTheFileAndTheSystemsReasonAndKeepsTheOldFile) {
  TempFolder dir;
  const std::string folder = dir.Path().string();
  const std::string old = dir.File("old.bin");
  WriteFile(old, "old content");
  ASSERT_EQ(::mkdir(dir.File("folder").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0644), 0);
  // 64 KiB against a limit of 4096 bytes: the first part can be written before the failure, so the
  // old file is at risk unless the bytes go elsewhere first.
  const std::string big(64 * 1024, 'x');

  struct Case {
    const char* what;
    std::string path;
    bool limit;  // writes fail part-way
    // The whole text: the path as the caller gave it, then the reason. No name of a temporary may
    // show up in it.
    std::string error;
  } cases[] = {
      {"no such folder", dir.File("missing/x.bin"), false, dir.File("missing/x.bin") + ": No such file or directory"},
      {"a folder", dir.File("folder"), false, dir.File("folder") + ": Is a directory"},
      {"a FIFO", dir.File("fifo"), false, dir.File("fifo") + ": Not a regular file"},
      {"a device", "/dev/null", false, "/dev/null: Not a regular file"},
      {"full disk", old, true, old + ": File too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    bool ok;
    {
      // The limit ends with this block, before the checks run, since it would also apply to a file
      // that receives the test output.
      std::unique_ptr<FileSizeLimit> limit;
      if (c.limit) limit = std::make_unique<FileSizeLimit>(4096);
      ok = WriteFileSafely(c.path, big.data(), big.size(), &error);
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, c.error);
  }
  // Only the "full disk" case aims at old.bin, so this is the check that a save broken off
  // part-way did not touch it.
  EXPECT_EQ(ReadFile(old), "old content");
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"fifo", "folder", "old.bin"}));

  // The same through the C stream: its failure is the writer's, with the reason.
  {
    SafeFileWriter out;
    ASSERT_TRUE(out.Open(old));
    FileSizeLimit limit(4096);
    // The result is ignored on purpose: a stream may buffer, so an error can surface as late as
    // the flush. Commit has to notice it in either case and keep the system's reason.
    std::fwrite(big.data(), 1, big.size(), out.Stream());
    EXPECT_FALSE(out.Commit());
    EXPECT_EQ(out.ErrorText(), old + ": File too large");
  }
  EXPECT_EQ(ReadFile(old), "old content");

  // A rename needs write permission on the folder, not on the file it replaces, so the refusal of
  // a 0444 file does not come from the rename by itself. Root passes permission checks, hence the
  // condition.
  if (::geteuid() != 0) {  // root writes anywhere
    ASSERT_EQ(::chmod(old.c_str(), 0444), 0);
    std::string error;
    EXPECT_FALSE(WriteFileSafely(old, "x", 1, &error));
    EXPECT_EQ(error, old + ": Permission denied") << "a read-only file stays";
  }
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"fifo", "folder", "old.bin"}));
}

TEST(SafeFileWriter, TheNextSaveRemovesWhatAKilledSaveLeftButNotALiveSavesFile) {
  TempFolder dir;
  const std::string path = dir.File("Fennark.ini");
  WriteFile(path, "old");
  // Two neighbours that must survive the cleanup: one shares the beginning of the name, the other
  // looks much like a temporary but is none.
  WriteFile(dir.File("Fennark.ini.bak"), "the user's");
  WriteFile(dir.File(".Fennark.ini.fennark-save-x"), "not one of ours");

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SafeFileWriter out;
    // SIGKILL runs no destructor, so the half-written temporary stays. If Open or Write fails, the
    // child leaves through _exit, which skips the parent's exit handlers and is told apart by
    // WIFSIGNALED.
    if (out.Open(path) && out.Write("half", 4)) raise(SIGKILL);
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  // The three files from above and the temporary of the killed save.
  EXPECT_EQ(Names(dir.Path().string()).size(), 4u) << "the killed save left its temporary";
  EXPECT_EQ(ReadFile(path), "old");

  // A save still running keeps its temporary while another save of the file goes on.
  SafeFileWriter running;
  ASSERT_TRUE(running.Open(path));
  ASSERT_TRUE(running.Write("first", 5));
  std::string error;
  // Runs between the Open and the Commit of the other save. It has to remove the dead save's
  // temporary and keep the live one, or the Commit below would have nothing to rename.
  ASSERT_TRUE(WriteFileSafely(path, "second", 6, &error)) << error;
  EXPECT_EQ(ReadFile(path), "second");
  ASSERT_TRUE(running.Commit()) << running.ErrorText();
  // The last Commit wins, although that save was opened first.
  EXPECT_EQ(ReadFile(path), "first");
  EXPECT_EQ(Names(dir.Path().string()),
            (std::vector<std::string>{".Fennark.ini.fennark-save-x", "Fennark.ini", "Fennark.ini.bak"}));
}

// The system calls of the saves in a test, each named by the file or folder it acts on, as
// "write file INODE", "fsync folder INODE", "rename file INODE to NAME in folder INODE".
class RecordedSaveCalls {
 public:
  // The replacement calls are plain functions without an object, so they find the recorder through
  // current_. It is set before they are installed, and for the same reason there can be one
  // recorder at a time.
  RecordedSaveCalls() {
    current_ = this;
    before_ = SetSafeFileSystemCalls({&Write, &Fsync, &Rename});
  }
  // The former calls return first; after that nothing uses current_ any more.
  ~RecordedSaveCalls() {
    SetSafeFileSystemCalls(before_);
    current_ = nullptr;
  }
  // Consecutive repeats (a stream's writes) count once.
  std::vector<std::string> Calls() const {
    // Works on a copy, so the record stays complete. std::unique merges neighbours only: a write
    // after an fsync would still show up as a separate entry.
    std::vector<std::string> calls = calls_;
    calls.erase(std::unique(calls.begin(), calls.end()), calls.end());
    return calls;
  }
  int fileFlushError = 0;  // the flush of a file fails with it

 private:
  // Names a descriptor by its inode, which a rename does not change. The temporary and the
  // finished file therefore get the same text, and the order of calls can be checked without
  // knowing the temporary's name.
  static std::string Node(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return "bad fd";
    return (S_ISDIR(st.st_mode) ? "folder " : "file ") + std::to_string(st.st_ino);
  }
  static ssize_t Write(int fd, const void* data, std::size_t size) {
    current_->calls_.push_back("write " + Node(fd));
    return ::write(fd, data, size);
  }
  static int Fsync(int fd) {
    const std::string node = Node(fd);
    // Recorded before the failure is decided, so a failed flush is in the list too.
    current_->calls_.push_back("fsync " + node);
    // Folders are left out: their flush still reaches the system while file flushes fail.
    if (current_->fileFlushError && node.rfind("file ", 0) == 0) {
      errno = current_->fileFlushError;
      return -1;
    }
    return ::fsync(fd);
  }
  static int Rename(int fromFolder, const char* from, int toFolder, const char* to) {
    // The inode is looked up before the rename, because afterwards the old name no longer exists.
    struct stat st {};
    ::fstatat(fromFolder, from, &st, AT_SYMLINK_NOFOLLOW);
    current_->calls_.push_back("rename file " + std::to_string(st.st_ino) + " to " + to + " in " + Node(toFolder));
    return ::renameat(fromFolder, from, toFolder, to);
  }

  static RecordedSaveCalls* current_;
  SafeFileSystemCalls before_{};
  std::vector<std::string> calls_;
};
RecordedSaveCalls* RecordedSaveCalls::current_ = nullptr;

// Gives the number in the form Node uses, so both can be compared as text.
std::string Inode(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return std::to_string(st.st_ino);
}

// A power cut at any moment leaves the old file or the new one whole: the bytes reach the
// disk before the rename makes them the file, and the rename reaches it before the save
// counts as done.
TEST(SafeFileWriter, WritesFlushesTheFileRenamesThenFlushesTheFolder) {
  const std::string big(100 * 1024, 'b');
  const struct {
    const char* what;
    // The lambdas capture nothing and so convert to a plain function pointer.
    bool (*save)(const std::string& path, const std::string& bytes);
  } cases[] = {
      {"whole file", [](const std::string& path, const std::string& bytes) {
         return WriteFileSafely(path, bytes.data(), bytes.size(), nullptr);
       }},
      {"C stream", [](const std::string& path, const std::string& bytes) {
         SafeFileWriter out;
         return out.Open(path) && std::fwrite(bytes.data(), 1, bytes.size(), out.Stream()) == bytes.size() &&
                out.Commit();
       }},
      {"two writes", [](const std::string& path, const std::string& bytes) {
         SafeFileWriter out;
         // Two pieces, 10 bytes and the rest. The expected calls are those of a single write, with
         // no flush between the pieces.
         return out.Open(path) && out.Write(bytes.data(), 10) && out.Write(bytes.data() + 10, bytes.size() - 10) &&
                out.Commit();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder dir;
    const std::string path = dir.File("24C02.bin");
    WriteFile(path, "old");
    std::vector<std::string> calls;
    {
      RecordedSaveCalls recorded;
      ASSERT_TRUE(c.save(path, big));
      calls = recorded.Calls();
    }
    ASSERT_EQ(ReadFile(path), big);
    // Read after the save, when the path already names the new file. That the writes went to this
    // inode shows that the renamed file is the very one that was written and flushed.
    const std::string file = Inode(path);
    const std::string folder = Inode(dir.Path().string());
    EXPECT_EQ(calls, (std::vector<std::string>{"write file " + file, "fsync file " + file,
                                               "rename file " + file + " to 24C02.bin in folder " + folder,
                                               "fsync folder " + folder}));
  }
}

TEST(SafeFileWriter, AFileThatCannotBeFlushedIsNotRenamedOverTheOldOne) {
  TempFolder dir;
  const std::string path = dir.File("Fennark.ini");
  WriteFile(path, "old");
  std::string error;
  std::vector<std::string> calls;
  {
    RecordedSaveCalls recorded;
    recorded.fileFlushError = EIO;
    EXPECT_FALSE(WriteFileSafely(path, "new", 3, &error));
    calls = recorded.Calls();
  }
  EXPECT_EQ(error, path + ": Input/output error");
  // The write and the failed flush, and nothing after them: no rename took place.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].rfind("fsync file ", 0), 0u) << calls[1];
  EXPECT_EQ(ReadFile(path), "old");
  EXPECT_EQ(Names(dir.Path().string()), std::vector<std::string>{"Fennark.ini"}) << "no temporary is left";
}

TEST(OpenRegularFile, RefusesWhatIsNoRegularFileAndSaysWhy) {
  TempFolder dir;
  WriteFile(dir.File("dump.bin"), "data");
  // Opening a FIFO for reading normally waits for a writer, and there is none here. A blocking
  // open would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0644), 0);
  ASSERT_EQ(::mkdir(dir.File("folder").c_str(), 0755), 0);
  struct Case {
    std::string path;
    std::string error;  // empty: opened
  } cases[] = {
      {dir.File("dump.bin"), ""},
      {dir.File("fifo"), dir.File("fifo") + ": Is a FIFO, not a regular file"},
      {dir.File("folder"), dir.File("folder") + ": Is a directory"},
      {"/dev/zero", "/dev/zero: Is a device, not a regular file"},
      {dir.File("none"), dir.File("none") + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    std::string error;
    std::FILE* f = OpenRegularFile(c.path, "rb", &error);
    // A stream is returned exactly when no error is expected.
    EXPECT_EQ(f != nullptr, c.error.empty()) << c.path;
    EXPECT_EQ(error, c.error);
    if (f) {
      char buf[8] = {};
      // Asks for 8 bytes and gets the 4 of "data", so the stream starts at the beginning of the
      // file.
      EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 4u);
      std::fclose(f);
    }
  }
}

TEST(ReadRegularFile, ReadsWholeFilesUpToTheLimitAndRefusesTheRest) {
  TempFolder dir;
  WriteFile(dir.File("settings.ini"), "[Lang]\nId=1\n");
  WriteFile(dir.File("empty"), "");
  WriteFile(dir.File("long"), std::string(70000, 'x'));
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0644), 0);  // would hold the reader for good
  struct Case {
    std::string path;
    // The limit is inclusive: settings.ini has 7 + 5 = 12 bytes, so 12 reads it and 11 refuses it.
    // An empty file fits even a limit of 0.
    std::size_t limit;
    // Missing is an outcome of its own with an empty error text, so a caller can treat an absent
    // file differently from one that cannot be read.
    ReadFileOutcome outcome;
    std::string content, error;
  } cases[] = {
      {dir.File("settings.ini"), 100, ReadFileOutcome::Read, "[Lang]\nId=1\n", ""},
      {dir.File("settings.ini"), 12, ReadFileOutcome::Read, "[Lang]\nId=1\n", ""},
      {dir.File("empty"), 0, ReadFileOutcome::Read, "", ""},
      {dir.File("settings.ini"), 11, ReadFileOutcome::Failed, "",
       dir.File("settings.ini") + ": File too large (more than 11 bytes)"},
      // Past the first block read.
      {dir.File("long"), 69999, ReadFileOutcome::Failed, "", dir.File("long") + ": File too large (more than 69999 bytes)"},
      {dir.File("long"), 70000, ReadFileOutcome::Read, std::string(70000, 'x'), ""},
      {dir.File("none"), 100, ReadFileOutcome::Missing, "", ""},
      {dir.File("fifo"), 100, ReadFileOutcome::Failed, "", dir.File("fifo") + ": Is a FIFO, not a regular file"},
      {dir.Path().string(), 100, ReadFileOutcome::Failed, "", dir.Path().string() + ": Is a directory"},
      {"/dev/zero", 100, ReadFileOutcome::Failed, "", "/dev/zero: Is a device, not a regular file"},
      // A regular file whose reading fails.
      {"/proc/self/mem", 100, ReadFileOutcome::Failed, "", "/proc/self/mem: Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " limit " + std::to_string(c.limit));
    // Starts with old content to show that the result is replaced in each case, also by nothing
    // when the read fails.
    std::string content = "old", error;
    EXPECT_EQ(ReadRegularFile(c.path, c.limit, &content, &error), c.outcome);
    EXPECT_EQ(content, c.content);
    EXPECT_EQ(error, c.error);
  }
  // A /proc file tells no size and is read to its end.
  std::string status;
  // No error text is asked for here, so the last argument may be null when the read succeeds.
  ASSERT_EQ(ReadRegularFile("/proc/self/status", 1 << 20, &status, nullptr), ReadFileOutcome::Read);
  EXPECT_NE(status.find("Name:"), std::string::npos);
}

}  // namespace
}  // namespace fennark
