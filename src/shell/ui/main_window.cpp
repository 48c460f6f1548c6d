/*
 * Builds the main window and stands between its widgets and TFMainLogic. User actions go from
 * menus, buttons, edits and the event filter to logic_, which answers through the window's view
 * methods; those mostly find their widget by its Widget name in components_, filled by Register.
 * The constructor's order matters: the edit panel and log view come first, then the context, which
 * is given the window, then the logic, then the menus and bars that hold a reference to it. Work
 * from other threads enters only by PostToUiThread and runs in RunPosted on the window's thread. A
 * close passes through closeEvent, where closed_ tells a settled close from one still to be asked
 * about.
 */
#include "shell/ui/main_window.h"

#include "base/ui/path_text.h"
#include "base/ui/widget_style.h"
#include "buffer/dump_formats.h"
#include "buffer/search.h"
#include "buffer/ui/compare_grid.h"
#include "buffer/ui/hex_editor.h"
#include "chipbase/ui/chip_form.h"
#include "engine/ui/regs_form.h"
#include "engine/usb_backend.h"
#include "shell/ui/about_box.h"
#include "shell/ui/application.h"
#include "shell/language.h"
#include "shell/ui/file_dialog.h"
#include "shell/ui/log_view.h"

#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QValidator>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <cstdio>


// Stands outside the namespace because Q_INIT_RESOURCE declares a global function and cannot be
// used inside one. The call makes sure the ":/icons/" paths resolve even where the resources are
// linked in from a static library.
static void InitIcons() { Q_INIT_RESOURCE(icons); }

namespace fennark {

// The log's lines, also on standard error when the rule "fennark.log.info=true" is set
// (QT_LOGGING_RULES): off by default.
Q_LOGGING_CATEGORY(lcLog, "fennark.log", QtWarningMsg)

namespace {

// Decodes UTF-8, so bytes that are not valid UTF-8 do not survive it. The folder and file dialogs
// therefore use PathText and PathBytes for their paths.
QString Q(const std::string& s) { return QString::fromStdString(s); }
QString Q(const char* s) { return QString::fromUtf8(s); }

// A disabled button's icon: faded and grey, so that the drawn black shapes no longer look usable
// (the style's own disabled form keeps black black).
QPixmap DisabledPixmap(const QPixmap& normal) {
  // ARGB32 gives one plain 32-bit value a pixel, which the cast of scanLine to QRgb relies on, and
  // its colours are not premultiplied, so colour and alpha can be changed apart from each other.
  QImage image = normal.toImage().convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const QRgb c = line[x];
      // Maps 0..255 to 128..255, so it cannot overflow: black becomes 128 and white 128 + 127 =
      // 255.
      const int grey = 128 + qGray(c) / 2;
      // Keeps two fifths of the opacity: a solid pixel of 255 becomes 102, and a fully transparent
      // one stays at 0.
      line[x] = qRgba(grey, grey, grey, qAlpha(c) * 2 / 5);
    }
  }
  QPixmap pixmap = QPixmap::fromImage(image);
  // Keeps the drawn size equal to the normal icon's on a dense screen: 48 pixels at a ratio of 2
  // stand for 24 on the screen.
  pixmap.setDevicePixelRatio(normal.devicePixelRatio());
  return pixmap;
}

// The icon of a tool button: the desktop theme's, else the one drawn for the program; both with
// the disabled form above.
QIcon ButtonIcon(const char* theme, const char* own) {
  const QIcon fallback(QStringLiteral(":/icons/") + QString::fromLatin1(own) + QStringLiteral(".png"));
  // A null theme name means that the desktop has no matching icon to offer and the drawn one is
  // used outright. With a name, the drawn icon serves when the theme lacks it.
  const QIcon base = theme ? QIcon::fromTheme(QString::fromLatin1(theme), fallback) : fallback;
  QIcon icon;
  QList<QSize> added;
  for (const int size : {16, 20, 24, 32, 48}) {
    const QPixmap normal = base.pixmap(size, size);
    // QIcon shrinks an image but does not enlarge it, so a 24-pixel image answers 16, 20 and 24,
    // and then 24 again for 32 and 48. The repeats are dropped here.
    if (normal.isNull() || added.contains(normal.size())) continue;  // a drawn icon has one size
    added.append(normal.size());
    icon.addPixmap(normal, QIcon::Normal);
    icon.addPixmap(DisabledPixmap(normal), QIcon::Disabled);
  }
  return icon;
}

// The hexadecimal search takes what reaches its edit other than by a key (pasted, dropped)
// through the same filter as typed keys; the text search takes everything.
class HexSearchValidator : public QValidator {
 public:
  HexSearchValidator(const QComboBox* mode, QObject* parent) : QValidator(parent), mode_(mode) {}
  // Never refuses input: it rewrites the text to what the filter leaves and accepts that, so a
  // mixed paste keeps its usable part instead of being lost whole.
  State validate(QString& input, int& pos) const override {
    if (mode_->currentIndex() != SearchHex) return Acceptable;
    const QString filtered = QString::fromStdString(HexInputText(input.toStdString()));
    if (filtered != input) {
      // The cursor must follow the text that was dropped before it. The part left of it is
      // filtered alone and its new length is the new position: with two of five characters gone,
      // the cursor moves from 5 to 3. This has to precede the assignment to input, which still
      // holds the old text here.
      pos = static_cast<int>(QString::fromStdString(HexInputText(input.left(pos).toStdString())).size());
      input = filtered;
    }
    return Acceptable;
  }

 private:
  // Not owned. The combo box is read at each validation, so a change of search kind takes effect
  // without a new validator, and it must live as long as the edit is in use.
  const QComboBox* mode_;
};

// The search edit's clear button: a bold black "X".
QIcon ClearIcon() {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  QFont f(QStringLiteral("Tahoma"));
  f.setPixelSize(12);
  f.setBold(true);
  p.setFont(f);
  p.setPen(Qt::black);
  p.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("X"));
  // Painting has to be finished before the pixmap is copied into the icon and read back for its
  // disabled form.
  p.end();
  QIcon icon(pixmap);
  icon.addPixmap(DisabledPixmap(pixmap), QIcon::Disabled);
  return icon;
}

}  // namespace

// One owner-painted panel of the status bar: a text in its colour, or the adapter lamp. A text
// panel is as wide as the widest of the texts it may show, so none is cut or drawn over its
// neighbour whatever the language and the window's size.
class StatusPanelWidget : public QWidget {
 public:
  static constexpr int kMargin = 6;  // each side
  static constexpr int kLampWidth = 20;

  // widest: the longest texts the panel shows, "#" for any hex digit.
  StatusPanelWidget(const QStringList& widest, TColor color, bool lamp, QWidget* parent)
      : QWidget(parent), color_(color), lamp_(lamp) {
    // A lamp has a fixed width and ignores the list of texts.
    int width = kLampWidth;
    if (!lamp) {
      // Measured with the same font that paintEvent draws with and PanelFits checks with. If one
      // of the three used another font, the reserved width would no longer match the drawn text.
      const QFontMetrics metrics(PaintFont());
      QChar digit = QLatin1Char('0');  // the widest hex digit of the font
      // In a proportional font the hex digits differ in width, so the widest one takes the place
      // of each "#". The panel then holds any offset or checksum without changing its size.
      for (const QChar c : QStringLiteral("0123456789ABCDEF"))
        if (metrics.horizontalAdvance(c) > metrics.horizontalAdvance(digit)) digit = c;
      width = 0;
      for (QString text : widest)
        width = std::max(width, metrics.horizontalAdvance(text.replace(QLatin1Char('#'), digit)));
      // Room for the margin on both sides: a widest text of 100 pixels gives a panel of 112.
      width += 2 * kMargin;
    }
    setFixedWidth(width);
    setMinimumHeight(18);
  }
  QFont PaintFont() const {
    QFont f = font();
    f.setPointSize(9);
    return f;
  }
  void Set(const QString& text, bool red) {
    // Status texts are set again on many occasions; an unchanged one costs no repaint.
    if (text == text_ && red == red_) return;
    text_ = text;
    red_ = red;
    update();
  }
  const QString& Text() const { return text_; }
  bool Red() const { return red_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    if (lamp_) {
      // The lamp is a plain rectangle two pixels inside the panel, red or green by red_ alone; its
      // text and color_ are not used.
      p.fillRect(rect().adjusted(2, 2, -2, -2), ToQColor(red_ ? clRed : 0x00FF00));
      return;
    }
    p.setFont(PaintFont());
    p.setPen(ToQColor(color_));
    p.drawText(rect().adjusted(kMargin, 0, -kMargin, 0), Qt::AlignLeft | Qt::AlignVCenter, text_);
  }

