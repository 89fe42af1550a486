// What changed, in the windows: the status column of the work list, View and the Compare items
// of the archive, history and work menus, the compare window, and the user's compare tool.
#include "project_fixture.h"

#include "gui/directory_edit.h"
#include "gui/fCompare.h"
#include "gui/fMemberArchive.h"
#include "gui/fSetup.h"
#include "gui/qt_prompts.h"
#include "gui/status_badge.h"
#include "project/work_status.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

using namespace vokgui;
using namespace vokgui::test;

class CompareTest : public MainWindowFixture {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> cache_;

  // The window of project with its work directory listed and the status column filled.
  TfrmProject* OpenChecked(Project& project) {
    TfrmProject* window = OpenWork(project);
    if (window) WaitForStatus(window);
    return window;
  }
  // The compare windows open now, newest last.
  QList<TfrmCompare*> CompareWindows() const {
    QList<TfrmCompare*> windows;
    for (QMdiSubWindow* sub : main_->MdiArea()->subWindowList(QMdiArea::CreationOrder)) {
      if (auto* window = qobject_cast<TfrmCompare*>(sub->widget()); window && !sub->isHidden())
        windows << window;
    }
    return windows;
  }
  static QStringList Texts(const QMenu* menu) {
    QStringList texts;
    for (const QAction* action : menu->actions())
      texts << (action->isSeparator() ? QStringLiteral("-") : action->text().remove('&'));
    return texts;
  }
  static QString Kinds(const DiffView* view) {
    QString kinds;
    for (const DiffView::Line& line : view->Lines()) {
      kinds += line.kind == vok::DiffKind::Added     ? QLatin1Char('+')
               : line.kind == vok::DiffKind::Removed ? QLatin1Char('-')
                                                     : QLatin1Char(' ');
    }
    return kinds;
  }
  // a.pas 1.0 "a1\nb\nc\n", 1.1 "a1\nB\nc\n"; the work file "a1\nB\nc\nd\n".
  static void History(Project& project) {
    project.AddRevision("a.pas", "1.0", "a1\nb\nc\n", "first");
    project.AddRevision("a.pas", "1.1", "a1\nB\nc\n", "second");
    project.AddWorkFile("a.pas", "a1\nB\nc\nd\n");
  }

 private slots:
  // The frame's, and a cache directory of the test run's own.
  void initTestCase() {
    home_ = std::make_unique<SettingsHome>();
    cache_ = std::make_unique<QTemporaryDir>();
    qputenv("XDG_CACHE_HOME", cache_->path().toUtf8());
  }

  // New items follow the designed ones after a separator; "Compare with previous" only in the
  // member archive window's use of the menu.
  void itemsFollowTheDesignedOnes() {
    Project project;
    History(project);
    TfrmProject* window = OpenChecked(project);
    QCOMPARE(Texts(Control<QMenu>(window, "mnuArchiveFiles")),
             QStringList({"Check out", "Copy out", "Unlock", "Add label...", "Refresh",
                          "Open member archive...", "-", "View", "Compare with work file",
                          "Compare with previous", "Activity...", "Request lock..."}));
    QCOMPARE(Texts(Control<QMenu>(window, "mnuProjFiles")),
             QStringList({"Check in...", "Refresh", "-", "Compare with archive"}));

    SelectArchive(window, {"a.pas"});
    emit Control<QMenu>(window, "mnuArchiveFiles")->aboutToShow();
    QVERIFY(Control<QAction>(window, "mnuView")->isEnabled());
    QVERIFY(Control<QAction>(window, "mnuCompareWork")->isEnabled());
    QVERIFY(!Control<QAction>(window, "mnuComparePrevious")->isVisible());

    window->mnuOpenMemberClick();
    TfrmMemberArchive* member = main_->MemberArchive();
    SelectRows(Control<QTreeView>(member, "lvMember"), {0});
    emit Control<QMenu>(window, "mnuArchiveFiles")->aboutToShow();
    QVERIFY(Control<QAction>(window, "mnuComparePrevious")->isVisible());
    QVERIFY(Control<QAction>(window, "mnuComparePrevious")->isEnabled());
    // The keys work in the member list as well.
    QVERIFY(Control<QTreeView>(member, "lvMember")
                ->actions()
                .contains(Control<QAction>(window, "mnuComparePrevious")));
  }

