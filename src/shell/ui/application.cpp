/*
 * Event delivery runs inside one try block, so a handler that throws costs only its own event,
 * which is then reported to the sender as not handled.
 */
#include "shell/ui/application.h"

#include "shell/app/main_logic.h"

#include <QMessageBox>

#include <exception>

namespace fennark {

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

}  // namespace fennark