 private:
  TColor color_;
  bool lamp_;
  QString text_;
  bool red_ = false;
};

TFMain::TFMain(Ch341& lib, TFMainOptions options, QWidget* parent) : QMainWindow(parent), lib_(lib) {
  InitIcons();
  setWindowTitle(QStringLiteral("Fennark"));
  setWindowIcon(ProgramIcon());
  setFont(WindowFont());

  // Can run before logic_ exists because its handlers capture the window and read logic_ only when
  // they fire. The hex editor it makes is needed just below, where it gets its document.
  BuildEditPanel();
  log_ = new RELog(logModel_, this);
  Register(Widget::RELog, log_);
  Register(Widget::SelAll, log_->SelAll());
  Register(Widget::Cpy, log_->Cpy());
  Register(Widget::Clr, log_->Clr());
  Register(Widget::SavToFl, log_->SavToFl());
  context_ = std::make_unique<MainContext>(lib_, *this, std::move(options));
  logic_ = std::make_unique<TFMainLogic>(*context_);
  hexEditor_->SetDocument(&context_->Hex());
  hexEditor_->OnDropFile = [this](const std::string& path) {
    // The question about a modified buffer waits until the drop has ended: the file manager
    // that sent it is not held meanwhile.
    if (context_->Buffer().BufferModified)
      QTimer::singleShot(0, this, [this, path] { logic_->HexEditorDropFile(path); });
    else
      logic_->HexEditorDropFile(path);
  };
  BuildMenus();
  BuildToolBars();
  BuildStatusBar();

  auto* central = new QWidget(this);
  auto* row = new QHBoxLayout(central);
  row->setContentsMargins(2, 0, 0, 0);
  row->setSpacing(0);
  log_->setMinimumWidth(351);
  // The stretch factors share the width 351 to 600. At the initial 954 pixels, less the left
  // margin of 2, the log gets about 351 and the edit panel the rest.
  row->addWidget(log_, 351);
  // The cast is unchecked, so BuildEditPanel must already have registered a widget under this
  // name. Adding it to the row makes it a child of the central widget.
  row->addWidget(static_cast<QWidget*>(Component(Widget::EditPanel)), 600);
  setCentralWidget(central);
  // The menu bar's height is added on top, so that 476 pixels remain for what lies below it.
  resize(954, 476 + menuBar()->sizeHint().height());

  // Worker messages reach this thread as a posted task that drains the channel. The workers
  // have ended before the context goes, and posted tasks go with the window.
  context_->Channel()->SetWakeup([this] {
    PostToUiThread([this] {
      if (context_) context_->DrainMessages();
    });
  });
  // Esc anywhere in the window clicks Stop.
  qApp->installEventFilter(this);
  // Comes after the builders and the wakeup, so that the view methods the logic may call find
  // their widgets registered.
  logic_->FormCreate();
  log_->SetLanguage(context_->Language().InterfaceLang());
}

TFMain::~TFMain() {
  // The filter reads the edits and calls the logic, while deleting widgets sends events through
  // the application. It must therefore be gone before anything is taken down.
  qApp->removeEventFilter(this);
  // From here on a message in the channel posts no further task to a window that is being
  // destroyed.
  context_->Channel()->SetWakeup({});
  // The chip and register windows, the logic's though children of this window, go with it.
  logic_->FormDestroy();
  // The widgets go while what they use is still there: the log view follows logModel_ and the
  // controls call the logic, members that the QWidget base would otherwise outlive.
  const QObjectList children = this->children();
  // The loop runs over a copy, because each deletion takes the child out of the window's own list.
  // Children that are not widgets, such as the action groups, are left to the base class.
  for (QObject* child : children) {
    if (child->isWidgetType()) delete child;
  }
  log_ = nullptr;
  hexEditor_ = nullptr;
  // The logic was built on a reference to the context, so it goes first.
  logic_.reset();
  context_.reset();
}

// Stores a plain pointer and takes no ownership: the object belongs to its Qt parent. Registering
// a name again replaces the earlier entry. The name also becomes the object name, by which Qt's
// own lookups can find it.
void TFMain::Register(Widget name, QObject* object) {
  object->setObjectName(Q(WidgetName(name)));
  components_[static_cast<std::size_t>(name)] = object;
}

// The result is a bare QObject because actions, menus and widgets share the table. The view
// methods narrow it with qobject_cast, which gives null for a null pointer or another kind of
// object, so a call that does not fit the component does nothing.
QObject* TFMain::Component(Widget widget) const { return components_[static_cast<std::size_t>(widget)]; }

// An empty handler leaves the action unconnected. The checkable items use that to connect
// triggered themselves and receive the new state as its bool.
QAction* TFMain::Item(QMenu* menu, Widget name, const char* caption, std::function<void()> handler) {
  QAction* a = menu->addAction(Q(caption));
  Register(name, a);
  if (handler) connect(a, &QAction::triggered, this, [handler] { handler(); });
  return a;
}

// A null menu puts the new one on the menu bar. What is registered is the QMenu and not its entry
// in the parent, which is why SetEnabled and SetVisible go through menuAction.
QMenu* TFMain::SubMenu(QMenu* menu, Widget name, const char* caption) {
  QMenu* m = menu ? menu->addMenu(Q(caption)) : menuBar()->addMenu(Q(caption));
  Register(name, m);
  return m;
}

QToolButton* TFMain::Button(QToolBar* bar, Widget name, const char* hint, const char* icon,
                            const char* theme, std::function<void()> handler) {
  auto* b = new QToolButton(bar);
  b->setIcon(ButtonIcon(theme, icon));
  b->setIconSize(QSize(24, 24));
  b->setAutoRaise(true);
  b->setFixedSize(38, 39);
  if (hint && *hint) b->setToolTip(Q(hint));
  if (handler) connect(b, &QToolButton::clicked, this, [handler] { handler(); });
  // The button's place in the bar counts: a DropDown added right after it takes it as the button
  // its menu opens under.
  bar->addWidget(b);
  Register(name, b);
  return b;
}

QToolButton* TFMain::DropDown(QToolBar* bar, Widget name, const char* hint, QMenu* menu,
                              std::function<void()> handler) {
  auto* b = new QToolButton(bar);
  b->setToolTip(Q(hint));
  b->setIcon(ButtonIcon(nullptr, "dropdown"));
  b->setAutoRaise(true);
  b->setFixedSize(10, 39);
  b->setIconSize(QSize(10, 16));
  // A click opens the menu under the button to the left; a right click at the mouse.
  QToolButton* left = nullptr;
  const QList<QAction*> actions = bar->actions();
  // Looked up before the new button is added, so the last action is the neighbour to the left. If
  // that is a separator or something else, the cast gives null and the menu opens under the
  // drop-down button itself.
  if (!actions.isEmpty()) left = qobject_cast<QToolButton*>(bar->widgetForAction(actions.back()));
  connect(b, &QToolButton::clicked, this, [menu, left, b, handler] {
    // A handler replaces the opening of the menu on a click, as for "Auto Select Chip"; the right
    // click still opens the menu either way.
    if (handler) return handler();
    QWidget* under = left ? static_cast<QWidget*>(left) : b;
    menu->popup(under->mapToGlobal(QPoint(0, under->height())));
  });
  b->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(b, &QToolButton::customContextMenuRequested, this, [menu, b](const QPoint& p) { menu->popup(b->mapToGlobal(p)); });
  bar->addWidget(b);
  Register(name, b);
  return b;
}

