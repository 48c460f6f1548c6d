/*
 * Turns the chip database into one zlib stream and back, with the whole content held in a
 * TMemoryStream between file and table. Loading inflates into memory, takes the 12-byte head off
 * the front and hands the rest to ClientDataSet, so the head has to be read before the packet.
 * Saving builds head and packet in memory, deflates them into the writer's temporary file and
 * commits as the last step. Failures come back as a code and a message in the result structs.
 */
#include "chipbase/chip_list.h"

#include "base/regular_file.h"
#include "base/short_date.h"

#include <zlib.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace fennark {

const char* const kChipListOpenFailed = "Файл ChipList.dat не удается открыть";

std::string ChipListOpenFailedText(const std::string& message, const std::string& reason) {
  return reason.empty() ? message : message + "\n" + reason;
}

namespace {

constexpr std::size_t kChunk = 65536;

// Checks that only fail when zlib does not work as documented: they end the program.
void Require(bool ok, const char* what) {
  // Unlike assert, this check stays in place when NDEBUG is defined.
  if (!ok) {
    std::fprintf(stderr, "Assertion failed: %s\n", what);
    std::abort();
  }
}

// The 12 bytes before the packet: the date's 8 bytes, then the version.
void EncodeHead(double date, std::int32_t version, std::uint8_t head[12]) {
  // memcpy moves the bits of the double unchanged into an integer; reading it through a cast
  // pointer would break the aliasing rules.
  std::uint64_t bits;
  std::memcpy(&bits, &date, 8);
  PutLE(head, bits, 8);
  PutLE(head + 8, static_cast<std::uint32_t>(version), 4);
}

void DecodeHead(const std::uint8_t head[12], double* date, std::int32_t* version) {
  const std::uint64_t bits = GetLE(head, 8);
  std::memcpy(date, &bits, 8);
  *version = static_cast<std::int32_t>(static_cast<std::uint32_t>(GetLE(head + 8, 4)));
}

std::string PacketFailure(DSResult r) {
  // Room for the longest output: 4 characters, up to 8 hex digits, the bracket and the terminator
  // make 14.
  char code[16];
  std::snprintf(code, sizeof code, " (0x%04X)", r);
  return PacketErrorText(r) + code;
}

}  // namespace

int InflateFileToStream(std::FILE* source, TMemoryStream& destination) {
  std::vector<unsigned char> in(kChunk), out(kChunk);
  z_stream strm{};
  strm.next_in = Z_NULL;
  strm.avail_in = 0;
  int ret = inflateInit(&strm);
  if (ret != Z_OK) return ret;
  // A stream whose content stays within the limit is never much longer than it: more input is
  // damage (or a file that keeps growing), not read without end.
  constexpr std::size_t kInputLimit = 2 * kChipListContentLimit;
  std::size_t taken = 0;
  do {
    strm.avail_in = static_cast<uInt>(std::fread(in.data(), 1, kChunk, source));
    if (std::ferror(source)) {
      inflateEnd(&strm);
      return Z_ERRNO;
    }
    // End of file before the end of the stream: ret is still Z_OK or Z_BUF_ERROR here, and the
    // last line turns it into Z_DATA_ERROR. An empty file takes this way too.
    if (strm.avail_in == 0) break;
    taken += strm.avail_in;
    if (taken > kInputLimit) {
      inflateEnd(&strm);
      return Z_DATA_ERROR;
    }
    strm.next_in = in.data();
    // A full output buffer may mean that more output is waiting, so inflate runs again before new
    // input is read. If nothing was left, it returns Z_BUF_ERROR with no output, which does not
    // end the outer loop.
    do {
      strm.avail_out = kChunk;
      strm.next_out = out.data();
      ret = inflate(&strm, Z_NO_FLUSH);
      Require(ret != Z_STREAM_ERROR, "ret != Z_STREAM_ERROR");
      // Z_NEED_DICT is a positive code and would slip past the error test below.
      if (ret == Z_NEED_DICT) ret = Z_DATA_ERROR;
      if (ret == Z_DATA_ERROR || ret == Z_MEM_ERROR) {
        inflateEnd(&strm);
        return ret;
      }
      const std::size_t have = kChunk - strm.avail_out;
      if (destination.Write(out.data(), have) != have) {
        inflateEnd(&strm);
        return Z_ERRNO;
      }
    } while (strm.avail_out == 0);
  } while (ret != Z_STREAM_END);
  inflateEnd(&strm);
  return ret == Z_STREAM_END ? Z_OK : Z_DATA_ERROR;
}

int DeflateStreamToFile(TMemoryStream& source, std::FILE* destination, int level) {
  std::vector<unsigned char> in(kChunk), out(kChunk);
  z_stream strm{};
  int ret = deflateInit(&strm, level);
  if (ret != Z_OK) return ret;
  int flush;
  do {
    strm.avail_in = static_cast<uInt>(source.Read(in.data(), kChunk));
    if (strm.avail_in == 0) {
      deflateEnd(&strm);
      return Z_ERRNO;
    }
    // Tested after the read, so the last chunk itself carries Z_FINISH: 65536 bytes take one pass,
    // 65537 take two. An empty read above therefore means that the source had nothing to give, not
    // a normal end.
    flush = source.Position() >= source.Size() ? Z_FINISH : Z_NO_FLUSH;
    strm.next_in = in.data();
    do {
      strm.avail_out = kChunk;
      strm.next_out = out.data();
      ret = deflate(&strm, flush);
      Require(ret != Z_STREAM_ERROR, "ret != Z_STREAM_ERROR");
      const std::size_t have = kChunk - strm.avail_out;
      if (std::fwrite(out.data(), 1, have, destination) != have || std::ferror(destination)) {
        deflateEnd(&strm);
        return Z_ERRNO;
      }
    } while (strm.avail_out == 0);
    Require(strm.avail_in == 0, "strm.avail_in == 0");
  } while (flush != Z_FINISH);
  Require(ret == Z_STREAM_END, "ret == Z_STREAM_END");
  deflateEnd(&strm);
  return Z_OK;
}

