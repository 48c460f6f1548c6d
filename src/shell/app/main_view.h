#pragma once
// What the main window's logic needs of the screen: one narrow interface that the Qt window
// implements for real and a scripted view implements in the flow tests. Components are named by
// the enumeration of the window's widgets (shell/main_widgets.h): Widget::MmRead, Widget::SBStop.

#include "base/log.h"
#include "chipbase/chip_window.h"
#include "engine/regs_window.h"
#include "shell/language.h"
#include "shell/main_widgets.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fennark {

enum class MsgIcon { None, Information, Warning, Error };
enum class MsgButtons { Ok, YesNo, YesNoCancel };
enum class MsgAnswer { Ok, Yes, No, Cancel };

// The four owner-painted panels of the status bar, as the logic has worked them out.
struct StatusBarTexts {
  std::string modified;  // panel 1, red: "Buffer modified!" or nothing
  std::string offset;    // panel 2, navy: "Offset " + OffsetText
  std::string checksum;  // panel 3, navy
  bool lampRed = false;  // panel 4: red without an adapter, lime otherwise
  std::string lampHint;  // what the lamp says when the mouse rests on it
};

// One item of a menu the logic builds at start (the I2C slave addresses).
struct MenuItemDesc {
  Widget name;
  std::string caption;
  int tag = 0;
  bool columnBreak = false;  // the item starts a new column
  bool checked = false;
};

// What the save dialog returned: an empty path when the user cancelled; the filter index
// counts from 1 in SaveDialogFilters (the dump format table) by the filter's position, 0 for a
// filter the dialog does not know.
struct SaveDialogResult {
  std::string path;
  int filterIndex = 0;
};

// What the open dialog returned: an empty path when the user cancelled; the filter index
// counts from 1 in OpenDialogFilters (the dump format table, then "All Files").
struct OpenDialogResult {
  std::string path;
  int filterIndex = 0;
};

class TFMainView : public CaptionView {
 public:
  // The window itself.
  virtual void SetWindowCaption(const std::string& caption) = 0;
  virtual void SetWindowPos(int left, int top) = 0;
  virtual void GetWindowPos(int* left, int* top) const = 0;
  // Closes the main window as its close box does (the close runs FormCloseQuery); Terminate
  // then ends the application.
  virtual void CloseWindow() = 0;
  virtual void Terminate() = 0;

  // Appends a line to the log box (the number suffix for number >= 0).
  virtual void PrintLog(const std::string& text, TColor color, std::int64_t number) = 0;

  // Any widget: menu items, tool buttons, tool bars, panels.
  virtual void SetEnabled(Widget component, bool on) = 0;
  virtual void SetVisible(Widget component, bool on) = 0;
  // Check marks of check items. A radio item's group is the window's business; the logic
  // unchecks the old item itself where it knows it.
  virtual void SetChecked(Widget component, bool on) = 0;
  virtual bool Checked(Widget component) const = 0;
  virtual void BuildSlaveAddressMenu(const std::vector<MenuItemDesc>& items) = 0;
  // Pops the popup menu up with its top-left corner at the bottom-left corner of the
  // button, just under it.
  virtual void PopupMenu(Widget menu, Widget under) = 0;

  // Status panel 0 and the owner-painted panels 1 to 4.
  virtual void SetProgress(int position, int maximum) = 0;
  virtual void RepaintStatusBar(const StatusBarTexts& panels) = 0;

  // Lets the window repaint and handle the events waiting for it.
  virtual void ProcessMessages() = 0;

  // The compare view under the hex view (the hex view shows the logic's document).
  virtual bool CompareViewVisible() const = 0;
  virtual void HideCompareGrid() = 0;
  // Panel and splitter hidden, the hex panel back to its full height.
  virtual void HideCompareView() = 0;
  // Opens the compare view with rows grid rows (the header included).
  virtual void ShowCompareView(int rows) = 0;
  virtual void SetCompareGridRows(int rows) = 0;

  // The fill box GB1: shown with its caption, the edit emptied and focused; hidden.
  virtual void ShowFillBox(const std::string& caption) = 0;
  virtual void HideFillBox() = 0;

  // An edit's text (its change handler runs, as after typing) and the keyboard focus.
  virtual void SetEditText(Widget edit, const std::string& text) = 0;
  virtual void FocusControl(Widget component) = 0;
  // Whether the hex view takes files dropped on it.
  virtual void DragAcceptFiles(bool on) = 0;

  // The about box, shown modally; it returns when the box has closed.
  virtual void ShowAboutBox() = 0;

  // A new chip window, hidden until its modal show.
  virtual std::unique_ptr<ChipWindow> CreateChipWindow(ChipDatabase& base, TChFormHost& host) = 0;
  // A new status-register window, hidden until its modal show.
  virtual std::unique_ptr<TFRegsWindow> CreateRegsWindow(Ch341& lib, std::uint32_t deviceIndex,
                                                         TFRegsHost& host) = 0;

  // Modal boxes and dialogs; the tests answer them.
  virtual MsgAnswer MessageBox(const std::string& text, const std::string& caption,
                                MsgIcon icon, MsgButtons buttons) = 0;
  // The folder browser; nothing when the user cancelled.
  virtual std::optional<std::string> BrowseForFolder(const std::string& caption,
                                                     const std::string& start) = 0;
  // The file dialogs, started in folder.
  virtual OpenDialogResult OpenDialog(const std::string& folder) = 0;
  virtual SaveDialogResult SaveDialog(const std::string& folder) = 0;

  // The desktop: the file manager on a folder (failed runs on this thread, later or at once,
  // when no file manager could show it), a program found on the search path.
  virtual void OpenFolder(const std::string& path, std::function<void()> failed) = 0;
  virtual std::string FindProgram(const std::vector<std::string>& names) = 0;
  virtual void StartProgram(const std::string& path) = 0;

  // The update check: any thread may queue a task for the user-interface thread (never run
  // inside this call); a Yes/No question that leaves the window usable; the browser.
  virtual void PostToUiThread(std::function<void()> task) = 0;
  virtual void AskYesNo(const std::string& text, const std::string& title,
                        std::function<void(bool yes)> answered) = 0;
  virtual void OpenInBrowser(const std::string& url) = 0;
};

}  // namespace fennark
