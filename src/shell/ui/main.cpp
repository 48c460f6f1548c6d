#include <QApplication>
#include <QMainWindow>

#include "fennark_version.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("Fennark version " FENNARK_VERSION));
  window.resize(900, 600);
  window.show();
  return app.exec();
}
