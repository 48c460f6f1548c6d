/*
 * Builds the about dialog in code and fills it from the inputs given to the constructor. The
 * constructor creates the widgets with fixed positions and Russian button captions, then calls
 * FormCreate, which applies the language, version, links and system lines. Clicks on the two link
 * labels arrive through eventFilter, which passes them to CommentsClick or UrlClick. The update
 * check is a callback supplied by the caller.
 */
#include "shell/ui/about_box.h"

#include "base/ui/widget_style.h"
#include "shell/versions.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStringList>
#include <QTextEdit>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace fennark {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

constexpr const char* kMailSubject = "Fennark Programmer";

// A label across the panel at height y, its text centred.
QLabel* CentredLabel(QWidget* panel, const QString& text, int y, int height) {
  auto* label = new QLabel(text, panel);
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  // The panel's width is read here, so the panel needs its geometry before any label is made: 377
  // wide gives labels of 361, with 8 free on either side.
  label->setGeometry(8, y, panel->width() - 16, height);
  return label;
}

}  // namespace

std::string TAboutBox::VersionInfoString(const std::string& key) {
  // Only this one key has a value; another key gives an empty string.
  return key == "FileVersion" ? ProgramFileVersion() : std::string();
}

QString TAboutBox::CommentsUrl(const std::string& address) {
  // Building the address from parts leaves the escaping to Qt: the space in the subject comes out
  // as %20.
  QUrl url;
  url.setScheme(QStringLiteral("mailto"));
  url.setPath(Q(address));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("subject"), QString::fromUtf8(kMailSubject));
  url.setQuery(query);
  return url.toString(QUrl::FullyEncoded);
}

// The parameter is moved from, so everything after this line must read inputs_ and not inputs.
TAboutBox::TAboutBox(TAboutBoxInputs inputs, QWidget* parent) : QDialog(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("AboutBox"));
  setWindowTitle(QStringLiteral("About Fennark"));
  // CustomizeWindowHint turns off the default title bar set, leaving the title and close button
  // named here.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setFont(WindowFont());
  setFixedSize(kClientWidth, kClientHeight);

  auto* panel = new QFrame(this);
  panel->setObjectName(QStringLiteral("Panel1"));
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  panel->setLineWidth(2);
  panel->setGeometry(10, 8, 377, 449);
  QPalette blue = panel->palette();
  blue.setColor(QPalette::WindowText, ToQColor(clBlue));
  blue.setColor(QPalette::Text, ToQColor(clBlue));
  panel->setPalette(blue);

  ProgramIcon = new QLabel(panel);
  ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
  ProgramIcon->setGeometry(8, 8, 360, 120);
  ProgramIcon->setAlignment(Qt::AlignCenter);
  ProgramIcon->setPixmap(QPixmap(QStringLiteral(":/icons/fennark.png"))
                             .scaled(120, 120, Qt::KeepAspectRatio, Qt::SmoothTransformation));

  ProductName = CentredLabel(panel, QStringLiteral("Fennark Programmer"), 140, 15);
  ProductName->setObjectName(QStringLiteral("ProductName"));
  // Only the prefix, with its trailing space; FormCreate appends the number.
  Version = CentredLabel(panel, QStringLiteral("Version "), 155, 15);
  Version->setObjectName(QStringLiteral("Version"));
  Copyright = CentredLabel(panel, QStringLiteral("Copyright © 2026\nthe Fennark developers"), 175, 30);
  Copyright->setObjectName(QStringLiteral("Copyright"));

  // Both link labels start empty; FormCreate sets their text and hides one that has no address.
  Comments = CentredLabel(panel, QString(), 207, 15);
  Comments->setObjectName(QStringLiteral("Comments"));
  Comments->setWordWrap(true);
  Url = CentredLabel(panel, QString(), 224, 15);
  Url->setObjectName(QStringLiteral("Url"));
  QFont underlined = Url->font();
  underlined.setUnderline(true);
  Url->setFont(underlined);
  // A QLabel has no clicked signal, so the dialog watches the events of both labels itself.
  for (QLabel* link : {Comments, Url}) {
    link->setCursor(Qt::PointingHandCursor);
    link->installEventFilter(this);
  }

  Memo1 = new QTextEdit(panel);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setGeometry(8, 257, 361, 185);
  Memo1->setReadOnly(true);
  Memo1->setFrameStyle(QFrame::NoFrame);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setLineWrapMode(QTextEdit::WidgetWidth);
  QPalette memo = Memo1->palette();
  // Takes the button colour as background, so the text area does not stand out as an input field.
  memo.setColor(QPalette::Base, memo.color(QPalette::Button));
  memo.setColor(QPalette::Text, ToQColor(clBlue));
  Memo1->setPalette(memo);

  ChUpdButton = new QPushButton(QStringLiteral("Проверить обновления"), this);
  ChUpdButton->setObjectName(QStringLiteral("ChUpdButton"));
  ChUpdButton->setGeometry(50, 478, 130, 25);
  // This button has the focus at start; as an auto-default button it would take the Enter key,
  // which now goes to the default button, OKButton.
  ChUpdButton->setAutoDefault(false);
  connect(ChUpdButton, &QPushButton::clicked, this, [this] { ChUpdButtonClick(); });
  OKButton = new QPushButton(QStringLiteral("Закрыть"), this);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  OKButton->setGeometry(217, 478, 130, 25);
  OKButton->setDefault(true);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
  // The update button comes first in the tab order.
  setTabOrder(ChUpdButton, OKButton);
  ChUpdButton->setFocus();

  // Has to come last, since it uses the buttons, labels and text area made above.
  FormCreate();
}

