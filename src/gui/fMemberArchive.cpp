#include "gui/fMemberArchive.h"

#include "gui/fMain.h"

#include <QMdiArea>
#include <QMdiSubWindow>

namespace vokgui {

TfrmMemberArchive::TfrmMemberArchive(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Member archive"));
}

TfrmMemberArchive::~TfrmMemberArchive() = default;

TfrmMemberArchive* TfrmMain::MemberArchive() const {
  for (QMdiSubWindow* sub : mdiArea_->subWindowList()) {
    if (auto* member = qobject_cast<TfrmMemberArchive*>(sub->widget())) return member;
  }
  return nullptr;
}

}  // namespace vokgui