void TFMain::BuildMenus() {
  // The handlers keep this reference, so the logic must exist before the menus and outlive them.
  // The destructor keeps to that by deleting the widgets before it resets logic_.
  TFMainLogic& m = *logic_;
  QMenu* file = SubMenu(nullptr, Widget::mFile, "&Файл");
  connect(file, &QMenu::aboutToShow, this, [&m] { m.mFileClick(); });
  // The usual keys, fixed: the desktop's own lists (Save As as Ctrl+Shift+S, F3 after Ctrl+G)
  // would not show these.
  Item(file, Widget::MmFopen, "Открыть", [&m] { m.ActOpenExecute(); })
      ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  Item(file, Widget::MmOpenDir, "Открыть папку с дампами", [&m] { m.MmOpenDirClick(); });
  Item(file, Widget::MmFsave, "Сохранить как", [&m] { m.ActSaveExecute(); })
      ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  // The recent files stay hidden until there are any.
  QAction* sep1 = file->addSeparator();
  Register(Widget::MmSep1, sep1);
  sep1->setVisible(false);
  QMenu* history = SubMenu(file, Widget::MmHistory, "Недавно открытые файлы");
  history->menuAction()->setVisible(false);
  for (std::size_t i = 0; i < HistoryMax; ++i) {
    const Widget item = HistItem(i);
    // Each entry starts hidden with its component name as its caption. Its index i, from 0 to
    // HistoryMax - 1, is what the logic gets on a click.
    Item(history, item, WidgetName(item).c_str(), [&m, i] { m.Hist1Click(i); })->setVisible(false);
  }
  Register(Widget::MmSep2, file->addSeparator());
  Item(file, Widget::MmExit, "Выход", [&m] { m.ActExitExecute(); });

  QMenu* edit = SubMenu(nullptr, Widget::MmEdit, "&Правка");
  undo_ = Item(edit, Widget::MmUndo, "&Отменить", [&m] { m.ActUndoExecute(); });
  undo_->setShortcut(QKeySequence::Undo);
  Item(edit, Widget::MmSearch, "По&иск", [&m] { m.MmSearchClick(); })->setShortcut(QKeySequence::Find);
  // The text and the search kind are read at the moment of the click, so F3 searches for what the
  // edit holds then.
  Item(edit, Widget::MmSearchNext, "Искать &далее", [this] {
    logic_->MmSearchNextClick(findEdit_->text().toStdString(), searchKind_->currentIndex());
  })->setShortcut(QKeySequence(Qt::Key_F3));

  QMenu* buffer = SubMenu(nullptr, Widget::MmBufer, "&Буфер");
  Item(buffer, Widget::MmFillBufer, "Заполнить буфер", [&m] { m.MmFillBuferClick(); });
  Item(buffer, Widget::MmSwap, "Перестановка байтов", [&m] { m.MmSwapClick(); });
  Item(buffer, Widget::MmCheckSum, "Контрольная сумма", [&m] { m.MmCheckSumClick(); });

  QMenu* oper = SubMenu(nullptr, Widget::MmOper, "&Операция");
  Item(oper, Widget::MmRead, "Считывание", [&m] { m.MmReadClick(); });
  Item(oper, Widget::MmWrite, "Программирование", [&m] { m.MmWriteClick(); });
  Item(oper, Widget::MmCompare, "Сравнение", [&m] { m.MmCompareClick(); });
  Item(oper, Widget::ScRun, "Выполнить сценарий", [&m] { m.ScRunClick(); });
  QMenu* spi = SubMenu(oper, Widget::MmSpi, "SPI");
  Item(spi, Widget::MmSpiErase, "Стереть чип", [&m] { m.MmSpiEraseClick(); });
  Item(spi, Widget::MmCheckFF, "Проверить на чистоту", [&m] { m.MmCheckFFClick(); });
  Item(spi, Widget::MmReadId, "Считать ID", [&m] { m.SBIdClick(); });
  Item(spi, Widget::MmRdStatReg, "Считать регистр  статуса", [&m] { m.MmRdStatRegClick(); })
      ->setToolTip(QStringLiteral("Read Status Reg"));
  Item(spi, Widget::MmWrStatReg, "Записать регистр статуса", [&m] { m.MmWrStatRegClick(); })
      ->setToolTip(QStringLiteral("Write Status Reg"));
  Item(spi, Widget::MmUnprotect, "Снять защиту", [&m] { m.MmUnprotectClick(); });

  QMenu* chip = SubMenu(nullptr, Widget::MmChipSelect, "&Выбор чипа");
  Item(chip, Widget::MmChipSelect2, "Выбрать из списка", [&m] { m.MmChipSelect2Click(); });
  Item(chip, Widget::MmAutoSel, "Автовыбор SPI чипа", [&m] { m.MmAutoSelClick(); });

  QMenu* settings = SubMenu(nullptr, Widget::MmSettings, "&Настройки");
  QMenu* i2c = SubMenu(settings, Widget::MmI2C, "I2C");
  QMenu* frequency = SubMenu(i2c, Widget::MmI2CFrec, "&Частота шины I2C");
  auto* speeds = new QActionGroup(this);
  const char* speedCaptions[] = {"20KHz", "100KHz", "400KHz", "750KHz"};
  for (int tag = 0; tag < 4; ++tag) {
    // The tag is the position in speedCaptions, 0 for "20KHz" to 3 for "750KHz". It both picks the
    // component name and tells the logic which speed was clicked.
    QAction* a = Item(frequency, *SpeedItem(tag), speedCaptions[tag], [&m, tag] { m.Mm_SPEED_LOWClick(tag); });
    a->setCheckable(true);
    speeds->addAction(a);
  }
  QAction* ack = Item(i2c, Widget::MmAck, "Проверка ACK");
  ack->setCheckable(true);
  ack->setChecked(true);
  // triggered follows a user's action and not setChecked, so the state the logic sets through
  // SetChecked does not come back to it as a click.
  connect(ack, &QAction::triggered, this, [&m](bool on) { m.MmAckClick(on); });
  // Stays empty until BuildSlaveAddressMenu puts its grid in.
  slaveMenu_ = SubMenu(i2c, Widget::MmI2CAdr, "I2C Slave address");

  QMenu* script = SubMenu(settings, Widget::MmScen, "Сценарий");
  for (auto [item, caption] :
       {std::pair{Widget::ScErase, "Стереть чип"}, std::pair{Widget::ScCheckFF, "Проверить на чистоту"},
        std::pair{Widget::ScWrite, "Программирование чипа"}, std::pair{Widget::ScCompare, "Сравнение"}}) {
    QAction* a = Item(script, item, caption);
    a->setCheckable(true);
    // These items are in no group, so each is switched on or off by itself, and one handler serves
    // all four by the item's name. The capture is written item = item because a structured binding
    // cannot be captured directly in C++17.
    connect(a, &QAction::triggered, this, [&m, item = item](bool on) { m.ScEraseClick(item, on); });
  }

  QMenu* lang = SubMenu(settings, Widget::MmLang, "&Язык");
  // Radio items: a click checks the item (a checked one stays checked) before the handler runs.
  auto* langs = new QActionGroup(this);
  int langTag = 0;
  for (auto [name, caption] : {std::pair{Widget::MmRus, "&Русский"}, std::pair{Widget::MmEng, "English"}}) {
    // langTag is copied into the handler before it is raised below: Russian reports 0 and English
    // 1. The order of the list is therefore the numbering the logic sees.
    QAction* a = Item(lang, name, caption, [&m, langTag] { m.MmRusClick(langTag); });
    a->setCheckable(true);
    langs->addAction(a);
    ++langTag;
  }

  QMenu* autosave = SubMenu(settings, Widget::MmAutoSave, "Автосохранение");
  Item(autosave, Widget::MmDirectory, "Выбор папки", [&m] { m.MmDirectoryClick(); });
  QMenu* ext = SubMenu(autosave, Widget::MmExtention, "Формат файла");
  auto* formats = new QActionGroup(this);
  // The formats of the automatic copy, as the dump format table names them.
  int tag = 0;
  for (const Widget name : {Widget::MmBin, Widget::MmBrg}) {
    // The tag indexes the format table, and the same tag goes to the logic on a click. The order
    // of the two names must match the table's first two formats.
    const std::string caption = std::string("*") + AutoSaveDumpFormat(tag).ext;
    QAction* a = Item(ext, name, caption.c_str(), [&m, tag] { m.MmBinClick(tag); });
    a->setCheckable(true);
    formats->addAction(a);
    ++tag;
  }
}

