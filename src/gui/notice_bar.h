// The notice bar of a project window: what happened to the user's locks while the window was
// open (a lock broken, a lock asked for, a revision asked for that is free now), told without a
// modal box. Hidden while it has nothing to say; "Dismiss" (Escape in the bar) empties it.
#pragma once

#include <QFrame>
#include <QStringList>

class QLabel;
class QToolButton;

namespace vokgui {

class NoticeBar : public QFrame {
  Q_OBJECT
 public:
  // The most notices the bar keeps; older ones give way (they stay in the Activity window).
  static constexpr int kMostNotices = 6;

  explicit NoticeBar(QWidget* parent = nullptr);

  // Adds notices (plain text, one sentence each) below those shown, and shows the bar.
  void Add(const QStringList& notices);
  // Empties and hides the bar.
  void Dismiss();
  const QStringList& Notices() const { return notices_; }

  QLabel* lblNotices = nullptr;
  QToolButton* btnDismiss = nullptr;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QStringList notices_;
};

}  // namespace vokgui
