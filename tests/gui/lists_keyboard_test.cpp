// Lists that stay fitted and in their own order through live rebuilds, a selection that survives
// a refused command, the work directory typed by hand, times in the user's zone, and the
// keyboard in every window: Shift+F10, accelerator letters, Ctrl+F4.
#include "project_fixture.h"

#include "gui/directory_edit.h"
#include "gui/fActivity.h"
#include "gui/fCheckIn.h"
#include "gui/fCompare.h"
#include "gui/fMemberArchive.h"
#include "gui/live_refresh.h"
#include "gui/work_dir_memory.h"
#include "store/activity_journal.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QTimeZone>

#include <time.h>

using namespace vokgui;
using namespace vokgui::test;

namespace {

// Whether the view shows the whole text of each row in column (no eliding).
bool ColumnShowsAll(QTreeView* view, int column) {
  const QFontMetrics metrics(view->font());
  const QAbstractItemModel* model = view->model();
  for (int row = 0; row < model->rowCount(); ++row) {
    const QModelIndex index = model->index(row, column);
    const QString text = index.data().toString();
    int needed = metrics.horizontalAdvance(text);
    if (!index.data(Qt::DecorationRole).isNull()) needed += view->iconSize().width();
    if (view->columnWidth(column) < needed + 4) return false;
  }
  return true;
}

// The file name of the top row the list shows.
QString TopFile(QTreeView* view) {
  return view->indexAt(QPoint(1, 1)).siblingAtColumn(1).data().toString();
}

QString Name(int i) {
  return QString("f%1.pas").arg(i, 3, 10, QChar('0'));
}

}  // namespace

class ListsKeyboardTest : public MainWindowFixture {
  Q_OBJECT

 private slots:
  // A name longer than any before, a label, and a hundred rows: F5 and the live rebuild fit the
  // File, Label and number columns as the menu's Refresh does, in the archive list and in the
  // history.
  void liveRebuildFitsColumns() {
    Project project;
    for (int i = 1; i <= 99; ++i) project.AddRevision(Name(i), "1.0");
    for (int i = 0; i < 12; ++i) project.AddRevision("h.pas", QString("1.%1").arg(i));
    TfrmProject* window = OpenWork(project);
    SelectArchive(window, {"h.pas"});
    Control<QAction>(window, "mnuOpenMember")->trigger();
    TfrmMemberArchive* member = main_->MemberArchive();
    QVERIFY(member);
    QVERIFY(ColumnShowsAll(Control<QTreeView>(member, "lvMember"), 0));
    Activate(main_.get(), window);

    struct Case {
      const char* name;
      bool live;
    } cases[] = {{"F5", false}, {"live", true}};
    int added = 0;
    for (const Case& c : cases) {
      ++added;
      const QString longName = QString("a_rather_long_file_name_number_%1.pas").arg(added);
      project.AddRevision(longName, "1.0");
      project.AddRevision(Name(99 + added), "1.0");
      project.Label(longName, "1.0", "a label that is long as well");
      project.AddRevision("h.pas", QString("1.%1").arg(11 + added), {}, "a longer description");
      if (c.live) {
        window->Live()->PollNow();
        QTRY_VERIFY2(RowOf(Control<ReportModel>(window, "ArchiveModel"), longName) >= 0, c.name);
      } else {
        Control<QTreeView>(window, "lvArchiveFiles")->setFocus();
        QTest::keyClick(Control<QTreeView>(window, "lvArchiveFiles"), Qt::Key_F5);
        QVERIFY2(RowOf(Control<ReportModel>(window, "ArchiveModel"), longName) >= 0, c.name);
      }
      for (int column : {0, 1, 5}) {
        QVERIFY2(ColumnShowsAll(Control<QTreeView>(window, "lvArchiveFiles"), column),
                 qPrintable(QString("%1, column %2").arg(c.name).arg(column)));
      }
      QTRY_COMPARE(Control<ReportModel>(member, "MemberModel")->rowCount(), 12 + added);
      QVERIFY2(ColumnShowsAll(Control<QTreeView>(member, "lvMember"), 0), c.name);
      QVERIFY2(ColumnShowsAll(Control<QTreeView>(member, "lvMember"), 4), c.name);
    }
  }

