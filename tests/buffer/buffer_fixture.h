#pragma once
// Small helpers of the buffer tests: a scratch folder, file contents, a recording host.

#include "buffer/buffer_logic.h"
#include "buffer/crc.h"
#include "buffer/e2p_file.h"
#include "support/noise.h"

#include <atomic>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace fennark::testing_buffer {

namespace fs = std::filesystem;

// The process id keeps parallel test programs apart, the counter several objects in one program.
// The folder is emptied first, as an earlier process with the same id may have left one.
class ScratchDir {
 public:
  ScratchDir() {
    static std::atomic<int> counter{0};
    path_ = fs::temp_directory_path() /
            ("fennark_buffer_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~ScratchDir() { fs::remove_all(path_); }
  // Makes a path only; nothing is created, so it also serves for files that must be missing.
  std::string File(const std::string& name) const { return (path_ / name).string(); }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string, so check for existence separately where
// the difference matters.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  const std::string s = ReadFile(path);
  return {s.begin(), s.end()};
}

// The pattern of the committed fixtures: byte i = (i * mul + add) & 0xFF.
inline std::vector<std::uint8_t> Pattern(std::size_t n, unsigned mul = 31, unsigned add = 7) {
  // The cast keeps the low byte: with the defaults byte 255 is 255 * 31 + 7 = 7912 = 0x1EE8,
  // stored as 0xE8. The sequence therefore repeats every 256 bytes; use Noise where a shifted
  // block must not look right.
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * mul + add);
  return v;
}

using testing::Noise;

inline std::string DataPath(const std::string& name) {
  return std::string(FENNARK_SOURCE_DIR) + "/tests/buffer/data/" + name;
}

// An E2P file with correct identifier and CRCs around data; the other header bytes carry
// something, as a real file's would.
inline std::vector<std::uint8_t> MakeE2P(const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> file(E2PHeaderSize, 0);
  std::memcpy(file.data(), E2PIdentifier, 8);
  for (std::size_t i = 8; i < E2PDataCrcOffset; ++i) file[i] = static_cast<std::uint8_t>(i * 3);
  // The order is fixed: the header's CRC covers bytes 0 to 149, and so the data CRC in 148 and
  // 149, which must be in place before it is computed. Both are stored low byte first.
  const std::uint16_t dataCrc = CRC16(data.size(), data.data());
  file[148] = static_cast<std::uint8_t>(dataCrc);
  file[149] = static_cast<std::uint8_t>(dataCrc >> 8);
  const std::uint16_t headerCrc = CRC16(150, file.data());
  file[150] = static_cast<std::uint8_t>(headerCrc);
  file[151] = static_cast<std::uint8_t>(headerCrc >> 8);
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

// Records what the buffer commands ask of the window.
class FakeHost : public BufferHost {
 public:
  // The tests expect English texts with 1 and Russian ones with 0.
  int lang = 1;
  // Name, family and size in bytes. 256 keeps the images small; the family decides whether status
  // registers belong to the image.
  BufferChip chip{"W25Q80", "ID_SPI1", 256};
  bool compareMode = false, blankCheckMode = false;
  bool scWritePending = false, scComparePending = false;
  bool workerRunning = false;
  bool compareViewVisible = false;
  std::vector<std::string> events;  // clicks and compare-view calls, in order
  std::vector<std::string> messages, errorBoxes;
  int statusRepaints = 0;

  int InterfaceLang() const override { return lang; }
  BufferChip ActiveChip() const override { return chip; }
  bool CompareMode() const override { return compareMode; }
  bool BlankCheckMode() const override { return blankCheckMode; }
  bool ScWritePending() const override { return scWritePending; }
  bool ScComparePending() const override { return scComparePending; }
  // The click is only noted and starts nothing, so a test sees that a script would go on without a
  // write taking place.
  void ClickMmWrite() override { events.push_back("MmWrite"); }
  void ClickMmCompare() override { events.push_back("MmCompare"); }
  bool WorkerRunning() const override { return workerRunning; }
  void HideCompareGrid() override { events.push_back("HideCompareGrid"); }
  bool CompareViewVisible() const override { return compareViewVisible; }
  // Hiding and updating also switch the flag, so that CompareViewVisible answers as a window would
  // after these calls. HideCompareGrid leaves it alone.
  void HideCompareView() override {
    compareViewVisible = false;
    events.push_back("HideCompareView");
  }
  void UpdateCompareGrid(int n) override {
    compareViewVisible = true;
    events.push_back("UpdateCompareGrid " + std::to_string(n));
  }
  void RepaintStatusBar() override { ++statusRepaints; }
  void ViewUndoChanged() override {}
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  void ShowErrorBox(const std::string& text) override { errorBoxes.push_back(text); }
};

}  // namespace fennark::testing_buffer
