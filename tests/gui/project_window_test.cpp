// The project window on the offscreen platform: the archive list (rows, colours, images,
// fitted columns, sorting), the work list with its directory chooser and masks, and the enabling
// of both popup menus.
#include "project_fixture.h"

#include "gui/directory_edit.h"
#include "gui/qt_prompts.h"

#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QSplitter>
#include <QToolButton>

using namespace vokgui;
using namespace vokgui::test;

namespace {
// The colour a row of this lock state is shown in on the application's palette.
QColor Shown(vok::RowColour colour) {
  return RowTextColour(colour, QGuiApplication::palette());
}
}  // namespace

class ProjectWindowTest : public MainWindowFixture {
  Q_OBJECT

 private slots:
  // The two-row example: a writable file and the project file are not revisions; the lock on
  // an older version gives "ann(1.0)" in blue; images follow ".dfm" and ".pas".
  void archiveRowsShowLocksLabelsColoursAndImages() {
    Project project;
    project.AddRevision("Unit1.pas", "1.0");
    project.AddRevision("Unit1.pas", "1.1", {}, "second");
    project.AddRevision("Unit1.dfm", "1.0");
    project.AddRevision("Main.pas", "1.0");
    project.AddRevision("readme.txt", "1.0");
    project.Lock("Unit1.pas", "1.0", "ann");
    project.Lock("Main.pas", "1.0", "bob");
    project.Label("Unit1.pas", "1.1", "release-candidate-one");
    project.Label("Main.pas", "0.9", "older");
    WriteBytes(project.ArchiveDir() + "Unit2.pas@1.0", "writable");

    TfrmProject* window = Open(project);
    QVERIFY(window);
    QCOMPARE(window->ArchiveDir(), project.ArchiveDir());
    const ReportModel* model = Control<ReportModel>(window, "ArchiveModel");
    QCOMPARE(Column(model, 1), QStringList({"Main.pas", "readme.txt", "Unit1.dfm", "Unit1.pas"}));
    QCOMPARE(Column(model, 0), QStringList({"1", "2", "3", "4"}));
    QCOMPARE(Column(model, 2), QStringList({"1.0", "1.0", "1.0", "1.1"}));
    QCOMPARE(Column(model, 3), QStringList({"bob", "", "", "ann(1.0)"}));
    QCOMPARE(Column(model, 4), QStringList({"desc", "desc", "desc", "second"}));
    QCOMPARE(Column(model, 5), QStringList({"", "", "", "release-candidate-one"}));

    const auto colour = [&](int row) {
      return model->index(row, 3).data(Qt::ForegroundRole).value<QColor>();
    };
    // Red, black and blue as the light palette shows them (RowTextColour).
    QCOMPARE(colour(0), Shown(vok::RowColour::Red));
    QCOMPARE(colour(1), QColor(0, 0, 0));
    QCOMPARE(colour(2), QColor(0, 0, 0));
    QCOMPARE(colour(3), QColor(0, 0, 255));
    // Every column of a row has the row's colour.
    QCOMPARE(model->index(3, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(0, 0, 255));

    // Images: 2 for ".pas", 0 for others, 1 for ".dfm"; each a real 16 x 16 picture.
    QCOMPARE(model->RowAt(0).image, 2);
    QCOMPARE(model->RowAt(1).image, 0);
    QCOMPARE(model->RowAt(2).image, 1);
    for (int image = 0; image < 3; ++image) {
      const QPixmap pixmap = ListImage(image).pixmap(16, 16);
      QVERIFY2(!pixmap.isNull(), qPrintable(QString::number(image)));
      QCOMPARE(pixmap.size(), QSize(16, 16));
    }
    QVERIFY(model->index(0, 0).data(Qt::DecorationRole).value<QIcon>().cacheKey() ==
            ListImage(2).cacheKey());
    QVERIFY(!model->index(0, 1).data(Qt::DecorationRole).isValid());

    // Columns 1 and 5 fit their widest entry, not the header.
    const QFontMetrics metrics(Control<QTreeView>(window, "lvArchiveFiles")->font());
    const int labelWidth = Control<QTreeView>(window, "lvArchiveFiles")->columnWidth(5);
    QVERIFY(labelWidth >= metrics.horizontalAdvance("release-candidate-one"));
    QVERIFY(labelWidth < metrics.horizontalAdvance("release-candidate-one") + 20);
    QVERIFY(Control<QTreeView>(window, "lvArchiveFiles")->columnWidth(1) >=
            metrics.horizontalAdvance("readme.txt"));
    QCOMPARE(Control<QTreeView>(window, "lvArchiveFiles")->columnWidth(4), 100);

    // Without labels the Label column shrinks to an empty entry.
    project.Label("Unit1.pas", "1.1", "");
    Control<QAction>(window, "mnuArciveRefresh")->trigger();
    QVERIFY(Control<QTreeView>(window, "lvArchiveFiles")->columnWidth(5) <
            metrics.horizontalAdvance("Label"));
  }

  // LOCKS and LABELS past the 16,384 bytes where a key list of the profile service ends: every
  // row shows its own lock and label, also those far beyond.
  void archiveRowsShowEveryLockAndLabel() {
    Project project;
    constexpr int kFiles = 1500;
    QByteArray locks = "[LOCKS]\r\n", labels = "[LABELS]\r\n";
    for (int i = 0; i < kFiles; ++i) {
      const QString file = QStringLiteral("f%1.pas").arg(10000 + i);
      const QString path = project.ArchiveDir() + file + QStringLiteral("@1.0");
      WriteBytes(path, file.toUtf8());
      static_cast<void>(vok::Fs().SetReadOnly(S(path), true));
      locks += (file + QStringLiteral("@1.0=user%1\r\n").arg(i)).toUtf8();
      labels += (file + QStringLiteral("@1.0=rel %1\r\n").arg(i)).toUtf8();
    }
    WriteBytes(project.ProjectFile(), "[PROJECT]\r\nName=Demo\r\n" + locks + labels);
    QVERIFY(project.Ini().ReadSection("LOCKS").size() < 1200u);

    TfrmProject* window = Open(project);
    QVERIFY(window);
    const QStringList lockTexts = Column(Control<ReportModel>(window, "ArchiveModel"), 3);
    const QStringList labelTexts = Column(Control<ReportModel>(window, "ArchiveModel"), 5);
    QCOMPARE(lockTexts.size(), kFiles);
    for (int i = 0; i < kFiles; ++i) {
      QCOMPARE(lockTexts[i], QStringLiteral("user%1").arg(i));
      QCOMPARE(labelTexts[i], QStringLiteral("rel %1").arg(i));
    }
  }

  void windowNamesAndSectionsAreUnique() {
    Project project;
    TfrmProject* first = Open(project);
    TfrmProject* second = Open(project);
    QCOMPARE(first->ComponentName(), QString("frmProject"));
    QCOMPARE(second->ComponentName(), QString("frmProject_1"));
    QCOMPARE(first->PlacementSection(), ApplicationTitle() + " frmProject");
    QCOMPARE(second->windowTitle(), QString("Project: Demo"));
    CloseAll(main_.get());
    QCOMPARE(Open(project)->ComponentName(), QString("frmProject"));
  }

  // A header click inverts the shared direction, in whichever window it happens; rows move
  // whole and keep their numbers.
  void headerClicksAlternateAcrossWindows() {
    Project project;
    for (const char* name : {"b.pas", "a.pas", "c.pas"}) project.AddRevision(name, "1.0");
    project.Lock("b.pas", "1.0", "zed");
    TfrmProject* first = Open(project);
    TfrmProject* second = Open(project);
    QCOMPARE(Column(Control<ReportModel>(first, "ArchiveModel"), 1),
             QStringList({"a.pas", "b.pas", "c.pas"}));

    Control<QTreeView>(first, "lvArchiveFiles")->header()->sectionClicked(1);
    const ArchiveSort& sort = main_->Context().archiveSort;
    QCOMPARE(sort.column, 1);
    QVERIFY(sort.ascending);
    QCOMPARE(Column(Control<ReportModel>(first, "ArchiveModel"), 1),
             QStringList({"a.pas", "b.pas", "c.pas"}));

    Control<QTreeView>(second, "lvArchiveFiles")->header()->sectionClicked(1);
    QVERIFY(!sort.ascending);
    QCOMPARE(Column(Control<ReportModel>(second, "ArchiveModel"), 1),
             QStringList({"c.pas", "b.pas", "a.pas"}));
    QCOMPARE(Column(Control<ReportModel>(second, "ArchiveModel"), 0), QStringList({"3", "2", "1"}));
    QCOMPARE(Control<ReportModel>(second, "ArchiveModel")
                 ->index(1, 3)
                 .data(Qt::ForegroundRole)
                 .value<QColor>(),
             Shown(vok::RowColour::Red));

    // The next click, on another column of the first window, goes ascending again; the
    // selection stays on its row while rows move.
    SelectRows(Control<QTreeView>(first, "lvArchiveFiles"), {0});  // a.pas
    Control<QTreeView>(first, "lvArchiveFiles")->header()->sectionClicked(3);
    QVERIFY(sort.ascending);
    QCOMPARE(Column(Control<ReportModel>(first, "ArchiveModel"), 3).first(), QString());
    QCOMPARE(Column(Control<ReportModel>(first, "ArchiveModel"), 3).last(), QString("zed"));
    const QList<int> selected = SelectedRows(Control<QTreeView>(first, "lvArchiveFiles"));
    QCOMPARE(selected.size(), 1);
    QCOMPARE(Control<ReportModel>(first, "ArchiveModel")->Text(selected.first(), 1),
             QString("a.pas"));
  }

  // The number column compares as text; a refresh puts the rows back in name order.
  void numbersSortAsTextAndRefreshRestoresOrder() {
    Project project;
    for (int i = 1; i <= 12; ++i)
      project.AddRevision(QString("f%1.pas").arg(i, 2, 10, QChar('0')), "1.0");
    TfrmProject* window = Open(project);
    window->lvArchiveFilesColumnClick(0);
    QCOMPARE(Column(Control<ReportModel>(window, "ArchiveModel"), 0),
             QStringList({"1", "10", "11", "12", "2", "3", "4", "5", "6", "7", "8", "9"}));
    QCOMPARE(Control<ReportModel>(window, "ArchiveModel")->Text(1, 1), QString("f10.pas"));

    Control<QAction>(window, "mnuArciveRefresh")->trigger();
    QStringList numbers;
    for (int i = 1; i <= 12; ++i) numbers << QString::number(i);
    QCOMPARE(Column(Control<ReportModel>(window, "ArchiveModel"), 0), numbers);
    QCOMPARE(Control<ReportModel>(window, "ArchiveModel")->Text(0, 1), QString("f01.pas"));
    QCOMPARE(main_->Context().archiveSort.column, 0);
    QVERIFY(main_->Context().archiveSort.ascending);
  }

  void sortIsCaseSensitive() {
    QVERIFY(TfrmProject::lvArchiveFilesCompare("a", "A", false) != 0);
    QVERIFY(TfrmProject::lvArchiveFilesCompare("a", "A", true) != 0);
    QVERIFY(TfrmProject::lvArchiveFilesCompare("10", "2", true) < 0);
    QVERIFY(TfrmProject::lvArchiveFilesCompare("10", "2", false) > 0);
  }

  void popupEnablingBeforeAndAfterWorkDirectory() {
    Project project;
    project.AddRevision("a.pas", "1.0");
    project.AddWorkFile("w.pas");
    TfrmProject* window = Open(project);
    Activate(main_.get(), window);
    const QList<QAction*> five = {
        Control<QAction>(window, "mnuCheckOut"), Control<QAction>(window, "mnuCopyOut"),
        Control<QAction>(window, "mnuUnlock"), Control<QAction>(window, "mnuAddLabel"),
        Control<QAction>(window, "mnuOpenMember")};
    const auto enabled = [](const QList<QAction*>& items) {
      QList<bool> states;
      for (QAction* item : items) states << item->isEnabled();
      return states;
    };
    const QList<bool> allOn(5, true), allOff(5, false);

    // Before a work directory: only "Refresh", even with a row selected.
    QVERIFY(Control<QLabel>(window, "Panel5")->isVisible());
    QVERIFY(!Control<QTreeView>(window, "lvProjFiles")->isVisible());
    QCOMPARE(Control<DirectoryEdit>(window, "txtProjDir")->text(), project.ArchiveDir());
    SelectRows(Control<QTreeView>(window, "lvArchiveFiles"), {0});
    emit Control<QMenu>(window, "mnuArchiveFiles")->aboutToShow();
    QCOMPARE(enabled(five), allOff);
    QVERIFY(Control<QAction>(window, "mnuArciveRefresh")->isEnabled());
    emit Control<QMenu>(window, "mnuProjFiles")->aboutToShow();
    QVERIFY(!Control<QAction>(window, "mnuCheckIn")->isEnabled());
    QVERIFY(!Control<QAction>(window, "mnuProjRefresh")->isEnabled());

    // After a work directory: by the selection.
    Scripted(*main_).chooseDirectory = [&](const QString&) { return project.WorkDir().chopped(1); };
    Control<DirectoryEdit>(window, "txtProjDir")->BrowseButton()->click();
    QVERIFY(Control<QTreeView>(window, "lvProjFiles")->isVisible());
    emit Control<QMenu>(window, "mnuArchiveFiles")->aboutToShow();
    QCOMPARE(enabled(five), allOn);
    Control<QTreeView>(window, "lvArchiveFiles")->clearSelection();
    emit Control<QMenu>(window, "mnuArchiveFiles")->aboutToShow();
    QCOMPARE(enabled(five), allOff);
    QVERIFY(Control<QAction>(window, "mnuArciveRefresh")->isEnabled());

    emit Control<QMenu>(window, "mnuProjFiles")->aboutToShow();
    QVERIFY(!Control<QAction>(window, "mnuCheckIn")->isEnabled());
    QVERIFY(Control<QAction>(window, "mnuProjRefresh")->isEnabled());
    SelectRows(Control<QTreeView>(window, "lvProjFiles"), {0});
    emit Control<QMenu>(window, "mnuProjFiles")->aboutToShow();
    QVERIFY(Control<QAction>(window, "mnuCheckIn")->isEnabled());

    // Over a child window that is neither kind: the plain box, items left as they were.
    SelectRows(Control<QTreeView>(window, "lvArchiveFiles"), {0});
    emit Control<QMenu>(window, "mnuArchiveFiles")->aboutToShow();
    auto* stranger = new QWidget;
    main_->AddChild(stranger);
    Activate(main_.get(), stranger);
    Control<QTreeView>(window, "lvArchiveFiles")->clearSelection();
    ScriptedAnswers script(Scripted(*main_));
    emit Control<QMenu>(window, "mnuArchiveFiles")->aboutToShow();
    QCOMPARE(script.shown, QStringList({"Plain: ActiveMDIChildClass: Cant show popup"}));
    QCOMPARE(enabled(five), allOn);
  }

  // The chooser's directory gains "/" and is listed; Cancel changes nothing.
  void directoryChooserSetsFieldAndLists() {
    Project project;
    project.AddWorkFile("b.pas");
    project.AddWorkFile("A.dfm");
    project.AddWorkFile("c.txt");
    static_cast<void>(vok::Fs().SetReadOnly(S(project.WorkDir() + "c.txt"), true));
    QDir(project.WorkDir()).mkdir("sub.pas");
    TfrmProject* window = Open(project);

    Scripted(*main_).chooseDirectory = [](const QString&) { return QString(); };
    Control<DirectoryEdit>(window, "txtProjDir")->Browse();
    QVERIFY(Control<QTreeView>(window, "lvProjFiles")->isHidden());
    QCOMPARE(Control<DirectoryEdit>(window, "txtProjDir")->text(), project.ArchiveDir());

    QString start;
    Scripted(*main_).chooseDirectory = [&](const QString& from) {
      start = from;
      return project.WorkDir().chopped(1);
    };
    Control<DirectoryEdit>(window, "txtProjDir")->Browse();
    QCOMPARE(start, project.ArchiveDir());
    QCOMPARE(Control<DirectoryEdit>(window, "txtProjDir")->text(), project.WorkDir());
    QVERIFY(!Control<QTreeView>(window, "lvProjFiles")->isHidden());
    QCOMPARE(Control<QComboBox>(window, "cboMask")->currentText(), QString("*.*"));
    QCOMPARE(Column(Control<ReportModel>(window, "WorkModel"), 1),
             QStringList({"A.dfm", "b.pas", "c.txt"}));
    QCOMPARE(Column(Control<ReportModel>(window, "WorkModel"), 2), QStringList({"", "", "R"}));
    QCOMPARE(Column(Control<ReportModel>(window, "WorkModel"), 0), QStringList({"1", "2", "3"}));
    QVERIFY(Control<ReportModel>(window, "WorkModel")
                ->index(0, 0)
                .data(Qt::DecorationRole)
                .value<QIcon>()
                .cacheKey() == ListImage(0).cacheKey());
  }

  // Choosing a mask before any directory lists the archive directory; a mask of two pieces
  // lists a file twice; Enter adds a new mask once and always refreshes.
  void masksChooseTypeAndAdd() {
    Project project;
    project.AddRevision("Unit1.pas", "1.0");
    TfrmProject* window = Open(project);
    QCOMPARE(window->MaskItems(), QStringList({"*.*", "*.pas;*.dfm"}));

    Control<QComboBox>(window, "cboMask")->setCurrentIndex(1);
    emit Control<QComboBox>(window, "cboMask")->activated(1);
    QVERIFY(!Control<QTreeView>(window, "lvProjFiles")->isHidden());
    QCOMPARE(Column(Control<ReportModel>(window, "WorkModel"), 1), QStringList({"Unit1.pas@1.0"}));

    Control<QComboBox>(window, "cboMask")->setFocus();
    Control<QComboBox>(window, "cboMask")->setEditText("*.p;*.pas");
    QTest::keyClick(Control<QComboBox>(window, "cboMask"), Qt::Key_Return);
    QCOMPARE(window->MaskItems(), QStringList({"*.*", "*.p;*.pas", "*.pas;*.dfm"}));
    QCOMPARE(Column(Control<ReportModel>(window, "WorkModel"), 1),
             QStringList({"Unit1.pas@1.0", "Unit1.pas@1.0"}));
    QCOMPARE(Column(Control<ReportModel>(window, "WorkModel"), 0), QStringList({"1", "2"}));
    QCOMPARE(Control<QComboBox>(window, "cboMask")->currentText(), QString("*.p;*.pas"));

    // Identical text: nothing added, still refreshed; another case: a second item.
    project.AddRevision("Zed.pas", "1.0");
    QTest::keyClick(Control<QComboBox>(window, "cboMask"), Qt::Key_Return);
    QCOMPARE(window->MaskItems().size(), 3);
    QCOMPARE(Control<ReportModel>(window, "WorkModel")->rowCount(), 4);
    Control<QComboBox>(window, "cboMask")->setEditText("*.PAS");
    QTest::keyClick(Control<QComboBox>(window, "cboMask"), Qt::Key_Enter);
    QCOMPARE(window->MaskItems(), QStringList({"*.*", "*.p;*.pas", "*.PAS", "*.pas;*.dfm"}));
    QCOMPARE(Control<ReportModel>(window, "WorkModel")->rowCount(), 0);
  }

  // A window with three masks closed after another saved five leaves keys 3 and 4 in place: the
  // next window offers all five.
  void masksPersistFiveThenThree() {
    Project project;
    TfrmProject* three = Open(project);
    TfrmProject* five = Open(project);
    const auto add = [](TfrmProject* window, const QString& mask) {
      Control<QComboBox>(window, "cboMask")->setEditText(mask);
      window->cboMaskKeyPress(QChar(13));
    };
    add(three, "*.c");
    for (const char* mask : {"*.h", "*.txt", "*.md"}) add(five, mask);
    QCOMPARE(five->MaskItems().size(), 5);
    QCOMPARE(three->MaskItems().size(), 3);

    QVERIFY(qobject_cast<QMdiSubWindow*>(five->parentWidget())->close());
    QVERIFY(qobject_cast<QMdiSubWindow*>(three->parentWidget())->close());
    FlushDeletes();
    const vok::IniFile settings = home_->Ini();
    QCOMPARE(settings.ReadSection("MASKS").size(), size_t(5));
    QCOMPARE(Q(settings.ReadString("SETUP", "Mask", "")), QString("*.c"));

    TfrmProject* next = Open(project);
    // Keys 3 and 4 of the longer list are read back with the three: one value twice.
    QCOMPARE(next->MaskItems(), QStringList({"*.*", "*.c", "*.pas;*.dfm", "*.pas;*.dfm", "*.txt"}));
    QCOMPARE(Control<QComboBox>(next, "cboMask")->currentText(), QString("*.c"));
  }

  // A refused write of the settings file keeps the window open, with the error box.
  void closeRefusedWhenSettingsCannotBeWritten() {
    Project project;
    TfrmProject* window = Open(project);
    static_cast<void>(vok::Fs().SetReadOnly(S(home_->File()), true));
    {
      ScriptedAnswers script(Scripted(*main_));
      QVERIFY(!qobject_cast<QMdiSubWindow*>(window->parentWidget())->close());
      QCOMPARE(script.shown.size(), 1);
      QVERIFY(script.shown.first().startsWith("ErrorBox: Unable to write to"));
    }
    QCOMPARE(main_->ProjectWindows().size(), 1);
    static_cast<void>(vok::Fs().SetReadOnly(S(home_->File()), false));
  }

  // The archive panel's width and the archive columns are stored with the placement, in the
  // window's own sections, and restored by the next window of that name.
  void panelWidthAndColumnsStored() {
    Project project;
    project.AddRevision("a.pas", "1.0");
    TfrmProject* window = Open(project);
    auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget());
    sub->resize(900, 500);
    QCoreApplication::processEvents();
    QCOMPARE(Control<QWidget>(window, "pnlArchive")->width(), 345);
    Control<QSplitter>(window, "Splitter1")->setSizes({300, 500});
    Control<QTreeView>(window, "lvArchiveFiles")->setColumnWidth(2, 77);
    QVERIFY(sub->close());
    FlushDeletes();

    const QString section = ApplicationTitle() + " frmProject";
    const vok::IniFile settings = home_->Ini();
    QCOMPARE(Q(settings.ReadString(S(section), "pnlArchive_Width", "")), QString("300"));
    const std::string columns = S(section + ".lvArchiveFiles_Columns");
    QCOMPARE(Q(settings.ReadString(columns, "Item2_Width", "")), QString("77"));
    QCOMPARE(Q(settings.ReadString(columns, "Item3_Caption", "")), QString("Locked by"));
    QVERIFY(!settings.ReadString(S(section), "NormPos", "").empty());

    TfrmProject* next = Open(project);
    qobject_cast<QMdiSubWindow*>(next->parentWidget())->resize(900, 500);
    QCoreApplication::processEvents();
    QCOMPARE(Control<QTreeView>(next, "lvArchiveFiles")->columnWidth(2), 77);
    QCOMPARE(Control<QWidget>(next, "pnlArchive")->width(), 300);
  }

