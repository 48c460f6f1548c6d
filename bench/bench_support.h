#pragma once
// What the benchmarks share: a 32 MiB image of noise, the window's side of the buffer commands
// (idle, with a 32 MiB SPI chip), scratch names of their own run, and the Qt application.

#include "buffer/buffer_logic.h"
#include "support/noise.h"

#include <QApplication>
#include <QtGlobal>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fennark::bench {

constexpr std::uint32_t kImage = 0x2000000;

inline const std::vector<std::uint8_t>& Image() {
  static const std::vector<std::uint8_t> image = testing::Noise(kImage, 12345);
  return image;
}

class QuietHost : public BufferHost {
 public:
  int InterfaceLang() const override { return 1; }
  BufferChip ActiveChip() const override { return {"W25Q256", "ID_SPI25", kImage}; }
  bool CompareMode() const override { return false; }
  bool BlankCheckMode() const override { return false; }
  bool ScWritePending() const override { return false; }
  bool ScComparePending() const override { return false; }
  void ClickMmWrite() override {}
  void ClickMmCompare() override {}
  bool WorkerRunning() const override { return false; }
  void HideCompareGrid() override {}
  bool CompareViewVisible() const override { return false; }
  void HideCompareView() override {}
  void UpdateCompareGrid(int) override {}
  void RepaintStatusBar() override {}
  void ViewUndoChanged() override {}
  void ShowMessage(const std::string&) override {}
  void ShowErrorBox(const std::string&) override {}
};

// A scratch name in the temporary folder of this run alone: benchmark runs at the same time
// (a smoke run beside a measured one) never share a file.
inline std::filesystem::path ScratchPath(const std::string& name) {
  return std::filesystem::temp_directory_path() /
         (name + "." + std::to_string(static_cast<long>(::getpid())));
}


// The application the widget benchmarks paint in, on the offscreen platform unless another
// one is asked for; it lives until the process ends.
inline QApplication& WidgetApp() {
  static QApplication* app = [] {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fennark_bench";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *app;
}

}  // namespace fennark::bench
