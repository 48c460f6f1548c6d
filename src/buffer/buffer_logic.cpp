#include "buffer/buffer_logic.h"

#include "base/regular_file.h"
#include "base/safe_file.h"
#include "base/text.h"
#include "chipbase/chip_families.h"
#include "buffer/crc.h"
#include "buffer/e2p_file.h"
#include "buffer/intel_hex.h"
#include "buffer/search.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

namespace fennark {
namespace {

// Lets FilePtr close the file on every return path; unique_ptr does not call it for a null
// pointer, so a failed open is fine.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// memcpy instead of a pointer cast, because p may have any alignment. Both users only test for
// equality, so the host's byte order does not matter.
inline std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Calls found(i) for every i < n with a[i] != b[i], in ascending order; equal words are
// skipped eight bytes at a time.
template <typename Found>
void ForEachDifference(const std::uint8_t* a, const std::uint8_t* b, std::size_t n, Found found) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    if (Load64(a + i) == Load64(b + i)) continue;
    // The word differs somewhere, so its eight bytes are checked one by one; the loop after this
    // one takes the last n % 8 bytes.
    for (std::size_t k = i; k < i + 8; ++k)
      if (a[k] != b[k]) found(k);
  }
  for (; i < n; ++i)
    if (a[i] != b[i]) found(i);
}

// Index of the first byte that is not 0xFF, or n.
std::size_t FirstNotErased(const std::uint8_t* p, std::size_t n) {
  // The word loop stops at the start of the first word with a cleared bit, and the byte loop finds
  // the place in it: with the first such byte at 13, it stops at 8 and the byte loop goes on to
  // 13.
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8)
    if (Load64(p + i) != ~std::uint64_t{0}) break;
  for (; i < n; ++i)
    if (p[i] != 0xFF) return i;
  return n;
}

std::string FileNameOnly(const std::string& path) {
  return std::filesystem::u8path(path).filename().u8string();
}

// The extension is added unless the chosen name already ends with it.
std::string WithExt(const std::string& path, const std::string& ext) {
  // The comparison ignores case, so "dump.bin" is kept for ".BIN", while "dump.rom" becomes
  // "dump.rom.BIN".
  if (path.size() >= ext.size() &&
      QString::fromStdString(path.substr(path.size() - ext.size())).compare(QString::fromStdString(ext),
                                                                             Qt::CaseInsensitive) == 0)
    return path;
  return path + ext;
}

// The format must take one unsigned value. The longest used here, "0x%08X", needs 11 bytes with
// its terminator; snprintf would cut a longer text.
std::string Hex(const char* format, unsigned value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

}  // namespace


// Both callbacks capture this, so the view must not fire them once this object is gone.
BufferLogic::BufferLogic(BufferState& state, HexView& view, BufferHost& host, LogSink& log)
    : state_(state), view_(view), host_(host), log_(log) {
  view_.OnChange = [this] { HexEditorChange(); };
  view_.OnSelectionChanged = [this] { HexEditorSelectionChanged(); };
}

// The cap keeps each loop and copy that runs to ChipSize inside the dump buffer, whatever size the
// chip entry states.
std::uint32_t BufferLogic::ChipSize() const { return std::min(host_.ActiveChip().ChipSize, DumpBufferSize); }

void BufferLogic::HexEditorUpdate(const std::uint8_t* data, std::size_t size, bool compare, bool blank) {
  const int lang = host_.InterfaceLang();
  // Blank is tested before compare and wins if both are set. The view is not reloaded in this
  // mode.
  if (blank) {
    const std::size_t i = FirstNotErased(data, size);
    if (i < size)
      log_.PrintLog(ByLang(lang, "Blank check error at the address:", "Ошибка проверки по адресу:"), clRed,
                    static_cast<std::int64_t>(i));
    // One script step at most is started here, a pending write ahead of a pending compare.
    if (host_.ScWritePending())
      host_.ClickMmWrite();
    else if (host_.ScComparePending())
      host_.ClickMmCompare();
    return;
  }
  if (compare) {
    host_.HideCompareGrid();
    int n = 0;
    // The view may be shorter or longer than the data. Only the common part is compared byte by
    // byte; view bytes behind the data, such as appended registers, are ignored.
    const std::size_t common = std::min(size, view_.DataSize());
    // n numbers the differences from 0 and ends as their count, which sizes the grid.
    auto add = [&](std::size_t i) { UpdateCompareBuffer(static_cast<int>(i), n++); };
    ForEachDifference(view_.Data(), data, common, add);
    // Bytes the view does not hold cannot match the chip.
    for (std::size_t i = common; i < size; ++i) add(i);
    if (n > 0) host_.UpdateCompareGrid(n);
    log_.PrintLog(ByLang(lang, "Differences ", "Несовпадений ") + std::to_string(n), clNavy);
    return;
  }
  const BufferChip chip = host_.ActiveChip();
  // The registers follow the image: 4096 data bytes give a view of 4099, with the registers at
  // 4096 to 4098. SaveToFile on the view then writes them as part of the file.
  if (state_.AutoSaveFormat == 1 && IsSpiFamily(chip.ChipFamily)) {
    std::vector<std::uint8_t> stream(size + 3);
    if (size) std::memcpy(stream.data(), data, size);
    stream[size] = state_.StatReg1;
    stream[size + 1] = state_.StatReg2;
    stream[size + 2] = state_.StatReg3;
    view_.LoadFromStream(stream.data(), stream.size());
  } else {
    view_.LoadFromStream(data, size);
  }
  view_.Repaint();
}