  void viewShowsARevisionReadOnly() {
    Project project;
    History(project);
    project.AddRevision("logo.bmp", "1.0", QByteArray("BM\0\1", 4));
    TfrmProject* window = OpenChecked(project);
    SelectArchive(window, {"a.pas", "logo.bmp"});
    Control<QAction>(window, "mnuView")->trigger();
    const QList<TfrmCompare*> windows = CompareWindows();
    QCOMPARE(windows.size(), 2);
    TfrmCompare* text = windows[0];
    QCOMPARE(text->windowTitle(), QString("View a.pas@1.1"));
    QCOMPARE(text->viewer->toPlainText(), QString("a1\nB\nc"));
    QVERIFY(text->viewer->isReadOnly());
    QVERIFY(text->viewer->font().fixedPitch());
    QVERIFY(!text->btnNext->isVisible());
    QVERIFY(windows[1]->lblSummary->text().contains("binary file of 4 bytes"));
    QCOMPARE(windows[1]->viewer->toPlainText(), QString());
  }

  void compareWithTheWorkFileAndMoveBetweenChanges() {
    Project project;
    project.AddRevision("a.pas", "1.0", "1\n2\n3\n4\n5\n6\n7\n8\n");
    project.AddWorkFile("a.pas", "1\nx\n3\n4\n5\n6\n7\n8\n9\n");
    TfrmProject* window = OpenChecked(project);
    SelectArchive(window, {"a.pas"});
    Control<QAction>(window, "mnuCompareWork")->trigger();
    QCOMPARE(CompareWindows().size(), 1);
    TfrmCompare* compare = CompareWindows()[0];
    QCOMPARE(compare->windowTitle(), QString("Compare a.pas@1.0 with a.pas"));
    QCOMPARE(Kinds(compare->viewer), QString(" -+      +"));
    QVERIFY(compare->lblSummary->text().contains("1 line removed, 2 lines added"));
    QCOMPARE(compare->ChangeCount(), 2);
    QCOMPARE(compare->CurrentChange(), 0);  // the window opens on the first change
    QCOMPARE(compare->lblPosition->text(), QString("Change 1 of 2"));
    QVERIFY(!compare->btnPrevious->isEnabled());

    QTest::keyClick(compare->viewer, Qt::Key_N);
    QCOMPARE(compare->CurrentChange(), 1);
    QCOMPARE(compare->viewer->textCursor().blockNumber(), 9);
    QVERIFY(!compare->btnNext->isEnabled());
    compare->btnPrevious->click();
    QCOMPARE(compare->CurrentChange(), 0);

    // Changed lines have grounds of their own, dark ones on a dark palette.
    const QColor base = compare->viewer->palette().color(QPalette::Base);
    QVERIFY(compare->viewer->Ground(vok::DiffKind::Added) != base);
    QVERIFY(compare->viewer->Ground(vok::DiffKind::Removed) !=
            compare->viewer->Ground(vok::DiffKind::Added));
    QPalette dark = compare->viewer->palette();
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    compare->viewer->setPalette(dark);
    QVERIFY(compare->viewer->Ground(vok::DiffKind::Added).lightnessF() < 0.35);

    // Escape closes it.
    QTest::keyClick(compare->viewer, Qt::Key_Escape);
    FlushDeletes();
    QVERIFY(CompareWindows().isEmpty());

    // A revision without a work file of its name: said, no window.
    project.AddRevision("gone.pas", "1.0", "g\n");
    window->RefreshArchiveList();
    SelectArchive(window, {"gone.pas"});
    ScriptedAnswers answers(Scripted(*main_));
    Control<QAction>(window, "mnuCompareWork")->trigger();
    QCOMPARE(answers.shown.size(), 1);
    QVERIFY(answers.shown[0].contains("gone.pas is not in the work directory"));
    QVERIFY(CompareWindows().isEmpty());
  }

