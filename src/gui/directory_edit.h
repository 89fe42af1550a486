// An edit with a browse button that opens the directory chooser of the window's GuiContext.
//
// The chooser starts at the directory in the field when it exists. When it closes, afterDialog
// is emitted with the chosen directory and whether the user accepted; a handler that has applied
// the choice itself sets *handled, else an accepted choice is put into the field.
#pragma once

#include <QString>
#include <QWidget>

class QLineEdit;
class QToolButton;

namespace vokgui {

class GuiContext;

class DirectoryEdit : public QWidget {
  Q_OBJECT
 public:
  // context must outlive the edit.
  DirectoryEdit(GuiContext& context, QWidget* parent);

  QLineEdit* LineEdit() const { return edit_; }
  QToolButton* BrowseButton() const { return button_; }
  QString text() const;
  void setText(const QString& text);

  // Opens the chooser (the browse button does this).
  void Browse();

 signals:
  void afterDialog(const QString& directory, bool accepted, bool* handled);
  void editingFinished();

 private:
  GuiContext& context_;
  QLineEdit* edit_;
  QToolButton* button_;
};

}  // namespace vokgui
