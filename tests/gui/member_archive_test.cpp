// The member archive window: rows newest first, red for a lock on exactly that revision, one
// window reused, and the archive menu of the project window that filled it.
#include "project_fixture.h"

#include "gui/fActivity.h"
#include "gui/fMemberArchive.h"
#include "gui/placement_store.h"
#include "gui/qt_prompts.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>

using namespace vokgui;
using namespace vokgui::test;

class MemberArchiveTest : public MainWindowFixture {
  Q_OBJECT

 private:
  // Versions 1.0, 1.1, 1.2 of a.pas; 1.1 locked by bob; a label on 1.0.
  static void ThreeVersions(Project& project) {
    project.AddRevision("a.pas", "1.0", "a 1.0", "first");
    project.AddRevision("a.pas", "1.1", "a 1.1", "second");
    project.AddRevision("a.pas", "1.2", "a 1.2", "third");
    project.Lock("a.pas", "1.1", "bob");
    project.Label("a.pas", "1.0", "base");
    project.AddRevision("b.dfm", "1.0", "b", "form");
  }

 private slots:
  void rowsNewestFirstWithLockColours() {
    Project project;
    ThreeVersions(project);
    TfrmProject* window = OpenWork(project);
    QVERIFY(!main_->MemberArchive());
    SelectArchive(window, {"a.pas", "b.dfm"});
    Control<QAction>(window, "mnuOpenMember")->trigger();

    TfrmMemberArchive* member = main_->MemberArchive();
    QVERIFY(member);
    QCOMPARE(main_->ActiveMdiChild(), member);
    QCOMPARE(member->windowTitle(), project.ArchiveDir() + "a.pas");
    const ReportModel* model = Control<ReportModel>(member, "MemberModel");
    QCOMPARE(Column(model, 0), QStringList({"1", "2", "3"}));
    QCOMPARE(Column(model, 1), QStringList({"a.pas", "a.pas", "a.pas"}));
    QCOMPARE(Column(model, 2), QStringList({"1.2", "1.1", "1.0"}));
    QCOMPARE(Column(model, 3), QStringList({"", "bob", ""}));
    QCOMPARE(Column(model, 4), QStringList({"third", "second", "first"}));
    QCOMPARE(Column(model, 5), QStringList({"", "", "base"}));
    QCOMPARE(model->Colour(0), QColor(0, 0, 0));
    QCOMPARE(model->Colour(1), QColor(255, 0, 0));
    QCOMPARE(model->Colour(2), QColor(0, 0, 0));
    QCOMPARE(model->RowAt(0).image, 2);
    QCOMPARE(Control<QTreeView>(member, "lvMember")->selectionMode(),
             QAbstractItemView::SingleSelection);
    QCOMPARE(member->MenuOwner(), window);
    QCOMPARE(member->Placement()->Section(), QString("frmMemberArchive"));
    // The archive list's row stays blue: its lock is on an older version.
    QCOMPARE(Control<ReportModel>(window, "ArchiveModel")->Colour(0), QColor(0, 0, 255));
  }

  // The second opening reuses the window, numbering from 1; a double click opens too; with no
  // row selected nothing happens.
  void oneWindowReused() {
    Project project;
    ThreeVersions(project);
    TfrmProject* window = OpenWork(project);
    SelectArchive(window, {"a.pas"});
    window->mnuOpenMemberClick();
    TfrmMemberArchive* member = main_->MemberArchive();
    QVERIFY(member);

    Activate(main_.get(), window);
    SelectArchive(window, {"b.dfm"});
    emit Control<QTreeView>(window, "lvArchiveFiles")
        ->doubleClicked(Control<ReportModel>(window, "ArchiveModel")->index(1, 1));
    QCOMPARE(main_->MemberArchive(), member);
    QCOMPARE(member->windowTitle(), project.ArchiveDir() + "b.dfm");
    QCOMPARE(Column(Control<ReportModel>(member, "MemberModel"), 0), QStringList({"1"}));
    QCOMPARE(Control<ReportModel>(member, "MemberModel")->RowAt(0).image, 1);

    int members = 0;
    for (QMdiSubWindow* sub : main_->MdiArea()->subWindowList())
      if (qobject_cast<TfrmMemberArchive*>(sub->widget())) ++members;
    QCOMPARE(members, 1);

    Control<QTreeView>(window, "lvArchiveFiles")->clearSelection();
    window->mnuOpenMemberClick();
    QCOMPARE(member->windowTitle(), project.ArchiveDir() + "b.dfm");
    QCOMPARE(Control<ReportModel>(member, "MemberModel")->rowCount(), 1);

    // Closed, the next opening creates a new one.
    qobject_cast<QMdiSubWindow*>(member->parentWidget())->close();
    FlushDeletes();
    QVERIFY(!main_->MemberArchive());
    SelectArchive(window, {"a.pas"});
    window->mnuOpenMemberClick();
    QVERIFY(main_->MemberArchive());
    QCOMPARE(Control<ReportModel>(main_->MemberArchive(), "MemberModel")->rowCount(), 3);
  }