  void lineEndsThatDifferAreNamed() {
    TfrmCompare compare;
    compare.SetComparison("a@1.0", "x\r\ny\r\n", "a", "x\ny");
    QVERIFY(compare.lblSummary->text().contains("Line ends differ: CRLF in a@1.0, LF in a"));
    QVERIFY(compare.lblSummary->text().contains("a has no line end after its last line"));
    QVERIFY(compare.viewer->toPlainText().contains(QChar(0x240D)) ||
            compare.viewer->toPlainText().contains("y\\r"));
    compare.SetComparison("a@1.0", "same\n", "a", "same\n");
    QVERIFY(compare.lblSummary->text().contains("are the same"));
    QCOMPARE(compare.lblPosition->text(), QString("No changes"));
    // Windows-1252 bytes that are no UTF-8 are shown as such.
    compare.SetContent("b@1.0", "caf\xe9\n");
    QCOMPARE(compare.viewer->toPlainText(), QString::fromUtf8("caf\xc3\xa9"));
  }

  void compareWithThePreviousRevisionInTheHistory() {
    Project project;
    History(project);
    TfrmProject* window = OpenChecked(project);
    SelectArchive(window, {"a.pas"});
    window->mnuOpenMemberClick();
    TfrmMemberArchive* member = main_->MemberArchive();
    SelectRows(Control<QTreeView>(member, "lvMember"), {0});  // 1.1
    Control<QAction>(window, "mnuComparePrevious")->trigger();
    QCOMPARE(CompareWindows().size(), 1);
    QCOMPARE(CompareWindows()[0]->windowTitle(), QString("Compare a.pas@1.0 with a.pas@1.1"));
    QCOMPARE(Kinds(CompareWindows()[0]->viewer), QString(" -+ "));

    Activate(main_.get(), member);
    SelectRows(Control<QTreeView>(member, "lvMember"), {1});  // 1.0, the first
    ScriptedAnswers answers(Scripted(*main_));
    Control<QAction>(window, "mnuComparePrevious")->trigger();
    QCOMPARE(answers.shown,
             QStringList({"Information: a.pas@1.0 is the first revision of a.pas: there is none "
                          "before it"}));
  }

  // The work files here are written writable and, but for the check-out, without a lock of the
  // user's: their status says so first.
  void theStatusColumnSaysWhatChanged() {
    Project project;
    History(project);  // a.pas modified
    project.AddRevision("b.pas", "1.0", "b\n");
    project.AddWorkFile("b.pas", "b\n");  // unchanged
    project.AddWorkFile("c.pas", "c\n");  // not archived
    project.AddRevision("d.pas", "1.0", "d\n");
    project.AddWorkFile("d.pas", "d\n");
    project.Lock("d.pas", "1.0", "bob");  // locked by another user
    TfrmProject* window = OpenChecked(project);
    QVERIFY(StatusShown(window));
    QCOMPARE(Control<ReportModel>(window, "WorkModel")->headerData(3, Qt::Horizontal).toString(),
             QString("Status"));
    QCOMPARE(Column(Control<ReportModel>(window, "WorkModel"), 3),
             QStringList({"Writable, not locked, modified", "Writable, not locked, unchanged (1.0)",
                          "Not archived", "Writable, not locked; locked by bob (1.0), unchanged"}));
    const QModelIndex cell = Control<ReportModel>(window, "WorkModel")->index(3, 3);
    QVERIFY(!cell.data(Qt::DecorationRole).value<QIcon>().isNull());
    QVERIFY(cell.data(Qt::ToolTipRole).toString().contains("bob has locked version 1.0"));
    QVERIFY(!cell.data(Qt::ForegroundRole).isValid());  // the palette's text colour
    QCOMPARE(BadgeKindOf(*window->StatusOf("d.pas")), BadgeKind::LockedByOther);

    // A refresh looks again.
    project.AddWorkFile("c.pas", "changed\n");
    project.AddWorkFile("a.pas", "a1\nB\nc\n");
    window->mnuProjRefreshClick();
    WaitForStatus(window);
    QCOMPARE(Column(Control<ReportModel>(window, "WorkModel"), 3).first(),
             QString("Writable, not locked, unchanged (1.1)"));

    // Compare with archive on the work list: the base revision against the work file.
    project.AddWorkFile("a.pas", "a1\nB\nc\nd\n");
    SelectWork(window, {"a.pas", "c.pas"});
    ScriptedAnswers answers(Scripted(*main_));
    Control<QAction>(window, "mnuCompareArchive")->trigger();
    QCOMPARE(answers.shown,
             QStringList({"Information: c.pas is not archived: there is no revision to compare "
                          "it with"}));
    QCOMPARE(CompareWindows().size(), 1);
    QCOMPARE(CompareWindows()[0]->windowTitle(), QString("Compare a.pas@1.1 with a.pas"));
  }

