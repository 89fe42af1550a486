// The project window: the archive list on the left, the work-file list on the right.
//
// One window per opened project (several may be open, also on the same project file). It owns
// its project file object from SetProjectIni on. The archive list shows one row per archived
// file; the work list the work files matching the mask. The popup menus of both halves run the
// commands that move files between them; the archive menu also serves the member archive window.
#pragma once

#include "gui/gui_context.h"
#include "gui/report_model.h"
#include "project/commands.h"
#include "store/settings_keys.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QSplitter;
class QTreeView;

namespace vok {
class IniFile;
struct WorkStatus;
}  // namespace vok

namespace vokgui {

class TfrmMain;
class TfrmMemberArchive;
class PlacementStore;
class DirectoryEdit;
class GuiContext;
class LiveRefresh;
class NoticeBar;
class QtPrompts;
class ReportModel;

class TfrmProject : public QWidget {
  Q_OBJECT
 public:
  // FormCreate: ProjectIni unset, masks loaded, component name chosen (frmProject, frmProject_1,
  // ...) and both store sections set to "<title> <name>". With a main window the project window
  // is added to its MDI area and shown at once. context (the main window's) must outlive the
  // window.
  TfrmProject(GuiContext& context, TfrmMain* main);
  ~TfrmProject() override;

  QString ComponentName() const { return componentName_; }

  // Takes ownership of the project file object.
  void SetProjectIni(std::unique_ptr<vok::IniFile> ini);
  vok::IniFile* ProjectIni() const { return projectIni_.get(); }

  void SetArchiveDir(const QString& dir);  // sets txtArchiveDir (which gains its "/")
  QString ArchiveDir() const;
  void SetProjDir(const QString& dir);  // sets txtProjDir as given
  QString ProjDir() const;              // the Work dir field's text
  // The work directory the work list shows (ending with "/"); empty until one is listed. The
  // commands work there, never in a directory only typed into the field.
  QString ListedWorkDir() const { return listedDir_; }
  // Whether the Work dir field holds another directory than the one listed, not confirmed yet
  // (Enter, Tab, the browse button or the work list's Refresh lists it; Escape in the field goes
  // back to the listed one).
  bool WorkDirEdited() const;

  // Rebuilds the archive list from one listing of the archive directory and one reading of the
  // project file; selection and column sort are lost; columns 1 and 5 fitted.
  void RefreshArchiveList();
  // Tells the user, once, what happened to their locks since the last look: requests for their
  // locks and the locks they asked for that are free now go to the notice bar. Their locks that
  // other users removed get an information box each at the opening (opening); later (the live
  // rebuild and F5) they go to the bar too, never a modal box, and what the bar got is also a
  // desktop notification.
  void ShowNotices(bool opening);
  // Asks the holders of the selected rows' locks to let them go, with a reason (RequestLocks).
  void mnuRequestClick();
  // Opens the Activity window of this project.
  void mnuActivityClick();
  // Rebuilds the work list from the directory of the Work dir field and the mask, and shows it
  // for good: that directory is the listed one from now on. The files the user checked out that
  // are gone from it are listed after the others (their status says "missing").
  void RefreshWorkFiles();
  // The rebuild that follows the files by itself (and F5): both lists (the work list once
  // shown) and the member archive window this window filled, each left alone when nothing in it
  // changed; selection, current row, scroll position and column sort are kept. Errors are shown
  // when shown is true (F5), else left for the next command to report. Then the notices
  // (ShowNotices).
  void RefreshKeepingView(bool showErrors = false);
  // What tells this window that its files changed.
  LiveRefresh* Live() const { return live_; }

  // The close step: writes the masks; false (window stays open) when the settings file refuses.
  bool FormCloseQuery();

  PlacementStore* Placement() const { return placement_; }
  QString PlacementSection() const { return placementSection_; }

  QSize sizeHint() const override;

  // The comparison of a column sort: the texts of a column compared case-sensitively by the
  // user's locale, negated when not ascending. The column and the direction are the context's
  // ArchiveSort, shared by every project window.
  static int lvArchiveFilesCompare(const QString& a, const QString& b, bool ascending);

  // What the commands of this window work with.
  vok::ProjectContext Context();
  // The items of cboMask's list, in list order.
  QStringList MaskItems() const;

  // Handlers, by their designed names.
  void txtArchiveDirChange();
  void txtProjDirAfterDialog(const QString& directory, bool accepted, bool* handled);
  void txtProjDirExit();
  void cboMaskClick();
  // Enter: the edit text added to the list once, then cboMaskClick.
  void cboMaskKeyPress(QChar key);
  void lvArchiveFilesColumnClick(int column);
  void mnuArchiveFilesPopup();
  void mnuProjFilesPopup();
  void mnuArciveRefreshClick();
  void mnuProjRefreshClick();
  void mnuOpenMemberClick();
  void mnuCheckInClick();
  void mnuCheckOutClick();
  void mnuCopyOutClick();
  void mnuUnlockClick();
  void mnuAddLabelClick();
  // What changed: a revision's content, a revision against the work file or the revision
  // before it, a work file against the revision it is based on. Each opens the compare window,
  // or the user's compare tool when one is set up.
  void mnuViewClick();
  void mnuCompareWorkClick();
  void mnuComparePreviousClick();
  void mnuCompareArchiveClick();

  // The status column: RefreshWorkFiles starts looking at the work files on a thread of its
  // own; the column says "Checking..." until the result is in. The status shown for a work
  // file, when known.
  const vok::WorkStatus* StatusOf(const QString& fileName) const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class TfrmMemberArchive;