void TFMain::BuildToolBars() {
  TFMainLogic& m = *logic_;
  auto* bar = new QToolBar(this);
  Register(Widget::ToolBar, bar);
  bar->setMovable(false);
  bar->setFloatable(false);
  auto* openDir = new QMenu(this);
  Register(Widget::PMOpenDir, openDir);
  Item(openDir, Widget::OpenDir, "Открыть папку с дампами", [&m] { m.MmOpenDirClick(); });
  auto* autoSel = new QMenu(this);
  Register(Widget::PMAutoSel, autoSel);
  Item(autoSel, Widget::SPI1, "Автовыбор SPI чипа", [&m] { m.MmAutoSelClick(); });
  Item(autoSel, Widget::I2C1, "Автовыбор I2C чипа", [&m] { m.I2C1Click(); })->setEnabled(false);
  auto* readMenu = new QMenu(this);
  Register(Widget::PMRead, readMenu);
  Item(readMenu, Widget::UID1, "Считать UID", [&m] { m.UID1Click(); });

  Button(bar, Widget::SBOpen, "Load file into a buffer", "fileopen", "document-open", [&m] { m.ActOpenExecute(); });
  DropDown(bar, Widget::SBOpenDir, "Open Dumps Folder", openDir);
  Button(bar, Widget::SBSave, "Save File As...", "save", "document-save-as", [&m] { m.ActSaveExecute(); });
  bar->addSeparator();
  Button(bar, Widget::SBChip, "Chip Select", "chipselect", nullptr, [&m] { m.MmChipSelect2Click(); });
  DropDown(bar, Widget::SBAutoSel, "Auto Select Chip", autoSel, [&m] { m.SBAutoSelClick(); });
  Button(bar, Widget::SBId, "Read Chip ID", "chipid", nullptr, [&m] { m.SBIdClick(); });
  DropDown(bar, Widget::SBReadPopup, "Read UID", readMenu, [&m] { m.SBReadPopupClick(); });
  bar->addSeparator();
  Button(bar, Widget::SBRead, "Read Chip", "read", nullptr, [&m] { m.MmReadClick(); });
  Button(bar, Widget::SBWrite, "Programm Chip", "write", nullptr, [&m] { m.MmWriteClick(); });
  Button(bar, Widget::SBCompare, "Compare", "compare", nullptr, [&m] { m.MmCompareClick(); });
  Button(bar, Widget::SBScen, "Execute Script", "script", nullptr, [&m] { m.ScRunClick(); });
  addToolBar(Qt::TopToolBarArea, bar);

  auto* bar2 = new QToolBar(this);
  Register(Widget::ToolBar2, bar2);
  bar2->setMovable(false);
  bar2->setFloatable(false);
  Button(bar2, Widget::SBStop, "Stop Operation (Esc)", "stop", "process-stop", [&m] { m.SBStopClick(); });
  Button(bar2, Widget::SBAbout, "About", "about", "help-about", [&m] { m.SBAboutClick(); });
  auto* spiPanel = new QWidget(bar2);
  auto* spiRow = new QHBoxLayout(spiPanel);
  // The two buttons before the panel are 38 pixels wide each and already take up the 76, so the
  // margin comes to 76 - 2 * 38 = 0.
  spiRow->setContentsMargins(76 - 2 * 38, 0, 0, 0);
  using Handler = void (TFMainLogic::*)();
  for (auto [name, hint, icon, handler] :
       {std::tuple{Widget::SBErase, "Erase Chip", "erase", Handler{&TFMainLogic::MmSpiEraseClick}},
        std::tuple{Widget::SBStatRegs, "Status Registers", "statregs", Handler{&TFMainLogic::SBStatRegsClick}}}) {
    auto* b = new QToolButton(spiPanel);
    connect(b, &QToolButton::clicked, this, [&m, handler = handler] { (m.*handler)(); });
    b->setIcon(ButtonIcon(nullptr, icon));
    b->setIconSize(QSize(24, 24));
    b->setFixedSize(36, 36);
    b->setAutoRaise(true);
    b->setToolTip(Q(hint));
    spiRow->addWidget(b);
    Register(name, b);
  }
  spiRow->addStretch(1);
  spiPanel->setMinimumWidth(200);
  // The panel takes the spare width of the bar, which pushes the Exit button to the far end while
  // the panel is shown.
  spiPanel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // A widget on a tool bar shows and hides through its action.
  Register(Widget::SpiPanel, bar2->addWidget(spiPanel));
  Button(bar2, Widget::SBExit, "Exit", "quit", "application-exit", [&m] { m.ActExitExecute(); });
  addToolBar(Qt::TopToolBarArea, bar2);
}

