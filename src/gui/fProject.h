// The project window: the archive list on the left, the work-file list on the right.
#pragma once

#include <QString>
#include <QWidget>

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QSplitter;
class QTreeView;

namespace vok {
class IniFile;
}

namespace vokgui {

class TfrmMain;
class PlacementStore;
class DirectoryEdit;

class TfrmProject : public QWidget {
  Q_OBJECT
 public:
  // FormCreate: ProjectIni unset, masks loaded, component name chosen (frmProject, frmProject_1,
  // ...) and both store sections set to "<title> <name>".
  explicit TfrmProject(TfrmMain* main);
  ~TfrmProject() override;

  QString ComponentName() const { return componentName_; }

  // Takes ownership of the project file object.
  void SetProjectIni(std::unique_ptr<vok::IniFile> ini);
  vok::IniFile* ProjectIni() const { return projectIni_.get(); }

  void SetArchiveDir(const QString& dir);  // sets txtArchiveDir (which gains its "/")
  QString ArchiveDir() const;
  void SetProjDir(const QString& dir);     // sets txtProjDir as given
  QString ProjDir() const;

  void RefreshArchiveList();
  void RefreshWorkFiles();

  // The close step: writes the masks; false (window stays open) when the settings file refuses.
  bool FormCloseQuery();

  PlacementStore* Placement() const { return placement_; }

  // Controls by their designed names (for the handlers and the tests).
  QLineEdit* txtArchiveDir = nullptr;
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

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  TfrmMain* main_;
  QString componentName_;
  std::unique_ptr<vok::IniFile> projectIni_;
  PlacementStore* placement_ = nullptr;
};

}  // namespace vokgui
