// The commands of a project window driven through its menus and the real check-in dialog, with
// scripted answers: check in, check out, copy out, unlock and labels, and what each rebuilds.
#include "project_fixture.h"

#include "gui/fActivity.h"
#include "gui/fCheckIn.h"
#include "gui/qt_prompts.h"
#include "gui/status_badge.h"
#include "project/work_status.h"
#include "store/activity_journal.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

using namespace vokgui;
using namespace vokgui::test;

namespace {

// What the dialog showed each time it was run.
struct DialogSeen {
  QString caption, version, description, lock;
  QStringList locks;
  bool locksEnabled = false, keepWorkfile = false, makeReadOnly = false, readOnlyEnabled = false;
  bool descriptionHasFocus = false;
};

DialogSeen Seen(TfrmCheckIn& dialog) {
  DialogSeen seen;
  seen.caption = dialog.windowTitle();
  seen.version = dialog.txtVerNb->text();
  seen.description = dialog.txtDesc->text();
  seen.lock = dialog.cboVerNbList->currentText();
  for (int i = 0; i < dialog.cboVerNbList->count(); ++i)
    seen.locks << dialog.cboVerNbList->itemText(i);
  seen.locksEnabled = dialog.cboVerNbList->isEnabled();
  seen.keepWorkfile = dialog.chkWorkfile->isChecked();
  seen.makeReadOnly = dialog.chkReadOnly->isChecked();
  seen.readOnlyEnabled = dialog.chkReadOnly->isEnabled();
  seen.descriptionHasFocus = dialog.focusWidget() == dialog.txtDesc;
  return seen;
}

// Runs the dialog from a list of steps, one per showing; records what each showing held.
class DialogScript {
 public:
  using Step = std::function<int(TfrmCheckIn&)>;
  DialogScript(ScriptedGuiContext& context, QList<Step> steps)
      : context_(context), steps_(std::move(steps)) {
    context_.checkIn = [this](TfrmCheckIn& dialog) {
      seen.append(Seen(dialog));
      if (steps_.isEmpty()) return int(QDialog::Rejected);
      return steps_.takeFirst()(dialog);
    };
  }
  ~DialogScript() { context_.checkIn = nullptr; }
  QList<DialogSeen> seen;

 private:
  ScriptedGuiContext& context_;
  QList<Step> steps_;
};

// The answers of the dialog's buttons, clicked for real.
int ClickOk(TfrmCheckIn& dialog) {
  dialog.setResult(QDialog::Rejected);
  dialog.OKBtn->click();
  return dialog.result();
}
int ClickCancel(TfrmCheckIn& dialog) {
  dialog.setResult(QDialog::Accepted);
  dialog.CancelBtn->click();
  return dialog.result();
}

}  // namespace

class CommandsTest : public MainWindowFixture {
  Q_OBJECT

 private slots:
  void firstCheckInThroughTheDialog() {
    Project project;
    project.AddWorkFile("Unit1.pas", "first content");
    TfrmProject* window = OpenWork(project);
    SelectWork(window, {"Unit1.pas"});
    DialogScript dialog(Scripted(*main_), {ClickOk});
    ScriptedAnswers answers(Scripted(*main_));
    Control<QAction>(window, "mnuCheckIn")->trigger();

    QCOMPARE(dialog.seen.size(), 1);
    const DialogSeen& seen = dialog.seen.first();
    QCOMPARE(seen.caption, project.WorkDir() + "Unit1.pas");
    QCOMPARE(seen.version, QString("1.0"));
    QCOMPARE(seen.description, QString("Inital revison"));
    QCOMPARE(seen.locks, QStringList({"No locks"}));
    QVERIFY(!seen.locksEnabled);
    QVERIFY(seen.keepWorkfile && seen.makeReadOnly && seen.readOnlyEnabled);
    QVERIFY(seen.descriptionHasFocus);
    QVERIFY(answers.shown.isEmpty());

    const QString revision = project.ArchiveDir() + "Unit1.pas@1.0";
    QCOMPARE(ReadBytes(revision), QByteArray("first content"));
    QVERIFY(IsReadOnly(revision));
    QCOMPARE(Q(project.Ini().ReadString("Unit1.pas", "1.0", "")), QString("Inital revison"));
    // Both lists rebuilt: the new row, and the kept work file now read-only.
    QCOMPARE(Column(Control<ReportModel>(window, "ArchiveModel"), 1), QStringList({"Unit1.pas"}));
    QCOMPARE(Column(Control<ReportModel>(window, "WorkModel"), 2), QStringList({"R"}));
    QVERIFY(IsReadOnly(project.WorkDir() + "Unit1.pas"));
  }