  // A work file equal to an older revision is compared with that revision, as its status says
  // ("Unchanged (1.0), 1.1 is newer"); the window names it and says why. A checked-out one
  // with the version checked out; a modified one, not checked out, with the latest.
  void compareWithArchiveTakesTheWorkFilesOwnRevision() {
    Project project;
    History(project);
    project.AddWorkFile("a.pas", "a1\nb\nc\n");  // equals 1.0
    project.AddRevision("b.pas", "1.0", "b1\n");
    project.AddRevision("b.pas", "1.1", "b2\n");
    project.AddWorkFile("b.pas", "b1 edited\n");
    project.Lock("b.pas", "1.0", "ann");
    project.AddRevision("c.pas", "1.0", "c1\n");
    project.AddRevision("c.pas", "1.1", "c2\n");
    project.AddWorkFile("c.pas", "c2 edited\n");
    TfrmProject* window = OpenChecked(project);
    QCOMPARE(
        Column(Control<ReportModel>(window, "WorkModel"), 3),
        QStringList({"Writable, not locked, unchanged (1.0), 1.1 is newer",
                     "Checked out 1.0, modified, 1.1 is newer", "Writable, not locked, modified"}));
    SelectWork(window, {"a.pas", "b.pas", "c.pas"});
    ScriptedAnswers answers(Scripted(*main_));
    Control<QAction>(window, "mnuCompareArchive")->trigger();
    QCOMPARE(answers.shown, QStringList());
    const QList<TfrmCompare*> windows = CompareWindows();
    QCOMPARE(windows.size(), 3);
    QCOMPARE(windows[0]->windowTitle(), QString("Compare a.pas@1.0 with a.pas"));
    QVERIFY2(windows[0]->lblSummary->text().contains("a.pas@1.0 and a.pas are the same"),
             qPrintable(windows[0]->lblSummary->text()));
    QVERIFY(windows[0]->lblSummary->text().contains(
        "a.pas is compared with 1.0, the revision it equals; 1.1 is the latest"));
    QCOMPARE(windows[0]->lblPosition->text(), QString("No changes"));
    QCOMPARE(windows[1]->windowTitle(), QString("Compare b.pas@1.0 with b.pas"));
    QVERIFY(windows[1]->lblSummary->text().contains(
        "b.pas is compared with 1.0, the version you checked out; 1.1 is the latest"));
    QCOMPARE(windows[2]->windowTitle(), QString("Compare c.pas@1.1 with c.pas"));
    QVERIFY(!windows[2]->lblSummary->text().contains("is compared with"));
  }