  // A window sorted by a header click keeps its own column and direction through live rebuilds,
  // whatever was clicked in another window since; an unsorted one stays in file-name order.
  void liveRebuildKeepsEachWindowsSort() {
    Project project;
    project.AddRevision("b.pas", "1.0", {}, "zz");
    project.AddRevision("a.pas", "1.1", {}, "yy");
    project.AddRevision("c.pas", "1.2", {}, "xx");
    TfrmProject* first = Open(project);
    TfrmProject* second = Open(project);
    TfrmProject* third = Open(project);
    first->lvArchiveFilesColumnClick(1);   // File, ascending
    second->lvArchiveFilesColumnClick(4);  // Description, descending
    QCOMPARE(Column(Control<ReportModel>(first, "ArchiveModel"), 1),
             QStringList({"a.pas", "b.pas", "c.pas"}));
    QCOMPARE(Column(Control<ReportModel>(second, "ArchiveModel"), 1),
             QStringList({"b.pas", "a.pas", "c.pas"}));

    project.AddRevision("d.pas", "1.3", {}, "ww");
    for (TfrmProject* window : {first, second, third}) window->RefreshKeepingView(true);
    QCOMPARE(Column(Control<ReportModel>(first, "ArchiveModel"), 1),
             QStringList({"a.pas", "b.pas", "c.pas", "d.pas"}));
    QCOMPARE(Column(Control<ReportModel>(second, "ArchiveModel"), 1),
             QStringList({"b.pas", "a.pas", "c.pas", "d.pas"}));
    QCOMPARE(Column(Control<ReportModel>(third, "ArchiveModel"), 1),
             QStringList({"a.pas", "b.pas", "c.pas", "d.pas"}));
    // The shared direction still alternates from click to click.
    third->lvArchiveFilesColumnClick(1);
    QCOMPARE(Column(Control<ReportModel>(third, "ArchiveModel"), 1),
             QStringList({"a.pas", "b.pas", "c.pas", "d.pas"}));
  }

  // A mask chosen, or Enter in the mask box, before any work directory lists the directory in
  // the field (the archive directory) but is not remembered as the project's work directory.
  void maskBeforeWorkDirIsNotRemembered() {
    Project project;
    project.AddRevision("a.pas", "1.0");
    for (const bool enter : {false, true}) {
      TfrmProject* window = Open(project);
      QVERIFY(Control<QTreeView>(window, "lvProjFiles")->isHidden());
      if (enter) {
        Control<QComboBox>(window, "cboMask")->setFocus();
        QTest::keyClick(Control<QComboBox>(window, "cboMask")->lineEdit(), Qt::Key_Return);
      } else {
        window->cboMaskClick();
      }
      QVERIFY(!Control<QTreeView>(window, "lvProjFiles")->isHidden());
      QCOMPARE(window->ListedWorkDir(), project.ArchiveDir());
      QCOMPARE(RememberedWorkDir(main_->Context(), project.ProjectFile()), QString());
      CloseAll(main_.get());
      TfrmProject* again = Open(project);
      QVERIFY2(Control<QTreeView>(again, "lvProjFiles")->isHidden(), enter ? "Enter" : "chosen");
      CloseAll(main_.get());
    }
  }