  // The work-directory field takes typed characters and the editing keys, so that a typo can
  // be corrected; leaving it with Tab adds the "/" and lists the directory typed.
  void workDirFieldKeysAndExit() {
    Project project;
    TfrmProject* window = Open(project);
    Activate(main_.get(), window);
    QLineEdit* edit = Control<DirectoryEdit>(window, "txtProjDir")->LineEdit();
    // A directory of the test's own that does not exist yet, typed from its parent on.
    const QString base = project.WorkDir().chopped(1);
    edit->setFocus();
    edit->setText(base);
    edit->setCursorPosition(static_cast<int>(base.size()));
    QTest::keyClicks(edit, "/xy");
    QCOMPARE(edit->text(), base + "/xy");
    QTest::keyClick(edit, Qt::Key_Backspace);
    QCOMPARE(edit->text(), base + "/x");
    QTest::keyClick(edit, Qt::Key_Left);
    QTest::keyClick(edit, Qt::Key_Delete);
    QCOMPARE(edit->text(), base + "/");
    QTest::keyClick(edit, Qt::Key_Home);
    QCOMPARE(edit->cursorPosition(), 0);
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClicks(edit, "x");
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(edit->selectedText(), base + "/x");
    QTest::keyClick(edit, Qt::Key_Right);
    QCOMPARE(edit->text(), base + "/x");

    QTest::keyClick(edit, Qt::Key_Tab);
    QVERIFY(!edit->hasFocus());
    QCOMPARE(edit->text(), base + "/x/");
    QCOMPARE(window->ListedWorkDir(), base + "/x/");
    QVERIFY(!Control<QTreeView>(window, "lvProjFiles")->isHidden());
  }

