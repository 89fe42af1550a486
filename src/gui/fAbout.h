// The About box: names, picture, the running build's version and the help page.
#pragma once

#include <QDialog>
#include <QString>

class QKeyEvent;
class QLabel;

namespace vokgui {

class TfrmAbout : public QDialog {
  Q_OBJECT
 public:
  // executablePath: the file whose version record is shown; empty for the running executable.
  explicit TfrmAbout(QWidget* parent = nullptr, const QString& executablePath = QString());

  // The help page's address: the installed user guide (<prefix>/share/doc/vok/help/index.html
  // beside the executable's prefix), else the guide in the source tree, as a file: URL.
  static QString HelpAddress();

  void FormCreate(const QString& executablePath);
  // Esc closes the box; every other key goes on to the controls.
  void FormKeyDown(QKeyEvent* event);
  void lblMoreHelpClick();

  QLabel* Label1 = nullptr;       // "VOK"
  QLabel* Label2 = nullptr;       // "Tellvane"
  QLabel* Image1 = nullptr;       // the picture
  QLabel* lblVerNb = nullptr;     // the version line
  QLabel* lblMoreHelp = nullptr;  // the help line

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace vokgui
