// The member archive window: every recorded revision of one archived file, newest first.
#pragma once

#include <QWidget>

namespace vokgui {

class TfrmMemberArchive : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmMemberArchive(QWidget* parent = nullptr);
  ~TfrmMemberArchive() override;
};

}  // namespace vokgui
