#include "shell/app/buffer_commands.h"

#include "base/text.h"
#include "buffer/search.h"
#include "shell/paths.h"

#include <filesystem>
#include <system_error>

namespace fennark {

BufferCommands::BufferCommands(MainContext& context, ScriptSteps& steps)
    : ctx_(context), steps_(steps), logic_(context.Buffer(), context.Hex(), *this, context) {}

BufferCommands::~BufferCommands() {
  // The document outlives these commands: it must not call them any more.
  ctx_.Hex().OnChange = nullptr;
  ctx_.Hex().OnSelectionChanged = nullptr;
}

// ---- BufferHost ----

int BufferCommands::InterfaceLang() const { return ctx_.Language().InterfaceLang(); }
BufferChip BufferCommands::ActiveChip() const {
  const TChipParams& chip = ctx_.ChipParams();
  return {chip.ChipName, chip.ChipFamily, chip.ChipSize};
}
bool BufferCommands::CompareMode() const { return ctx_.Operation().CompareMode != 0; }
bool BufferCommands::BlankCheckMode() const { return ctx_.Operation().BlankCheckMode != 0; }
bool BufferCommands::ScWritePending() const { return ctx_.Operation().ScWritePending != 0; }
bool BufferCommands::ScComparePending() const { return ctx_.Operation().ScComparePending != 0; }
void BufferCommands::ClickMmWrite() { steps_.ClickMmWrite(); }
void BufferCommands::ClickMmCompare() { steps_.ClickMmCompare(); }
bool BufferCommands::WorkerRunning() const { return ctx_.Operation().WorkerRunning; }
void BufferCommands::HideCompareGrid() { ctx_.View().HideCompareGrid(); }
bool BufferCommands::CompareViewVisible() const { return ctx_.View().CompareViewVisible(); }
void BufferCommands::HideCompareView() { ctx_.View().HideCompareView(); }
void BufferCommands::UpdateCompareGrid(int n) { ctx_.View().ShowCompareView(n + 1); }
void BufferCommands::RepaintStatusBar() { ctx_.RepaintStatusBar(); }
void BufferCommands::ViewUndoChanged() { ActUndoUpdate(); }
void BufferCommands::ShowMessage(const std::string& text) { ctx_.ShowMessage(text); }
void BufferCommands::ShowErrorBox(const std::string& text) {
  ctx_.View().MessageBox(text, "Error", MsgIcon::Error, MsgButtons::Ok);
}

// ---- the hex view and the dump buffer ----

void BufferCommands::HexEditorUpdate(bool compare, bool blank) {
  logic_.HexEditorUpdate(ctx_.Buffer().DumpBuffer.data(), ctx_.ImageSize(), compare, blank);
}

void BufferCommands::CopyViewToBuffer() { logic_.CopyViewToBuffer(); }

void BufferCommands::CheckSum() { logic_.CheckSum(); }

SaveResult BufferCommands::SaveDumpCopy() { return logic_.SaveDumpCopy(ctx_.DumpFolder()); }

void BufferCommands::CloseCompareView() {
  if (ctx_.View().CompareViewVisible()) BitBtnClick();
}

void BufferCommands::ActUndoUpdate() {
  const bool canUndo = ctx_.Hex().CanUndo();
  ctx_.View().SetEnabled(Widget::MmUndo, canUndo);
  ctx_.View().SetEnabled(Widget::SBUndo, canUndo);
}

// ---- the Buffer menu and the hex view's tool bar ----

void BufferCommands::MmFillBuferClick() {
  ctx_.View().ShowFillBox(ByLang(ctx_.Language().InterfaceLang(), "Fill Buffer", "Заполнить буфер"));
}

void BufferCommands::EFillKeyPress(char& key, const std::string& text) {
  SetDig(key);
  if (key == 13) {
    FillBufClick(text);
  } else if (key == 27) {
    ctx_.View().HideFillBox();
  }
}

void BufferCommands::FillBufClick(const std::string& text) {
  logic_.FillBufClick(text);
  ctx_.View().HideFillBox();
  ctx_.RepaintStatusBar();
}

void BufferCommands::MmSwapClick() { logic_.MmSwapClick(); }

void BufferCommands::MmCheckSumClick() { logic_.CheckSum(); }

void BufferCommands::ActUndoExecute() { ctx_.Hex().Undo(); }

void BufferCommands::BitBtnClick() { logic_.BitBtnClick(); }

std::string BufferCommands::CompareGridCellText(int column, int row) const {
  return logic_.CompareGridCellText(column, row);
}

void BufferCommands::CompareGridSelectCell(int row) { logic_.CompareGridSelectCell(row); }

// ---- dump files ----

std::string BufferCommands::FileDialogFolder() const {
  const std::string& current = ctx_.Buffer().CurrentFileName;
  if (!current.empty()) {
    std::error_code ec;
    const std::filesystem::path file = std::filesystem::absolute(std::filesystem::u8path(current), ec);
    if (!ec && std::filesystem::is_directory(file.parent_path(), ec)) return file.parent_path().u8string();
  }
  return ctx_.DumpFolder();
}

void BufferCommands::ActOpenExecute() {
  if (!BufferMayGo()) return;
  const OpenDialogResult chosen = ctx_.View().OpenDialog(FileDialogFolder());
  if (chosen.path.empty()) return;
  logic_.OpenFile(chosen.path, chosen.filterIndex);
  ctx_.RepaintStatusBar();
}

bool BufferCommands::ActSaveExecute() {
  TFMainView& view = ctx_.View();
  const SaveDialogResult chosen = view.SaveDialog(FileDialogFolder());
  if (chosen.path.empty()) return false;
  // The dialog asked about the name it returned; the extension the format adds can name another
  // file, which is not replaced unasked.
  const std::string target = BufferLogic::SaveAsPath(chosen.path, chosen.filterIndex);
  if (!target.empty() && target != chosen.path && FileExists(target)) {
    const int lang = ctx_.Language().InterfaceLang();
    const MsgAnswer replace = view.MessageBox(
        ByLang(lang, "File ", "Файл ") + target +
            ByLang(lang, " already exists.\nDo you want to replace it?", " уже существует.\nЗаменить его?"),
        ByLang(lang, "Save As", "Сохранить как"), MsgIcon::Warning, MsgButtons::YesNo);
    if (replace != MsgAnswer::Yes) return false;
  }
  const SaveResult saved = logic_.SaveAs(chosen.path, chosen.filterIndex);
  if (!saved.ok) ctx_.ShowException(saved.error.empty() ? "Can not write file " + saved.path : saved.error);
  ctx_.RepaintStatusBar();
  return saved.ok;
}

void BufferCommands::mFileClick() {
  TFMainView& view = ctx_.View();
  const std::vector<std::string>& list = ctx_.Buffer().HistoryList;
  for (std::size_t i = 0; i < list.size() && i < HistoryMax; ++i) {
    if (list[i].empty()) continue;
    view.SetVisible(Widget::MmSep1, true);
    view.SetVisible(Widget::MmHistory, true);
    view.SetVisible(HistItem(i), true);
    view.SetCaption(HistItem(i), HistoryCaption(i, list[i]).c_str());
  }
}

void BufferCommands::Hist1Click(std::size_t index) {
  const std::vector<std::string>& list = ctx_.Buffer().HistoryList;
  // Only a click that would load asks.
  if (index < list.size() && !list[index].empty() && !ctx_.Operation().WorkerRunning && !BufferMayGo()) return;
  logic_.Hist1Click(index);
  ctx_.RepaintStatusBar();
}

void BufferCommands::HexEditorDropFile(const std::string& path) {
  if (!path.empty() && !ctx_.Operation().WorkerRunning && !BufferMayGo()) return;
  logic_.DropFile(path);
  ctx_.RepaintStatusBar();
}

void BufferCommands::OpenCommandLineFile(const std::string& path) {
  ctx_.Buffer().CurrentFileName = path;
  logic_.LoadDumpFile(path);
}

void BufferCommands::OpenHandedFile(const std::string& path) {
  if (path.empty()) return;
  if (!started_) {
    // The start fills the buffer yet: the file follows it.
    handedDuringStart_.push_back(path);
    return;
  }
  if (bufferQuestionOpen_) {
    // One question at a time: the newest file waits for its answer.
    handedWhileAsking_ = path;
    return;
  }
  // The fast I2C calls run without a worker but keep the window busy just the same.
  if (ctx_.Operation().WorkerRunning || ctx_.ControlMode() == acBusy) {
    ctx_.PrintLog(ByLang(ctx_.Language().InterfaceLang(), "The file was not opened because an operation is running: ",
                         "Файл не открыт, так как выполняется операция: ") +
                      path,
                  clRed);
    return;
  }
  std::string file = path;
  if (!BufferMayGo(&file)) return;
  CloseCompareView();
  ctx_.Buffer().CurrentFileName = file;
  // Nobody need be at the window when a file comes: a failure is a line of the log, not a box.
  logic_.LoadDumpFile(file, LoadFailureReport::LogLine);
  ctx_.RepaintStatusBar();
}

void BufferCommands::StartEnded() {
  started_ = true;
  std::vector<std::string> handed;
  handed.swap(handedDuringStart_);
  for (const std::string& path : handed) OpenHandedFile(path);
}

bool BufferCommands::BufferMayGo(std::string* handed) {
  if (!ctx_.Buffer().BufferModified) return true;
  const int lang = ctx_.Language().InterfaceLang();
  bufferQuestionOpen_ = true;
  const MsgAnswer answer = ctx_.View().MessageBox(
      ByLang(lang, "Buffer was modified, save changes?", "Буфер был изменён, сохранить изменения?"),
      ByLang(lang, "Saving data", "Сохранение данных"), MsgIcon::Warning, MsgButtons::YesNoCancel);
  // A save that did not happen (the dialog cancelled, the file not written) keeps the edits.
  const bool mayGo = answer == MsgAnswer::No || (answer == MsgAnswer::Yes && ActSaveExecute());
  bufferQuestionOpen_ = false;
  std::string newest;
  newest.swap(handedWhileAsking_);
  if (!newest.empty()) {
    if (handed) {
      // Asked for a handed-over file: the answer is for the newest one.
      *handed = newest;
    } else {
      // It comes after the command that asked; a window that closes opens nothing more.
      ctx_.View().PostToUiThread([this, newest] {
        if (!ctx_.CloseConfirmed()) OpenHandedFile(newest);
      });
    }
  }
  // A close without questions that came meanwhile lets nothing start after it.
  return mayGo && !ctx_.Closing();
}

// ---- search ----

void BufferCommands::EdFindEnter(const std::string& text) {
  if (text == kFindPlaceholder) ctx_.View().SetEditText(Widget::EdFind, "");
}

void BufferCommands::EdFindChange(const std::string& text) {
  ctx_.View().SetEnabled(Widget::SBFind, !text.empty());
  ctx_.View().SetVisible(Widget::MyButton, !text.empty());
}

void BufferCommands::EdFindKeyPress(char& key, const std::string& text, int mode) {
  if (mode == SearchHex) SetDig(key);
  if (key == 13) SBFindClick(text, mode);
}

void BufferCommands::MyButtonClick() { ctx_.View().SetEditText(Widget::EdFind, ""); }

void BufferCommands::CBSearchChange() {
  ctx_.View().SetEditText(Widget::EdFind, "");
  ctx_.Hex().SetCursorPos(0);
  ctx_.View().FocusControl(Widget::EdFind);
}

void BufferCommands::MmSearchClick() { ctx_.View().FocusControl(Widget::EdFind); }

void BufferCommands::SBFindClick(const std::string& text, int mode) { logic_.SBFindClick(text, mode); }

void BufferCommands::MmSearchNextClick(const std::string& text, int mode) {
  // With nothing to search for yet, the search edit is where to start.
  if (text.empty()) return MmSearchClick();
  SBFindClick(text, mode);
}

}  // namespace fennark
