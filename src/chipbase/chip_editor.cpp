#include "chipbase/chip_editor.h"

#include "base/text.h"
#include "chipbase/calc_spreadsheet.h"
#include "chipbase/chip_record.h"

#include <cstdint>
#include <filesystem>
#include <system_error>
#include <utility>

namespace fennark {

std::uint8_t EditorNewMode = 0, EditorEditMode = 0, EditorDeleteMode = 0;

const char* const kEditorEditNames[kEditorEdits] = {"LEChipText", "LEChipId",    "LEChipSize", "LEPageSize",
                                                    "LEManuf",    "LESignature", "LEErTime",   "LEFreq"};
const char* const kEditorEditFields[kEditorEdits] = {
    TChipRecord::CHIPTEXT, TChipRecord::CHIPID,    TChipRecord::CHIPSIZE, TChipRecord::PAGESIZE,
    TChipRecord::MANUF,    TChipRecord::SIGNATURE, TChipRecord::ERTIME,   TChipRecord::FREQUENCY};

TChFormEditor::TChFormEditor(ChipDatabase& base, TChFormEditorView& view, ChipEditorFiles files, int interfaceLang)
    : MakeSpreadsheet([] { return std::make_unique<CalcSpreadsheet>(); }),
      base_(base),
      view_(view),
      files_(std::move(files)),
      interfaceLang_(interfaceLang) {}

bool TChFormEditor::RevealsToggle(int key, bool ctrl, bool alt) { return key == 0x45 && ctrl && alt; }

int TChFormEditor::WindowWidth(bool toggleDown) { return toggleDown ? 683 : 380; }

const char* TChFormEditor::ToggleHint(bool toggleDown) {
  return toggleDown ? "Закрыть редактор базы" : "Открыть редактор базы";
}

void TChFormEditor::FillEdits() {
  for (int i = 0; i < kEditorEdits; ++i)
    view_.SetEditText(i, Cp1251ToUtf8(base_.ClientDataSet.FieldByName(kEditorEditFields[i]).AsString()));
}

void TChFormEditor::AssignEdits() {
  for (int i = 0; i < kEditorEdits; ++i)
    base_.ClientDataSet.FieldByName(kEditorEditFields[i]).SetAsString(Utf8ToCp1251(view_.EditText(i)));
}

void TChFormEditor::AfterScroll() {
  if (!EditorNewMode) FillEdits();
}

void TChFormEditor::SpButtonNewClick(const std::string& sender, bool newDown, bool editDown, bool deleteDown) {
  EditorNewMode = newDown;
  EditorEditMode = editDown;
  EditorDeleteMode = deleteDown;
  try {
    // A blank row at the cursor; the table drops it untouched at the next record operation.
    if (EditorNewMode) base_.ClientDataSet.Insert();
    if (EditorEditMode) FillEdits();
  } catch (const EDatabaseError& e) {
    view_.ShowException(e.what());
  }
  if (!EditorEditMode && sender == "SpButtonNew" && EditorNewMode) {
    if (view_.Ask("Удалить данные?", "Удаление данных из окон редактирования") == TChFormEditorView::Answer::Yes)
      for (int i = 0; i < kEditorEdits; ++i) view_.SetEditText(i, "");
  }
  const bool mode = EditorNewMode || EditorEditMode || EditorDeleteMode;
  view_.SetEditsReadOnly(!mode);
  view_.SetOkEnabled(mode);
}

void TChFormEditor::SpButtonOkClick() {
  ChipTable& table = base_.ClientDataSet;
  // Opening for writing makes only a temporary file beside ChipList.dat: the old file stays
  // whole until the new one is complete.
  std::string openError;
  const auto file = ChipListWriter::Open(files_.chipList, &openError);
  if (!file) {
    view_.ShowMessage(ChipListOpenFailedText(
        ByLang(interfaceLang_, "Unable to open file ChipList.dat", kChipListOpenFailed), openError));
    return;
  }
  try {
    if (EditorNewMode) {
      table.Append();
      AssignEdits();
    } else if (EditorEditMode) {
      table.Edit();
      AssignEdits();
    } else if (EditorDeleteMode) {
      if (view_.Ask("Удалить запись?", "Удаление текущей записи") == TChFormEditorView::Answer::Yes) {
        table.Edit();
        table.Delete();
      }
    }
    table.Post();
  } catch (const EDatabaseError& e) {
    // A half-edited record must not reach the file, nor stay for a later save to write.
    table.Cancel();
    view_.ShowException(e.what());
    return;
  }
  const double oldDate = base_.ChipListDate;
  const std::int32_t oldVersion = base_.ChipListVersion;
  base_.ChipListDate = view_.PickerDateTime();
  base_.ChipListVersion = view_.SpinVersion();
  const ChipListSave saved = base_.SaveChipList(*file);
  if (saved.code != 0) {
    base_.ChipListDate = oldDate;
    base_.ChipListVersion = oldVersion;
    view_.ShowMessage(saved.message);
  } else {
    const std::int32_t v = base_.ChipListVersion;
    view_.SetSpinVersion(v < INT32_MAX ? v + 1 : v);
  }
  view_.RepaintGrid();
}

void TChFormEditor::Show(const ExchangeReport& report) {
  switch (report.show) {
    case ExchangeReport::Display::Nothing:
      break;
    case ExchangeReport::Display::ErrorBox:
      view_.ShowError(report.message, report.caption);
      break;
    case ExchangeReport::Display::Message:
      view_.ShowMessage(report.message);
      break;
    case ExchangeReport::Display::Exception:
      view_.ShowException(report.message);
      break;
  }
}

void TChFormEditor::Button1Click() {
  view_.ShowExchangeResult({}, {});
  const auto sheet = MakeSpreadsheet();
  const ExchangeReport report = ImportChipTable(base_, *sheet, files_.workbook, files_.chipList);
  if (report.count >= 0) view_.SetButton1Caption(std::to_string(report.count));
  if (report.done) view_.ShowExchangeResult("Прочитано строк: " + std::to_string(report.count) + " из", files_.workbook);
  Show(report);
  view_.RepaintGrid();
}

void TChFormEditor::Button2Click() {
  view_.ShowExchangeResult({}, {});
  const auto sheet = MakeSpreadsheet();
  const ExchangeReport report = ExportChipTable(base_.ClientDataSet, *sheet, files_.workbook, RecordFilter);
  if (report.count >= 0) view_.SetButton1Caption(std::to_string(report.count));
  if (report.done) view_.ShowExchangeResult("Записано строк: " + std::to_string(report.count) + " в", files_.workbook);
  Show(report);
}

void TChFormEditor::Button3Click() {
  view_.ShowExchangeResult({}, {});
  const ExchangeReport report = SaveChipTxt(base_.ClientDataSet, files_.chipTxt, RecordFilter);
  if (report.done) {
    // Chip.txt goes to the working folder: the line says which one.
    std::error_code ec;
    const std::filesystem::path written = std::filesystem::absolute(std::filesystem::u8path(files_.chipTxt), ec);
    view_.ShowExchangeResult("Записано чипов: " + std::to_string(report.count) + " в",
                             ec ? files_.chipTxt : written.u8string());
  }
  Show(report);
  view_.RepaintGrid();
}

}  // namespace fennark
