/*
 * Combines a line edit and a browse button into one widget whose text is the edit's. The button
 * opens the GuiContext's directory chooser and reports the outcome through afterDialog before any
 * text is written.
 */
#include "gui/directory_edit.h"

#include "gui/gui_context.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>

namespace vokgui {

DirectoryEdit::DirectoryEdit(GuiContext& context, QWidget* parent)
    : QWidget(parent),
      context_(context),
      edit_(new QLineEdit(this)),
      button_(new QToolButton(this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addWidget(edit_, 1);
  layout->addWidget(button_);
  button_->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
  button_->setToolTip(tr("Choose a directory"));
  // Reached with Tab like every control; Space opens the chooser.
  button_->setFocusPolicy(Qt::StrongFocus);
  button_->setAccessibleName(tr("Choose a directory"));
  // Focus given to the widget goes to the edit, so buddies and tab order reach the text.
  setFocusProxy(edit_);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(button_, &QToolButton::clicked, this, &DirectoryEdit::Browse);
  connect(edit_, &QLineEdit::editingFinished, this, &DirectoryEdit::editingFinished);
}

QString DirectoryEdit::text() const {
  return edit_->text();
}

void DirectoryEdit::setText(const QString& text) {
  edit_->setText(text);
}

void DirectoryEdit::Browse() {
  QString start = edit_->text();
  if (start.isEmpty() || !QFileInfo(start).isDir()) start.clear();
  const QString chosen = context_.ChooseDirectory(window(), start);
  // Only a null result counts as cancelled. handled is read after emit returns, once directly
  // connected handlers have had their chance to set it.
  const bool accepted = !chosen.isNull();
  bool handled = false;
  emit afterDialog(chosen, accepted, &handled);
  if (accepted && !handled) edit_->setText(chosen);
}

}  // namespace vokgui
