#pragma once
// The main window's buffer commands without the window: refreshing the hex view from the
// dump buffer (with the blank-check and compare evaluation), fill, swap, checksums, search,
// the difference list, and loading and saving dump files. The window reaches the screen
// and the rest of the program through BufferHost.

#include "base/log.h"
#include "base/text.h"
#include "buffer/dump_formats.h"
#include "buffer/dump_state.h"
#include "buffer/hex_view.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace fennark {

// What the buffer commands need of the active chip.
struct BufferChip {
  std::string ChipName;
  std::string ChipFamily;
  std::uint32_t ChipSize = 0;
};


class BufferHost : public LanguageSource {
 public:
  virtual BufferChip ActiveChip() const = 0;
  // What the last device read was; set by the device commands.
  virtual bool CompareMode() const = 0;
  virtual bool BlankCheckMode() const = 0;
  // Script steps still to run after a blank check, and the clicks that start them.
  virtual bool ScWritePending() const = 0;
  virtual bool ScComparePending() const = 0;
  virtual void ClickMmWrite() = 0;
  virtual void ClickMmCompare() = 0;
  // A device worker is using the dump buffer.
  virtual bool WorkerRunning() const = 0;
  // The compare view: the grid alone, the whole view (panel, splitter, height), opening it.
  virtual void HideCompareGrid() = 0;
  virtual bool CompareViewVisible() const = 0;
  virtual void HideCompareView() = 0;
  virtual void UpdateCompareGrid(int n) = 0;
  virtual void RepaintStatusBar() = 0;
  // The view's content changed: what it can undo may have changed with it.
  virtual void ViewUndoChanged() = 0;
  // A plain message box, and the error box (caption "Error", error icon, OK).
  virtual void ShowMessage(const std::string& text) = 0;
  virtual void ShowErrorBox(const std::string& text) = 0;
};

// How a load that fails tells the user: in its message box (a command the user just gave), or in
// a red log line (a file handed over by a later start, which may come while nobody watches).
enum class LoadFailureReport { Box, LogLine };

struct SaveResult {
  bool ok = false;  // only a file written says so
  std::string path;   // the file written (or attempted)
  std::string error;  // why it failed, for the user
};

class BufferLogic {
 public:
  // Takes over the view's OnChange and OnSelectionChanged.
  BufferLogic(BufferState& state, HexView& view, BufferHost& host, LogSink& log);

  // Loads the view from data (size bytes, plus the three status registers in the BRG form
  // of an SPI chip), or instead reports the first byte that is not 0xFF and continues the
  // script (blank), or compares the view with data into CompareBuffer (compare).
  void HexEditorUpdate(const std::uint8_t* data, std::size_t size, bool compare, bool blank);
  void HexEditorChange();
  void HexEditorSelectionChanged();

  // OK of the fill box with the edit's text; the window hides the box afterwards.
  void FillBufClick(const std::string& text);
  void MmSwapClick();
  void CheckSum();

  // The write commands and Save As take the view's image (its first ChipSize bytes).
  void CopyViewToBuffer();

  // The readers; each is true when the buffer took the file. A file that cannot be loaded
  // changes nothing.
  bool LoadBin(const std::string& fileName, const std::string& upperExt,
               LoadFailureReport report = LoadFailureReport::Box);
  bool LoadE2P(const std::string& fileName, LoadFailureReport report = LoadFailureReport::Box);
  bool LoadIntelHex(const std::string& fileName, LoadFailureReport report = LoadFailureReport::Box);
  // The reader of the format; the raw image formats read a .BRG name as BRG.
  bool LoadDump(const DumpFormat& format, const std::string& path,
                LoadFailureReport report = LoadFailureReport::Box);
  // The format the path's extension names (the command line, a hand-over, a drop, the recent
  // files).
  bool LoadDumpFile(const std::string& path, LoadFailureReport report = LoadFailureReport::Box) {
    return LoadDump(DumpFormatOfPath(path), path, report);
  }

  // Open after the dialog: by the filter index of OpenDialogFilters (BIN, E2P, HEX, BRG, all
  // files); any other index loads nothing and says so (false).
  bool OpenFile(const std::string& path, int filterIndex);
  // Save As after the dialog: by the filter index of SaveDialogFilters (BIN, HEX, BRG); any other
  // index and an empty path write nothing and fail. A file written is logged with its size.
  SaveResult SaveAs(const std::string& path, int filterIndex);
  // The file Save As writes for the chosen path and filter: the format's extension added unless
  // the name already ends with it; "" for an unknown filter.
  static std::string SaveAsPath(const std::string& path, int filterIndex);
  // A file dropped on the view; the recent-file item of index i.
  void DropFile(const std::string& path);
  void Hist1Click(std::size_t index);
  // The automatic copy of a plain read into the dump folder; the view takes the file.
  SaveResult SaveDumpCopy(const std::string& dumpFolder);

  void UpdateCompareBuffer(int address, int ordinal);
  void BitBtnClick();
  // The text of a compare-grid cell (row 0 is the header).
  std::string CompareGridCellText(int column, int row) const;
  void CompareGridSelectCell(int row);

  // The search button: the pattern from the edit's text, from behind the selection to the
  // end of the chip's image.
  void SBFindClick(const std::string& text, int mode);

 private:
  std::uint32_t ChipSize() const;
  // Tells why a load failed, as report says: the plain message box or the error box, or a red
  // line. Always false.
  bool LoadFailed(const std::string& text, bool errorBox, LoadFailureReport report);
  // "Loaded file NAME n bytes", and the size warning when n is not what the chip expects (none
  // without an expected size).
  void LogLoaded(const std::string& fileName, std::size_t n, std::optional<std::size_t> expected);

  BufferState& state_;
  HexView& view_;
  BufferHost& host_;
  LogSink& log_;
};

}  // namespace fennark