// ---- writing ChipList.dat safely ----

std::unique_ptr<ChipListWriter> ChipListWriter::Open(const std::string& path, std::string* error) {
  // The constructor is private, so std::make_unique cannot be used.
  std::unique_ptr<ChipListWriter> file(new ChipListWriter);
  if (file->writer_.Open(path) && file->Stream()) return file;
  if (error) *error = file->ErrorText();
  return nullptr;
}

// ---- the chip database ----

std::string ChipDatabase::ChipListVersionText() const { return ChipListVersionText(ShortDateFormat()); }

std::string ChipDatabase::ChipListVersionText(std::string_view dateFormat) const {
  // A damaged file may hold any 8 bytes; only days from year 1 to 9999 make a date.
  const bool valid = std::isfinite(ChipListDate) && ChipListDate > -693593.0 && ChipListDate < 2958466.0;
  // Day 43229 with version 57 gives 09.05.2018.57 in a day.month.year format; a date out of range
  // leaves just ".57".
  return (valid ? FormatShortDate(ChipListDate, dateFormat) : std::string()) + "." +
         std::to_string(ChipListVersion);
}

ChipListLoad ChipDatabase::LoadChipList(const std::string& path, const std::string& chipName,
                                      LogSink& log) {
  // A FIFO or a device in its place would hold the start for good.
  std::FILE* file = OpenRegularFile(path, "rb", nullptr);
  if (!file) {
    ChipListLoad result;
    result.outcome = ChipListLoad::Outcome::FileFailed;
    result.code = Z_ERRNO;
    result.message = kChipListOpenFailed;
    return result;
  }
  // The other overload leaves the file open for its caller, so it is closed here whatever the
  // outcome.
  ChipListLoad result = LoadChipList(file, chipName, log);
  std::fclose(file);
  return result;
}

ChipListLoad ChipDatabase::LoadChipList(std::FILE* file, const std::string& chipName, LogSink& log) {
  ChipListLoad result;
  TMemoryStream stream;
  stream.SetLimit(kChipListContentLimit);
  const int z = InflateFileToStream(file, stream);
  if (z != Z_OK) {
    result.outcome = ChipListLoad::Outcome::FileFailed;
    result.code = z;
    result.message = "Z_ERROR " + std::to_string(z);
    return result;
  }
  // Inflating left the position at the end of the content.
  stream.SetPosition(0);
  // The counts read are not checked: a short content keeps the bytes it does not reach.
  std::uint8_t head[12];
  // The head starts out with the present values: a content of 10 bytes replaces the date and the
  // low two bytes of the version and keeps the other two.
  EncodeHead(ChipListDate, ChipListVersion, head);
  stream.Read(head, 12);
  DecodeHead(head, &ChipListDate, &ChipListVersion);
  log.PrintLog("ChipList.dat version: " + ChipListVersionText(), clNavy);

  const DSResult r = ClientDataSet.LoadFromStream(stream);
  if (r) {
    result.outcome = ChipListLoad::Outcome::TableFailed;
    result.code = r;
    result.message = PacketFailure(r);
    return result;
  }
  // A packet may load well and still lack the CHIPTEXT column, which makes these calls throw. A
  // name that is not found is no error: the current row stays where it was.
  try {
    ClientDataSet.SetLogChanges(false);
    ClientDataSet.SetIndexFieldNames("CHIPTEXT");
    ClientDataSet.Locate("CHIPTEXT", chipName);
  } catch (const EDatabaseError& e) {
    result.outcome = ChipListLoad::Outcome::TableFailed;
    // code stays 0 on this path, so callers have to test outcome rather than code.
    result.message = e.what();
  }
  return result;
}

ChipListSave ChipDatabase::SaveChipList(ChipListWriter& file) {
  ChipListSave result;
  TMemoryStream stream;
  std::uint8_t head[12];
  EncodeHead(ChipListDate, ChipListVersion, head);
  stream.Write(head, 12);
  if (const DSResult r = ClientDataSet.SaveToStream(stream)) {
    result.code = r;
    result.message = PacketFailure(r);
    return result;
  }
  stream.SetPosition(0);
  int r = DeflateStreamToFile(stream, file.Stream(), Z_DEFAULT_COMPRESSION);
  // Commit runs only after a complete deflate; on any earlier failure the temporary file is not
  // put in place of the old one.
  if (r == Z_OK && !file.Commit()) r = Z_ERRNO;
  if (r != Z_OK) {
    result.code = r;
    // A failed write says which file and why; the code alone would tell the user nothing.
    result.message = r == Z_ERRNO && file.Error() ? file.ErrorText() : std::to_string(r);
  }
  return result;
}

}  // namespace fennark