  // Binary files that differ: the counter agrees with the header (no "No changes"), and there
  // are no changes to move between.
  void binaryFilesThatDifferAreNotNoChanges() {
    TfrmCompare compare;
    compare.SetComparison("logo.bmp@1.0", std::string("BM\0\1", 4), "logo.bmp",
                          std::string("BM\0\2", 4));
    QCOMPARE(compare.lblSummary->text(), QString("Binary files logo.bmp@1.0 and logo.bmp differ"));
    QCOMPARE(compare.lblPosition->text(), QString("Files differ"));
    QVERIFY(compare.btnNext->isHidden());
    QVERIFY(compare.btnPrevious->isHidden());
    compare.SetComparison("logo.bmp@1.0", std::string("BM\0\1", 4), "logo.bmp",
                          std::string("BM\0\1", 4));
    QCOMPARE(compare.lblSummary->text(),
             QString("Binary files logo.bmp@1.0 and logo.bmp are the same"));
    QCOMPARE(compare.lblPosition->text(), QString("No changes"));
    // A text comparison after it counts its changes again.
    compare.SetComparison("a@1.0", "x\n", "a", "y\n");
    QCOMPARE(compare.lblPosition->text(), QString("Change 1 of 1"));
    QVERIFY(!compare.btnNext->isHidden());

    // In the real window, from the archive menu.
    Project project;
    project.AddRevision("logo.bmp", "1.0", QByteArray("BM\0\1", 4));
    project.AddWorkFile("logo.bmp", QByteArray("BM\0\2", 4));
    TfrmProject* window = OpenChecked(project);
    SelectArchive(window, {"logo.bmp"});
    Control<QAction>(window, "mnuCompareWork")->trigger();
    QCOMPARE(CompareWindows().size(), 1);
    QCOMPARE(CompareWindows()[0]->lblPosition->text(), QString("Files differ"));
  }

  // Escape in a compare or view window gives the focus back to the list it was opened from:
  // the archive list, the member window's list, the work list; never the Work dir field.
  void escapeReturnsToTheListOfOrigin() {
    Project project;
    History(project);
    TfrmProject* window = OpenChecked(project);
    QLineEdit* workDir = Control<DirectoryEdit>(window, "txtProjDir")->LineEdit();
    const QString listed = window->ProjDir();

    Control<QTreeView>(window, "lvArchiveFiles")->setFocus();
    SelectArchive(window, {"a.pas"});
    Control<QAction>(window, "mnuView")->trigger();
    QCOMPARE(CompareWindows().size(), 1);
    QTRY_VERIFY(CompareWindows()[0]->viewer->hasFocus());
    QTest::keyClick(CompareWindows()[0]->viewer, Qt::Key_Escape);
    FlushDeletes();
    QVERIFY(CompareWindows().isEmpty());
    QTRY_VERIFY(Control<QTreeView>(window, "lvArchiveFiles")->hasFocus());
    QVERIFY(!workDir->hasFocus());
    QCOMPARE(main_->ActiveMdiChild(), window);
    // A key typed now goes to the list, not into the field.
    QTest::keyClicks(QApplication::focusWidget(), "x");
    QCOMPARE(window->ProjDir(), listed);

    // Two revisions viewed at once: Escape in the last goes back to the list too, not into the
    // other view.
    project.AddRevision("b.pas", "1.0", "b\n");
    window->RefreshArchiveList();
    Control<QTreeView>(window, "lvArchiveFiles")->setFocus();
    SelectArchive(window, {"a.pas", "b.pas"});
    Control<QAction>(window, "mnuView")->trigger();
    QCOMPARE(CompareWindows().size(), 2);
    QTRY_VERIFY(CompareWindows()[1]->viewer->hasFocus());
    QTest::keyClick(CompareWindows()[1]->viewer, Qt::Key_Escape);
    FlushDeletes();
    QCOMPARE(CompareWindows().size(), 1);
    QTRY_VERIFY(Control<QTreeView>(window, "lvArchiveFiles")->hasFocus());
    qobject_cast<QMdiSubWindow*>(CompareWindows()[0]->parentWidget())->close();
    FlushDeletes();
    QTRY_VERIFY(Control<QTreeView>(window, "lvArchiveFiles")->hasFocus());
    QCoreApplication::processEvents();

    Control<QTreeView>(window, "lvProjFiles")->setFocus();
    SelectWork(window, {"a.pas"});
    Control<QAction>(window, "mnuCompareArchive")->trigger();
    QCOMPARE(CompareWindows().size(), 1);
    QTRY_VERIFY(CompareWindows()[0]->viewer->hasFocus());
    // Closed by its frame (the title bar's button) as well as by Escape.
    qobject_cast<QMdiSubWindow*>(CompareWindows()[0]->parentWidget())->close();
    FlushDeletes();
    QTRY_VERIFY(Control<QTreeView>(window, "lvProjFiles")->hasFocus());

    window->mnuOpenMemberClick();
    TfrmMemberArchive* member = main_->MemberArchive();
    Control<QTreeView>(member, "lvMember")->setFocus();
    SelectRows(Control<QTreeView>(member, "lvMember"), {0});
    Control<QAction>(window, "mnuComparePrevious")->trigger();
    QCOMPARE(CompareWindows().size(), 1);
    QTRY_VERIFY(CompareWindows()[0]->viewer->hasFocus());
    QTest::keyClick(CompareWindows()[0]->viewer, Qt::Key_Escape);
    FlushDeletes();
    QTRY_VERIFY(Control<QTreeView>(member, "lvMember")->hasFocus());
    QCOMPARE(main_->ActiveMdiChild(), member);
    QVERIFY(!workDir->hasFocus());
  }

