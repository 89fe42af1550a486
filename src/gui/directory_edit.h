// An edit with a browse button that opens a directory chooser.
//
// The chooser starts at the directory in the field when it exists. When it closes, afterDialog
// is emitted with the chosen directory and whether the user accepted; a handler that has applied
// the choice itself sets *handled, else an accepted choice is put into the field.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLineEdit;
class QToolButton;

namespace vokgui {

class DirectoryEdit : public QWidget {
  Q_OBJECT
 public:
  explicit DirectoryEdit(QWidget* parent = nullptr);

  QLineEdit* LineEdit() const { return edit_; }
  QToolButton* BrowseButton() const { return button_; }
  QString text() const;
  void setText(const QString& text);

  // Opens the chooser (the browse button does this).
  void Browse();

  // Test hook: replaces the chooser. Gets the start directory; returns the chosen directory, or
  // a null QString for Cancel. Pass an empty function to restore the real chooser.
  static void SetChooserForTesting(std::function<QString(const QString& start)> chooser);

 signals:
  void afterDialog(const QString& directory, bool accepted, bool* handled);
  void editingFinished();

 private:
  QLineEdit* edit_;
  QToolButton* button_;
};

}  // namespace vokgui