void BufferLogic::HexEditorChange() {
  state_.BufferModified = view_.Modified() ? 1 : 0;
  host_.RepaintStatusBar();
  host_.ViewUndoChanged();
}

void BufferLogic::HexEditorSelectionChanged() {
  // The offset is kept as text in the state, so it must be set before the status bar repaints.
  state_.OffsetText = view_.OffsetText(view_.GetCursorPos());
  host_.RepaintStatusBar();
}

void BufferLogic::FillBufClick(const std::string& text) {
  if (!text.empty() && !host_.WorkerRunning()) {
    // "0x" + text as an integer, 0 when that is no number, taken as a byte.
    unsigned value = 0;
    // Digits shift in from the right and only the low byte is used: "1FF" fills with 0xFF. One bad
    // character makes the whole value 0, so "1G" fills with 0x00.
    for (char c : text) {
      const int d = HexDigitValue(c);
      if (d < 0) {
        value = 0;
        break;
      }
      value = (value << 4) | static_cast<unsigned>(d);
    }
    const auto byte = static_cast<std::uint8_t>(value);
    std::fill_n(state_.DumpBuffer.begin(), ChipSize(), byte);
    HexEditorUpdate(state_.DumpBuffer.data(), ChipSize(), false, false);
  }
  state_.BufferModified = 1;
}

void BufferLogic::MmSwapClick() {
  // Read before the refresh, since HexEditorChange can overwrite the flag when the view reloads.
  const std::uint8_t wasModified = state_.BufferModified;
  std::uint8_t* b = state_.DumpBuffer.data();
  const std::size_t size = ChipSize();
  // Swaps the bytes of each 16-bit pair: 01 02 03 04 becomes 02 01 04 03. The second condition
  // keeps b[i + 1] inside the buffer.
  for (std::size_t i = 0; i < size && i + 1 < DumpBufferSize; i += 2) std::swap(b[i], b[i + 1]);
  HexEditorUpdate(b, size, false, false);
  state_.BufferModified = wasModified == 0 ? 1 : 0;
  host_.RepaintStatusBar();
}

void BufferLogic::CheckSum() {
  // Cleared first, so after a compare or blank check no sum of an earlier image stays in the
  // status bar.
  state_.CheckSumText.clear();
  host_.RepaintStatusBar();
  // Registers appended to the view stay out of the sums: with a chip of 4096 bytes and a view of
  // 4099, n is 4096.
  const std::size_t n = std::min<std::size_t>(ChipSize(), view_.DataSize());
  const std::string text16 = Hex("0x%04X", CRC16(n, view_.Data()));
  const std::string text32 = Hex("0x%08X", CRC32(n, view_.Data()));
  if (!host_.CompareMode() && !host_.BlankCheckMode()) {
    state_.CheckSumText = "Check Sum: CRC16 = " + text16 + "," + " CRC32 = " + text32;
    log_.PrintLog(state_.CheckSumText, clNavy);
  }
  host_.RepaintStatusBar();
}

void BufferLogic::CopyViewToBuffer() {
  // Takes the image without appended registers. When the view is shorter than the chip, the
  // buffer's remaining bytes keep their old values.
  const std::size_t n = std::min<std::size_t>(ChipSize(), view_.DataSize());
  view_.ReadBuffer(state_.DumpBuffer.data(), 0, n);
}