void TFMain::BuildEditPanel() {
  auto* editPanel = new QWidget(this);
  Register(Widget::EditPanel, editPanel);
  auto* column = new QVBoxLayout(editPanel);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* hexPanel = new QWidget(editPanel);
  Register(Widget::HexPanel, hexPanel);
  hexPanel->setMinimumHeight(200);
  auto* hexColumn = new QVBoxLayout(hexPanel);
  hexColumn->setContentsMargins(0, 0, 0, 0);
  hexColumn->setSpacing(0);

  auto* bar1 = new QToolBar(hexPanel);
  Register(Widget::ToolBar1, bar1);
  bar1->setIconSize(QSize(20, 20));
  bar1->setFixedHeight(25);
  // The helper captures by reference and lives only inside this function. The click handler it
  // connects outlives it and so holds its own copy of handler.
  auto small = [&](Widget name, const char* hint, const char* icon, const char* theme,
                   std::function<void()> handler) {
    auto* b = new QToolButton(bar1);
    b->setIcon(ButtonIcon(theme, icon));
    b->setAutoRaise(true);
    b->setToolTip(Q(hint));
    connect(b, &QToolButton::clicked, this, [this, handler] {
      if (handler) handler();
    });
    bar1->addWidget(b);
    Register(name, b);
    return b;
  };
  small(Widget::SBFill, "Fill Buffer", "fill", nullptr, [this] { logic_->MmFillBuferClick(); });
  small(Widget::SBSwap, "Swap Bytes", "swap", nullptr, [this] { logic_->MmSwapClick(); });
  small(Widget::SBCheckSum, "Check Sum", "checksum", nullptr, [this] { logic_->MmCheckSumClick(); });
  small(Widget::SBUndo, "Undo", "undo", "edit-undo", [this] { logic_->ActUndoExecute(); });
  small(Widget::SBCalc, "Calculator", "calc", "accessories-calculator", [this] { logic_->SBCalcClick(); })
      ->setEnabled(false);
  searchKind_ = new QComboBox(bar1);
  searchKind_->setToolTip(QStringLiteral("Select Hex data or Text search for"));
  // Filled with the texts of language 0 to begin with; SetComboItems can replace them later.
  for (const char* item : SearchComboItems(0)) searchKind_->addItem(Q(item));
  bar1->addWidget(searchKind_);
  Register(Widget::CBSearch, searchKind_);
  // Only the user's choice counts as a change: the language's new item texts are none.
  connect(searchKind_, &QComboBox::activated, this, [this] { logic_->CBSearchChange(); });
  findEdit_ = new QLineEdit(bar1);
  findEdit_->setPlaceholderText(Q(BufferCommands::kFindPlaceholder));
  findEdit_->setToolTip(QStringLiteral("Text or Hex data to search for"));
  // The edit owns the validator, which is destroyed with it.
  findEdit_->setValidator(new HexSearchValidator(searchKind_, findEdit_));
  // textChanged also reports text set by the program, so SetEditText on this edit and a clearing
  // reach the logic just as typing does.
  connect(findEdit_, &QLineEdit::textChanged, this, [this](const QString& text) { logic_->EdFindChange(text.toStdString()); });
  bar1->addWidget(findEdit_);
  Register(Widget::EdFind, findEdit_);
  QAction* clear = findEdit_->addAction(ClearIcon(), QLineEdit::TrailingPosition);
  Register(Widget::MyButton, clear);
  clear->setToolTip(QStringLiteral("Clear"));
  clear->setVisible(false);
  connect(clear, &QAction::triggered, this, [this] { logic_->MyButtonClick(); });
  QToolButton* search = small(Widget::SBFind, "Search", "find", "edit-find", [this] {
    logic_->SBFindClick(findEdit_->text().toStdString(), searchKind_->currentIndex());
  });
  search->setText(QStringLiteral("Найти"));
  search->setEnabled(false);
  hexColumn->addWidget(bar1);

  fillBox_ = new QGroupBox(QStringLiteral("Заполнить буфер"), hexPanel);
  Register(Widget::GB1, fillBox_);
  // A child widget does not fill its own background by default. Without this the tool tip colour
  // given to the palette below would not show.
  fillBox_->setAutoFillBackground(true);
  QPalette info = fillBox_->palette();
  info.setColor(QPalette::Window, info.color(QPalette::ToolTipBase));
  fillBox_->setPalette(info);
  auto* fillRow = new QHBoxLayout(fillBox_);
  fillEdit_ = new QLineEdit(fillBox_);
  // The limit also holds for characters that FillKeyPress puts in with insert().
  fillEdit_->setMaxLength(2);
  fillEdit_->setFixedWidth(40);
  // Key presses must pass through eventFilter before the edit takes them. findEdit_ has no filter
  // of its own and is seen through the one on the application.
  fillEdit_->installEventFilter(this);
  Register(Widget::EFill, fillEdit_);
  auto* ok = new QPushButton(QStringLiteral("OK"), fillBox_);
  Register(Widget::FillBuf, ok);
  connect(ok, &QPushButton::clicked, this, [this] { logic_->FillBufClick(fillEdit_->text().toStdString()); });
  fillRow->addWidget(fillEdit_);
  fillRow->addWidget(ok);
  fillRow->addStretch(1);
  fillBox_->hide();
  hexColumn->addWidget(fillBox_);

  auto* pages = new QTabWidget(hexPanel);
  Register(Widget::PageControl1, pages);
  hexEditor_ = new fennark::HexEditor(pages);
  Register(Widget::HexEditor, hexEditor_);
  hexEditor_->setToolTip(QStringLiteral("Для загрузки файла перетащите его в окно Hex редактора."));
  pages->addTab(hexEditor_, QStringLiteral("Memory"));
  hexColumn->addWidget(pages, 1);

  comparePanel_ = new ComparePanel(editPanel);
  Register(Widget::ComparePanel, comparePanel_);
  Register(Widget::CompareGrid, comparePanel_->Grid());
  comparePanel_->setMinimumHeight(50);
  // The grid holds no copy of the data: it asks the logic for the text of a cell by column and
  // row, in that order.
  comparePanel_->Grid()->SetCellText([this](int c, int r) { return logic_->CompareGridCellText(c, r); });
  comparePanel_->Grid()->OnSelectCell = [this](int row) { logic_->CompareGridSelectCell(row); };
  comparePanel_->OnBitBtnClick = [this] { logic_->BitBtnClick(); };
  comparePanel_->hide();

  editSplitter_ = new QSplitter(Qt::Vertical, editPanel);
  Register(Widget::Splitter, editSplitter_);
  editSplitter_->addWidget(hexPanel);
  editSplitter_->addWidget(comparePanel_);
  // Dragging the splitter cannot fold either part away; they stop at their minimum heights of 200
  // and 50.
  editSplitter_->setChildrenCollapsible(false);
  column->addWidget(editSplitter_);
}

// Panels are counted from 1. Texts of both languages are listed so that the width still fits after
// a change of language; a new or longer status text needs its pattern here, or the panel will be
// too narrow for it. The lamp, panel 4, falls to the default and has no texts.
QStringList TFMain::StatusPanelTexts(int panel) {
  // "#" stands for any hex digit.
  switch (panel) {
    case 1:
      return {Q("Buffer modified!"), Q("Буфер изменён!")};
    case 2:
      return {Q("Offset 0x########"), Q("Смещение: 0x########")};
    case 3:
      return {Q("Check Sum: CRC16 = 0x####, CRC32 = 0x########")};
    default:
      return {};
  }
}

void TFMain::BuildStatusBar() {
  QStatusBar* bar = statusBar();
  Register(Widget::StatusBar, bar);
  progress_ = new QProgressBar(bar);
  progress_->setMinimumWidth(80);
  progress_->setRange(0, 32);
  progress_->setValue(0);
  progress_->setTextVisible(true);
  bar->addWidget(progress_, 1);  // the progress bar takes what the panels leave
  const TColor colors[4] = {clRed, clNavy, clNavy, clNavy};
  for (int i = 0; i < 4; ++i) {
    // The array counts from 0 and the panel numbers from 1, so index 0 is panel 1. Index 3 is the
    // lamp, whose list of texts is empty and whose colour entry goes unused.
    panels_[i] = new StatusPanelWidget(StatusPanelTexts(i + 1), colors[i], i == 3, bar);
    bar->addWidget(panels_[i]);
  }
  Register(Widget::StatusLamp, panels_[3]);
}

// ---- CaptionView ----

void TFMain::SetCaption(Widget component, const char* text) {
  // The kind of object decides which setter applies; a component that is no action, menu or button
  // is left as it is.
  QObject* o = Component(component);
  if (auto* a = qobject_cast<QAction*>(o)) {
    a->setText(Q(text));
  } else if (auto* menu = qobject_cast<QMenu*>(o)) {
    menu->setTitle(Q(text));
  } else if (auto* b = qobject_cast<QAbstractButton*>(o)) {
    b->setText(Q(text));
  }
}

void TFMain::SetHint(Widget component, const char* text) {
  // Tool bar buttons and other widgets get the hint; an action is not a widget and is passed over.
  if (auto* w = qobject_cast<QWidget*>(Component(component))) w->setToolTip(Q(text));
}

void TFMain::SetComboItems(Widget component, const std::vector<const char*>& items) {
  auto* box = qobject_cast<QComboBox*>(Component(component));
  if (!box) return;
  // Clearing also drops the current choice, so the first entry is chosen again at the end.
  box->clear();
  for (const char* item : items) box->addItem(Q(item));
  box->setCurrentIndex(0);
}

// ---- TFMainView ----