  // Controls by their designed names; each object is named so too. The member archive window
  // this window fills shows its archive menu.
  QLineEdit* txtArchiveDir = nullptr;
  // Which archive rows show: "All files", "Locked" (files with a lock of anybody's) or "My
  // locks" (files with a lock of the current user's). Every refresh keeps to it.
  QComboBox* cboLockFilter = nullptr;
  DirectoryEdit* txtProjDir = nullptr;
  QComboBox* cboMask = nullptr;
  QTreeView* lvArchiveFiles = nullptr;
  QTreeView* lvProjFiles = nullptr;
  QWidget* pnlArchive = nullptr;
  QWidget* pnlProj = nullptr;
  QSplitter* Splitter1 = nullptr;
  QLabel* Panel5 = nullptr;  // "Select Work directory"
  QMenu* mnuArchiveFiles = nullptr;
  QMenu* mnuProjFiles = nullptr;
  ReportModel* ArchiveModel = nullptr;
  ReportModel* WorkModel = nullptr;

  QAction* mnuCheckOut = nullptr;
  QAction* mnuCopyOut = nullptr;
  QAction* mnuUnlock = nullptr;
  QAction* mnuAddLabel = nullptr;
  QAction* mnuArciveRefresh = nullptr;
  QAction* mnuOpenMember = nullptr;
  QAction* mnuCheckIn = nullptr;
  QAction* mnuProjRefresh = nullptr;
  QAction* mnuActivity = nullptr;  // "Activity..."
  QAction* mnuRequest = nullptr;   // "Request lock..."
  NoticeBar* pnlNotices = nullptr;
  QAction* mnuView = nullptr;
  QAction* mnuCompareWork = nullptr;
  QAction* mnuComparePrevious = nullptr;  // shown in the member archive window only
  QAction* mnuCompareArchive = nullptr;

  void CreateArchiveHalf();
  void CreateWorkHalf();
  void CreateMenus();
  void LoadMasks();
  void AttachPlacement();
  void RestoreProperties();
  void ApplyArchiveWidth();
  void SaveProperties();
  // Caption and width of each stored column of the archive list, as the list shows them now.
  std::vector<vok::ColumnProperties> StoredColumnsNow() const;

  // The list that the commands of the archive menu act on, in the window the user acts in:
  // this window's archive list when the active child window is a project window, the member
  // window's list when it is the member archive window that this window filled last; null
  // (after the plain box "ActiveMDIChildClass: <what>", unless what is null) otherwise.
  QTreeView* ActiveChildList(const char* what);
  // The member archive window when this window filled it last.
  TfrmMemberArchive* OwnMemberArchive() const;
  // After a command: the archive list, and the member archive window this window filled, read
  // again (the member window keeping its selection).
  void RefreshArchiveViews();
  // A command that writes work files refuses (after saying why) while the Work dir field holds
  // a directory that is not the listed one: true when it may go on.
  bool RequireListedWorkDir();
  // Lists the work files of dir (see RefreshWorkFiles). A directory the user chose (chosen) is
  // the one the project opens with next time; one only preset by the opening (the archive
  // directory, listed by a mask chosen first) is not, until the user chooses a directory.
  void ListWorkFiles(const QString& dir, bool chosen = true);
  // Enter or Tab in the Work dir field: a directory other than the listed one is listed.
  void ConfirmProjDir();
  // (file name, version) of the selected rows of list, first to last in display order.
  static std::vector<std::pair<std::string, std::string>> SelectedRevisions(const QTreeView* list);

  // Shows two texts compared, by the compare tool of the settings file when one is set, else in
  // the compare window; origin: the list the comparison was asked for in (the window gives it
  // the focus back when it closes); note: a line more for the window's summary.
  void ShowComparison(const std::string& oldName, const std::string& oldBytes,
                      const std::string& newName, const std::string& newBytes, QTreeView* origin,
                      const QString& note = QString());
  // Reads a revision for the windows; false (after an error box) when it cannot be read.
  bool ReadRevision(const std::string& fileName, const std::string& version, std::string& bytes);
  // keepBadges: the status column keeps its texts until the new ones are in (a live rebuild),
  // instead of "Checking...".
  void StartWorkStatus(bool keepBadges = false);
  std::vector<ReportModel::Row> ArchiveRowsNow();
  std::vector<ReportModel::Row> WorkRowsNow();
  void SortArchiveRows(const ArchiveSort& sort);
  // Fits the columns of the archive list that follow their content.
  void FitArchiveColumns();
  // The files the live rebuild watches: the project file, the archive and work directories.
  void UpdateWatchedPaths();
  // A command of the window: no live rebuild meanwhile, its boxes name it.
  class CommandScope;
  void ApplyWorkStatus(int generation, std::shared_ptr<std::vector<vok::WorkStatus>> statuses);

  GuiContext& gui_;
  TfrmMain* main_;
  QString componentName_;
  QString placementSection_;
  std::unique_ptr<vok::IniFile> projectIni_;
  std::unique_ptr<QtPrompts> prompts_;
  PlacementStore* placement_ = nullptr;
  int archiveWidth_ = 345;  // pnlArchive's width, as designed or stored
  bool archiveWidthApplied_ = false;
  QString rememberedWorkDir_;
  QString listedDir_;  // the directory the work list shows, ending with "/"
  bool presetListed_ = false;  // listedDir_ is the opening's preset, not chosen by the user
  LiveRefresh* live_ = nullptr;
  // The sort of the last header click in this window, which a live rebuild keeps; none after a
  // refresh that puts the rows back in file-name order.
  std::optional<ArchiveSort> sortedBy_;

  // The status thread: one at a time; a newer refresh cancels the one before.
  struct StatusJob;
  std::shared_ptr<StatusJob> statusJob_;
  int statusGeneration_ = 0;
  std::map<std::string, std::shared_ptr<const vok::WorkStatus>> statusByName_;
};

}  // namespace vokgui