void BufferLogic::LogLoaded(const std::string& fileName, std::size_t n, std::optional<std::size_t> expected) {
  const int lang = host_.InterfaceLang();
  log_.PrintLog(ByLang(lang, "\nLoaded file ", "\nЗагружен файл ") + FileNameOnly(fileName) + " " +
                    std::to_string(n) + ByLang(lang, " bytes", " байт"),
                clNavy);
  if (expected && n != *expected)
    log_.PrintLog(ByLang(lang, "File size differs from size of the device!", "Размер файла не совпадает с размером чипа!"),
                  clRed);
}

bool BufferLogic::LoadFailed(const std::string& text, bool errorBox, LoadFailureReport report) {
  if (report == LoadFailureReport::LogLine)
    log_.PrintLog(text, clRed);
  else if (errorBox)
    host_.ShowErrorBox(text);
  else
    host_.ShowMessage(text);
  return false;
}

bool BufferLogic::LoadBin(const std::string& fileName, const std::string& upperExt, LoadFailureReport report) {
  std::string error;
  FilePtr file(OpenRegularFile(fileName, "rb", &error));
  if (!file) return LoadFailed("Can not open file " + error, false, report);
  const bool brg = DumpFormatOfExt(upperExt).coding == DumpCoding::ImageAndRegisters;
  // Read whole before the buffer takes it: a file that fails half way changes nothing.
  std::vector<std::uint8_t> bytes;
  std::size_t n = 0;
  while (!std::feof(file.get()) && !std::ferror(file.get()) && n < DumpBufferSize) {
    bytes.resize(std::min<std::size_t>(DumpBufferSize, std::max<std::size_t>(n * 2, 1 << 16)));
    n += std::fread(bytes.data() + n, 1, bytes.size() - n, file.get());
  }
  // The registers are the file's last three bytes, also when the file is longer than the buffer.
  std::uint8_t regs[3];
  bool haveRegs = false;
  if (brg && !std::ferror(file.get())) {
    if (std::feof(file.get())) {
      if (n >= 3) {
        std::memcpy(regs, bytes.data() + n - 3, 3);
        haveRegs = true;
      }
    } else if (std::fseek(file.get(), -3, SEEK_END) == 0) {
      haveRegs = std::fread(regs, 1, 3, file.get()) == 3;
    }
  }
  if (std::ferror(file.get())) return LoadFailed("Can not read file " + FileErrorText(fileName, errno), false, report);
  file.reset();
  std::uint8_t* buf = state_.DumpBuffer.data();
  if (n) std::memcpy(buf, bytes.data(), n);
  std::size_t expected = ChipSize();
  if (brg) {
    if (haveRegs) {
      state_.StatReg1 = regs[0];
      state_.StatReg2 = regs[1];
      state_.StatReg3 = regs[2];
    }
    expected = std::min<std::size_t>(expected + 3, DumpBufferSize);
  }
  LogLoaded(fileName, n, expected);
  HexEditorUpdate(buf, expected, false, false);
  CheckSum();
  return true;
}

bool BufferLogic::LoadE2P(const std::string& fileName, LoadFailureReport report) {
  std::string error;
  FilePtr file(OpenRegularFile(fileName, "rb", &error));
  if (!file) return LoadFailed("Can not open file " + error, true, report);
  std::size_t n = 0;
  const E2PResult result = ReadE2P(file.get(), state_.DumpBuffer.data(), DumpBufferSize, &n);
  const bool readFailed = std::ferror(file.get()) != 0;
  const int readError = errno;
  file.reset();
  if (readFailed) return LoadFailed("Can not read file " + FileErrorText(fileName, readError), true, report);
  if (result != E2PResult::Ok) return LoadFailed(E2PErrorText(result, fileName), true, report);
  LogLoaded(fileName, n, ChipSize());
  HexEditorUpdate(state_.DumpBuffer.data(), ChipSize(), false, false);
  CheckSum();
  return true;
}