  // From the member window's menu: check out acts on the chosen older revision although the
  // latest is locked, and the member rows show the new lock at once; every command acts on the
  // member window's row, not on the archive list's.
  void commandsChosenOnTheMemberWindow() {
    Project project;
    ThreeVersions(project);
    project.Lock("a.pas", "1.2", "cid");
    project.AddRevision("c.pas", "1.0", "c content");
    TfrmProject* window = OpenWork(project);
    SelectArchive(window, {"a.pas"});
    window->mnuOpenMemberClick();
    TfrmMemberArchive* member = main_->MemberArchive();
    QCOMPARE(main_->ActiveMdiChild(), member);
    SelectRows(Control<QTreeView>(member, "lvMember"), {2});  // a.pas 1.0

    emit Control<QMenu>(window, "mnuArchiveFiles")->aboutToShow();
    QVERIFY(Control<QAction>(window, "mnuCheckOut")->isEnabled());
    Control<QAction>(window, "mnuCheckOut")->trigger();
    QCOMPARE(project.LockOf("a.pas", "1.0"), QString("ann"));
    QCOMPARE(project.LockOf("a.pas", "1.2"), QString("cid"));
    QCOMPARE(ReadBytes(project.WorkDir() + "a.pas"), QByteArray("a 1.0"));
    // The member rows are read again, keeping the selection: 1.0 with its new lock.
    QCOMPARE(Column(Control<ReportModel>(member, "MemberModel"), 3),
             QStringList({"cid", "bob", "ann"}));
    QCOMPARE(SelectedRows(Control<QTreeView>(member, "lvMember")), QList<int>({2}));
    QCOMPARE(Control<ReportModel>(window, "ArchiveModel")->Text(0, 3), QString("cid"));

    // Label on the member row's revision.
    {
      ScriptedAnswers answers(Scripted(*main_));
      answers.inputs = {QString("old-one")};
      Control<QAction>(window, "mnuAddLabel")->trigger();
    }
    QCOMPARE(project.LabelOf("a.pas", "1.0"), QString("old-one"));
    QCOMPARE(Column(Control<ReportModel>(member, "MemberModel"), 5),
             QStringList({"", "", "old-one"}));

    // Copy out and unlock from the member window: a.pas 1.1 chosen there, whatever the archive
    // list has selected (c.pas).
    SelectArchive(window, {"c.pas"});
    SelectRows(Control<QTreeView>(member, "lvMember"), {1});
    {
      ScriptedAnswers answers(Scripted(*main_));
      Control<QAction>(window, "mnuCopyOut")->trigger();
      Control<QAction>(window, "mnuUnlock")->trigger();
      QCOMPARE(answers.shown, QStringList());
    }
    QVERIFY(!QFile::exists(project.WorkDir() + "c.pas"));
    QCOMPARE(ReadBytes(project.WorkDir() + "a.pas"), QByteArray("a 1.1"));
    QVERIFY(IsReadOnly(project.WorkDir() + "a.pas"));
    QCOMPARE(project.LockOf("a.pas", "1.1"), QString());
    QCOMPARE(project.LockOf("a.pas", "1.0"), QString("ann"));
    QCOMPARE(project.LockOf("a.pas", "1.2"), QString("cid"));
    QCOMPARE(Column(Control<ReportModel>(member, "MemberModel"), 3),
             QStringList({"cid", "", "ann"}));

    // Nothing selected in the member window: nothing copied or unlocked, although the archive
    // list has a row selected.
    Control<QTreeView>(member, "lvMember")->clearSelection();
    Control<QAction>(window, "mnuCopyOut")->trigger();
    Control<QAction>(window, "mnuUnlock")->trigger();
    QVERIFY(!QFile::exists(project.WorkDir() + "c.pas"));
    QCOMPARE(project.LockOf("a.pas", "1.2"), QString("cid"));

    // Back in the project window, its archive list is acted on.
    Activate(main_.get(), window);
    SelectArchive(window, {"c.pas"});  // (the list was rebuilt after the unlock)
    Control<QAction>(window, "mnuCopyOut")->trigger();
    QCOMPARE(ReadBytes(project.WorkDir() + "c.pas"), QByteArray("c content"));
    QCOMPARE(Column(Control<ReportModel>(window, "WorkModel"), 1), QStringList({"a.pas", "c.pas"}));
  }

