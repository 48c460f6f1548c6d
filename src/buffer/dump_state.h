#pragma once
// The buffer side of the program state: the chip image, the difference list of the last
// compare, the status-register bytes of the BRG form and the file values around them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fennark {

constexpr std::uint32_t DumpBufferSize = 0x2100000;  // 32 MiB + 1 MiB
constexpr std::size_t HistoryMax = 10;

// One difference of a compare: the byte offset and its 0-based ordinal.
struct ErrStruct {
  std::int32_t Address;
  std::int32_t Number;
};

struct BufferState {
  // Every byte 0xFF at start; only the first ChipSize bytes count.
  std::vector<std::uint8_t> DumpBuffer = std::vector<std::uint8_t>(DumpBufferSize, 0xFF);
  std::vector<ErrStruct> CompareBuffer;
  std::uint8_t StatReg1 = 0, StatReg2 = 0, StatReg3 = 0;
  int AutoSaveFormat = 0;  // 0 BIN, 1 BRG
  std::uint8_t BufferModified = 0;
  std::string OffsetText;
  std::string CheckSumText;
  std::string CurrentFileName;
  std::string CurrentFileExt;  // upper-cased, with its point
  std::vector<std::string> HistoryList;
};

// Two recent-file entries name the same file only when they are the same bytes: names that
// differ in case are different files here. The one rule for repeats, at start and on opening.
bool SameHistoryEntry(const std::string& a, const std::string& b);
// Recent files: a path not yet in the list goes to the front, and the list keeps at most
// HistoryMax entries; a known path keeps its place.
void AddToHistory(std::vector<std::string>& history, const std::string& path);
// The menu caption of entry i: "&0: path" for the first.
std::string HistoryCaption(std::size_t index, const std::string& path);

// The dump folder's name for an automatic copy: chipName + ext, or the first of
// chipName + " (1)" + ext, " (2)" ... under which no file exists. "/" and "\\" in the name and a
// leading "." become "_", so the copy always lands in the folder itself.
std::string AutoDumpName(const std::string& folder, const std::string& chipName, const std::string& ext);

// The extension of path with its point, upper-cased ("" when it has none).
std::string UpperExt(const std::string& path);

}  // namespace fennark