  // A check-out refused for another user's lock keeps the selection, the current row and the
  // rows in view.
  void refusedCheckOutKeepsSelection() {
    Project project;
    for (int i = 1; i <= 60; ++i) project.AddRevision(Name(i), "1.0");
    project.Lock(Name(40), "1.0", "bob");
    TfrmProject* window = OpenWork(project);
    window->resize(700, 300);
    Control<QTreeView>(window, "lvArchiveFiles")
        ->scrollTo(Control<ReportModel>(window, "ArchiveModel")->index(30, 0),
                   QAbstractItemView::PositionAtTop);
    Control<QTreeView>(window, "lvArchiveFiles")
        ->setCurrentIndex(Control<ReportModel>(window, "ArchiveModel")->index(39, 0));
    SelectArchive(window, {Name(40)});
    const QString top = TopFile(Control<QTreeView>(window, "lvArchiveFiles"));
    QVERIFY(top != Name(1));
    ScriptedAnswers answers(Scripted(*main_));
    Control<QAction>(window, "mnuCheckOut")->trigger();
    QCOMPARE(answers.shown, QStringList({"Error: The file is locked by bob"}));
    QCOMPARE(SelectedRows(Control<QTreeView>(window, "lvArchiveFiles")), QList<int>({39}));
    QCOMPARE(Control<QTreeView>(window, "lvArchiveFiles")->currentIndex().row(), 39);
    QCOMPARE(TopFile(Control<QTreeView>(window, "lvArchiveFiles")), top);
  }

  // Rows inserted above the ones in view (another user's new files) do not move the view: the
  // same file stays at the top, in the archive list and in the work list.
  void insertedRowsAboveKeepTheView() {
    Project project;
    for (int i = 10; i < 70; ++i) {
      project.AddRevision(Name(i), "1.0");
      project.AddWorkFile(Name(i));
    }
    TfrmProject* window = OpenWork(project);
    window->resize(700, 300);
    for (QTreeView* view : {Control<QTreeView>(window, "lvArchiveFiles"),
                            Control<QTreeView>(window, "lvProjFiles")}) {
      view->scrollTo(view->model()->index(25, 0), QAbstractItemView::PositionAtTop);
    }
    const QString archiveTop = TopFile(Control<QTreeView>(window, "lvArchiveFiles"));
    const QString workTop = TopFile(Control<QTreeView>(window, "lvProjFiles"));
    for (int i = 1; i < 4; ++i) {
      project.AddRevision(Name(i), "1.0");
      project.AddWorkFile(Name(i));
    }
    window->RefreshKeepingView(true);
    QCOMPARE(Control<ReportModel>(window, "ArchiveModel")->rowCount(), 63);
    QCOMPARE(TopFile(Control<QTreeView>(window, "lvArchiveFiles")), archiveTop);
    QCOMPARE(TopFile(Control<QTreeView>(window, "lvProjFiles")), workTop);
  }

  // Journal times show in the user's zone with how long ago, in the lock details and the
  // history; the "ago" goes on counting while the window stays open.
  void timesInTheUsersZone() {
    qputenv("TZ", "CET-1");
    tzset();
    Project project;
    project.AddRevision("a.pas", "1.0");
    project.Lock("a.pas", "1.0", "ann");
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QString then = Q(vok::UtcTimeText(now - 7200));  // "...T08:12:00Z"
    const std::vector<std::pair<std::string, std::string>> locks = {{"a.pas@1.0", "ann"}};
    vok::ActivityEvent checkIn, checkOut;
    checkIn.time = checkOut.time = S(then);
    checkIn.user = checkOut.user = "ann";
    checkIn.host = checkOut.host = "ws1";
    checkIn.file = checkOut.file = "a.pas";
    checkIn.version = checkOut.version = "1.0";
    checkIn.kind = vok::ActivityKind::CheckIn;
    checkOut.kind = vok::ActivityKind::CheckOut;
    QVERIFY(vok::AppendActivity(S(project.ProjectFile()), {checkIn, checkOut}, &locks).ok());
    const QString local = QDateTime::fromSecsSinceEpoch(now - 7200, QTimeZone(3600))
                              .toString(QStringLiteral("yyyy-MM-dd HH:mm"));

    TfrmProject* window = Open(project);
    QCOMPARE(Control<ReportModel>(window, "ArchiveModel")->Text(0, 6),
             "since " + local + " (2 h ago), on ws1");
    SelectArchive(window, {"a.pas"});
    Control<QAction>(window, "mnuOpenMember")->trigger();
    TfrmMemberArchive* member = main_->MemberArchive();
    QVERIFY(member);
    QCOMPARE(Control<ReportModel>(member, "MemberModel")->Text(0, 7), local + " (2 h ago)");
    qunsetenv("TZ");
    tzset();
  }

