/*
 * Runs the chip selection list: the window's events arrive at TChFormLogic, which changes the
 * shared ChipDatabase and passes results to the view and the host. Typing in the name box switches
 * the table's filter, and the table then asks ChipFilterRecord about its records. Title clicks
 * change the sort column and the table's index together. A choice goes to the host before the
 * window closes.
 */
#include "chipbase/chip_window.h"

#include "chipbase/chip_record.h"
#include "chipbase/cp1251_text.h"

#include <QLocale>
#include <QString>

namespace fennark {

// The position in this array is the grid column number, so the CHIPSIZE row must stay at index 2
// to match kCapacityColumn.
const ChipColumn ChipColumns[kChipColumnCount] = {
    {TChipRecord::CHIPTEXT, "Чип", "Device", 100},
    {TChipRecord::MANUF, "Производитель", "Manufacturer", 90},
    {TChipRecord::CHIPSIZE, "Ёмкость", "Capacity", 80},
    {TChipRecord::SIGNATURE, "Chip ID", "Chip ID", 80},
};

const char* ChipColumnTitle(int column, int interfaceLang) {
  if (column < 0 || column >= kChipColumnCount) return "";
  return interfaceLang != 0 ? ChipColumns[column].englishTitle : ChipColumns[column].title;
}

namespace {

bool ContainsUpperCased(const QString& text, const QString& needle) {
  // QString::contains finds an empty string in any text, so without this line an empty needle
  // would accept every record.
  if (needle.isEmpty()) return false;
  const QLocale locale;
  return locale.toUpper(text).contains(locale.toUpper(needle));
}

}  // namespace

void ChipFilterRecord(const ChipDatabase& base, ChipTable& table, const std::string& nameText, bool& accept) {
  if (base.RecordFilterOn == 0) return;
  if (base.IdFilterMode) {
    accept = ContainsUpperCased(Cp1251ToQString(table.FieldByName(TChipRecord::SIGNATURE).AsString()),
                                Cp1251ToQString(base.IdFilterText));
  } else {
    // The field holds Windows-1251 bytes but the name box gives UTF-8, so each side needs its own
    // conversion.
    accept = ContainsUpperCased(Cp1251ToQString(table.FieldByName(TChipRecord::CHIPTEXT).AsString()),
                                QString::fromStdString(nameText));
  }
}

void ChipGridTitleClick(ChipDatabase& base, int column) {
  if (column < 0 || column >= kChipColumnCount) return;
  // From SortColumn -1, a click on 1 sorts by MANUF, and a second click on 1 or a click on 2 goes
  // back to -1.
  if (column == base.SortColumn || column == kCapacityColumn) {
    base.SortColumn = -1;
    base.ClientDataSet.SetIndexFieldNames("");
  } else {
    base.SortColumn = column;
    base.ClientDataSet.SetIndexFieldNames(ChipColumns[column].field);
  }
}

// ---- the window's handlers ----

void TChFormLogic::FormShow() {
  view_.SetFormWidth(kSelectionWidth);
  if (host_.InterfaceLang() != 0) view_.SetCaptions("Device selection", "Choose");
  const TChFormPlace place = host_.ShowPlace();
  view_.SetFormPos(place.left, place.top);
  ChipTable& table = base_.ClientDataSet;
  try {
    // Not found: the current record stays where it was.
    if (table.Active()) table.Locate(TChipRecord::CHIPTEXT, place.chipName);
  } catch (const std::exception& e) {
    host_.ShowException(e.what());
  }
  view_.RepaintGrid();
  if (base_.IdFilterMode) view_.SetEdit1Enabled(false);
}

void TChFormLogic::FormCloseQuery() {
  int left = 0, top = 0;
  view_.GetFormPos(&left, &top);
  // StorePlace takes top first, while GetFormPos gives left first.
  host_.StorePlace(top, left);
}

// A failure is shown and not passed on, so Edit1Change still reaches its second call.
void TChFormLogic::SetFiltered(bool on) {
  try {
    base_.ClientDataSet.SetFiltered(on);
  } catch (const std::exception& e) {
    host_.ShowException(e.what());
  }
}

void TChFormLogic::Edit1Change() {
  // Off and on again, so every record is asked afresh.
  SetFiltered(false);
  // With an empty box the filter stays off, since ChipFilterRecord would otherwise reject every
  // record by name.
  if (!view_.Edit1Text().empty()) SetFiltered(true);
}

void TChFormLogic::Edit1Enter() { SetFiltered(!view_.Edit1Text().empty()); }

void TChFormLogic::ChooseChip() { host_.ChooseChip(view_.IsActiveForm()); }

void TChFormLogic::SBChooseClick() {
  // A list that shows no record has nothing to choose: an empty record would become the active
  // chip (no family, no size) and its empty name the stored one.
  if (base_.ClientDataSet.RecNo() == 0) return;
  // Must come before the close, because ChooseChip asks whether this window is active.
  ChooseChip();
  view_.CloseForm();
  base_.IdFilterMode = 0;
}

void TChFormLogic::DBGridTitleClick(int column) {
  try {
    ChipGridTitleClick(base_, column);
  } catch (const std::exception& e) {
    host_.ShowException(e.what());
  }
  view_.RepaintGrid();
}

void TChFormLogic::ClientDataSetFilterRecord(ChipTable& table, bool& accept) {
  ChipFilterRecord(base_, table, view_.Edit1Text(), accept);
}

void TChFormLogic::ClientDataSetAfterScroll(ChipTable&) {
  // The grid follows the table by itself; the database editor's fields follow the current
  // record here.
  if (!editor_ || !view_.IsFormVisible()) return;
  try {
    editor_->AfterScroll();
  } catch (const EDatabaseError& e) {
    host_.ShowException(e.what());
  }
}

}  // namespace fennark
