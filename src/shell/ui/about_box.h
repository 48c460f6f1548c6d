#pragma once
// The about box: the program's name and version, the maker's e-mail and web links, the system
// information gathered afresh at each opening, and the button that starts the update check.
// It exists only while it is shown: the about button creates it, shows it modally and frees it.

#include "shell/system_info.h"

#include "fennark_update_urls.h"

#include <QDialog>

#include <functional>
#include <string>

class QLabel;
class QPushButton;
class QTextEdit;

namespace fennark {

// The support address the e-mail link writes to (a build setting; "" shows no link).
inline const char* const SupportEmailAddress = FENNARK_SUPPORT_EMAIL;

struct TAboutBoxInputs {
  SystemSources sources = SystemSources::ThisMachine();
  AboutProgramFacts program;
  std::string supportEmail = SupportEmailAddress;
  std::string downloadPageUrl;  // the web link; "" shows none
  int interfaceLang = -1;
  // The update button's work: the main window's check.
  std::function<void()> checkForUpdates;
};

class TAboutBox : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 397;
  static constexpr int kClientHeight = 522;

  explicit TAboutBox(TAboutBoxInputs inputs, QWidget* parent = nullptr);

  // One string of the program's version information: "FileVersion" is the build's version;
  // another key gives "".
  static std::string VersionInfoString(const std::string& key);

  // The mailto address of the e-mail link, with its subject line.
  static QString CommentsUrl(const std::string& address);

  void CommentsClick();
  void UrlClick();
  void ChUpdButtonClick();

  // The components, by their layout names.
  QLabel* ProgramIcon = nullptr;
  QLabel* ProductName = nullptr;
  QLabel* Version = nullptr;
  QLabel* Copyright = nullptr;
  QLabel* Comments = nullptr;
  QLabel* Url = nullptr;
  QTextEdit* Memo1 = nullptr;
  QPushButton* OKButton = nullptr;
  QPushButton* ChUpdButton = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormCreate();

  TAboutBoxInputs inputs_;
};

}  // namespace fennark