  // A directory typed into the Work dir field and not confirmed is never written to, nor is the
  // listed one while the field says otherwise: a command that writes work files says so and does
  // nothing. Reading ones, the lists' rebuilds and the status use the listed directory. Enter
  // (or Tab) lists the typed directory; Escape takes the typing back.
  void anUnconfirmedWorkDirIsNeverWrittenTo() {
    Project project;
    project.AddRevision("a.pas", "1.0", "a 1.0");
    project.AddRevision("b.pas", "1.0", "b 1.0");
    project.AddWorkFile("w.pas", "w");
    QTemporaryDir elsewhere;
    const QString other = elsewhere.path() + "/";
    TfrmProject* window = OpenWork(project);
    Activate(main_.get(), window);
    QCOMPARE(window->ListedWorkDir(), project.WorkDir());
    QLineEdit* edit = Control<DirectoryEdit>(window, "txtProjDir")->LineEdit();

    // A stray keystroke, then the focus elsewhere by the mouse: not confirmed.
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, "x");
    Control<QTreeView>(window, "lvArchiveFiles")->setFocus(Qt::MouseFocusReason);
    QCOMPARE(window->ProjDir(), project.WorkDir().chopped(1) + "x/");
    QVERIFY(window->WorkDirEdited());
    QCOMPARE(window->ListedWorkDir(), project.WorkDir());
    QCOMPARE(Column(Control<ReportModel>(window, "WorkModel"), 1), QStringList({"w.pas"}));