  // A file the user checked out and deleted stays in the work list, last, as "Missing" (as
  // `vok-cli status` shows it), whatever the mask; comparing it says that it is gone.
  void aDeletedCheckOutIsListedAsMissing() {
    Project project;
    project.AddRevision("a.pas", "1.0", "a\n");
    project.AddRevision("gone.pas", "1.0", "g\n");
    project.AddRevision("gone.txt", "1.0", "t\n");
    project.AddRevision("theirs.pas", "1.0", "t\n");
    project.AddWorkFile("a.pas", "a\n");
    project.Lock("gone.pas", "1.0", "ann");
    project.Lock("gone.txt", "1.0", "ann");
    project.Lock("theirs.pas", "1.0", "bob");
    TfrmProject* window = OpenChecked(project);
    Control<QComboBox>(window, "cboMask")->setEditText("*.pas");
    window->cboMaskClick();
    WaitForStatus(window);
    QCOMPARE(Column(Control<ReportModel>(window, "WorkModel"), 1),
             QStringList({"a.pas", "gone.pas", "gone.txt"}));
    QCOMPARE(Column(Control<ReportModel>(window, "WorkModel"), 0), QStringList({"1", "2", "3"}));
    QCOMPARE(Column(Control<ReportModel>(window, "WorkModel"), 3),
             QStringList({"Writable, not locked, unchanged (1.0)", "Checked out 1.0, missing",
                          "Checked out 1.0, missing"}));
    QCOMPARE(BadgeKindOf(*window->StatusOf("gone.pas")), BadgeKind::Trouble);

    SelectWork(window, {"gone.pas"});
    ScriptedAnswers answers(Scripted(*main_));
    Control<QAction>(window, "mnuCompareArchive")->trigger();
    QCOMPARE(answers.shown,
             QStringList({"Error: gone.pas is not in the work directory " + project.WorkDir()}));
    QVERIFY(CompareWindows().isEmpty());

    // Back in the work directory, it is listed in its place; unlocked and gone, not at all.
    project.AddWorkFile("gone.pas", "g\n");
    project.Ini().DeleteKey("LOCKS", "gone.txt@1.0");
    window->RefreshKeepingView(true);
    QCOMPARE(Column(Control<ReportModel>(window, "WorkModel"), 1),
             QStringList({"a.pas", "gone.pas"}));
  }

