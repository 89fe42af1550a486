// Working with the locks of others in the windows: the "Request..." of a refused check-out and
// the popup's "Request lock...", the notice bar that tells an open window what happened to the
// user's locks (and to the locks the user asked for), and the Activity window following the
// journal. The other users' steps are written by the commands their programs run.
#include "project_fixture.h"

#include "gui/fActivity.h"
#include "gui/live_refresh.h"
#include "gui/notice_bar.h"
#include "gui/qt_prompts.h"
#include "project/commands.h"
#include "store/activity_journal.h"
#include "store/ini_file.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

using namespace vokgui;
using namespace vokgui::test;

namespace {

// What another user's program journals: an event of user's on file@1.0.
void Journal(const Project& project, vok::ActivityKind kind, const char* user, const char* file,
             const char* holder = "", const char* text = "") {
  vok::ActivityEvent event;
  event.time = vok::NowUtcText();
  event.user = user;
  event.host = "ws2";
  event.kind = kind;
  event.file = file;
  event.version = "1.0";
  event.holder = holder;
  event.text = text;
  QVERIFY(vok::AppendActivity(S(project.ProjectFile()), {event}).ok());
}

// Runs command as another user of the project, from a work directory of their own, with the
// comment given and every question answered No; true when each item was done.
template <typename Command>
bool AsUser(const Project& project, const char* user, const char* comment, Command command) {
  QTemporaryDir work;
  vok::IniFile ini(S(project.ProjectFile()));
  ScriptedGuiContext context(S(project.ArchiveDir()) + "unused.ini");
  ScriptedAnswers answers(context);
  const std::unique_ptr<QtPrompts> prompts = context.MakePrompts(nullptr);
  vok::ProjectContext other;
  other.archiveDir = S(project.ArchiveDir());
  other.workDir = S(work.path()) + "/";
  other.project = &ini;
  other.currentUser = user;
  other.prompts = prompts.get();
  other.comment = comment;
  const std::vector<vok::ItemResult> results = command(other);
  for (const vok::ItemResult& result : results) {
    if (result.outcome != vok::Outcome::Done) return false;
  }
  return !results.empty();
}
#define ASSERT_OUTCOMES(done) QVERIFY2(done, "the other user's command was not done")

std::vector<vok::ActivityEvent> JournalOf(const Project& project) {
  std::vector<vok::ActivityEvent> events;
  const vok::Status read =
      vok::ReadActivityBackward(S(project.ProjectFile()), [&](const vok::ActivityEvent& e) {
        events.push_back(e);
        return true;
      });
  if (!read.ok()) qFatal("the journal cannot be read: %s", read.message().c_str());
  return events;
}

}  // namespace

class LockRequestsTest : public MainWindowFixture {
  Q_OBJECT