  // 1.1 to 1.9 recorded: 1.10 is refused by the same-number rule and the dialog shows again
  // with the entry as it stood; 1.11 is then accepted.
  void sameNumberRefusalShowsTheDialogAgain() {
    Project project;
    for (int minor = 1; minor <= 9; ++minor)
      project.AddRevision("a.pas", QString("1.%1").arg(minor), "old", "d");
    project.AddWorkFile("a.pas", "new");
    TfrmProject* window = OpenWork(project);
    SelectWork(window, {"a.pas"});
    DialogScript dialog(Scripted(*main_), {ClickOk, [](TfrmCheckIn& d) {
                                             d.txtVerNb->setText("1.11");
                                             return ClickOk(d);
                                           }});
    ScriptedAnswers answers(Scripted(*main_));
    Control<QAction>(window, "mnuCheckIn")->trigger();
    QCOMPARE(dialog.seen.size(), 2);
    QCOMPARE(dialog.seen[0].version, QString("1.10"));
    QCOMPARE(dialog.seen[1].version, QString("1.10"));
    QCOMPARE(answers.shown, QStringList({"Error: Version 1.10 is the same versionnumber as 1.1"}));
    QVERIFY(!QFile::exists(project.ArchiveDir() + "a.pas@1.10"));
    QCOMPARE(ReadBytes(project.ArchiveDir() + "a.pas@1.11"), QByteArray("new"));
    QCOMPARE(Control<ReportModel>(window, "ArchiveModel")->Text(0, 2),
             QString("1.9"));  // version order: 1.9 > 1.11
  }

  // Cancel on the first of two files: nothing for it; the description typed for it and the
  // check boxes stand in the dialog for the second; both lists are rebuilt; two locks of the
  // second file are offered in section order, the chosen one released.
  void cancelFirstOfTwoCarriesEntriesOver() {
    Project project;
    project.AddRevision("b.pas", "1.2", "x", "two");
    project.AddRevision("b.pas", "1.3", "y", "three");
    project.Lock("b.pas", "1.3", "ann");
    project.Lock("b.pas", "1.2", "bob");
    project.Lock("bb.pas", "1.0", "cid");
    project.AddWorkFile("a.pas", "A");
    project.AddWorkFile("b.pas", "B");
    TfrmProject* window = OpenWork(project);
    SelectWork(window, {"a.pas", "b.pas"});
    project.AddWorkFile("c.pas");  // shows after the rebuild
    DialogScript dialog(Scripted(*main_), {[](TfrmCheckIn& d) {
                                             d.txtDesc->setText("typed for a");
                                             d.chkWorkfile->click();
                                             return ClickCancel(d);
                                           },
                                           [](TfrmCheckIn& d) {
                                             d.cboVerNbList->setCurrentIndex(1);
                                             return ClickOk(d);
                                           }});
    Control<QAction>(window, "mnuCheckIn")->trigger();
    QCOMPARE(dialog.seen.size(), 2);
    QCOMPARE(dialog.seen[1].caption, project.WorkDir() + "b.pas");
    QCOMPARE(dialog.seen[1].version, QString("1.4"));
    QCOMPARE(dialog.seen[1].description, QString("typed for a"));
    QVERIFY(!dialog.seen[1].keepWorkfile);
    QVERIFY(!dialog.seen[1].readOnlyEnabled);
    QCOMPARE(dialog.seen[1].locks, QStringList({"1.3", "1.2"}));
    QCOMPARE(dialog.seen[1].lock, QString("1.3"));
    QVERIFY(dialog.seen[1].locksEnabled);

    QVERIFY(!QFile::exists(project.ArchiveDir() + "a.pas@1.0"));
    QCOMPARE(ReadBytes(project.ArchiveDir() + "b.pas@1.4"), QByteArray("B"));
    QCOMPARE(Q(project.Ini().ReadString("b.pas", "1.4", "")), QString("typed for a"));
    QCOMPARE(project.LockOf("b.pas", "1.2"), QString());
    QCOMPARE(project.LockOf("b.pas", "1.3"), QString("ann"));
    // The work file of b.pas was not kept; a.pas stays writable. b.pas stays checked out (its
    // lock on 1.3 was not the one released): it is listed last as gone, as `vok-cli status`
    // lists it.
    QCOMPARE(Column(Control<ReportModel>(window, "WorkModel"), 1),
             QStringList({"a.pas", "c.pas", "b.pas"}));
    QCOMPARE(Column(Control<ReportModel>(window, "WorkModel"), 2), QStringList({"", "", ""}));
    WaitForStatus(window);
    QCOMPARE(Control<ReportModel>(window, "WorkModel")->Text(2, 3),
             QString("Checked out 1.3, missing"));
    QCOMPARE(Control<ReportModel>(window, "ArchiveModel")->Text(0, 2), QString("1.4"));
  }

