#pragma once
// The main window's logic on the simulated adapter with a scripted view: the view records what
// the logic shows and answers its questions from a script; the rig builds the library on a
// simulated chip made from a record of the shipped ChipList.dat, with busy times scaled down.

#include "base/log.h"
#include "buffer/hex_document.h"
#include "chipbase/chip_list.h"
#include "chipbase/chip_record.h"
#include "chipbase/chip_window.h"
#include "engine/ch341.h"
#include "engine/sim/sim_adapter.h"
#include "shell/app/main_logic.h"
#include "shell/app/program_link.h"
#include "shell/language.h"
#include "support/chip_list_file.h"
#include "support/gate_link.h"
#include "support/log_lines.h"
#include "support/spi_recorder.h"
#include "support/temp_folder.h"
#include "support/noise.h"
#include "support/widget_print.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fennark::testing {

struct AskedBox {
  std::string text, caption;
  MsgIcon icon;
  MsgButtons buttons;
  std::size_t logLines = 0;  // the log's lines when it was asked
  int interfaceLang = -1;    // the interface language in use when it was asked
};

// A chip window of the flow tests: the window's own handlers over a dialog the test drives.
// While it is shown, onShow runs (the test looks at the table, types into the name box,
// chooses); a window the test leaves open is then closed with its close box.
class ScriptedChipWindow : public ChipWindow, public TChFormView {
 public:
  ScriptedChipWindow(ChipDatabase& base, TChFormHost& host) : logic(base, host, *this) {}

  TChFormLogic& Form() override { return logic; }
  void ShowModal() override {
    ++shows;
    visible = true;
    active = true;
    logic.FormShow();
    if (edit1Enabled) logic.Edit1Enter();  // the name box takes the focus
    if (onShow) onShow(*this);
    CloseForm();
    active = false;
  }

  // What the user does in the window.
  void Type(const std::string& text) {
    edit1 = text;
    logic.Edit1Change();
  }
  void Choose() { logic.SBChooseClick(); }

  void SetFormWidth(int w) override { width = w; }
  void SetCaptions(const std::string& c, const std::string& choose) override {
    caption = c;
    chooseCaption = choose;
  }
  void SetFormPos(int l, int t) override {
    left = l;
    top = t;
  }
  void GetFormPos(int* l, int* t) const override {
    *l = left;
    *t = top;
  }
  void RepaintGrid() override {}
  void SetEdit1Enabled(bool on) override { edit1Enabled = on; }
  std::string Edit1Text() const override { return edit1; }
  void CloseForm() override {
    if (!visible) return;
    logic.FormCloseQuery();
    visible = false;
  }
  bool IsActiveForm() const override { return active; }
  bool IsFormVisible() const override { return visible; }

  TChFormLogic logic;
  std::function<void(ScriptedChipWindow&)> onShow;
  int shows = 0;
  bool visible = false, active = false, edit1Enabled = true;
  std::string edit1, caption = "Выбор микросхемы", chooseCaption = "Выбрать";
  int width = 685, left = -1, top = -1;
};

// A status-register window of the flow tests: the window's own handlers over a dialog whose
// boxes and labels the test reads. While it is shown, onShow runs (the test clicks boxes,
// presses Read or Write); then the window closes.
class ScriptedRegsWindow : public TFRegsWindow, public TFRegsView {
 public:
  ScriptedRegsWindow(Ch341& lib, std::uint32_t deviceIndex, TFRegsHost& host) : logic(lib, deviceIndex, host, *this) {
    logic.FormCreate();
  }

  TFRegsLogic& Form() override { return logic; }
  void ShowModal() override {
    ++shows;
    logic.FormShow();
    if (onShow) onShow(*this);
  }

  // The user's click on box Bit<row + 1><bit>: it toggles, then its handler runs.
  void ClickBit(int row, int bit) {
    bits[row][bit] = !bits[row][bit];
    const auto tag = static_cast<std::uint8_t>(1 << bit);
    if (row == 0) logic.Bit10Click(tag, bits[row][bit]);
    else if (row == 1) logic.Bit20Click(tag, bits[row][bit]);
    else logic.Bit30Click(tag, bits[row][bit]);
  }