void TAboutBox::FormCreate() {
  // Only 1 selects English; 0 and -1 both keep the Russian captions set in the constructor.
  if (inputs_.interfaceLang == 1) {
    ChUpdButton->setText(QStringLiteral("Check for updates"));
    OKButton->setText(QStringLiteral("Close"));
  }
  // The layout's buttons are 130 wide; a caption that needs more widens its button about its
  // centre.
  for (QPushButton* b : {ChUpdButton, OKButton}) {
    // 65 is half the layout width, so the centre stays put: a caption that needs 150 moves a
    // button from x 50 to 40. A shorter caption keeps 130 and the old place.
    const int width = std::max(130, b->sizeHint().width());
    b->setGeometry(b->x() + 65 - width / 2, b->y(), width, 25);
  }
  // Appends to the label's present text, so a second call of FormCreate would repeat the number.
  Version->setText(Version->text() + Q(VersionInfoString("FileVersion")));

  // A link whose address the build does not set is not shown.
  Comments->setText(Q(inputs_.supportEmail));
  Comments->setVisible(!inputs_.supportEmail.empty());
  const QUrl page(Q(inputs_.downloadPageUrl));
  // Shows just the host when the address has one, else the address as given; UrlClick opens the
  // full address in both cases.
  Url->setText(page.host().isEmpty() ? Q(inputs_.downloadPageUrl) : page.host());
  Url->setVisible(!inputs_.downloadPageUrl.empty());

  QStringList lines;
  for (const std::string& line : AboutBoxLines(inputs_.sources, inputs_.program)) lines << Q(line);
  // Set as plain text, so characters such as "<" in the system's data are shown and not read as
  // markup.
  Memo1->setPlainText(lines.join(QLatin1Char('\n')));
}

void TAboutBox::CommentsClick() {
  // The same test that hides the label, so an empty address never reaches the desktop's mail
  // handler.
  if (!inputs_.supportEmail.empty()) QDesktopServices::openUrl(QUrl(CommentsUrl(inputs_.supportEmail)));
}

void TAboutBox::UrlClick() {
  if (!inputs_.downloadPageUrl.empty()) QDesktopServices::openUrl(QUrl(Q(inputs_.downloadPageUrl)));
}

void TAboutBox::ChUpdButtonClick() {
  // The box stays open; the check reports into the main window's log.
  if (inputs_.checkForUpdates) inputs_.checkForUpdates();
}

bool TAboutBox::eventFilter(QObject* watched, QEvent* event) {
  // The type is tested before the cast, which is valid only for mouse events. Acting on the left
  // button's release leaves other buttons without effect.
  if (event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    if (watched == Comments) {
      CommentsClick();
      // Returning true ends the handling here, so the label does not get the release; other events
      // go on to QDialog.
      return true;
    }
    if (watched == Url) {
      UrlClick();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace fennark
