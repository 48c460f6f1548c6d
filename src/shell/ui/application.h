#pragma once
// The application object: an exception that escapes an event handler is shown in a message box
// titled "Fennark" and the program goes on, as the toolkit's own exception display would.

#include <QApplication>

#include <string>

namespace fennark {

class Application : public QApplication {
 public:
  Application(int& argc, char** argv) : QApplication(argc, argv) {}
  bool notify(QObject* receiver, QEvent* event) override;
};

// The exception display: the text in an error box (a foreign exception shows an empty one).
void ShowExceptionBox(const std::string& text);

}  // namespace fennark
