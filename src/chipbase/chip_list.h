#pragma once
// ChipList.dat: one zlib stream whose content is the database date (8-byte date-time value,
// days since 1899-12-30), the version (i32) and the chip table's data packet to the end.

#include "base/log.h"
#include "base/safe_file.h"
#include "chipbase/chip_table.h"
#include "chipbase/memory_stream.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace fennark {

// Inflates the zlib stream of source into destination (appending), in 64 KiB chunks.
// 0 when the stream ended properly; -1 when reading failed or the destination took fewer
// bytes; -3 for damaged data, a preset dictionary or a source that ends too early; -4 out of
// memory; any other result of the zlib initialisation as it is.
int InflateFileToStream(std::FILE* source, TMemoryStream& destination);
// Deflates source from its position to its end into destination at level, in 64 KiB chunks.
// 0 on success; -1 when the source yields no bytes, when fewer bytes were written than
// produced, or when the destination's error indicator is set.
int DeflateStreamToFile(TMemoryStream& source, std::FILE* destination, int level);

// ChipList.dat opened for writing, through the atomic save: the bytes go to a temporary file
// beside it, which replaces ChipList.dat only when a complete write is committed; otherwise it
// is removed and the old file stays as it was.
class ChipListWriter {
 public:
  // Null when the file cannot be written (a read-only ChipList.dat, a folder without write
  // access), with "PATH: reason" in *error when given.
  static std::unique_ptr<ChipListWriter> Open(const std::string& path, std::string* error = nullptr);

  std::FILE* Stream() { return writer_.Stream(); }
  const std::string& Path() const { return writer_.Path(); }
  // Flushes the temporary file to the disk and puts it in place of ChipList.dat.
  bool Commit() { return writer_.Commit(); }
  // The errno of the first failure (0 while none) and "PATH: reason".
  int Error() const { return writer_.Error(); }
  std::string ErrorText() const { return writer_.ErrorText(); }

 private:
  ChipListWriter() = default;
  SafeFileWriter writer_;
};

struct ChipListLoad {
  enum class Outcome {
    Loaded,
    FileFailed,   // not opened or not inflated: message for the message box, nothing logged
    TableFailed,  // the packet (or the table built from it) was refused; the version line is logged
  };
  Outcome outcome = Outcome::Loaded;
  int code = 0;  // the inflate result or the packet's result code
  std::string message;
};

struct ChipListSave {
  int code = 0;  // 0, the deflate result, or the packet's result code
  std::string message;  // a failed write names the file and the system's reason
};

// The most the content of ChipList.dat may inflate to: far above any real chip list (the
// shipped one inflates to 25 KB), and a damaged or made-up file cannot fill the memory. A
// larger content fails the load as the inflate's -1.
constexpr std::size_t kChipListContentLimit = 4 << 20;

extern const char* const kChipListOpenFailed;  // "Файл ChipList.dat не удается открыть"

// The message for a ChipList.dat that cannot be opened for writing, with the system's reason
// ("PATH: reason") on a line of its own when there is one.
std::string ChipListOpenFailedText(const std::string& message, const std::string& reason);

// The chip database: the chip table and the date and version of ChipList.dat.
class ChipDatabase {
 public:
  ChipTable ClientDataSet;
  double ChipListDate = 0;
  std::int32_t ChipListVersion = 0;

  // The chip window's filter and order; they outlive every chip window.
  // IdFilterMode: the window lists the records whose SIGNATURE holds IdFilterText (set by the
  // automatic selection) instead of those whose name holds the name box's text.
  std::uint8_t IdFilterMode = 0;
  std::string IdFilterText;
  // While 0 the filter lets every record through (the text export sets its own).
  std::uint8_t RecordFilterOn = 1;
  // The grid column the table is ordered by, -1 for none.
  std::int32_t SortColumn = -1;

  // The date in the user's short date format (ShortDateFormat, or the one given), ".", the
  // version: 09.05.2018.57.
  std::string ChipListVersionText() const;
  std::string ChipListVersionText(std::string_view dateFormat) const;

  // The start-up load: opens and inflates the file, reads date and version, logs
  // "ChipList.dat version: ...", loads the table without a change log, orders it by CHIPTEXT
  // and locates chipName.
  ChipListLoad LoadChipList(const std::string& path, const std::string& chipName, LogSink& log);
  ChipListLoad LoadChipList(std::FILE* file, const std::string& chipName, LogSink& log);

  // Writes date, version and table into file and commits it.
  ChipListSave SaveChipList(ChipListWriter& file);
};

}  // namespace fennark
