#include "gui/notice_bar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QStyle>
#include <QToolButton>

namespace vokgui {

NoticeBar::NoticeBar(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("pnlNotices"));
  setFrameShape(QFrame::StyledPanel);
  // The palette's tool-tip colours: a bar that stands out in light and dark themes alike.
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::ToolTipBase);
  setForegroundRole(QPalette::ToolTipText);
  setFocusPolicy(Qt::TabFocus);
  // As tall as its lines: the lists below keep the rest of the window.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

  auto* icon = new QLabel(this);
  const int size = style()->pixelMetric(QStyle::PM_SmallIconSize);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(size, size));
  icon->setAlignment(Qt::AlignTop);
  lblNotices = new QLabel(this);
  lblNotices->setObjectName(QStringLiteral("lblNotices"));
  // Names and reasons come from the activity journal: never taken for markup.
  lblNotices->setTextFormat(Qt::PlainText);
  // One line per notice; a line wider than the window is cut (the tip holds them whole), so
  // that a long reason never widens the window.
  lblNotices->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lblNotices->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  lblNotices->setForegroundRole(QPalette::ToolTipText);
  lblNotices->setTextInteractionFlags(Qt::TextSelectableByMouse);
  btnDismiss = new QToolButton(this);
  btnDismiss->setObjectName(QStringLiteral("btnDismiss"));
  btnDismiss->setText(tr("Dismiss"));
  btnDismiss->setToolTip(tr("Hide these notices (Escape)"));
  btnDismiss->setAutoRaise(true);
  connect(btnDismiss, &QToolButton::clicked, this, &NoticeBar::Dismiss);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(6, 3, 3, 3);
  layout->addWidget(icon);
  layout->addWidget(lblNotices, 1);
  layout->addWidget(btnDismiss, 0, Qt::AlignTop);
  hide();
}

void NoticeBar::Add(const QStringList& notices) {
  if (notices.isEmpty()) return;
  notices_ << notices;
  while (notices_.size() > kMostNotices) notices_.removeFirst();
  lblNotices->setText(notices_.join(QLatin1Char('\n')));
  lblNotices->setToolTip(lblNotices->text());
  show();
}

void NoticeBar::Dismiss() {
  notices_.clear();
  lblNotices->clear();
  lblNotices->setToolTip(QString());
  hide();
}

void NoticeBar::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    Dismiss();
    return;
  }
  QFrame::keyPressEvent(event);
}

}  // namespace vokgui