  void SetRowEnabled(int row, bool on) override { rowEnabled[row] = on; }
  void SetBitChecked(int row, int bit, bool on) override { bits[row][bit] = on; }
  void SetValueLabel(int row, const std::string& text) override { labels[row] = text; }
  void SetButtonCaptions(const std::string& read, const std::string& write, const std::string& close) override {
    captions = {read, write, close};
  }

  TFRegsLogic logic;
  std::function<void(ScriptedRegsWindow&)> onShow;
  int shows = 0;
  bool rowEnabled[kRegsRows] = {true, false, false};
  bool bits[kRegsRows][8] = {};
  std::string labels[kRegsRows] = {"0x00", "0x00", "0x00"};
  std::vector<std::string> captions = {"Считать", "Записать", "Закрыть"};
};

// The main window as the flow tests see it. It takes from the logic only what the window's widget
// of that kind can take (a check mark on a check item, a text in an edit, a popup menu under a
// button); anything else fails the test at once.
class ScriptedView : public TFMainView {
 public:
  // CaptionView
  void SetCaption(Widget component, const char* text) override {
    Takes(component, "a caption", {WidgetKind::Menu, WidgetKind::Item, WidgetKind::CheckItem, WidgetKind::Button});
    captions[component] = text;
  }
  void SetHint(Widget component, const char* text) override {
    Takes(component, "a hint", kWidgets);
    hints[component] = text;
  }
  void SetComboItems(Widget component, const std::vector<const char*>& items) override {
    Takes(component, "combo box items", {WidgetKind::Combo});
    comboItems[component] = std::vector<std::string>(items.begin(), items.end());
  }

  void SetWindowCaption(const std::string& caption) override { windowCaption = caption; }
  void SetWindowPos(int left, int top) override {
    windowLeft = left;
    windowTop = top;
  }
  void GetWindowPos(int* left, int* top) const override {
    *left = windowLeft;
    *top = windowTop;
  }
  void CloseWindow() override {
    ++closes;
    if (onClose) onClose();
  }
  void Terminate() override { terminated = true; }

  void PrintLog(const std::string& text, TColor color, std::int64_t number) override {
    log.PrintLog(text, color, number);
  }

  void SetEnabled(Widget component, bool on) override {
    enabled[component] = on;
    enableLog.emplace_back(component, on);
  }
  // The states one component was given, in order.
  std::vector<bool> EnableHistory(Widget component) const {
    std::vector<bool> out;
    for (const auto& [c, on] : enableLog)
      if (c == component) out.push_back(on);
    return out;
  }
  void SetVisible(Widget component, bool on) override { visible[component] = on; }
  void SetChecked(Widget component, bool on) override {
    Takes(component, "a check mark", {WidgetKind::CheckItem});
    checked[component] = on;
  }
  bool Checked(Widget component) const override {
    Takes(component, "the question for its check mark", {WidgetKind::CheckItem});
    const auto it = checked.find(component);
    return it != checked.end() && it->second;
  }
  void BuildSlaveAddressMenu(const std::vector<MenuItemDesc>& items) override {
    slaveMenu = items;
    for (const MenuItemDesc& item : items) {
      Takes(item.name, "a place in the slave address menu", {WidgetKind::CheckItem});
      checked[item.name] = item.checked;
    }
  }
  void PopupMenu(Widget menu, Widget under) override {
    Takes(menu, "a popup", {WidgetKind::Menu});
    Takes(under, "a popup menu under it", {WidgetKind::Button});
    popups.emplace_back(menu, under);
  }
  void ShowAboutBox() override {
    ++aboutBoxes;
    compareVisibleAtAbout = compareVisible;
  }
  std::unique_ptr<ChipWindow> CreateChipWindow(ChipDatabase& base, TChFormHost& host) override {
    ++chipWindowsMade;
    auto window = std::make_unique<ScriptedChipWindow>(base, host);
    window->onShow = onChipWindowShow;
    return window;
  }

