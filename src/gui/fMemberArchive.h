// The member archive window: every recorded revision of one archived file, newest first.
//
// At most one exists; every opening, from any project window, reuses it and replaces its rows
// and caption. Its rows are read again (keeping the selection) by the live rebuild and the
// commands of the project window that filled it last. Its context menu is that window's archive
// menu, whose commands then act on the revision selected here; when that window is gone the
// member window keeps its rows and has no menu.
#pragma once

#include "gui/fProject.h"  // QPointer<TfrmProject> needs the whole class

#include <QPointer>
#include <QString>
#include <QWidget>

#include "gui/report_model.h"

#include <string>
#include <vector>

class QTreeView;

namespace vok {
class IniFile;
}

namespace vokgui {

class PlacementStore;
class ReportModel;
class TfrmMain;

class TfrmMemberArchive : public QWidget {
  Q_OBJECT
 public:
  // A member window not yet added to any frame (tests); see Create for the real one.
  explicit TfrmMemberArchive(QWidget* parent = nullptr);
  ~TfrmMemberArchive() override;

  // Creates the window as a child window of main, with its placement store on the section
  // "frmMemberArchive", and shows it.
  static TfrmMemberArchive* Create(TfrmMain* main);

  // Replaces rows and caption: the history of fileName read from project (rows from the last
  // key of the file's section to the first); menuOwner's archive menu becomes the context menu.
  void Fill(const QString& archiveDirText, const QString& fileName, const vok::IniFile* project,
            TfrmProject* menuOwner);

  // Reads the same file's history again, keeping the selected revision and the scroll position;
  // the view is left alone when nothing changed. Nothing before the first Fill.
  void Refill();

  TfrmProject* MenuOwner() const { return menuOwner_; }
  PlacementStore* Placement() const { return placement_; }
  QSize sizeHint() const override;

 private:
  friend class TfrmProject;  // its archive commands act on the selected revisions here

  // Controls by their designed names; each object is named so too.
  QTreeView* lvMember = nullptr;
  ReportModel* MemberModel = nullptr;

  void ShowContextMenu(const QPoint& position);
  // The number column wide enough for its numbers beside the image; Description and Label fitted;
  // the check-in columns at least as designed and as wide as their texts.
  void FitColumns();

  std::vector<ReportModel::Row> RowsNow() const;

  QPointer<TfrmProject> menuOwner_;
  QString fileName_;
  std::string projectFile_;  // empty: no project file (no rows)
  PlacementStore* placement_ = nullptr;
};

}  // namespace vokgui