  // Shown for real: the focus is in the description, Enter answers OK and Escape Cancel;
  // unchecking "Keep workfile" disables "Make readonly" and deletes the work file.
  void dialogKeysAndKeepWorkfile() {
    Project project;
    project.AddWorkFile("a.pas", "A");
    project.AddWorkFile("b.pas", "B");
    TfrmProject* window = OpenWork(project);
    SelectWork(window, {"a.pas", "b.pas"});
    bool focused = false;
    DialogScript dialog(Scripted(*main_), {[&](TfrmCheckIn& d) {
                                             d.show();
                                             if (!QTest::qWaitForWindowActive(&d))
                                               return int(QDialog::Rejected);
                                             focused = d.focusWidget() == d.txtDesc;
                                             QTest::keyClick(d.txtDesc, Qt::Key_Escape);
                                             return d.result();
                                           },
                                           [](TfrmCheckIn& d) {
                                             d.show();
                                             d.chkWorkfile->click();
                                             QTest::keyClick(d.txtDesc, Qt::Key_Return);
                                             return d.result();
                                           }});
    Control<QAction>(window, "mnuCheckIn")->trigger();
    QCOMPARE(dialog.seen.size(), 2);
    QVERIFY(focused);
    QVERIFY(!QFile::exists(project.ArchiveDir() + "a.pas@1.0"));
    QCOMPARE(ReadBytes(project.ArchiveDir() + "b.pas@1.0"), QByteArray("B"));
    QVERIFY(!QFile::exists(project.WorkDir() + "b.pas"));
    QCOMPARE(Column(Control<ReportModel>(window, "WorkModel"), 1), QStringList({"a.pas"}));
  }