  std::unique_ptr<TFRegsWindow> CreateRegsWindow(Ch341& lib, std::uint32_t deviceIndex, TFRegsHost& host) override {
    auto window = std::make_unique<ScriptedRegsWindow>(lib, deviceIndex, host);
    window->onShow = onRegsWindowShow;
    lastRegsWindow = window.get();
    return window;
  }

  void SetProgress(int position, int maximum) override {
    progressPosition = position;
    progressMaximum = maximum;
  }
  void RepaintStatusBar(const StatusBarTexts& p) override {
    panels = p;
    ++repaints;
  }
  void ProcessMessages() override {
    ++processed;
    if (onProcessMessages) onProcessMessages();
  }

  bool CompareViewVisible() const override { return compareVisible; }
  void HideCompareGrid() override { compareGridVisible = false; }
  void HideCompareView() override {
    compareVisible = false;
    compareGridVisible = false;
  }
  void ShowCompareView(int rows) override {
    compareVisible = true;
    compareGridVisible = true;
    compareRows = rows;
  }
  void SetCompareGridRows(int rows) override { compareRows = rows; }

  void ShowFillBox(const std::string& caption) override {
    fillBoxVisible = true;
    fillBoxCaption = caption;
  }
  void HideFillBox() override { fillBoxVisible = false; }

  // As in the window, setting an edit's text runs its change handler.
  void SetEditText(Widget edit, const std::string& text) override {
    Takes(edit, "an edit's text", {WidgetKind::Edit});
    if (onEditChange) onEditChange(edit, text);
  }
  void FocusControl(Widget component) override { Takes(component, "the focus", kWidgets); }
  void DragAcceptFiles(bool on) override { dropTarget = on; }

  MsgAnswer MessageBox(const std::string& text, const std::string& caption, MsgIcon icon,
                        MsgButtons buttons) override {
    boxes.push_back({text, caption, icon, buttons, log.Lines().size(), language ? language->InterfaceLang() : -1});
    if (onMessageBox) onMessageBox();
    if (!answers.empty()) {
      const MsgAnswer a = answers.front();
      answers.pop_front();
      return a;
    }
    return buttons == MsgButtons::Ok ? MsgAnswer::Ok : MsgAnswer::No;
  }
  std::optional<std::string> BrowseForFolder(const std::string& caption, const std::string& start) override {
    browseCaption = caption;
    return folderAnswer;
  }
  OpenDialogResult OpenDialog(const std::string& folder) override {
    openDialogFolders.push_back(folder);
    return openAnswer;
  }
  SaveDialogResult SaveDialog(const std::string& folder) override {
    ++saveDialogs;
    saveDialogFolder = folder;
    return saveAnswer;
  }

  void OpenFolder(const std::string& path, std::function<void()> failed) override {
    openedFolders.push_back(path);
    if (openFolderFails) failed();
  }
  std::string FindProgram(const std::vector<std::string>& names) override {
    searchedPrograms = names;
    return programFound;
  }
  void StartProgram(const std::string& path) override { startedPrograms.push_back(path); }

  // Any thread.
  void PostToUiThread(std::function<void()> task) override {
    std::lock_guard<std::mutex> lock(postedMu);
    posted.push_back(std::move(task));
  }
  void AskYesNo(const std::string& text, const std::string& title,
                std::function<void(bool yes)> answered) override {
    asked.push_back(text);
    answered(false);
  }
  void OpenInBrowser(const std::string& url) override { browsed.push_back(url); }