 private slots:
  // ann (the window's user) is refused cy's lock and asks for it from the refusal; when cy lets
  // it go, the open window says so in its notice bar and on the desktop, without a box.
  void requestFromTheRefusalThenToldWhenFree() {
    Project project;
    project.AddRevision("a.pas", "1.0");
    project.Lock("a.pas", "1.0", "cy");
    Journal(project, vok::ActivityKind::CheckOut, "cy", "a.pas", "", "totals");
    TfrmProject* window = OpenWork(project);
    SelectArchive(window, {"a.pas"});
    {
      ScriptedAnswers answers(Scripted(*main_));
      answers.requests = {true};
      answers.inputs = {QStringLiteral("release build")};
      Control<QAction>(window, "mnuCheckOut")->trigger();
      QCOMPARE(answers.shown.size(), 3);
      QCOMPARE(answers.shown[0], QString("Error: The file is locked by cy"));
      QCOMPARE(answers.shown[2],
               QString("Input: Reason for asking cy for the lock on a.pas@1.0:"));
    }
    std::vector<vok::ActivityEvent> events = JournalOf(project);
    QCOMPARE(events.front().kind, vok::ActivityKind::Request);
    QCOMPARE(Q(events.front().user), QString("ann"));
    QCOMPARE(Q(events.front().holder), QString("cy"));
    QCOMPARE(Q(events.front().text), QString("release build"));
    QVERIFY(!Control<NoticeBar>(window, "pnlNotices")->isVisibleTo(window));

    // cy unlocks: the window's live rebuild notices it.
    project.Ini().DeleteKey("LOCKS", "a.pas@1.0");
    Journal(project, vok::ActivityKind::Unlock, "cy", "a.pas", "cy");
    {
      ScriptedAnswers answers(Scripted(*main_));
      window->Live()->PollNow();
      QTRY_VERIFY(Control<NoticeBar>(window, "pnlNotices")->isVisibleTo(window));
      QVERIFY(answers.shown.isEmpty());  // no box
    }
    QCOMPARE(Control<NoticeBar>(window, "pnlNotices")->Notices().size(), 1);
    const QString notice = Control<NoticeBar>(window, "pnlNotices")->Notices().front();
    QVERIFY2(notice.startsWith("a.pas@1.0, which you asked for, is free: unlocked by cy at "),
             qPrintable(notice));
    QCOMPARE(Scripted(*main_).desktopNotices.size(), 1);
    QVERIFY(Scripted(*main_).desktopNotices.front().endsWith(notice));
    QCOMPARE(Column(Control<ReportModel>(window, "ArchiveModel"), 3), QStringList({""}));

    // Told once: F5 brings nothing new; Escape in the bar dismisses it.
    QTest::keyClick(Control<QTreeView>(window, "lvArchiveFiles"), Qt::Key_F5);
    QCOMPARE(Control<NoticeBar>(window, "pnlNotices")->Notices().size(), 1);
    Control<NoticeBar>(window, "pnlNotices")->setFocus();
    QTest::keyClick(Control<NoticeBar>(window, "pnlNotices"), Qt::Key_Escape);
    QVERIFY(!Control<NoticeBar>(window, "pnlNotices")->isVisibleTo(window));
  }

  // ann holds b.pas: bob's request reaches her open window (notice bar, lock details), and so
  // does cy's break of her lock. The popup offers "Request lock..." on another user's lock only.
  void holderSeesRequestsAndBreaksLive() {
    Project project;
    project.AddRevision("a.pas", "1.0");
    project.AddRevision("b.pas", "1.0");
    project.Lock("a.pas", "1.0", "cy");
    project.Lock("b.pas", "1.0", "ann");
    Journal(project, vok::ActivityKind::CheckOut, "ann", "b.pas");
    TfrmProject* window = OpenWork(project);
    const auto popupFor = [&](const QString& file) {
      SelectArchive(window, {file});
      window->mnuArchiveFilesPopup();
      return Control<QAction>(window, "mnuRequest")->isEnabled();
    };
    QVERIFY(popupFor("a.pas"));
    QVERIFY(!popupFor("b.pas"));

    // bob asks, as his program does (vok-cli request -m "need it" b.pas).
    ASSERT_OUTCOMES(AsUser(project, "bob", "need it", [&](const vok::ProjectContext& bob) {
      return vok::RequestLocks(bob, {S(project.ArchiveDir()) + "b.pas@1.0"});
    }));
    window->Live()->PollNow();
    QTRY_COMPARE(Control<NoticeBar>(window, "pnlNotices")->Notices().size(), 1);
    QVERIFY2(Control<NoticeBar>(window, "pnlNotices")
                 ->Notices()[0]
                 .startsWith("bob asks for your lock on b.pas@1.0 at "),
             qPrintable(Control<NoticeBar>(window, "pnlNotices")->Notices()[0]));
    QVERIFY(Control<NoticeBar>(window, "pnlNotices")->Notices()[0].endsWith(": need it"));
    const int b = RowOf(Control<ReportModel>(window, "ArchiveModel"), "b.pas");
    QVERIFY2(
        Control<ReportModel>(window, "ArchiveModel")
            ->index(b, 6)
            .data()
            .toString()
            .endsWith("; requested by bob (need it)"),
        qPrintable(Control<ReportModel>(window, "ArchiveModel")->index(b, 6).data().toString()));

    // cy removes ann's lock (vok-cli unlock --force -m "build day" b.pas).
    ASSERT_OUTCOMES(AsUser(project, "cy", "build day", [&](const vok::ProjectContext& cy) {
      return vok::UnlockRevisions(cy, {S(project.ArchiveDir()) + "b.pas@1.0"});
    }));
    window->Live()->PollNow();
    QTRY_COMPARE(Control<NoticeBar>(window, "pnlNotices")->Notices().size(), 2);
    QVERIFY2(Control<NoticeBar>(window, "pnlNotices")
                 ->Notices()[1]
                 .startsWith("Your lock on b.pas@1.0 was removed by cy at "),
             qPrintable(Control<NoticeBar>(window, "pnlNotices")->Notices()[1]));
    QVERIFY(Control<ReportModel>(window, "ArchiveModel")->index(b, 6).data().toString().isEmpty());
  }