  void overwriteQuestionDecides_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("Yes replaces") << true;
    QTest::newRow("No leaves everything") << false;
  }
  void overwriteQuestionDecides() {
    QFETCH(bool, yes);
    Project project;
    project.AddRevision("a.pas", "2", "old", "old text");
    project.AddWorkFile("a.pas", "new");
    TfrmProject* window = OpenWork(project);
    SelectWork(window, {"a.pas"});
    DialogScript dialog(Scripted(*main_), {[](TfrmCheckIn& d) {
                          d.txtVerNb->setText("2");
                          d.txtDesc->setText("new text");
                          d.chkReadOnly->setChecked(false);
                          return ClickOk(d);
                        }});
    ScriptedAnswers answers(Scripted(*main_));
    answers.confirms = {yes};
    Control<QAction>(window, "mnuCheckIn")->trigger();
    QCOMPARE(answers.shown, QStringList({"Confirm: Overwrite existing archive version?"}));
    const QString revision = project.ArchiveDir() + "a.pas@2";
    QCOMPARE(ReadBytes(revision), QByteArray(yes ? "new" : "old"));
    QVERIFY(IsReadOnly(revision));
    QCOMPARE(Q(project.Ini().ReadString("a.pas", "2", "")),
             yes ? QString("new text") : QString("old text"));
    QVERIFY(!IsReadOnly(project.WorkDir() + "a.pas"));
  }

  // Check out over an existing work file (Yes), the lock shown red; then refused by one's own
  // lock; a second row without a work file is checked out without a question.
  void checkOutThroughTheMenu() {
    Project project;
    project.AddRevision("a.pas", "1.0", "rev a");
    project.AddRevision("b.pas", "1.0", "rev b");
    project.AddWorkFile("a.pas", "local");
    static_cast<void>(vok::Fs().SetReadOnly(S(project.WorkDir() + "a.pas"), true));
    TfrmProject* window = OpenWork(project);
    SelectArchive(window, {"a.pas", "b.pas"});
    {
      ScriptedAnswers answers(Scripted(*main_));
      answers.confirms = {true};
      Control<QAction>(window, "mnuCheckOut")->trigger();
      QCOMPARE(answers.shown, QStringList({"Confirm: Overwrite existing file?"}));
    }
    for (const QString& file : {QString("a.pas"), QString("b.pas")}) {
      QCOMPARE(ReadBytes(project.WorkDir() + file), ("rev " + file.left(1)).toUtf8());
      QVERIFY(!IsReadOnly(project.WorkDir() + file));
      QCOMPARE(project.LockOf(file, "1.0"), QString("ann"));
    }
    QCOMPARE(Column(Control<ReportModel>(window, "ArchiveModel"), 3), QStringList({"ann", "ann"}));
    QCOMPARE(Control<ReportModel>(window, "ArchiveModel")->Colour(0), QColor(255, 0, 0));
    QCOMPARE(Column(Control<ReportModel>(window, "WorkModel"), 1), QStringList({"a.pas", "b.pas"}));
    QCOMPARE(SelectedRows(Control<QTreeView>(window, "lvArchiveFiles")),
             QList<int>({0, 1}));  // rebuilt, kept

    // The journal explains the locks: in the column after the designed ones, and as the
    // refusal's informative text under the unchanged error text.
    for (const QString& detail : Column(Control<ReportModel>(window, "ArchiveModel"), 6)) {
      QVERIFY2(detail.startsWith("since ") && detail.contains(", on "), qPrintable(detail));
    }
    SelectArchive(window, {"a.pas"});
    ScriptedAnswers answers(Scripted(*main_));
    Control<QAction>(window, "mnuCheckOut")->trigger();
    QCOMPARE(answers.shown.size(), 2);
    QCOMPARE(answers.shown[0], QString("Error: The file is locked by ann"));
    QVERIFY2(answers.shown[1].startsWith("Detail: since "), qPrintable(answers.shown[1]));
  }

  // With the Setup option on, removing another user's lock asks first (naming the holder) and
  // asks a reason; the break is journalled, its holder told once when opening the project, and
  // the Activity window lists it first, filtered by user.
  void confirmedUnlockNoticeAndActivity() {
    home_->Ini().WriteString("SETUP", kConfirmUnlockKey, "1");
    Project project;
    project.AddRevision("a.pas", "1.0", "rev a");
    project.AddRevision("b.pas", "1.0", "rev b");
    project.Lock("a.pas", "1.0", "bob");
    TfrmProject* window = OpenWork(project);
    SelectArchive(window, {"a.pas"});
    {
      ScriptedAnswers answers(Scripted(*main_));
      answers.confirms = {true};
      answers.inputs = {QStringLiteral("bob is away")};
      Control<QAction>(window, "mnuUnlock")->trigger();
      QCOMPARE(answers.shown, QStringList({"Confirm: Remove the lock of bob on a.pas@1.0?",
                                           "Input: Reason for removing the lock of bob:"}));
    }
    QCOMPARE(project.LockOf("a.pas", "1.0"), QString());

    CloseAll(main_.get());
    home_->Ini().WriteString("SETUP", "User", "bob");
    Scripted(*main_).currentUser = QStringLiteral("bob");
    {
      ScriptedAnswers answers(Scripted(*main_));
      window = OpenWork(project);
      QCOMPARE(answers.shown.size(), 1);
      QVERIFY2(
          answers.shown[0].startsWith("Information: Your lock on a.pas@1.0 was removed by ann at "),
          qPrintable(answers.shown[0]));
      QVERIFY(answers.shown[0].endsWith(": bob is away"));
    }
    CloseAll(main_.get());
    {
      ScriptedAnswers answers(Scripted(*main_));
      window = OpenWork(project);
      QVERIFY(answers.shown.isEmpty());  // once
    }

    Control<QAction>(window, "mnuActivity")->trigger();
    auto* activity = window->findChild<TfrmActivity*>();
    QVERIFY(activity);
    const QAbstractItemModel* model = activity->lvActivity->model();
    QCOMPARE(model->index(0, 3).data().toString(), QString("break"));
    QCOMPARE(model->index(0, 6).data().toString(), QString("bob"));
    QCOMPARE(model->index(0, 7).data().toString(), QString("bob is away"));
    const int all = model->rowCount();
    activity->txtUser->setText(QStringLiteral("nobody"));
    QCOMPARE(model->rowCount(), 0);
    activity->txtUser->setText(QStringLiteral("ann"));
    QCOMPARE(model->rowCount(), all);
    activity->txtSince->setText(QStringLiteral("2999-01-01"));
    QCOMPARE(model->rowCount(), 0);
    activity->close();
  }

  // Copy out asks before it replaces changes that no revision holds (default No), and leaves
  // the lock as it was.
  void copyOutAndUnlockThroughTheMenu() {
    Project project;
    project.AddRevision("a.pas", "1.0", "rev a");
    project.Lock("a.pas", "1.0", "bob");
    project.AddWorkFile("a.pas", "local changes");
    TfrmProject* window = OpenWork(project);
    SelectArchive(window, {"a.pas"});
    ScriptedAnswers answers(Scripted(*main_));
    Control<QAction>(window, "mnuCopyOut")->trigger();
    QCOMPARE(answers.shown, QStringList({"Confirm: Overwrite existing file?"}));
    QCOMPARE(ReadBytes(project.WorkDir() + "a.pas"), QByteArray("local changes"));
    answers.shown.clear();
    answers.confirms = {true};
    Control<QAction>(window, "mnuCopyOut")->trigger();
    QCOMPARE(answers.shown, QStringList({"Confirm: Overwrite existing file?"}));
    answers.shown.clear();
    QCOMPARE(ReadBytes(project.WorkDir() + "a.pas"), QByteArray("rev a"));
    QVERIFY(IsReadOnly(project.WorkDir() + "a.pas"));
    QCOMPARE(project.LockOf("a.pas", "1.0"), QString("bob"));
    QCOMPARE(Column(Control<ReportModel>(window, "WorkModel"), 2), QStringList({"R"}));
    // Copy out rebuilds the work list only: the selection of the archive list stays.
    QCOMPARE(SelectedRows(Control<QTreeView>(window, "lvArchiveFiles")), QList<int>({0}));

    Control<QAction>(window, "mnuUnlock")->trigger();
    QVERIFY(answers.shown.isEmpty());
    QCOMPARE(project.LockOf("a.pas", "1.0"), QString());
    QCOMPARE(Column(Control<ReportModel>(window, "ArchiveModel"), 3), QStringList({""}));
    QCOMPARE(Control<ReportModel>(window, "ArchiveModel")->Colour(0), QColor(0, 0, 0));
  }

  // One label for three rows; an empty label clears; Cancel writes nothing and keeps the
  // selection.
  void labelsThroughTheMenu() {
    Project project;
    for (const char* name : {"a.pas", "b.pas", "c.pas"}) project.AddRevision(name, "1.0");
    TfrmProject* window = OpenWork(project);
    SelectArchive(window, {"a.pas", "b.pas", "c.pas"});
    {
      ScriptedAnswers answers(Scripted(*main_));
      answers.inputs = {QString("rel-1")};
      Control<QAction>(window, "mnuAddLabel")->trigger();
      QCOMPARE(answers.shown, QStringList({"Input: Enter a label to add to the file(s)"}));
    }
    QCOMPARE(Column(Control<ReportModel>(window, "ArchiveModel"), 5),
             QStringList({"rel-1", "rel-1", "rel-1"}));

    SelectArchive(window, {"b.pas"});
    {
      ScriptedAnswers answers(Scripted(*main_));
      answers.inputs = {QString()};  // Cancel
      Control<QAction>(window, "mnuAddLabel")->trigger();
    }
    QCOMPARE(SelectedRows(Control<QTreeView>(window, "lvArchiveFiles")), QList<int>({1}));
    QCOMPARE(project.LabelOf("b.pas", "1.0"), QString("rel-1"));
    {
      ScriptedAnswers answers(Scripted(*main_));
      answers.inputs = {QString("")};
      Control<QAction>(window, "mnuAddLabel")->trigger();
    }
    QCOMPARE(Column(Control<ReportModel>(window, "ArchiveModel"), 5),
             QStringList({"rel-1", "", "rel-1"}));
    QVERIFY(project.Ini().ReadSection("LABELS").size() == 3);
  }

  // A refused write of the project file ends the command in the error box; later rows are not
  // handled and the lists are not rebuilt.
  void refusedProjectWriteEndsTheCommand() {
    Project project;
    project.AddRevision("a.pas", "1.0");
    project.AddRevision("b.pas", "1.0");
    TfrmProject* window = OpenWork(project);
    SelectArchive(window, {"a.pas", "b.pas"});
    static_cast<void>(vok::Fs().SetReadOnly(S(project.ProjectFile()), true));
    ScriptedAnswers answers(Scripted(*main_));
    answers.inputs = {QString("x")};
    Control<QAction>(window, "mnuAddLabel")->trigger();
    QCOMPARE(answers.shown.size(), 2);
    QVERIFY(answers.shown[1].startsWith("ErrorBox: Unable to write to"));
    QCOMPARE(SelectedRows(Control<QTreeView>(window, "lvArchiveFiles")), QList<int>({0, 1}));
    static_cast<void>(vok::Fs().SetReadOnly(S(project.ProjectFile()), false));
  }

  // Another host holds the project lock: the command waits, then asks whether to break that
  // lock, naming the holder; No ends the command with the error box and nothing done, Yes
  // breaks it and the command goes on.
  void anotherHostsLockIsBrokenOnlyWhenTheUserSaysYes() {
    Project project;
    project.AddRevision("a.pas", "1.0");
    project.Lock("a.pas", "1.0", "ann");
    TfrmProject* window = OpenWork(project);
    WaitForStatus(window);
    // The minute's wait passes at once: the clock moves only while the command sleeps.
    ManualClock clock;
    vok::ScopedFileOps installed(clock);
    const QString lock = project.ArchiveDir() + ".vok-lock.Demo.VOK";
    WriteBytes(lock, "user=bob\nhost=elsewhere\npid=7\nstart=0\nboot=\ntime=1\n");

    SelectArchive(window, {"a.pas"});
    {
      ScriptedAnswers answers(Scripted(*main_));
      answers.confirms = {false};
      Control<QAction>(window, "mnuUnlock")->trigger();
      // The whole minute's wait is told, then the question comes.
      QCOMPARE(answers.shown.size(), 3);
      QVERIFY2(answers.shown[0].startsWith("Waiting: waiting for Demo.VOK, locked by bob"),
               qPrintable(answers.shown[0]));
      QVERIFY2(answers.shown[1].startsWith("BreakLock: bob on host elsewhere (process 7)"),
               qPrintable(answers.shown[1]));
      QVERIFY2(answers.shown[2].startsWith("ErrorBox: Demo.VOK is locked by bob on host elsewhere"),
               qPrintable(answers.shown[2]));
    }
    QCOMPARE(project.LockOf("a.pas", "1.0"), QString("ann"));
    QVERIFY(QFile::exists(lock));

    SelectArchive(window, {"a.pas"});
    ScriptedAnswers answers(Scripted(*main_));
    answers.confirms = {true};
    Control<QAction>(window, "mnuUnlock")->trigger();
    QCOMPARE(answers.shown.size(), 2);  // the wait told, the break asked
    QVERIFY(answers.shown[1].startsWith("BreakLock: "));
    QCOMPARE(project.LockOf("a.pas", "1.0"), QString());
    QVERIFY(!QFile::exists(lock));
    // The break is journalled before the command's own event.
    std::vector<vok::ActivityEvent> events;
    QVERIFY(vok::ReadActivityBackward(S(project.ProjectFile()), [&](const vok::ActivityEvent& e) {
              events.push_back(e);
              return true;
            }).ok());
    QCOMPARE(events.size(), size_t(2));
    QCOMPARE(events[1].kind, vok::ActivityKind::BreakLock);
    QCOMPARE(Q(events[1].holder), QString("bob"));
    QCOMPARE(events[0].kind, vok::ActivityKind::Unlock);
    WaitForStatus(window);  // no look at the work files outlives the clock
  }

  // With a child window of another kind active: the plain box and nothing else.
  void foreignActiveChildRefusesCheckOutAndLabel() {
    Project project;
    project.AddRevision("a.pas", "1.0");
    project.Lock("a.pas", "1.0", "bob");
    TfrmProject* window = OpenWork(project);
    SelectArchive(window, {"a.pas"});
    auto* stranger = new QWidget;
    main_->AddChild(stranger);
    Activate(main_.get(), stranger);
    ScriptedAnswers answers(Scripted(*main_));
    answers.inputs = {QString("x")};
    window->mnuCheckOutClick();
    window->mnuAddLabelClick();
    // Copy out and unlock too: they act where the user acts, never on a list out of sight.
    window->mnuCopyOutClick();
    window->mnuUnlockClick();
    QCOMPARE(answers.shown, QStringList({"Plain: ActiveMDIChildClass: Cant check out",
                                         "Plain: ActiveMDIChildClass: Cant add label",
                                         "Plain: ActiveMDIChildClass: Cant copy out",
                                         "Plain: ActiveMDIChildClass: Cant unlock"}));
    QVERIFY(!QFile::exists(project.WorkDir() + "a.pas"));
    QCOMPARE(project.LabelOf("a.pas", "1.0"), QString());
    QCOMPARE(project.LockOf("a.pas", "1.0"), QString("bob"));
  }

  // "Keep lock": the boxes show that the work file stays writable while it is checked (and go
  // back to what they said when it is unchecked); OK moves ann's lock to the new revision.
  void keepLockMovesTheLockAndLeavesTheWorkFileWritable() {
    Project project;
    project.AddRevision("a.pas", "1.0");
    project.Lock("a.pas", "1.0", "ann");
    project.AddWorkFile("a.pas", "half done");
    TfrmProject* window = OpenWork(project);
    SelectWork(window, {"a.pas"});
    bool startedUnchecked = false, shownWhileChecked = false, restored = false;
    DialogScript dialog(Scripted(*main_), {[&](TfrmCheckIn& d) {
                          startedUnchecked = !d.chkKeepLock->isChecked();
                          d.chkReadOnly->click();  // unchecked by the user
                          d.chkKeepLock->click();
                          shownWhileChecked = d.chkWorkfile->isChecked() &&
                                              !d.chkReadOnly->isChecked() &&
                                              !d.chkWorkfile->isEnabled() &&
                                              !d.chkReadOnly->isEnabled();
                          d.chkKeepLock->click();
                          restored = d.chkWorkfile->isEnabled() && !d.chkReadOnly->isChecked() &&
                                     d.chkReadOnly->isEnabled();
                          d.chkReadOnly->click();  // checked again: keep lock must win
                          d.chkKeepLock->click();
                          return ClickOk(d);
                        }});
    ScriptedAnswers answers(Scripted(*main_));
    Control<QAction>(window, "mnuCheckIn")->trigger();
    QVERIFY2(startedUnchecked, "a command starts without Keep lock");
    QVERIFY(shownWhileChecked);
    QVERIFY(restored);
    QVERIFY(answers.shown.isEmpty());
    QCOMPARE(project.LockOf("a.pas", "1.0"), QString());
    QCOMPARE(project.LockOf("a.pas", "1.1"), QString("ann"));
    QVERIFY(!IsReadOnly(project.WorkDir() + "a.pas"));
    const int row = RowOf(Control<ReportModel>(window, "ArchiveModel"), "a.pas");
    QCOMPARE(Control<ReportModel>(window, "ArchiveModel")->Text(row, 2), QString("1.1"));
    QCOMPARE(Control<ReportModel>(window, "ArchiveModel")->Text(row, 3), QString("ann"));
    WaitForStatus(window);
    QCOMPARE(Q(vok::WorkStatusText(*window->StatusOf("a.pas"))),
             QString("Checked out 1.1, unchanged"));
  }

  // A writable work file that bob locks and ann does not: the Status column says so, and the
  // check-in asks first, naming bob; the default No checks nothing in.
  void writableWorkFileOverAnotherUsersLockIsMarkedAndAsked() {
    Project project;
    project.AddRevision("a.pas", "1.0");
    project.Lock("a.pas", "1.0", "bob");
    project.AddWorkFile("a.pas", "edited by hand");
    TfrmProject* window = OpenWork(project);
    WaitForStatus(window);
    const vok::WorkStatus* status = window->StatusOf("a.pas");
    QVERIFY(status);
    QCOMPARE(StatusColumnText(*status),
             QString("Writable, not locked; locked by bob (1.0), modified"));
    QCOMPARE(Control<ReportModel>(window, "WorkModel")
                 ->Text(RowOf(Control<ReportModel>(window, "WorkModel"), "a.pas"), 3),
             StatusColumnText(*status));

    SelectWork(window, {"a.pas"});
    DialogScript dialog(Scripted(*main_), {ClickOk});
    {
      ScriptedAnswers answers(Scripted(*main_));  // no answer: the box's No
      Control<QAction>(window, "mnuCheckIn")->trigger();
      QCOMPARE(answers.shown, QStringList({"Confirm: Check in over the lock of bob?"}));
      QVERIFY(answers.details.first().contains("bob holds the lock on a.pas@1.0"));
    }
    QVERIFY(dialog.seen.isEmpty());
    QVERIFY(!QFile::exists(project.ArchiveDir() + "a.pas@1.1"));
    QCOMPARE(project.LockOf("a.pas", "1.0"), QString("bob"));
  }

  // The lock filter of the archive list, and the age of a lock beside its details.
  void lockFilterAndLockAge() {
    Project project;
    for (const char* file : {"a.pas", "b.pas", "c.pas"}) project.AddRevision(file, "1.0");
    project.Lock("a.pas", "1.0", "ann");
    project.Lock("b.pas", "1.0", "bob");
    vok::ActivityEvent checkOut;
    checkOut.time = vok::UtcTimeText(vok::NowSeconds() - 3 * 86400 - 60);
    checkOut.user = "bob";
    checkOut.host = "ws1";
    checkOut.kind = vok::ActivityKind::CheckOut;
    checkOut.file = "b.pas";
    checkOut.version = "1.0";
    checkOut.text = "totals";
    QVERIFY(vok::AppendActivity(S(project.ProjectFile()), {checkOut}).ok());
    TfrmProject* window = OpenWork(project);
    QCOMPARE(Control<QComboBox>(window, "cboLockFilter")->currentText(), QString("All files"));
    QCOMPARE(Column(Control<ReportModel>(window, "ArchiveModel"), 1),
             QStringList({"a.pas", "b.pas", "c.pas"}));
    const QString details = Control<ReportModel>(window, "ArchiveModel")->Text(1, 6);
    QVERIFY2(details.startsWith("since ") && details.contains(" (3 d ago), on ws1, reason: totals"),
             qPrintable(details));

    const struct {
      int index;
      QStringList files, numbers;
    } cases[] = {
        {1, {"a.pas", "b.pas"}, {"1", "2"}},
        {2, {"a.pas"}, {"1"}},
        {0, {"a.pas", "b.pas", "c.pas"}, {"1", "2", "3"}},
    };
    for (const auto& c : cases) {
      Control<QComboBox>(window, "cboLockFilter")->setCurrentIndex(c.index);
      emit Control<QComboBox>(window, "cboLockFilter")->activated(c.index);
      QCOMPARE(Column(Control<ReportModel>(window, "ArchiveModel"), 1), c.files);
      QCOMPARE(Column(Control<ReportModel>(window, "ArchiveModel"), 0), c.numbers);
      // A refresh keeps to the filter.
      window->mnuArciveRefreshClick();
      QCOMPARE(Column(Control<ReportModel>(window, "ArchiveModel"), 1), c.files);
    }
  }
};

QTEST_MAIN(CommandsTest)
#include "commands_test.moc"