void TFMain::SetWindowCaption(const std::string& caption) { setWindowTitle(Q(caption)); }
void TFMain::SetWindowPos(int left, int top) { move(left, top); }
// pos() and move() both count from the corner of the window's frame. A position read here and
// later given to SetWindowPos leads back to the same place, where the platform lets a window place
// itself.
void TFMain::GetWindowPos(int* left, int* top) const {
  *left = pos().x();
  *top = pos().y();
}
void TFMain::BringToFront() {
  // Clears only the minimized bit, so a maximized window comes back maximized.
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  show();
  raise();
  activateWindow();
}

void TFMain::TakeHandedFile(const std::string& file) {
  // The window comes up first, so that what the logic then shows or asks is in front of the user.
  BringToFront();
  logic_->OpenHandedFile(file);
}

// close() goes through closeEvent, so the logic is still asked by FormCloseQuery unless the close
// is already settled.
void TFMain::CloseWindow() { close(); }
void TFMain::Terminate() { QCoreApplication::quit(); }

void TFMain::PrintLog(const std::string& text, TColor color, std::int64_t number) {
  // One call can add more than one line to the model. The count taken beforehand marks where the
  // new ones start, so that only they are echoed.
  const std::size_t first = logModel_.Lines().size();
  logModel_.PrintLog(text, color, number);
  if (lcLog().isInfoEnabled()) {
    for (std::size_t i = first; i < logModel_.Lines().size(); ++i) {
      const LogLine& line = logModel_.Lines()[i];
      qCInfo(lcLog).noquote() << (line.color == clRed ? QStringLiteral("error: ") : QString()) + Q(line.text);
    }
  }
  // Each print moves the keyboard focus to the log, but not while the window is hidden, as it is
  // during the constructor.
  if (isVisible()) log_->setFocus();
}

void TFMain::SetEnabled(Widget component, bool on) {
  QObject* o = Component(component);
  if (auto* a = qobject_cast<QAction*>(o)) {
    a->setEnabled(on);
  } else if (auto* menu = qobject_cast<QMenu*>(o)) {
    // A QMenu is a QWidget as well, so it has to be tested before the widget case. The state
    // belongs on its entry in the parent menu, which is its menuAction.
    menu->menuAction()->setEnabled(on);
  } else if (auto* w = qobject_cast<QWidget*>(o)) {
    w->setEnabled(on);
  }
}

void TFMain::SetVisible(Widget component, bool on) {
  QObject* o = Component(component);
  if (auto* a = qobject_cast<QAction*>(o)) {
    a->setVisible(on);
  } else if (auto* menu = qobject_cast<QMenu*>(o)) {
    // Goes through the menu's entry: setVisible(true) on the QMenu itself would open it as a
    // window.
    menu->menuAction()->setVisible(on);
  } else if (auto* w = qobject_cast<QWidget*>(o)) {
    w->setVisible(on);
  }
}

void TFMain::SetChecked(Widget component, bool on) {
  QObject* o = Component(component);
  // An exclusive group keeps one item checked: unchecking goes through the group.
  if (auto* a = qobject_cast<QAction*>(o)) {
    if (!on && a->actionGroup() && a->actionGroup()->isExclusive()) {
      // An exclusive group refuses to uncheck its checked item. It is made optional for the one
      // call and exclusive again right after, which leaves the group with nothing checked until
      // the next choice.
      a->actionGroup()->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
      a->setChecked(false);
      a->actionGroup()->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    } else {
      a->setChecked(on);
    }
  } else if (auto* b = qobject_cast<QAbstractButton*>(o)) {  // a slave address
    QButtonGroup* group = b->group();
    // The button group needs the same detour. Checking needs none, since the group then unchecks
    // the previous button itself.
    if (!on && group) group->setExclusive(false);
    b->setChecked(on);
    if (!on && group) group->setExclusive(true);
  }
}

bool TFMain::Checked(Widget component) const {
  QObject* o = Component(component);
  if (auto* a = qobject_cast<QAction*>(o)) return a->isChecked();
  auto* b = qobject_cast<QAbstractButton*>(o);
  // False for a component that is neither an action nor a button.
  return b && b->isChecked();
}

// Meant for one call: each call adds another grid to slaveMenu_ and registers its buttons over
// those of the call before.
void TFMain::BuildSlaveAddressMenu(const std::vector<MenuItemDesc>& items) {
  // Eight columns of 32 addresses, as one grid inside the menu.
  auto* grid = new QWidget(slaveMenu_);
  auto* layout = new QGridLayout(grid);
  layout->setSpacing(0);
  layout->setContentsMargins(2, 2, 2, 2);
  auto* group = new QButtonGroup(grid);
  group->setExclusive(true);
  int column = -1, row = 0;
  for (const MenuItemDesc& item : items) {
    // The test for column < 0 opens column 0 for the first item even without a break. Each later
    // break starts the next column at row 0, so a break on the 33rd item puts it at column 1, row
    // 0.
    if (item.columnBreak || column < 0) {
      ++column;
      row = 0;
    }
    auto* b = new QToolButton(grid);
    b->setText(Q(item.caption));
    b->setCheckable(true);
    b->setAutoRaise(true);
    b->setChecked(item.checked);
    Register(item.name, b);
    group->addButton(b, item.tag);
    layout->addWidget(b, row++, column);
    const int tag = item.tag;
    connect(b, &QToolButton::clicked, this, [this, tag] {
      // A click on a button inside a widget action does not close the menu as a menu item would.
      // The menu and its parent are closed by hand before the logic acts on the address.
      slaveMenu_->close();
      if (QWidget* top = slaveMenu_->parentWidget()) top->close();
      logic_->N0x001Click(tag);
    });
  }
  auto* action = new QWidgetAction(slaveMenu_);
  // The action takes ownership of the grid, and with it of the buttons, their layout and the
  // group.
  action->setDefaultWidget(grid);
  slaveMenu_->addAction(action);
}

void TFMain::PopupMenu(Widget menu, Widget under) {
  auto* popup = qobject_cast<QMenu*>(Component(menu));
  auto* button = qobject_cast<QWidget*>(Component(under));
  // Opens at the button's lower left corner, in screen coordinates, and does nothing when either
  // name is not of the expected kind.
  if (popup && button) popup->popup(button->mapToGlobal(QPoint(0, button->height())));
}

void TFMain::ShowAboutBox() {
  TAboutBoxInputs inputs;
  inputs.program = {context_->ChipBase().ChipListVersionText(), usb::LibraryVersion(), logic_->AdapterInUse()};
  inputs.downloadPageUrl = logic_->DownloadPageUrl();
  inputs.interfaceLang = context_->Language().InterfaceLang();
  inputs.checkForUpdates = [this] { logic_->ChUpdButtonClick(); };
  TAboutBox box(std::move(inputs), this);
  // Runs its own event loop until the box is closed, so the update handler above can call the
  // logic while this method has not yet returned.
  box.exec();
}

std::unique_ptr<ChipWindow> TFMain::CreateChipWindow(ChipDatabase& base, TChFormHost& host) {
  // The window has two ties: the returned unique_ptr and this window as its Qt parent. The pointer
  // must be let go before the parent deletes its children, or the window would be freed twice; the
  // destructor calls FormDestroy first for that.
  return std::make_unique<TChForm>(base, host, this);
}

std::unique_ptr<TFRegsWindow> TFMain::CreateRegsWindow(Ch341& lib, std::uint32_t deviceIndex, TFRegsHost& host) {
  return std::make_unique<TFRegs>(lib, deviceIndex, host, this);
}

void TFMain::SetProgress(int position, int maximum) {
  // The maximum goes first because setValue ignores a value outside the current range. A negative
  // maximum counts as 0, and with a range of 0 to 0 Qt shows a busy indicator.
  progress_->setMaximum(std::max(maximum, 0));
  // Keeps the position in the range: 40 of 32 shows as 32, and a negative one as 0.
  progress_->setValue(std::clamp(position, 0, std::max(maximum, 0)));
}

