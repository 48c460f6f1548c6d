// The chip database: the start-up load of ChipList.dat and the editor's save, on a table the
// size of the shipped one and on a large one.

#include "bench_support.h"
#include "chipbase/calc_spreadsheet.h"
#include "chipbase/chip_exchange.h"
#include "chipbase/chip_list.h"
#include "chipbase/chip_record.h"
#include "chipbase/chip_window.h"
#include "support/calc_workbook.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>

namespace fennark {
namespace {

using bench::ScratchPath;

// Rows depend on i alone, so equal row counts give equal tables. Every third row is an I2C part
// with no ID; the rest are SPI. Row 20 becomes CHIP20, ID_SPI1, MAKER0, EF4030 and 2048 bytes (1
// << (8 + 3)). 10 + i % 90 stays within 10 to 99, which keeps each ID six characters long, and
// sizes run from 256 bytes to 16 MiB.
void FillChips(ChipTable& table, int rows) {
  table.CreateDataSet(TChipRecord::FieldDefs());
  for (int i = 0; i < rows; ++i) {
    TChipRecord chip{"CHIP" + std::to_string(i), i % 3 ? "ID_SPI1" : "ID_24C02", "MAKER" + std::to_string(i % 20),
                     i % 3 ? "EF40" + std::to_string(10 + i % 90) : "", double(1 << (8 + i % 17)), 256, 768, 3};
    chip.AppendTo(table);
  }
}

void BM_ChipTableLoadPacket(benchmark::State& state) {
  ChipTable source;
  FillChips(source, static_cast<int>(state.range(0)));
  std::vector<std::uint8_t> packet;
  // The packet is made once, outside the timed loop; each pass then loads it into a new table,
  // whose construction and destruction are timed too.
  source.SaveToPacket(packet);
  for (auto _ : state) {
    ChipTable table;
    benchmark::DoNotOptimize(table.LoadFromPacket(packet.data(), packet.size()));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * packet.size()));
}
BENCHMARK(BM_ChipTableLoadPacket)->Arg(400)->Arg(20000);

void BM_ChipTableSavePacket(benchmark::State& state) {
  ChipTable table;
  FillChips(table, static_cast<int>(state.range(0)));
  table.SetLogChanges(false);
  for (auto _ : state) {
    // A new vector each pass, so the cost of growing it from empty is part of the figure.
    std::vector<std::uint8_t> packet;
    benchmark::DoNotOptimize(table.SaveToPacket(packet));
  }
}
BENCHMARK(BM_ChipTableSavePacket)->Arg(400)->Arg(20000);

// Open, inflate, load, index by CHIPTEXT, locate.
void BM_LoadChipList(benchmark::State& state) {
  const auto path = ScratchPath("fennark_bench_ChipList.dat");
  {
    // The inner block ends the lives of the writer and the source database before the loop opens
    // the same path for reading.
    ChipDatabase base;
    FillChips(base.ClientDataSet, static_cast<int>(state.range(0)));
    auto file = ChipListWriter::Open(path.string());
    base.SaveChipList(*file);
  }
  NullLog log;
  for (auto _ : state) {
    ChipDatabase base;
    // CHIP7 exists at both table sizes, so the locate has a record to find.
    benchmark::DoNotOptimize(base.LoadChipList(path.string(), "CHIP7", log));
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_LoadChipList)->Arg(400)->Arg(20000);

// Serialise, deflate and put in place: what each editor change costs.
void BM_SaveChipList(benchmark::State& state) {
  const auto path = ScratchPath("fennark_bench_save_ChipList.dat");
  ChipDatabase base;
  FillChips(base.ClientDataSet, static_cast<int>(state.range(0)));
  base.ClientDataSet.SetLogChanges(false);
  for (auto _ : state) {
    // The table is filled once, but each pass opens a writer of its own on the same path, so later
    // passes meet the file left by the one before.
    auto file = ChipListWriter::Open(path.string());
    benchmark::DoNotOptimize(base.SaveChipList(*file));
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_SaveChipList)->Arg(400);

// What each key typed into the chip window's name box costs: every record asked afresh.
void BM_ChipNameFilter(benchmark::State& state) {
  ChipDatabase base;
  FillChips(base.ClientDataSet, static_cast<int>(state.range(0)));
  base.ClientDataSet.SetIndexFieldNames("CHIPTEXT");
  const std::string typed = "chip1";
  // The filter holds base and typed by reference, so both must outlive its use. Of 400 names, 111
  // begin with CHIP1 (1, 10 to 19, 100 to 199); of 20000, 11111 do.
  base.ClientDataSet.SetOnFilterRecord([&](ChipTable& t, bool& accept) { ChipFilterRecord(base, t, typed, accept); });
  for (auto _ : state) {
    // Switched off first, so that each pass turns the filter on anew instead of setting a value it
    // already has.
    base.ClientDataSet.SetFiltered(false);
    base.ClientDataSet.SetFiltered(true);
    benchmark::DoNotOptimize(base.ClientDataSet.RecordCount());
  }
  // Counts the rows in the table, not those the filter accepts.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * state.range(0)));
}
BENCHMARK(BM_ChipNameFilter)->Arg(400)->Arg(20000);

// The shipped list to and from Chip_List.xls through LibreOffice Calc, each run starting and
// ending a soffice of its own as the program does.
class ShippedListWorkbook {
 public:
  // Failures are kept in flags instead of thrown, so that a benchmark can ask Missing() and skip
  // with a reason.
  ShippedListWorkbook() : folder_(ScratchPath("fennark_bench_xls")) {
    std::filesystem::create_directories(folder_);
    NullLog log;
    // FENNARK_BIN_DIR has to be a string literal: it is joined to the file name at compile time.
    loaded_ = base.LoadChipList(FENNARK_BIN_DIR "/ChipList.dat", "", log).outcome ==
              ChipListLoad::Outcome::Loaded;
    // The result serves as the test for Calc.
    made_ = testing::MakeWorkbookFromCsv(folder_, "");
  }
  ~ShippedListWorkbook() { std::filesystem::remove_all(folder_); }
  // Why the benchmark cannot run, or "".
  std::string Missing() const {
    if (!loaded_) return "the shipped ChipList.dat did not load";
    if (!made_) return "LibreOffice Calc is not installed";
    return {};
  }
  std::string Workbook() const { return (folder_ / "Chip_List.xls").string(); }
  std::string ChipList() const { return (folder_ / "ChipList.dat").string(); }

  ChipDatabase base;

 private:
  std::filesystem::path folder_;
  bool loaded_ = false, made_ = false;
};

void BM_ExportShippedList(benchmark::State& state) {
  ShippedListWorkbook books;
  // SkipWithError does not leave the function by itself, hence the return; the destructor of books
  // still removes the folder.
  if (!books.Missing().empty()) return state.SkipWithError(books.Missing().c_str());
  for (auto _ : state) {
    CalcSpreadsheet calc;
    const ExchangeReport r = ExportChipTable(books.base.ClientDataSet, calc, books.Workbook(), nullptr);
    if (!r.done) return state.SkipWithError(r.message.c_str());
  }
  state.counters["records"] = books.base.ClientDataSet.RecordCount();
}
// Real time, because the work done in the soffice process does not show in this process's CPU
// time.
BENCHMARK(BM_ExportShippedList)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_ImportShippedList(benchmark::State& state) {
  ShippedListWorkbook books;
  if (!books.Missing().empty()) return state.SkipWithError(books.Missing().c_str());
  {
    // Makes the workbook to import, untimed; the block destroys this calc before the loop creates
    // its own.
    CalcSpreadsheet calc;
    const ExchangeReport r = ExportChipTable(books.base.ClientDataSet, calc, books.Workbook(), nullptr);
    if (!r.done) return state.SkipWithError(r.message.c_str());
  }
  for (auto _ : state) {
    CalcSpreadsheet calc;
    // The chip list path lies in the scratch folder, not beside the shipped list that was loaded.
    const ExchangeReport r = ImportChipTable(books.base, calc, books.Workbook(), books.ChipList());
    if (!r.done) return state.SkipWithError(r.message.c_str());
  }
  state.counters["records"] = books.base.ClientDataSet.RecordCount();
}
BENCHMARK(BM_ImportShippedList)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace fennark
