#include "shell/ui/application.h"

#include "shell/app/main_logic.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>

#include <exception>

static void InitProgramIcons() { Q_INIT_RESOURCE(icons); }

namespace fennark {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
  setWindowIcon(ProgramIcon());
  setDesktopFileName(QStringLiteral("fennark"));
}

void ShowExceptionBox(const std::string& text) {
  QMessageBox::critical(nullptr, QString::fromUtf8(kMessageTitle), QString::fromStdString(text));
}

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    ShowExceptionBox(e.what());
  } catch (...) {
    ShowExceptionBox({});
  }
  return false;
}

QIcon ProgramIcon() {
  InitProgramIcons();
  const QIcon picture = QIcon::fromTheme(QStringLiteral("fennark"), QIcon(QStringLiteral(":/icons/fennark.png")));
  // The sizes a desktop shows, made from the big picture. The 256-pixel one itself stays out:
  // X11 takes a window's icons as one property, and with it that property is a few bytes over
  // what a server without big requests takes, so the window would show no icon at all.
  QIcon icon;
  for (const int size : kProgramIconSizes) icon.addPixmap(picture.pixmap(size, size));
  return icon;
}

std::unique_ptr<QTranslator> LoadToolkitTranslation(int interfaceLang) {
  if (interfaceLang != 0) return nullptr;
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(translator.get()))
    return nullptr;
  return translator;
}

}  // namespace fennark
