#include "gui/fProject.h"

#include "gui/directory_edit.h"
#include "gui/fMain.h"
#include "store/ini_file.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>

namespace vokgui {

TfrmProject::TfrmProject(TfrmMain* main) : main_(main) {
  setAttribute(Qt::WA_DeleteOnClose);
  componentName_ = QStringLiteral("frmProject");
  auto* layout = new QHBoxLayout(this);
  Splitter1 = new QSplitter(this);
  layout->addWidget(Splitter1);
  pnlArchive = new QWidget(Splitter1);
  auto* archiveLayout = new QVBoxLayout(pnlArchive);
  txtArchiveDir = new QLineEdit(pnlArchive);
  txtArchiveDir->setReadOnly(true);
  lvArchiveFiles = new QTreeView(pnlArchive);
  archiveLayout->addWidget(txtArchiveDir);
  archiveLayout->addWidget(lvArchiveFiles);
  pnlProj = new QWidget(Splitter1);
  auto* projLayout = new QVBoxLayout(pnlProj);
  txtProjDir = new DirectoryEdit(pnlProj);
  cboMask = new QComboBox(pnlProj);
  cboMask->setEditable(true);
  Panel5 = new QLabel(QStringLiteral("Select Work directory"), pnlProj);
  lvProjFiles = new QTreeView(pnlProj);
  lvProjFiles->hide();
  projLayout->addWidget(txtProjDir);
  projLayout->addWidget(cboMask);
  projLayout->addWidget(Panel5);
  projLayout->addWidget(lvProjFiles);
  mnuArchiveFiles = new QMenu(this);
  mnuProjFiles = new QMenu(this);
}

TfrmProject::~TfrmProject() = default;

void TfrmProject::SetProjectIni(std::unique_ptr<vok::IniFile> ini) {
  projectIni_ = std::move(ini);
}

void TfrmProject::SetArchiveDir(const QString& dir) {
  QString text = dir;
  if (!text.isEmpty() && !text.endsWith(QLatin1Char('/'))) text += QLatin1Char('/');
  txtArchiveDir->setText(text);
}

QString TfrmProject::ArchiveDir() const {
  return txtArchiveDir->text();
}

void TfrmProject::SetProjDir(const QString& dir) {
  txtProjDir->setText(dir);
}

QString TfrmProject::ProjDir() const {
  return txtProjDir->text();
}

void TfrmProject::RefreshArchiveList() {}

void TfrmProject::RefreshWorkFiles() {}

bool TfrmProject::FormCloseQuery() {
  return true;
}

void TfrmProject::closeEvent(QCloseEvent* event) {
  if (FormCloseQuery())
    event->accept();
  else
    event->ignore();
}

}  // namespace vokgui