  // Runs the tasks other threads have posted so far.
  std::size_t RunPosted() {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard<std::mutex> lock(postedMu);
      tasks.swap(posted);
    }
    for (auto& task : tasks) task();
    return tasks.size();
  }

  bool Enabled(Widget component) const {
    const auto it = enabled.find(component);
    return it != enabled.end() && it->second;
  }

  // The log's lines, and whether one of them is exactly text.
  const std::vector<LogLine>& Lines() const { return log.Lines(); }
  // Line i, and the last line: a test failure, not a crash, when there is none.
  LogLine Line(long long i) const { return test::LineAt(log, i); }
  LogLine LastLine() const { return test::LastLine(log); }
  bool Logged(const std::string& text) const {
    for (const LogLine& l : log.Lines())
      if (l.text == text) return true;
    return false;
  }
  bool LoggedStart(const std::string& prefix) const { return FindLine(prefix) >= 0; }
  // The index of the first line that starts with prefix, -1 when there is none.
  int FindLine(const std::string& prefix, int from = 0) const {
    return test::FindLine(log, prefix, static_cast<std::size_t>(from));
  }
  // The texts of the lines from the first that starts with first on.
  std::vector<std::string> LinesFrom(const std::string& first) const {
    std::vector<std::string> out;
    const int i = FindLine(first);
    for (std::size_t k = static_cast<std::size_t>(std::max(i, 0)); i >= 0 && k < log.Lines().size(); ++k)
      out.push_back(log.Lines()[k].text);
    return out;
  }
  TColor ColorOf(const std::string& prefix) const {
    const int i = FindLine(prefix);
    return i < 0 ? 0xFFFFFFFF : log.Lines()[static_cast<std::size_t>(i)].color;
  }

  LogModel log;
  std::map<Widget, std::string> captions, hints;
  std::map<Widget, std::vector<std::string>> comboItems;
  std::string windowCaption;
  int windowLeft = -1, windowTop = -1;
  int closes = 0;
  std::function<void()> onClose;
  bool terminated = false;
  std::map<Widget, bool> enabled, visible, checked;
  std::vector<std::pair<Widget, bool>> enableLog;
  std::vector<MenuItemDesc> slaveMenu;
  std::vector<std::pair<Widget, Widget>> popups;
  int chipWindowsMade = 0;
  int aboutBoxes = 0;
  bool compareVisibleAtAbout = false;
  // What the user does in each chip window shown.
  std::function<void(ScriptedChipWindow&)> onChipWindowShow;
  // What the user does in each status-register window shown, and the newest one.
  std::function<void(ScriptedRegsWindow&)> onRegsWindowShow;
  ScriptedRegsWindow* lastRegsWindow = nullptr;
  int progressPosition = -1, progressMaximum = -1;
  StatusBarTexts panels;
  int repaints = 0;
  int processed = 0;
  // What arrives while the window handles its events (a file handed over, say).
  std::function<void()> onProcessMessages;
  bool compareVisible = false, compareGridVisible = false;
  int compareRows = 0;
  bool fillBoxVisible = false;
  std::string fillBoxCaption;
  std::function<void(Widget edit, const std::string& text)> onEditChange;
  bool dropTarget = false;
  std::vector<AskedBox> boxes;
  std::deque<MsgAnswer> answers;
  // Runs as each box is answered (what else happens meanwhile).
  std::function<void()> onMessageBox;
  std::optional<std::string> folderAnswer;
  std::string browseCaption;
  SaveDialogResult saveAnswer;
  int saveDialogs = 0;
  std::string saveDialogFolder;
  OpenDialogResult openAnswer;
  std::vector<std::string> openDialogFolders;
  std::vector<std::string> openedFolders, startedPrograms, searchedPrograms, browsed, asked;
  bool openFolderFails = false;  // no file manager
  std::string programFound;
  // The language the boxes are asked in; none: -1.
  const LanguageSource* language = nullptr;

 private:
  // The kinds that are widgets of their own (not menus or their items).
  static constexpr std::initializer_list<WidgetKind> kWidgets = {WidgetKind::Button, WidgetKind::Edit,
                                                                  WidgetKind::Combo, WidgetKind::Panel};
  static void Takes(Widget widget, const char* what, std::initializer_list<WidgetKind> kinds) {
    if (std::find(kinds.begin(), kinds.end(), KindOf(widget)) == kinds.end())
      ADD_FAILURE() << "the window has no place for " << what << " on " << widget;
  }

  std::mutex postedMu;
  std::deque<std::function<void()>> posted;
};