  // The popup's request of a row that shows an older version's lock ("cy(1.0)") asks for that
  // lock; Cancel in the reason box asks nothing.
  void popupRequestAsksForTheLockTheRowShows() {
    Project project;
    project.AddRevision("a.pas", "1.0");
    project.AddRevision("a.pas", "1.1");
    project.Lock("a.pas", "1.0", "cy");
    TfrmProject* window = OpenWork(project);
    SelectArchive(window, {"a.pas"});
    {
      ScriptedAnswers answers(Scripted(*main_));
      window->mnuRequestClick();  // Cancel
      QCOMPARE(answers.shown,
               QStringList({"Input: Reason for asking cy for the lock on a.pas@1.0:"}));
    }
    QVERIFY(JournalOf(project).empty());
    ScriptedAnswers answers(Scripted(*main_));
    answers.inputs = {QString("")};
    window->mnuRequestClick();
    const std::vector<vok::ActivityEvent> events = JournalOf(project);
    QCOMPARE(events.size(), size_t(1));
    QCOMPARE(Q(events[0].Key()), QString("a.pas@1.0"));
  }

  // The Activity window follows the journal by itself, and reads it again on F5, keeping its
  // filters and the event in hand (also beside an event of the same texts).
  void activityWindowRefreshesLiveAndOnF5() {
    Project project;
    project.AddRevision("a.pas", "1.0");
    Journal(project, vok::ActivityKind::CheckOut, "cy", "a.pas");
    TfrmProject* window = OpenWork(project);
    Control<QAction>(window, "mnuActivity")->trigger();
    auto* activity = window->findChild<TfrmActivity*>();
    QVERIFY(activity);
    const QAbstractItemModel* model = activity->lvActivity->model();
    QCOMPARE(model->rowCount(), 1);
    activity->txtUser->setText(QStringLiteral("bob"));
    QCOMPARE(model->rowCount(), 0);

    Journal(project, vok::ActivityKind::Request, "bob", "a.pas", "cy", "please");
    QTRY_COMPARE(model->rowCount(), 1);
    QCOMPARE(model->index(0, 3).data().toString(), QString("request"));

    activity->txtUser->clear();
    Journal(project, vok::ActivityKind::Request, "bob", "a.pas", "cy", "please");
    QTRY_COMPARE(model->rowCount(), 3);
    activity->lvActivity->setCurrentIndex(model->index(1, 0));  // the older of the two requests
    Journal(project, vok::ActivityKind::Unlock, "cy", "a.pas", "cy");
    QTest::keyClick(activity->lvActivity, Qt::Key_F5);
    QCOMPARE(model->rowCount(), 4);
    QCOMPARE(model->index(0, 3).data().toString(), QString("unlock"));
    QCOMPARE(activity->lvActivity->currentIndex().row(), 2);
    activity->close();
  }

  // The refusal box itself: the designed error text, OK as default, and a "Request..." button
  // that answers true.
  void refusalBoxOffersRequest() {
    QtPrompts prompts;
    bool requested = false;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      QVERIFY(box);
      QCOMPARE(box->windowTitle(), QString("Error"));
      QCOMPARE(box->text(), QString("The file is locked by cy"));
      QCOMPARE(box->informativeText(), QString("since 2026-12-13T08:12:00Z, on ws2"));
      QCOMPARE(box->defaultButton(), box->button(QMessageBox::Ok));
      auto* request = box->findChild<QPushButton*>(QStringLiteral("btnRequest"));
      QVERIFY(request);
      request->click();
    });
    requested = prompts.ShowLockedRefusal("The file is locked by cy",
                                          "since 2026-12-13T08:12:00Z, on ws2");
    QVERIFY(requested);
  }
};

QTEST_MAIN(LockRequestsTest)
#include "lock_requests_test.moc"