  // Shift+F10 opens the popup of the list with the focus, as the Menu key does; the items of
  // both popups carry accelerator letters, each letter once per menu.
  void popupsByKeyboard() {
    Project project;
    project.AddRevision("a.pas", "1.0");
    project.AddWorkFile("a.pas");
    TfrmProject* window = OpenWork(project);
    QApplication::setActiveWindow(main_.get());
    struct Case {
      QTreeView* list;
      QMenu* menu;
    } cases[] = {
        {Control<QTreeView>(window, "lvArchiveFiles"), Control<QMenu>(window, "mnuArchiveFiles")},
        {Control<QTreeView>(window, "lvProjFiles"), Control<QMenu>(window, "mnuProjFiles")}};
    for (const Case& c : cases) {
      c.list->setFocus();
      c.list->setCurrentIndex(c.list->model()->index(0, 0));
      QTRY_VERIFY(c.list->hasFocus());
      QTest::keyClick(c.list, Qt::Key_F10, Qt::ShiftModifier);
      QTRY_VERIFY2(c.menu->isVisible(), qPrintable(c.menu->objectName()));
      c.menu->hide();
      QSet<QChar> letters;
      for (const QAction* item : c.menu->actions()) {
        if (item->isSeparator()) continue;
        const QString text = item->text();
        const qsizetype at = text.indexOf('&');
        QVERIFY2(at >= 0 && at + 1 < text.size(), qPrintable(text));
        QVERIFY2(!letters.contains(text[at + 1].toLower()), qPrintable(text));
        letters.insert(text[at + 1].toLower());
      }
    }
    QCOMPARE(Control<QAction>(window, "mnuCheckOut")->text().remove('&'), QString("Check out"));
  }