// Can be called freely: each panel repaints only if its text or colour differs from what it shows.
// The lamp gets no text, only its colour and a tool tip.
void TFMain::RepaintStatusBar(const StatusBarTexts& p) {
  panels_[0]->Set(Q(p.modified), false);
  panels_[1]->Set(Q(p.offset), false);
  panels_[2]->Set(Q(p.checksum), false);
  panels_[3]->Set(QString(), p.lampRed);
  panels_[3]->setToolTip(Q(p.lampHint));
}

QString TFMain::PanelText(int panel) const {
  // Numbered from 1 as in StatusPanelTexts; the lamp and any number outside 1..3 give an empty
  // string.
  return panel >= 1 && panel <= 3 ? panels_[panel - 1]->Text() : QString();
}

bool TFMain::LampRed() const { return panels_[3]->Red(); }

QWidget* TFMain::StatusPanel(int panel) const { return panel >= 1 && panel <= 4 ? panels_[panel - 1] : nullptr; }

bool TFMain::PanelFits(int panel, const QString& text) const {
  if (panel < 1 || panel > 3) return false;
  const StatusPanelWidget* p = panels_[panel - 1];
  // The constructor's sum in reverse: a panel of 112 pixels has room for 112 - 2 * 6 = 100 pixels
  // of text.
  return QFontMetrics(p->PaintFont()).horizontalAdvance(text) <= p->width() - 2 * StatusPanelWidget::kMargin;
}

// Pending events are handled before this returns, among them clicks, closes and posted tasks. A
// caller must expect the window's state to have changed afterwards.
void TFMain::ProcessMessages() { QCoreApplication::processEvents(); }


// isVisible is also false while the window itself is hidden or not yet shown, even if the panel
// has not been hidden.
bool TFMain::CompareViewVisible() const { return comparePanel_->isVisible(); }
void TFMain::HideCompareGrid() { comparePanel_->Grid()->hide(); }
void TFMain::HideCompareView() {
  comparePanel_->hide();
  comparePanel_->Grid()->hide();
}
void TFMain::ShowCompareView(int rows) {
  comparePanel_->Grid()->SetRowCount(rows);
  comparePanel_->show();
  comparePanel_->Grid()->show();
  const int total = editSplitter_->height();
  // The hex view gets 340 and the comparison the rest, but at least 50: a height of 600 gives 340
  // and 260. At 360 the request is 340 and 50, more than there is, and the splitter scales it down
  // to fit.
  editSplitter_->setSizes({340, std::max(50, total - 340)});
}
void TFMain::SetCompareGridRows(int rows) { comparePanel_->Grid()->SetRowCount(rows); }

void TFMain::ShowFillBox(const std::string& caption) {
  fillBox_->setTitle(Q(caption));
  fillBox_->show();
  // Drops what was typed the last time. The box is shown beforehand so that the edit can take the
  // focus at once.
  fillEdit_->clear();
  fillEdit_->setFocus();
}
void TFMain::HideFillBox() { fillBox_->hide(); }

void TFMain::SetEditText(Widget edit, const std::string& text) {
  if (auto* line = qobject_cast<QLineEdit*>(Component(edit))) line->setText(Q(text));
}

void TFMain::FocusControl(Widget component) {
  // As a shortcut gives it: an edit's text is selected, ready to be typed over.
  if (auto* w = qobject_cast<QWidget*>(Component(component))) w->setFocus(Qt::ShortcutFocusReason);
}

void TFMain::DragAcceptFiles(bool on) { hexEditor_->AcceptFileDrops(on); }

MsgAnswer TFMain::MessageBox(const std::string& text, const std::string& caption, MsgIcon icon,
                              MsgButtons buttons) {
  QMessageBox box(this);
  box.setWindowTitle(Q(caption));
  box.setText(Q(text));
  // Without this Qt guesses the format, and a text with something like a tag in it, from a file
  // name for instance, could be shown as markup.
  box.setTextFormat(Qt::PlainText);
  switch (icon) {
    case MsgIcon::Information:
      box.setIcon(QMessageBox::Information);
      break;
    case MsgIcon::Warning:
      box.setIcon(QMessageBox::Warning);
      break;
    case MsgIcon::Error:
      box.setIcon(QMessageBox::Critical);
      break;
    case MsgIcon::None:
      break;
  }
  if (buttons == MsgButtons::YesNo) {
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    // Whatever ends the box without a Yes counts as No, a loop ended from outside included.
    return box.exec() == QMessageBox::Yes ? MsgAnswer::Yes : MsgAnswer::No;
  }
  if (buttons == MsgButtons::YesNoCancel) {
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);  // the close box and Esc are the way back
    const int answer = box.exec();
    return answer == QMessageBox::Yes ? MsgAnswer::Yes : answer == QMessageBox::No ? MsgAnswer::No : MsgAnswer::Cancel;
  }
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
  return MsgAnswer::Ok;
}

std::optional<std::string> TFMain::BrowseForFolder(const std::string& caption, const std::string& start) {
  const QString folder = QFileDialog::getExistingDirectory(this, Q(caption), PathText(start));
  // An empty folder means the dialog was cancelled, which the caller sees as no value rather than
  // as an empty path.
  if (folder.isEmpty()) return std::nullopt;
  return PathBytes(folder);
}

namespace {

QStringList FilterList(const std::vector<std::string>& filters) {
  QStringList list;
  for (const std::string& f : filters) list << Q(f);
  return list;
}

}  // namespace

// The qualifier is needed: inside the class the bare name finds this method and not the function
// of the namespace.
QStringList TFMain::OpenDialogFilters() { return FilterList(fennark::OpenDialogFilters()); }
QStringList TFMain::SaveDialogFilters() { return FilterList(fennark::SaveDialogFilters()); }

OpenDialogResult TFMain::OpenDialog(const std::string& folder) {
  const FileDialogChoice chosen =
      RunFileDialog(this, QFileDialog::AcceptOpen, OpenDialogFilters(), PathText(folder));
  // A cancelled dialog gives a default result. Otherwise the index of the chosen filter goes along
  // with the path.
  if (chosen.path.isEmpty()) return {};
  return {PathBytes(chosen.path), chosen.filterIndex};
}

SaveDialogResult TFMain::SaveDialog(const std::string& folder) {
  const FileDialogChoice chosen =
      RunFileDialog(this, QFileDialog::AcceptSave, SaveDialogFilters(), PathText(folder));
  if (chosen.path.isEmpty()) return {};
  return {PathBytes(chosen.path), chosen.filterIndex};
}

void TFMain::OpenFolder(const std::string& path, std::function<void()> failed) {
  // The answer may come long after the call, when the window is gone. The guarded pointer is then
  // null and the report is dropped instead of running a callback made for that window.
  QPointer<TFMain> self(this);
  auto report = [self, failed] {
    if (self && failed) failed();
  };
  const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (opener.isEmpty()) {
    // Without xdg-open Qt opens the folder, and its answer is known at once, so a failure is
    // reported before this method returns.
    if (!QDesktopServices::openUrl(PathUrl(path))) report();
    return;
  }
  // xdg-open says by its exit status whether anything could show the folder. The process is
  // nobody's child: a file manager it waits for outlives the window.
  auto* process = new QProcess;
  QObject::connect(process, &QProcess::finished, process, [process, report](int code, QProcess::ExitStatus status) {
    // A crash of the opener ends here too, as an exit that is not normal, and counts as a failure
    // just as a nonzero code does.
    if (status != QProcess::NormalExit || code != 0) report();
    process->deleteLater();
  });
  QObject::connect(process, &QProcess::errorOccurred, process, [process, report](QProcess::ProcessError error) {
    // Only a failed start is handled here, because finished does not follow it. Other errors of a
    // running process are left to the handler above, so there is one report and one deletion.
    if (error != QProcess::FailedToStart) return;
    report();
    process->deleteLater();
  });
  // The path is passed as an argument of its own and not through a shell, so spaces and special
  // characters in it need no quoting.
  process->start(opener, {PathText(path)});
}