  // The report of the issue: revision 1.0 chosen in the history of Unit4.pas, the archive list's
  // row showing 1.1; Copy out gives 1.0, Unlock removes the lock of 1.0 only. The other items
  // of the menu take the member window's file too.
  void theHistorysRevisionIsTheOneActedOn() {
    Project project;
    project.AddRevision("Unit4.pas", "1.0", "unit Unit4; // 1.0\n", "first");
    project.AddRevision("Unit4.pas", "1.1", "unit Unit4; // 1.1\n", "second");
    project.AddRevision("Other.pas", "1.0", "other\n");
    project.Lock("Unit4.pas", "1.0", "bob");
    project.Lock("Unit4.pas", "1.1", "cid");
    TfrmProject* window = OpenWork(project);
    SelectArchive(window, {"Unit4.pas"});
    QCOMPARE(Control<ReportModel>(window, "ArchiveModel")
                 ->Text(RowOf(Control<ReportModel>(window, "ArchiveModel"), "Unit4.pas"), 2),
             QString("1.1"));
    window->mnuOpenMemberClick();
    TfrmMemberArchive* member = main_->MemberArchive();
    QCOMPARE(Column(Control<ReportModel>(member, "MemberModel"), 2), QStringList({"1.1", "1.0"}));
    SelectRows(Control<QTreeView>(member, "lvMember"), {1});  // 1.0

    ScriptedAnswers answers(Scripted(*main_));
    Control<QAction>(window, "mnuCopyOut")->trigger();
    QCOMPARE(ReadBytes(project.WorkDir() + "Unit4.pas"), QByteArray("unit Unit4; // 1.0\n"));
    QVERIFY(IsReadOnly(project.WorkDir() + "Unit4.pas"));
    Control<QAction>(window, "mnuUnlock")->trigger();
    QCOMPARE(project.LockOf("Unit4.pas", "1.0"), QString());
    QCOMPARE(project.LockOf("Unit4.pas", "1.1"), QString("cid"));
    QCOMPARE(answers.shown, QStringList());

    // Another file selected in the archive list: the member window's items stay with its own.
    SelectArchive(window, {"Other.pas"});
    Control<QAction>(window, "mnuOpenMember")->trigger();
    QCOMPARE(member->windowTitle(), project.ArchiveDir() + "Unit4.pas");
    QCOMPARE(Column(Control<ReportModel>(member, "MemberModel"), 1),
             QStringList({"Unit4.pas", "Unit4.pas"}));
    SelectRows(Control<QTreeView>(member, "lvMember"), {0});
    Control<QAction>(window, "mnuActivity")->trigger();
    const QList<TfrmActivity*> activities = window->findChildren<TfrmActivity*>();
    QCOMPARE(activities.size(), 1);
    QCOMPARE(activities[0]->txtFile->text(), QString("Unit4.pas"));
    activities[0]->close();
    // Refresh from the member window reads its rows again too.
    project.Lock("Unit4.pas", "1.0", "dan");
    Control<QAction>(window, "mnuArciveRefresh")->trigger();
    QCOMPARE(Column(Control<ReportModel>(member, "MemberModel"), 3), QStringList({"cid", "dan"}));
  }

  // The menu belongs to the project window that filled the member window last; once that
  // window is closed the member window keeps its rows and has no menu.
  void menuFollowsTheLastFillingWindow() {
    Project first, second;
    ThreeVersions(first);
    second.AddRevision("z.pas", "1.0");
    TfrmProject* one = OpenWork(first);
    TfrmProject* two = OpenWork(second);
    SelectArchive(one, {"a.pas"});
    one->mnuOpenMemberClick();
    TfrmMemberArchive* member = main_->MemberArchive();
    QCOMPARE(member->MenuOwner(), one);
    SelectArchive(two, {"z.pas"});
    two->mnuOpenMemberClick();
    QCOMPARE(main_->MemberArchive(), member);
    QCOMPARE(member->MenuOwner(), two);

    qobject_cast<QMdiSubWindow*>(two->parentWidget())->close();
    FlushDeletes();
    QVERIFY(!member->MenuOwner());
    QCOMPARE(main_->MemberArchive(), member);
    QCOMPARE(Column(Control<ReportModel>(member, "MemberModel"), 1), QStringList({"z.pas"}));
    emit Control<QTreeView>(member, "lvMember")
        ->customContextMenuRequested(QPoint(5, 5));  // no menu, no crash
  }
};

QTEST_MAIN(MemberArchiveTest)
#include "member_archive_test.moc"
