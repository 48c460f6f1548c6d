// The hex view widget with a 32 MiB image: loading it and painting the first screen, paging
// through it, and the copy of the view into the dump buffer before a write; and appending to
// a log view that already holds many lines.
#include "bench_support.h"
#include "buffer/buffer_logic.h"
#include "buffer/ui/hex_editor.h"
#include "shell/ui/log_view.h"

#include <QImage>
#include <QKeyEvent>

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace fennark {
namespace {

using bench::Image;
using bench::kImage;

// The view at the main window's size, and an image to paint it into.
struct ShownView {
  QApplication& app = bench::WidgetApp();
  HexDocument doc;
  HexEditor view;
  QImage screen;
  ShownView() {
    view.SetDocument(&doc);
    view.resize(600, 388);
    view.show();
    screen = QImage(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  }
  void Paint() {
    view.viewport()->render(&screen);
    benchmark::DoNotOptimize(screen.constBits());
  }
};

void BM_HexViewLoadAndPaint(benchmark::State& state) {
  ShownView shown;
  for (auto _ : state) {
    shown.doc.LoadFromStream(Image().data(), kImage);
    shown.Paint();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kImage);
}
BENCHMARK(BM_HexViewLoadAndPaint)->Unit(benchmark::kMillisecond);

void BM_HexViewPageDown(benchmark::State& state) {
  ShownView shown;
  shown.doc.LoadFromStream(Image().data(), kImage);
  QKeyEvent pageDown(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
  for (auto _ : state) {
    if (shown.doc.GetCursorPos() + 0x10000 > kImage) shown.doc.SetCursorPos(0);
    QApplication::sendEvent(&shown.view, &pageDown);
    shown.Paint();
  }
}
BENCHMARK(BM_HexViewPageDown)->Unit(benchmark::kMicrosecond);

void BM_CopyViewToBuffer(benchmark::State& state) {
  bench::WidgetApp();
  BufferState buffer;
  HexDocument doc;
  HexEditor view;
  view.SetDocument(&doc);
  bench::QuietHost host;
  NullLog log;
  BufferLogic logic(buffer, doc, host, log);
  std::memcpy(buffer.DumpBuffer.data(), Image().data(), kImage);
  logic.HexEditorUpdate(buffer.DumpBuffer.data(), kImage, false, false);
  for (auto _ : state) {
    logic.CopyViewToBuffer();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kImage);
}
BENCHMARK(BM_CopyViewToBuffer)->Unit(benchmark::kMillisecond);

// One line more for a log view that holds range(0) lines already.
void BM_LogViewAppend(benchmark::State& state) {
  bench::WidgetApp();
  LogModel model;
  RELog view(model);
  view.resize(351, 414);
  view.show();
  std::string lines;
  for (std::int64_t i = 0; i < state.range(0); ++i) lines += "Read block " + std::to_string(i) + "\n";
  model.PrintLog(lines, clNavy);
  for (auto _ : state) model.PrintLog("Error at the address:", clRed, 0x1000);
}
BENCHMARK(BM_LogViewAppend)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace fennark
