#pragma once
// The main window: menus, tool bars, the log, the hex view with its tool bar and the compare
// view, the status bar. It builds the widgets, forwards their events to the program logic and
// shows what the logic asks for (TFMainView).

#include "base/log.h"
#include "shell/app/main_logic.h"
#include "shell/app/main_view.h"

#include <QMainWindow>
#include <QStringList>

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class QAbstractButton;
class QAction;
class QActionGroup;
class QButtonGroup;
class QComboBox;
class QGroupBox;
class QKeyEvent;
class QLineEdit;
class QMenu;
class QProgressBar;
class QSplitter;
class QToolBar;
class QToolButton;

namespace fennark {

class Ch341;
class ComparePanel;
class HexEditor;
class RELog;
class StatusPanelWidget;

class TFMain : public QMainWindow, public TFMainView {
  Q_OBJECT

 public:
  TFMain(Ch341& lib, TFMainOptions options, QWidget* parent = nullptr);
  ~TFMain() override;

  TFMainLogic& Logic() { return *logic_; }
  // What the window's commands share: the state the window shows.
  MainContext& Context() { return *context_; }
  // Restores the window when it is minimised and makes it the active one.
  void BringToFront();
  // What a later start of the program handed over: the window comes to the front and opens
  // the file ("" for none).
  void TakeHandedFile(const std::string& file);
  // The program was told to end (by the signal named why): the close without questions, what it
  // lost said on standard error, then the window closes and the event loops end.
  void CloseWithoutQuestions(const char* why);
  LogModel& Log() { return logModel_; }
  fennark::HexEditor& Hex() { return *hexEditor_; }
  // A widget (QAction, QMenu or QWidget); nullptr when the window has none by that name.
  QObject* Component(Widget widget) const;
  // What a status panel (1 to 4) shows.
  QString PanelText(int panel) const;
  bool LampRed() const;
  // Status panel 1 to 4 (the lamp); whether a text fits the room panel 1 to 3 paints it in.
  QWidget* StatusPanel(int panel) const;
  bool PanelFits(int panel, const QString& text) const;
  // The longest texts a status panel (1 to 3) may show, in either language; "#" stands for any
  // hex digit.
  static QStringList StatusPanelTexts(int panel);
  // The Open and Save As dialogs' filters, in their order (the dump format table's).
  static QStringList OpenDialogFilters();
  static QStringList SaveDialogFilters();
  QProgressBar* ProgressBar() const { return progress_; }

  // CaptionView
  void SetCaption(Widget component, const char* text) override;
  void SetHint(Widget component, const char* text) override;
  void SetComboItems(Widget component, const std::vector<const char*>& items) override;

  // TFMainView
  void SetWindowCaption(const std::string& caption) override;
  void SetWindowPos(int left, int top) override;
  void GetWindowPos(int* left, int* top) const override;
  void CloseWindow() override;
  void Terminate() override;
  void PrintLog(const std::string& text, TColor color, std::int64_t number) override;
  void SetEnabled(Widget component, bool on) override;
  void SetVisible(Widget component, bool on) override;
  void SetChecked(Widget component, bool on) override;
  bool Checked(Widget component) const override;
  void BuildSlaveAddressMenu(const std::vector<MenuItemDesc>& items) override;
  void PopupMenu(Widget menu, Widget under) override;
  void ShowAboutBox() override;
  std::unique_ptr<ChipWindow> CreateChipWindow(ChipDatabase& base, TChFormHost& host) override;
  std::unique_ptr<TFRegsWindow> CreateRegsWindow(Ch341& lib, std::uint32_t deviceIndex, TFRegsHost& host) override;
  void SetProgress(int position, int maximum) override;
  void RepaintStatusBar(const StatusBarTexts& panels) override;
  void ProcessMessages() override;
  bool CompareViewVisible() const override;
  void HideCompareGrid() override;
  void HideCompareView() override;
  void ShowCompareView(int rows) override;
  void SetCompareGridRows(int rows) override;
  void ShowFillBox(const std::string& caption) override;
  void HideFillBox() override;
  void SetEditText(Widget edit, const std::string& text) override;
  void FocusControl(Widget component) override;
  void DragAcceptFiles(bool on) override;
  MsgAnswer MessageBox(const std::string& text, const std::string& caption, MsgIcon icon,
                        MsgButtons buttons) override;
  std::optional<std::string> BrowseForFolder(const std::string& caption, const std::string& start) override;
  OpenDialogResult OpenDialog(const std::string& folder) override;
  SaveDialogResult SaveDialog(const std::string& folder) override;
  void OpenFolder(const std::string& path, std::function<void()> failed) override;
  std::string FindProgram(const std::vector<std::string>& names) override;
  void StartProgram(const std::string& path) override;
  void PostToUiThread(std::function<void()> task) override;
  void AskYesNo(const std::string& text, const std::string& title,
                std::function<void(bool yes)> answered) override;
  void OpenInBrowser(const std::string& url) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildMenus();
  void BuildToolBars();
  void BuildEditPanel();
  void BuildStatusBar();
  QAction* Item(QMenu* menu, Widget name, const char* caption, std::function<void()> handler = {});
  QMenu* SubMenu(QMenu* menu, Widget name, const char* caption);
  QToolButton* Button(QToolBar* bar, Widget name, const char* hint, const char* icon,
                      const char* theme, std::function<void()> handler = {});
  // A narrow button whose click runs handler, or pops the menu up under the button to its left.
  QToolButton* DropDown(QToolBar* bar, Widget name, const char* hint, QMenu* menu,
                        std::function<void()> handler = {});
  // The widget's object name is its layout name.
  void Register(Widget name, QObject* object);
  bool FillKeyPress(QKeyEvent* event);
  bool FindKeyPress(QKeyEvent* event);
  // Runs what other threads handed this one through PostToUiThread, in order.
  Q_INVOKABLE void RunPosted();

  Ch341& lib_;
  LogModel logModel_;
  std::array<QObject*, kWidgetCount> components_{};
  RELog* log_ = nullptr;
  fennark::HexEditor* hexEditor_ = nullptr;
  ComparePanel* comparePanel_ = nullptr;
  QSplitter* editSplitter_ = nullptr;
  QGroupBox* fillBox_ = nullptr;
  QLineEdit* fillEdit_ = nullptr;
  QComboBox* searchKind_ = nullptr;
  QLineEdit* findEdit_ = nullptr;
  QAction* undo_ = nullptr;
  QMenu* slaveMenu_ = nullptr;
  QProgressBar* progress_ = nullptr;
  StatusPanelWidget* panels_[4] = {};
  bool shown_ = false;
  bool closed_ = false;
  // Tasks from other threads wait under a lock of their own rather than inside Qt's event, so
  // that the thread checker sees them handed over; a queued call by name then runs them.
  std::mutex postedMu_;
  std::deque<std::function<void()>> posted_;
  std::unique_ptr<MainContext> context_;
  std::unique_ptr<TFMainLogic> logic_;
};

}  // namespace fennark