bool BufferLogic::LoadIntelHex(const std::string& fileName, LoadFailureReport report) {
  // A rejected file changes nothing: the user is told, and the view keeps what it shows (its
  // edits too) instead of showing the old image as if it were the file's.
  std::string error;
  std::uint32_t copied = 0;
  if (!ReadIntelHex(fileName.c_str(), state_.DumpBuffer.data(), &copied, &error))
    return LoadFailed(error.empty() ? "Intel HEX format error in file " + fileName : error, true, report);
  if (copied == 0) {
    // Every record lay beyond the buffer, or there was none: the old image is not the file's.
    const int lang = host_.InterfaceLang();
    log_.PrintLog(ByLang(lang, "The file ", "Файл ") + fileName +
                      ByLang(lang, " holds no data for the buffer: nothing was loaded",
                             " не содержит данных для буфера: ничего не загружено"),
                  clRed);
    return false;
  }
  // The bytes its records reach, from address 0; a HEX file need not cover the whole chip.
  LogLoaded(fileName, copied, std::nullopt);
  HexEditorUpdate(state_.DumpBuffer.data(), ChipSize(), false, false);
  CheckSum();
  return true;
}

bool BufferLogic::LoadDump(const DumpFormat& format, const std::string& path, LoadFailureReport report) {
  switch (format.coding) {
    case DumpCoding::PonyProgE2P:
      return LoadE2P(path, report);
    case DumpCoding::IntelHex:
      return LoadIntelHex(path, report);
    case DumpCoding::Image:
    case DumpCoding::ImageAndRegisters:
      break;
  }
  // Raw bytes, read as BRG when the name says so.
  return LoadBin(path, UpperExt(path), report);
}

bool BufferLogic::OpenFile(const std::string& path, int filterIndex) {
  const DumpFormat* format = OpenDialogFormat(filterIndex);
  if (!format) {
    host_.ShowErrorBox(ByLang(host_.InterfaceLang(), "Unknown file type (filter ", "Неизвестный тип файла (фильтр ") +
                       std::to_string(filterIndex) +
                       ByLang(host_.InterfaceLang(), "): nothing was loaded", "): ничего не загружено"));
    return false;
  }
  state_.CurrentFileName = path;
  state_.CurrentFileExt = UpperExt(path);
  if (path.empty()) return false;
  if (host_.CompareViewVisible()) BitBtnClick();
  LoadDump(*format, path);
  if (format->recentFiles) AddToHistory(state_.HistoryList, path);
  return true;
}

std::string BufferLogic::SaveAsPath(const std::string& path, int filterIndex) {
  const DumpFormat* format = SaveDialogFormat(filterIndex);
  return format ? WithExt(path, format->ext) : std::string();
}

SaveResult BufferLogic::SaveAs(const std::string& path, int filterIndex) {
  SaveResult result;
  const int savedFormat = state_.AutoSaveFormat;
  state_.CurrentFileName = path;
  const int lang = host_.InterfaceLang();
  if (path.empty()) {
    result.error = ByLang(lang, "No file name was given: nothing was saved", "Не задано имя файла: ничего не сохранено");
    return result;
  }
  const DumpFormat* format = SaveDialogFormat(filterIndex);
  if (!format) {
    result.path = path;
    result.error = ByLang(lang, "Unknown file type (filter ", "Неизвестный тип файла (фильтр ") +
                   std::to_string(filterIndex) + ByLang(lang, "): nothing was saved", "): ничего не сохранено");
    return result;
  }
  if (host_.CompareViewVisible()) BitBtnClick();
  CopyViewToBuffer();
  std::uint8_t* buf = state_.DumpBuffer.data();
  result.path = SaveAsPath(path, filterIndex);
  switch (format->coding) {
    case DumpCoding::IntelHex:
      result.ok = WriteIntelHex(result.path.c_str(), buf, ChipSize(), &result.error) == 1;
      break;
    case DumpCoding::Image:
    case DumpCoding::ImageAndRegisters: {
      state_.AutoSaveFormat = format->coding == DumpCoding::Image ? 0 : 1;
      const std::uint8_t wasModified = state_.BufferModified;
      HexEditorUpdate(buf, ChipSize(), false, false);
      result.ok = view_.SaveToFile(result.path, &result.error);
      // The refresh took the view's modified mark; edits that were not saved keep the buffer's.
      if (!result.ok && wasModified) {
        state_.BufferModified = wasModified;
        host_.RepaintStatusBar();
      }
      break;
    }
    case DumpCoding::PonyProgE2P:
      break;  // never offered for saving
  }
  state_.AutoSaveFormat = savedFormat;
  if (result.ok) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(std::filesystem::u8path(result.path), ec);
    log_.PrintLog(ByLang(lang, "\nSaved file ", "\nСохранён файл ") + result.path +
                      (ec ? std::string() : " " + std::to_string(size) + ByLang(lang, " bytes", " байт")),
                  clNavy);
  }
  return result;
}