inline std::string ShippedChipList() { return std::string(FENNARK_BIN_DIR) + "/ChipList.dat"; }

// The simulated chip of a record of the shipped list.
inline sim::SimChipDesc ShippedChip(const std::string& name) {
  ChipDatabase base;
  LogModel quiet;
  base.LoadChipList(ShippedChipList(), "", quiet);
  const std::optional<sim::SimChipDesc> desc = FindSimChip(base.ClientDataSet, name);
  EXPECT_TRUE(desc.has_value()) << name;
  return desc.value_or(sim::SimChipDesc{});
}

struct AppRigOptions {
  std::string chip = "24C02";  // on the adapter, and [Chip] Type unless settings say otherwise
  std::string settings;        // the text of Fennark.ini; "" writes [Lang] Id=1 and the chip
  bool writeSettings = true;
  std::string chipListFile = ShippedChipList();
  std::string commandLineFile;
  bool noChip = false;  // nothing on the buses
  std::string startChip;  // the chip of --sim, active for the run
  std::string startWarning;  // the red line of a record the simulator refused
  // The real time between exchanges is added to the simulated adapter's clock (what a chip is
  // busy with passes while the host waits); else its clock moves by the modelled costs alone.
  bool keepToRealTime = false;
  // Busy times (write cycles, page programs, erases) scaled by this; 1 for a real chip's.
  double busyScale = 1e-3;
  // A chip list of these records in place of chipListFile.
  std::vector<TChipRecord> chipList;
  // The part in the socket in place of the chip's record.
  std::function<std::unique_ptr<sim::SpiDevice>(const sim::SimClock&)> spiChip;
  // The folder, inside the rig's own, that holds Fennark.ini and the dump folder; "" for the
  // rig's folder itself.
  std::string folder;
  // The update information file's address; none: a file that does not exist.
  std::optional<std::string> updateFileUrl;
};

// The chip of a record of the shipped list in the socket behind a recorder of its frames;
// socket says where both are once the rig is built.
inline AppRigOptions RecordedSpiChip(const std::string& name, SpiSocket& socket, bool keepToRealTime = false) {
  AppRigOptions o;
  o.chip = name;
  o.keepToRealTime = keepToRealTime;
  o.spiChip = [&socket, name](const sim::SimClock& clock) -> std::unique_ptr<sim::SpiDevice> {
    const sim::SimChipDesc d = ShippedChip(name);
    auto chip = sim::MakeSimSpiChip({d.name, d.family, static_cast<std::uint32_t>(d.size),
                                     static_cast<std::uint32_t>(d.pageSize), d.signature, d.statRegCount},
                                    clock);
    EXPECT_NE(chip, nullptr) << name;
    socket.chip = chip.get();
    auto recorder = std::make_unique<RecordingSpi>(std::move(chip));
    socket.recorder = recorder.get();
    return recorder;
  };
  return o;
}