  // The user's tool runs without a shell on read-only copies, which go when it has ended.
  void theCompareToolGetsCopies() {
    Project project;
    History(project);
    QTemporaryDir scratch;
    const QString tool = scratch.path() + "/my tool";
    const QString report = scratch.path() + "/report";
    // The program's path holds a blank and an argument a ";": neither splits nor runs anything.
    home_->Ini().WriteString("SETUP", "CompareTool",
                             S("\"" + tool + "\" --left=%1 %2 '" + report + "; touch x'"));
    // A tool that takes --left=PATH: the script sees that word as its first argument.
    WriteBytes(tool,
               "#!/bin/sh\n"
               "left=\"${1#--left=}\"\n"
               "{ echo \"$left\"; echo \"$2\"; cat \"$left\"; stat -c %a \"$left\" \"$2\";"
               "  echo x >> \"$2\" && echo WROTE; } > \"$3\" 2>/dev/null\n");
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    TfrmProject* window = OpenChecked(project);
    ScriptedAnswers none(Scripted(*main_));  // a box would fail the test below, not wait
    SelectArchive(window, {"a.pas"});
    Control<QAction>(window, "mnuCompareWork")->trigger();
    QVERIFY(CompareWindows().isEmpty());
    const QString reportFile = report + "; touch x";
    QTRY_VERIFY_WITH_TIMEOUT(ReadBytes(reportFile).contains("400"), 10000);
    const QStringList lines = QString::fromUtf8(ReadBytes(reportFile)).split('\n');
    QVERIFY2(lines[0].endsWith("/old/a@1.1.pas"), qPrintable(lines[0]));
    QVERIFY(lines[1].endsWith("/new/a.pas"));
    QVERIFY(lines[0].startsWith(cache_->path() + "/vok/compare/"));
    QCOMPARE(lines.mid(2, 3), QStringList({"a1", "B", "c"}));
    QCOMPARE(lines.mid(5, 2), QStringList({"400", "400"}));
    // Whatever the tool does to its copies, the work file and the revision stay as they were.
    QCOMPARE(ReadBytes(project.WorkDir() + "a.pas"), QByteArray("a1\nB\nc\nd\n"));
    QCOMPARE(ReadBytes(project.ArchiveDir() + "a.pas@1.1"), QByteArray("a1\nB\nc\n"));
    // The copies go once the tool has ended.
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(lines[0]), 10000);

    // A tool that cannot be found is said, and nothing is left behind.
    home_->Ini().WriteString("SETUP", "CompareTool", "no-such-compare-tool %1 %2");
    ScriptedAnswers answers(Scripted(*main_));
    Control<QAction>(window, "mnuCompareWork")->trigger();
    QCOMPARE(answers.shown.size(), 1);
    QVERIFY(answers.shown[0].contains("Cannot find the program no-such-compare-tool"));
    QCOMPARE(QDir(cache_->path() + "/vok/compare").entryList(QDir::Dirs | QDir::NoDotAndDotDot),
             QStringList());
  }

  void setupKeepsTheCompareTool() {
    Scripted(*main_).dialogs = [](QDialog& dialog) {
      auto& setup = dynamic_cast<TfrmSetup&>(dialog);
      setup.txtCompareTool->setText("  meld %1 %2 ");
      setup.chkAssociate->setChecked(false);
      return int(QDialog::Accepted);
    };
    QVERIFY(main_->RunSetup());
    QCOMPARE(home_->Ini().ReadString("SETUP", "CompareTool", ""), std::string("meld %1 %2"));
    QString shown;
    Scripted(*main_).dialogs = [&](QDialog& dialog) {
      shown = dynamic_cast<TfrmSetup&>(dialog).txtCompareTool->text();
      return int(QDialog::Rejected);
    };
    QVERIFY(main_->RunSetup());
    QCOMPARE(shown, QString("meld %1 %2"));
    Scripted(*main_).dialogs = nullptr;
  }
};

QTEST_MAIN(CompareTest)
#include "compare_test.moc"
