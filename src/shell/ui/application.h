#pragma once
// The application object: an exception that escapes an event handler is shown in a message box
// titled "Fennark" and the program goes on, as the toolkit's own exception display would. Every
// window of it carries the program's icon, and the desktop ties them to the menu entry
// fennark.desktop.

#include <QApplication>
#include <QIcon>

#include <memory>
#include <string>

class QTranslator;

namespace fennark {

class Application : public QApplication {
 public:
  Application(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// The exception display: the text in an error box (a foreign exception shows an empty one).
void ShowExceptionBox(const std::string& text);

// The program's icon: the one the installation puts into the icon theme ("fennark"), else the
// same picture built into the program; in these sizes.
inline constexpr int kProgramIconSizes[] = {16, 24, 32, 48, 64, 128};
QIcon ProgramIcon();

// Qt's own texts (the standard buttons, the file dialogs, the edit boxes' context menus) in the
// interface language: Qt's Russian translation when the interface is Russian (0), Qt's English
// otherwise. Installed in the application while the result lives; nullptr when no translation is
// used or Qt's translations are not installed.
std::unique_ptr<QTranslator> LoadToolkitTranslation(int interfaceLang);

}  // namespace fennark