    SelectArchive(window, {"a.pas"});
    {
      ScriptedAnswers answers(Scripted(*main_));
      Control<QAction>(window, "mnuCopyOut")->trigger();
      Control<QAction>(window, "mnuCheckOut")->trigger();
      SelectWork(window, {"w.pas"});
      Control<QAction>(window, "mnuCheckIn")->trigger();
      const QString said = "The Work dir field reads " + window->ProjDir() +
                           ", but the work list shows the files of " + project.WorkDir() +
                           ": nothing was done. Press Enter in the field to list " +
                           window->ProjDir() + ", or Escape there to go back to " +
                           project.WorkDir() + ".";
      QCOMPARE(answers.shown, QStringList({"Error: " + said, "Error: " + said, "Error: " + said}));
    }
    QVERIFY(!QFile::exists(project.WorkDir() + "a.pas"));
    QVERIFY(!QFileInfo::exists(window->ProjDir()));
    QCOMPARE(project.LockOf("a.pas", "1.0"), QString());
    QVERIFY(!QFile::exists(project.ArchiveDir() + "w.pas@1.0"));
    // F5 and the live rebuild list the listed directory still.
    window->RefreshKeepingView(true);
    QCOMPARE(Column(Control<ReportModel>(window, "WorkModel"), 1), QStringList({"w.pas"}));
    QCOMPARE(window->ProjDir(), project.WorkDir().chopped(1) + "x/");

