#pragma once
// The main window's commands on the buffer: the hex view's refresh from the dump buffer, the
// Buffer menu and the hex view's tool bar, the compare view, the dump files (Open, Save As, the
// recent files, a drop, the command line's file and one handed over by a later start, with the
// question before unsaved edits go), and the search.

#include "buffer/buffer_logic.h"
#include "shell/app/main_context.h"

#include <cstddef>
#include <string>
#include <vector>

namespace fennark {

// What continues the operation script after the refresh has evaluated a blank check.
class ScriptSteps {
 public:
  virtual void ClickMmWrite() = 0;
  virtual void ClickMmCompare() = 0;

 protected:
  ~ScriptSteps() = default;
};

class BufferCommands : private BufferHost {
 public:
  BufferCommands(MainContext& context, ScriptSteps& steps);
  ~BufferCommands() override;
  BufferCommands(const BufferCommands&) = delete;
  BufferCommands& operator=(const BufferCommands&) = delete;

  // The search edit's placeholder.
  static constexpr const char* kFindPlaceholder = "Enter text or hex data to search for:";

  // ---- the hex view and the dump buffer ----
  // The view from DumpBuffer, ChipSize bytes, evaluated as a compare or a blank check.
  void HexEditorUpdate(bool compare, bool blank);
  // The write commands take the view's image.
  void CopyViewToBuffer();
  void CheckSum();
  // The automatic copy of a plain read into the dump folder.
  SaveResult SaveDumpCopy();
  void CloseCompareView();
  // The undo item and tool button follow what the view can undo.
  void ActUndoUpdate();

  // ---- the Buffer menu and the hex view's tool bar ----
  void MmFillBuferClick();
  // The key filter of the fill edit: Enter clicks OK with the edit's text, Esc hides the box.
  void EFillKeyPress(char& key, const std::string& text);
  void FillBufClick(const std::string& text);
  void MmSwapClick();
  void MmCheckSumClick();
  void ActUndoExecute();
  // The compare view's close button, its cells and its row choice.
  void BitBtnClick();
  std::string CompareGridCellText(int column, int row) const;
  void CompareGridSelectCell(int row);

  // ---- dump files ----
  void ActOpenExecute();
  // True when the buffer was written to the chosen file.
  bool ActSaveExecute();
  // The File menu opens: the recent files become its items.
  void mFileClick();
  // The recent-file item of index i (Hist1 is 0).
  void Hist1Click(std::size_t index);
  // A file dropped on the hex view.
  void HexEditorDropFile(const std::string& path);
  // The start's dump file named on the command line, read by its extension.
  void OpenCommandLineFile(const std::string& path);
  // A file a later start of the program handed over: opened as the start opens its command-line
  // file, once the start sequence has run (StartEnded); while an operation runs it is not
  // opened, and a red line says so, as it says why a file that cannot be loaded was not. A
  // modified buffer is asked about first. "" opens nothing.
  void OpenHandedFile(const std::string& path);
  // The start sequence has run: files handed over meanwhile are opened now.
  void StartEnded();
  // The close's question about a modified buffer, asked too before a file or a read replaces
  // it (Yes saves through Save As): true when the buffer may go (not modified, No, or Yes and
  // saved). One question at a time: a file handed over while it is open waits. Asked for a
  // handed-over file (handed), the answer is for the newest one, which *handed then names;
  // otherwise that file is opened after the command that asked.
  bool BufferMayGo(std::string* handed = nullptr);

  // ---- search ----
  void EdFindEnter(const std::string& text);
  void EdFindChange(const std::string& text);
  // The search edit's key filter: the hex key filter in mode 0 (hexadecimal); Enter searches.
  void EdFindKeyPress(char& key, const std::string& text, int mode);
  void MyButtonClick();
  void CBSearchChange();
  void MmSearchClick();
  void SBFindClick(const std::string& text, int mode);
  // Search again (F3): the search button's search behind the last match; with an empty search
  // text, the search edit takes the focus as Search does.
  void MmSearchNextClick(const std::string& text, int mode);

 private:
  // BufferHost
  int InterfaceLang() const override;
  BufferChip ActiveChip() const override;
  bool CompareMode() const override;
  bool BlankCheckMode() const override;
  bool ScWritePending() const override;
  bool ScComparePending() const override;
  void ClickMmWrite() override;
  void ClickMmCompare() override;
  bool WorkerRunning() const override;
  void HideCompareGrid() override;
  bool CompareViewVisible() const override;
  void HideCompareView() override;
  void UpdateCompareGrid(int n) override;
  void RepaintStatusBar() override;
  void ViewUndoChanged() override;
  void ShowMessage(const std::string& text) override;
  void ShowErrorBox(const std::string& text) override;

  // Where the file dialogs start: the current file's folder, else the dump folder.
  std::string FileDialogFolder() const;

  MainContext& ctx_;
  ScriptSteps& steps_;
  BufferLogic logic_;
  bool started_ = false;  // the start sequence has run
  std::vector<std::string> handedDuringStart_;
  bool bufferQuestionOpen_ = false;
  // The newest file handed over while the buffer question was open.
  std::string handedWhileAsking_;
};

}  // namespace fennark