void BufferLogic::DropFile(const std::string& path) {
  if (path.empty() || host_.WorkerRunning()) return;
  state_.CurrentFileName = path;
  state_.CurrentFileExt = UpperExt(path);
  if (host_.CompareViewVisible()) BitBtnClick();
  const DumpFormat& format = DumpFormatOfPath(path);
  LoadDump(format, path);
  if (format.recentFiles) AddToHistory(state_.HistoryList, path);
}

void BufferLogic::Hist1Click(std::size_t index) {
  if (index >= state_.HistoryList.size() || host_.WorkerRunning()) return;
  const std::string path = state_.HistoryList[index];
  state_.CurrentFileName = path;
  if (path.empty()) return;
  LoadDumpFile(path);
}

SaveResult BufferLogic::SaveDumpCopy(const std::string& dumpFolder) {
  SaveResult result;
  result.path = AutoDumpName(dumpFolder, host_.ActiveChip().ChipName, AutoSaveDumpFormat(state_.AutoSaveFormat).ext);
  result.ok = view_.SaveToFile(result.path, &result.error);
  return result;
}

void BufferLogic::UpdateCompareBuffer(int address, int ordinal) { state_.CompareBuffer.push_back({address, ordinal}); }

void BufferLogic::BitBtnClick() {
  host_.HideCompareView();
  state_.CompareBuffer.clear();
  // clear() keeps the capacity; a compare with many differences can leave a large list, and this
  // asks for its memory back.
  state_.CompareBuffer.shrink_to_fit();
}

std::string BufferLogic::CompareGridCellText(int column, int row) const {
  const int lang = host_.InterfaceLang();
  if (row == 0) {
    switch (column) {
      case 1:
        return ByLang(lang, "Address", "Адрес");
      case 2:
        return ByLang(lang, "Buffer data", "Данные буфера");
      case 3:
        return ByLang(lang, "Device data", "Данные чипа");
      default:
        return {};
    }
  }
  // Row 0 is the header, so row r shows element r - 1 and the last valid row equals the list's
  // size. The sign is tested first, since the cast would turn a negative row into a huge number.
  if (row < 0 || static_cast<std::size_t>(row) > state_.CompareBuffer.size()) return {};
  const ErrStruct& d = state_.CompareBuffer[static_cast<std::size_t>(row) - 1];
  const auto address = static_cast<std::size_t>(d.Address);
  switch (column) {
    case 0:
      return std::to_string(d.Number + 1);
    case 1:
      return Hex("0x%08X", static_cast<unsigned>(d.Address));
    case 2:
      // Values are read when the cell is drawn, not stored at compare time, so an edit in the view
      // shows here. The cell is empty for an address the view does not hold.
      return address < view_.DataSize() ? Hex("0x%02X", view_.Data()[address]) : std::string();
    case 3:
      return address < DumpBufferSize ? Hex("0x%02X", state_.DumpBuffer[address]) : std::string();
    default:
      return {};
  }
}

void BufferLogic::CompareGridSelectCell(int row) {
  if (row < 1 || static_cast<std::size_t>(row) > state_.CompareBuffer.size()) return;
  const auto address = static_cast<std::size_t>(state_.CompareBuffer[static_cast<std::size_t>(row) - 1].Address);
  view_.SetSelection(address, address);
}

void BufferLogic::SBFindClick(const std::string& text, int mode) {
  bool unmatchable = false;
  const std::vector<std::uint8_t> pattern = SearchPattern(text, mode, &unmatchable);
  // An empty pattern alone means there is nothing to search for; one marked unmatchable goes on to
  // the "not found" message.
  if (pattern.empty() && !unmatchable) return;
  // Starting behind the selection makes repeated clicks step from hit to hit: a selection from
  // 0x10 with a count of 4 continues at 0x14.
  const std::size_t start = std::min(view_.SelStart(), view_.SelEnd()) + view_.SelCount();
  const std::uint32_t chipSize = ChipSize();
  // The zero test also protects chipSize - 1, which would wrap to the largest unsigned value.
  const std::int64_t p = chipSize == 0 || unmatchable
                             ? -1
                             : view_.Find(pattern.data(), pattern.size(), start, chipSize - 1);
  if (p < 0) {
    host_.ShowMessage(text + " Не найдено.");
    return;
  }
  // The selection's end is inclusive: a four-byte hit at 0x20 selects 0x20 to 0x23.
  view_.SetSelection(static_cast<std::size_t>(p), static_cast<std::size_t>(p) + pattern.size() - 1);
}

}  // namespace fennark