    // Escape in the field takes the typing back: the commands go on in the listed directory.
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Escape);
    QCOMPARE(window->ProjDir(), project.WorkDir());
    QVERIFY(!window->WorkDirEdited());
    {
      ScriptedAnswers answers(Scripted(*main_));
      Activate(main_.get(), window);
      Control<QAction>(window, "mnuCopyOut")->trigger();
      QCOMPARE(answers.shown, QStringList());
    }
    QCOMPARE(ReadBytes(project.WorkDir() + "a.pas"), QByteArray("a 1.0"));

    // Another directory typed and confirmed with Enter is listed, and the commands work there.
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, elsewhere.path());
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(window->ListedWorkDir(), other);
    QCOMPARE(window->ProjDir(), other);
    QVERIFY(!window->WorkDirEdited());
    QCOMPARE(Column(Control<ReportModel>(window, "WorkModel"), 1), QStringList());
    SelectArchive(window, {"b.pas"});
    Control<QAction>(window, "mnuCopyOut")->trigger();
    QCOMPARE(ReadBytes(other + "b.pas"), QByteArray("b 1.0"));
    QVERIFY(!QFile::exists(project.WorkDir() + "b.pas"));

    // Tab confirms as well.
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, project.WorkDir());
    QVERIFY(window->WorkDirEdited());
    QTest::keyClick(edit, Qt::Key_Tab);
    QCOMPARE(window->ListedWorkDir(), project.WorkDir());
    QCOMPARE(Column(Control<ReportModel>(window, "WorkModel"), 1), QStringList({"a.pas", "w.pas"}));
  }
};

QTEST_MAIN(ProjectWindowTest)
#include "project_window_test.moc"