// The order of the names is the order of preference: the first one found on the search path wins.
// An empty string means that none is installed.
std::string TFMain::FindProgram(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    const QString path = QStandardPaths::findExecutable(Q(name));
    if (!path.isEmpty()) return path.toStdString();
  }
  return {};
}

void TFMain::StartProgram(const std::string& path) { QProcess::startDetached(Q(path), {}); }

void TFMain::PostToUiThread(std::function<void()> task) {
  {
    // The lock covers only the queue. It is released before the event is posted.
    std::lock_guard<std::mutex> lock(postedMu_);
    posted_.push_back(std::move(task));
  }
  // Queued even for a caller on the window's own thread, so a task never runs inside the call that
  // posts it. The method is found by its name as a string, which must change along with RunPosted.
  QMetaObject::invokeMethod(this, "RunPosted", Qt::QueuedConnection);
}

void TFMain::RunPosted() {
  // One event may run more than one task: with A and B posted before the first event arrives, that
  // event runs both and the second finds the queue empty and returns. Tasks run in the order they
  // were posted.
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> lock(postedMu_);
      if (posted_.empty()) return;
      // The task is taken out and the lock released before it runs. A task can therefore post
      // another one, or open a dialog with an event loop of its own, without blocking on the
      // mutex; the new task waits its turn in the same queue.
      task = std::move(posted_.front());
      posted_.pop_front();
    }
    task();
  }
}

void TFMain::AskYesNo(const std::string& text, const std::string& title, std::function<void(bool yes)> answered) {
  // Owned by the application, not by this window, so the window stays usable meanwhile.
  auto* box = new QMessageBox(QMessageBox::Information, Q(title), Q(text), QMessageBox::Yes | QMessageBox::No);
  box->setTextFormat(Qt::PlainText);
  // The box has no parent to delete it, so it deletes itself once it is closed.
  box->setAttribute(Qt::WA_DeleteOnClose);
  connect(box, &QMessageBox::finished, box, [answered = std::move(answered)](int result) {
    // Closing the box without choosing counts as No, so the caller gets its answer in that case
    // too.
    answered(result == QMessageBox::Yes);
  });
  box->show();
}

void TFMain::OpenInBrowser(const std::string& url) { QDesktopServices::openUrl(QUrl(Q(url))); }

// ---- events ----

bool TFMain::FillKeyPress(QKeyEvent* event) {
  char key = 0;
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      key = 13;
      break;
    case Qt::Key_Escape:
      key = 27;
      break;
    case Qt::Key_Backspace:
      // Left to the edit, which deletes the character itself; the logic is not asked.
      return false;
    default: {
      const QString text = event->text();
      if (text.isEmpty()) return false;  // no character: cursor keys and the like
      // The logic judges a single ASCII character. Anything else, such as a Cyrillic letter or a
      // longer text, is handed over as "?".
      key = text.size() == 1 && text[0].unicode() < 128 ? static_cast<char>(text[0].unicode()) : '?';
    }
  }
  // The logic may change key or set it to 0 to refuse it, so the key as typed is kept for the test
  // below.
  const char typed = key;
  logic_->EFillKeyPress(key, fillEdit_->text().toStdString());
  // Enters what the logic left in key, replacing any selected text. Enter and Esc are commands and
  // are not inserted.
  if (typed != 13 && typed != 27 && key != 0) fillEdit_->insert(QString(QChar(key)));
  // The key is used up here; passed on, the edit would insert the character a second time.
  return true;
}

bool TFMain::FindKeyPress(QKeyEvent* event) {
  // The edit's own shortcuts stay its own: what they paste passes the validator.
  if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  const int mode = searchKind_->currentIndex();
  char key = 0;
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Enter goes to the logic in both kinds of search, with the text as it stands.
    key = 13;
  } else {
    const QString text = event->text();
    // The text of Backspace or Esc is a control character and not printable, so those keys go on
    // to the edit.
    if (text.isEmpty() || !text[0].isPrint()) return false;  // cursor keys, Backspace, Esc
    if (mode != SearchHex) return false;                     // text: every character as typed
    key = text.size() == 1 && text[0].unicode() < 128 ? static_cast<char>(text[0].unicode()) : '?';
  }
  const char typed = key;
  logic_->EdFindKeyPress(key, findEdit_->text().toStdString(), mode);
  // Only a hexadecimal search gets this far with a character: insertion follows the logic's answer
  // in key, where 0 means refused.
  if (typed != 13 && key != 0) findEdit_->insert(QString(QChar(key)));
  return true;
}

bool TFMain::eventFilter(QObject* watched, QEvent* event) {
  // Installed on the application, the filter sees the events of all its objects on this thread,
  // other windows and dialogs included. Each branch has to narrow down to the widget it means.
  if (watched == fillEdit_ && event->type() == QEvent::KeyPress) {
    return FillKeyPress(static_cast<QKeyEvent*>(event));
  }
  if (watched == findEdit_) {
    if (event->type() == QEvent::KeyPress) return FindKeyPress(static_cast<QKeyEvent*>(event));
    // Only tells the logic that the edit was entered; the event goes on, so the edit still
    // receives its focus.
    if (event->type() == QEvent::FocusIn) logic_->EdFindEnter(findEdit_->text().toStdString());
  }
  // With the undo item disabled the event passes on, and an edit can use Ctrl+Z for its own text.
  if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Undo) &&
      undo_->isEnabled()) {
    // Ctrl+Z undoes the hex view's last edit wherever the focus is in the window: no edit or
    // log box keeps the key for itself, so the undo item's shortcut takes it.
    auto* widget = qobject_cast<QWidget*>(watched);
    // Limited to widgets of this window: edits in dialogs and other windows keep their own undo.
    if (widget && widget->window() == this) return true;
  }
  if (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    // The event travels up from the focus widget: it counts once, where it starts.
    auto* widget = qobject_cast<QWidget*>(watched);
    const QWidget* focus = QApplication::focusWidget();
    // The start is the focus widget, or the window itself when nothing has the focus. Without this
    // test an Esc that no widget consumes would be counted again at each parent. Repeats of a held
    // key are left out, and other windows do not stop the operation.
    if (widget && widget->window() == this && (widget == focus || (!focus && widget == this)) &&
        !static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
      logic_->FormKeyUp(27);
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void TFMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // A window hidden and shown again gets another show event, but the start sequence must run only
  // once.
  if (shown_) return;
  shown_ = true;
  // The start sequence runs once the window is on the screen.
  QTimer::singleShot(0, this, [this] { logic_->FormShow(); });
}

void TFMain::CloseWithoutQuestions(const char* why) {
  // The logic closes its side without asking and reports what was lost. With no one to answer a
  // question, the losses go to standard error together with the reason.
  const UnaskedClose closed = logic_->CloseWithoutQuestions();
  if (closed.bufferLost) std::fprintf(stderr, "fennark: %s: the modified buffer was not saved\n", why);
  if (!closed.settingsError.empty()) {
    std::fprintf(stderr, "fennark: %s: the settings were not saved: %s\n", why, closed.settingsError.c_str());
  }
  // Set before close() so that closeEvent accepts at once and does not put the question that is to
  // be avoided.
  closed_ = true;
  close();
  // Every event loop ends now, a question's or dialog's too, as if it were cancelled.
  QCoreApplication::exit(0);
}

void TFMain::closeEvent(QCloseEvent* event) {
  if (closed_) {
    event->accept();
    return;
  }
  // Set before the query, which can show a question with an event loop of its own. A close that
  // arrives meanwhile is then accepted at once and does not start a second query.
  closed_ = true;
  if (logic_->FormCloseQuery()) {
    event->accept();
  } else {
    closed_ = false;  // the user kept the window
    event->ignore();
  }
}

}  // namespace fennark