class AppRig {
 public:
  explicit AppRig(AppRigOptions o = {}) : options_(std::move(o)) {
    if (!options_.folder.empty()) std::filesystem::create_directories(Folder());
    auto adapter = std::make_unique<sim::SimAdapter>();
    sim = adapter.get();
    if (options_.keepToRealTime) sim->SetClockMode(sim::SimClockMode::kRealTimeAdded);
    sim->Clock().busyScale = options_.busyScale;
    if (!options_.chipList.empty()) {
      options_.chipListFile = dir.File("ChipList.dat");
      WriteChipList(options_.chipListFile, options_.chipList);
    }
    if (options_.spiChip) {
      memory = &sim->SetSpi(options_.spiChip(sim->Clock()));
    } else if (!options_.noChip) {
      chip = ShippedChip(options_.chip);
      memory = sim->Attach(sim::SimChipRegistry::Instance().Make(chip, sim->Clock()));
      EXPECT_NE(memory, nullptr);
    }
    adapter->SetDescription("simulated adapter with " + options_.chip);
    auto link = std::make_unique<GateLink>(std::move(adapter));
    gate = link.get();
    lib = std::make_unique<Ch341>(std::move(link));

    if (options_.writeSettings) {
      test::WriteFile(SettingsFile(), options_.settings.empty()
                                          ? "[Lang]\nId=1\n[Chip]\nType=" + options_.chip + "\n"
                                          : options_.settings);
    }
    TFMainOptions lo;
    lo.Files = {SettingsFile(), options_.chipListFile, DumpFolder(), {}};
    lo.CommandLineFile = options_.commandLineFile;
    lo.StartChip = options_.startChip;
    lo.StartWarning = options_.startWarning;
    lo.UpdateFileUrl = options_.updateFileUrl.value_or("file://" + dir.File("no-such-Update.inf"));
    lo.EraseTickPause = std::chrono::milliseconds(1);
    context = std::make_unique<MainContext>(*lib, view, lo);
    view.language = &context->Language();
    logic = std::make_unique<TFMainLogic>(*context);
    view.onEditChange = [this](Widget edit, const std::string& text) {
      if (edit == Widget::EdFind) logic->EdFindChange(text);
    };
  }

  ~AppRig() {
    gate->Release();
    logic.reset();
    context.reset();
  }

  std::string Folder() const { return options_.folder.empty() ? dir.Path().string() : dir.File(options_.folder); }
  std::string SettingsFile() const { return Folder() + "/Fennark.ini"; }
  std::string DumpFolder() const { return Folder() + "/DumpsBackup"; }

  void Start() {
    logic->FormCreate();
    logic->FormShow();
    Pump();
  }

  // Handles what the workers send until no worker runs and nothing is waiting. (The update
  // check's lines stay posted until a test runs them.)
  void Pump(std::chrono::seconds timeout = std::chrono::seconds(180)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      context->Channel()->Wait(std::chrono::milliseconds(2));
      const std::size_t n = context->DrainMessages();
      if (n == 0 && !context->Operation().WorkerRunning) break;
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the operation did not end";
        break;
      }
    }
  }

  // The operation state as a command or the script leaves it.
  void Operate(const std::function<void(OperationState&)>& change) { change(context->Operation()); }

  // Handles what comes in until the log has the line (an adapter event comes from the
  // library's notification thread, whenever that runs); false when it never came.
  bool PumpUntilLogged(const std::string& line, std::chrono::seconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!view.Logged(line)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      context->Channel()->Wait(std::chrono::milliseconds(10));
      context->DrainMessages();
    }
    Pump();
    return true;
  }

  // An adapter event comes from the library's notification thread: waits for it, handles it.
  void HandleAdapterEvent() {
    EXPECT_TRUE(context->Channel()->Wait(std::chrono::seconds(5))) << "no adapter event came";
    Pump();
  }

  // What the hex view shows: the logic's document.
  HexDocument& Hex() { return context->Hex(); }
  // The chip's content.
  std::vector<std::uint8_t>& Chip() { return memory->Memory(); }
  // The hex view's bytes.
  std::vector<std::uint8_t> ViewBytes() const {
    const HexDocument& hex = context->Hex();
    return std::vector<std::uint8_t>(hex.Data(), hex.Data() + hex.DataSize());
  }

  test::TempFolder dir;
  sim::SimChipDesc chip;
  sim::SimAdapter* sim = nullptr;
  sim::SimMemory* memory = nullptr;
  GateLink* gate = nullptr;
  std::unique_ptr<Ch341> lib;
  ScriptedView view;
  // What the logic's commands share, and the logic the window would drive.
  std::unique_ptr<MainContext> context;
  std::unique_ptr<TFMainLogic> logic;

 private:
  AppRigOptions options_;
};

}  // namespace fennark::testing