  // Ctrl+F4 closes the active child window: the history, then the project window.
  void ctrlF4ClosesTheActiveChild() {
    Project project;
    project.AddRevision("a.pas", "1.0");
    TfrmProject* window = Open(project);
    QApplication::setActiveWindow(main_.get());
    SelectArchive(window, {"a.pas"});
    Control<QAction>(window, "mnuOpenMember")->trigger();
    QPointer<TfrmMemberArchive> member = main_->MemberArchive();
    QVERIFY(member);
    // The offscreen platform matches the key of the never-shown system menu where a real display
    // (xcb) does not: the key must be the sub-window's own.
    auto* sub = qobject_cast<QMdiSubWindow*>(member->parentWidget());
    QVERIFY(sub);
    const QList<QAction*> own = sub->actions();
    QVERIFY(std::any_of(own.begin(), own.end(), [](const QAction* action) {
      return action->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_F4)) &&
             action->shortcutContext() == Qt::WidgetWithChildrenShortcut;
    }));
    Control<QTreeView>(member, "lvMember")->setFocus();
    QTRY_VERIFY(Control<QTreeView>(member, "lvMember")->hasFocus());
    QTest::keyClick(Control<QTreeView>(member, "lvMember"), Qt::Key_F4, Qt::ControlModifier);
    FlushDeletes();
    QTRY_VERIFY(member.isNull());
    QPointer<TfrmProject> project1 = window;
    Activate(main_.get(), window);
    Control<QTreeView>(window, "lvArchiveFiles")->setFocus();
    QTRY_VERIFY(Control<QTreeView>(window, "lvArchiveFiles")->hasFocus());
    QTest::keyClick(Control<QTreeView>(window, "lvArchiveFiles"), Qt::Key_F4, Qt::ControlModifier);
    FlushDeletes();
    QTRY_VERIFY(project1.isNull());
  }

  // "OK to all" in the check-in dialog: the remaining files go in with the same description and
  // options at their proposed versions; the dialog still shows for a file whose lock is another
  // user's, and for nobody else.
  void checkInOkToAll() {
    Project project;
    project.AddRevision("b.pas", "1.0");
    project.Lock("b.pas", "1.0", "ann");
    project.AddRevision("c.pas", "1.0");
    project.Lock("c.pas", "1.0", "bob");
    for (const char* name : {"a.pas", "b.pas", "c.pas", "d.pas"}) project.AddWorkFile(name, name);
    TfrmProject* window = OpenWork(project);
    QStringList asked;
    QList<bool> offered;
    Scripted(*main_).checkIn = [&](TfrmCheckIn& dialog) -> int {
      asked << dialog.windowTitle().section('/', -1);
      offered << !dialog.OKToAllBtn->isHidden();
      if (asked.size() > 1) return int(QDialog::Rejected);
      dialog.txtDesc->setText("one batch");
      dialog.chkReadOnly->setChecked(false);
      dialog.OKToAllBtn->click();
      return dialog.result();
    };
    SelectWork(window, {"a.pas", "b.pas", "c.pas", "d.pas"});
    ScriptedAnswers answers(Scripted(*main_));
    answers.confirms = {true};  // c.pas, writable under bob's lock: check in over it
    Control<QAction>(window, "mnuCheckIn")->trigger();
    Scripted(*main_).checkIn = nullptr;
    QCOMPARE(answers.shown, QStringList({"Confirm: Check in over the lock of bob?"}));
    QCOMPARE(asked, QStringList({"a.pas", "c.pas"}));
    QCOMPARE(offered, QList<bool>({true, true}));
    for (const auto& [file, version] :
         {std::pair<QString, QString>{"a.pas", "1.0"}, {"b.pas", "1.1"}, {"d.pas", "1.0"}}) {
      QCOMPARE(Q(project.Ini().ReadString(S(file), S(version), "")), QString("one batch"));
      QVERIFY2(!IsReadOnly(project.WorkDir() + file), qPrintable(file));
    }
    QCOMPARE(project.LockOf("b.pas", "1.0"), QString());       // its own lock released
    QCOMPARE(project.LockOf("c.pas", "1.0"), QString("bob"));  // not checked in
    QCOMPARE(Q(project.Ini().ReadString("c.pas", "1.1", "")), QString());

    // A single file is offered no "OK to all".
    offered.clear();
    asked.clear();
    Scripted(*main_).checkIn = [&](TfrmCheckIn& dialog) -> int {
      asked << dialog.windowTitle();
      offered << !dialog.OKToAllBtn->isHidden();
      return int(QDialog::Rejected);
    };
    SelectWork(window, {"a.pas"});
    Control<QAction>(window, "mnuCheckIn")->trigger();
    Scripted(*main_).checkIn = nullptr;
    QCOMPARE(offered, QList<bool>({false}));
  }

  // View opens up to a handful of windows at once; above that it asks first, and opens no more
  // than twenty.
  void manyWindowsAskFirst() {
    Project project;
    QStringList names;
    for (int i = 1; i <= 25; ++i) {
      project.AddRevision(Name(i), "1.0");
      names << Name(i);
    }
    TfrmProject* window = Open(project);
    struct Case {
      const char* name;
      int selected;
      bool answer;
      QStringList shown;
      int windows;
    } cases[] = {
        {"a handful", 5, false, {}, 5},
        {"six, No", 6, false, {"Confirm: Open 6 windows, one for each selected file?"}, 0},
        {"six, Yes", 6, true, {"Confirm: Open 6 windows, one for each selected file?"}, 6},
        {"25, Yes",
         25,
         true,
         {"Confirm: Open the first 20 of the 25 selected files, each in a window of its own?"},
         20},
    };
    for (const Case& c : cases) {
      Activate(main_.get(), window);
      SelectArchive(window, names.mid(0, c.selected));
      ScriptedAnswers answers(Scripted(*main_));
      answers.confirms = {c.answer};
      Control<QAction>(window, "mnuView")->trigger();
      QCOMPARE(answers.shown, c.shown);
      int windows = 0;
      for (QMdiSubWindow* sub : main_->MdiArea()->subWindowList()) {
        if (sub->widget() != window && !sub->isHidden()) ++windows;
      }
      QVERIFY2(windows == c.windows, qPrintable(QString("%1: %2").arg(c.name).arg(windows)));
      for (QMdiSubWindow* sub : main_->MdiArea()->subWindowList()) {
        if (sub->widget() != window) sub->close();
      }
      FlushDeletes();
    }
  }

  // A directory typed into the Work dir field and left with Tab is listed, and the work menu's
  // Refresh is then enabled.
  void typedWorkDirAndTab() {
    Project project;
    project.AddWorkFile("w.pas");
    TfrmProject* window = Open(project);
    Activate(main_.get(), window);
    QLineEdit* edit = Control<DirectoryEdit>(window, "txtProjDir")->LineEdit();
    QApplication::setActiveWindow(main_.get());
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    edit->selectAll();
    QTest::keyClicks(edit, project.WorkDir().chopped(1));
    QTest::keyClick(edit, Qt::Key_Tab);
    QVERIFY(!Control<QTreeView>(window, "lvProjFiles")->isHidden());
    QCOMPARE(window->ListedWorkDir(), project.WorkDir());
    QCOMPARE(Column(Control<ReportModel>(window, "WorkModel"), 1), QStringList({"w.pas"}));
    Control<QMenu>(window, "mnuProjFiles")->popup(QPoint(0, 0));
    QVERIFY(Control<QAction>(window, "mnuProjRefresh")->isEnabled());
    Control<QMenu>(window, "mnuProjFiles")->hide();
  }

  // Pictures of the main windows for the user guide and for review, light and dark: with
  // VOK_SCREENSHOT_DIR set (run under a display: QT_QPA_PLATFORM=xcb), saved there as
  // <window>-light.png and <window>-dark.png.
  void pictures() {
    const QString dir = qEnvironmentVariable("VOK_SCREENSHOT_DIR");
    if (dir.isEmpty()) QSKIP("VOK_SCREENSHOT_DIR not set");
    // The pictures show a temporary folder named Tellvane-XXXXXX rather than the test's own name.
    const QString testName = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName("Tellvane");
    Project project;
    QCoreApplication::setApplicationName(testName);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const auto at = [now](int minutesAgo) { return vok::UtcTimeText(now - 60 * minutesAgo); };
    std::vector<vok::ActivityEvent> events;
    const auto event = [&](vok::ActivityKind kind, const char* user, const char* host,
                           const char* file, const char* version, const char* text, int ago) {
      vok::ActivityEvent e;
      e.kind = kind;
      e.user = user;
      e.host = host;
      e.file = file;
      e.version = version;
      e.text = text;
      e.time = at(ago);
      events.push_back(e);
    };
    using K = vok::ActivityKind;
    project.AddRevision("Main.pas", "1.0", "program Main;\n", "Inital revison");
    project.AddRevision("Totals.pas", "1.0", "unit Totals;\n", "Inital revison");
    project.AddRevision("Totals.pas", "1.1", "unit Totals; // sums\n", "Sums per month");
    project.AddRevision("Unit1.dfm", "1.0", "object Form1\n", "Inital revison");
    project.AddRevision("Unit1.pas", "1.0", "unit Unit1;\n", "Inital revison");
    project.AddRevision("Unit1.pas", "1.1", "unit Unit1; // 1.1\n", "Totals fixed");
    project.AddRevision("Unit1.pas", "1.2", "unit Unit1; // 1.2\n", "Print preview");
    project.Label("Unit1.pas", "1.2", "beta 2");
    project.Lock("Unit1.pas", "1.1", "bob");
    project.Lock("Unit1.dfm", "1.0", "ann");
    event(K::CheckIn, "ann", "ws1", "Unit1.pas", "1.0", "Inital revison", 60 * 30);
    event(K::CheckIn, "bob", "ws2", "Unit1.pas", "1.1", "Totals fixed", 60 * 26);
    event(K::CheckIn, "ann", "ws1", "Unit1.pas", "1.2", "Print preview", 60 * 5);
    event(K::Label, "ann", "ws1", "Unit1.pas", "1.2", "beta 2", 60 * 5 - 2);
    event(K::CheckOut, "bob", "ws2", "Unit1.pas", "1.1", "report layout", 125);
    event(K::CheckOut, "ann", "ws1", "Unit1.dfm", "1.0", "new button", 12);
    const std::vector<std::pair<std::string, std::string>> locks = {{"Unit1.pas@1.1", "bob"},
                                                                    {"Unit1.dfm@1.0", "ann"}};
    QVERIFY(vok::AppendActivity(S(project.ProjectFile()), events, &locks).ok());
    project.AddWorkFile("Main.pas", "program Main;\n");
    project.AddWorkFile("Report.pas", "unit Report;\n");
    project.AddWorkFile("Unit1.dfm", "object Form1\n  Caption = 'Totals'\n");
    project.AddWorkFile("Unit1.pas", "unit Unit1; // 1.2\n");

    const QPalette dark = DarkPalette();
    const QPalette original = QApplication::palette();
    for (const auto& [name, palette] : {std::pair<QString, QPalette>{"light", original},
                                        std::pair<QString, QPalette>{"dark", dark}}) {
      QVERIFY(RestartMainOn(palette));
      main_->resize(900, 360);
      TfrmProject* window = OpenWork(project);
      auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget());
      sub->setGeometry(0, 0, 880, 330);
      WaitForStatus(window);
      SelectArchive(window, {"Unit1.pas"});
      SelectWork(window, {"Report.pas"});
      QTest::qWait(50);
      main_->grab().save(dir + "/main-window-" + name + ".png");
      Control<QMenu>(window, "mnuArchiveFiles")->popup(main_->mapToGlobal(QPoint(100, 180)));
      QTest::qWait(50);
      Control<QMenu>(window, "mnuArchiveFiles")
          ->grab()
          .save(dir + "/archive-menu-" + name + ".png");
      Control<QMenu>(window, "mnuArchiveFiles")->hide();

      Control<QAction>(window, "mnuOpenMember")->trigger();
      TfrmMemberArchive* member = main_->MemberArchive();
      auto* memberSub = qobject_cast<QMdiSubWindow*>(member->parentWidget());
      memberSub->setGeometry(100, 140, 760, 170);
      SelectRows(Control<QTreeView>(member, "lvMember"), {0});
      QTest::qWait(50);
      main_->grab().save(dir + "/history-" + name + ".png");

      Activate(main_.get(), window);
      bool taken = false;  // the first file's dialog, which offers "OK to all"
      Scripted(*main_).checkIn = [&](TfrmCheckIn& dialog) -> int {
        if (taken) return int(QDialog::Rejected);
        taken = true;
        dialog.txtDesc->setText("Report of the month");
        dialog.show();
        QTest::qWait(50);
        dialog.grab().save(dir + "/checkin-" + name + ".png");
        dialog.hide();
        return int(QDialog::Rejected);
      };
      SelectWork(window, {"Report.pas", "Unit1.pas"});
      Control<QAction>(window, "mnuCheckIn")->trigger();
      Scripted(*main_).checkIn = nullptr;

      SelectArchive(window, {});
      Control<QAction>(window, "mnuActivity")->trigger();
      for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() != "frmActivity" || !top->isVisible()) continue;
        top->resize(900, 260);
        QTest::qWait(50);
        top->grab().save(dir + "/activity-" + name + ".png");
        top->close();
      }
      CloseAll(main_.get());
    }
    QApplication::setPalette(original);
  }
};

QTEST_MAIN(ListsKeyboardTest)
#include "lists_keyboard_test.moc"
