// The comforts of the windows for daily use: questions that name what they would destroy and
// default to No, the remembered work directory, lists that follow the files by themselves, the
// mask box, the check-in dialog's lock holders and the row colours on light and dark palettes.
#include "project_fixture.h"

#include "gui/directory_edit.h"
#include "gui/fCheckIn.h"
#include "gui/fMemberArchive.h"
#include "gui/fNewProj.h"
#include "gui/live_refresh.h"
#include "gui/qt_prompts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>

using namespace vokgui;
using namespace vokgui::test;

namespace {
// With VOK_SCREENSHOT_DIR set, saves a picture of widget there as <name>.png.
void SaveScreenshot(QWidget* widget, const QString& name) {
  const QString dir = qEnvironmentVariable("VOK_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  widget->show();
  widget->grab().save(dir + "/" + name + ".png");
  widget->hide();
}
}  // namespace

class ComfortTest : public MainWindowFixture {
  Q_OBJECT

 private slots:
  // The box of a destructive question: the fixed text, the detail below it, No the default;
  // "to all" only where the question repeats.
  void lossBoxDefaultsToNo() {
    for (const bool repeats : {false, true}) {
      auto box = MakeLossBox(nullptr, "Overwrite existing file?", "detail line", repeats);
      QCOMPARE(box->text(), QString("Overwrite existing file?"));
      QCOMPARE(box->informativeText(), QString("detail line"));
      QCOMPARE(box->windowTitle(), QString("Confirm"));
      QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));
      QCOMPARE(box->button(QMessageBox::YesToAll) != nullptr, repeats);
      QCOMPARE(box->button(QMessageBox::NoToAll) != nullptr, repeats);
      if (repeats) SaveScreenshot(box.get(), "overwrite-question");
    }
  }

  // A check-out of three rows over three work files: the detail says which file and whether
  // changes would be lost; No keeps the first, Yes to all answers the rest; a work file that holds
  // the revision already is replaced without a question.
  void checkOutQuestionsNameTheFileAndOfferToAll() {
    Project project;
    for (const char* name : {"a.pas", "b.pas", "c.pas"}) {
      project.AddRevision(name, "1.0", QByteArray("rev ") + name);
    }
    project.AddWorkFile("a.pas", "local a");
    project.AddWorkFile("b.pas", "rev b.pas");
    project.AddWorkFile("c.pas", "local c");
    TfrmProject* window = OpenWork(project);
    SelectArchive(window, {"a.pas", "b.pas", "c.pas"});
    ScriptedAnswers answers(Scripted(*main_));
    answers.lossAnswers = {QMessageBox::No, QMessageBox::YesToAll};
    Control<QAction>(window, "mnuCheckOut")->trigger();

    // b.pas holds the revision already: nothing would be lost, nothing is asked.
    QCOMPARE(answers.shown, QStringList({"Confirm: Overwrite existing file?",
                                         "Confirm: Overwrite existing file?"}));
    QCOMPARE(answers.details.size(), 2);
    QVERIFY2(answers.details[0].contains(project.WorkDir() + "a.pas") &&
                 answers.details[0].contains("changes in it would be lost"),
             qPrintable(answers.details[0]));
    QVERIFY2(answers.details[1].contains("c.pas@1.0") &&
                 answers.details[1].contains("changes in it would be lost"),
             qPrintable(answers.details[1]));
    QCOMPARE(project.LockOf("b.pas", "1.0"), QString("ann"));
    QVERIFY(!IsReadOnly(project.WorkDir() + "b.pas"));
    QCOMPARE(ReadBytes(project.WorkDir() + "a.pas"), QByteArray("local a"));
    QCOMPARE(ReadBytes(project.WorkDir() + "c.pas"), QByteArray("rev c.pas"));
    QCOMPARE(project.LockOf("a.pas", "1.0"), QString());
    QCOMPARE(project.LockOf("c.pas", "1.0"), QString("ann"));

    // The "to all" answer ends with its command.
    SelectArchive(window, {"a.pas"});
    ScriptedAnswers again(Scripted(*main_));
    Control<QAction>(window, "mnuCheckOut")->trigger();
    QCOMPARE(again.shown, QStringList({"Confirm: Overwrite existing file?"}));
    QCOMPARE(ReadBytes(project.WorkDir() + "a.pas"), QByteArray("local a"));
  }

  // An operating-system error keeps its text and names the command and the file below it.
  void errorsNameCommandAndFile() {
    Project project;
    project.AddRevision("a.pas", "1.0", "rev a");
    TfrmProject* window = OpenWork(project);
    const QString revision = project.ArchiveDir() + "a.pas@1.0";
    static_cast<void>(vok::Fs().SetReadOnly(S(revision), false));
    QVERIFY(QFile::remove(revision));
    SelectArchive(window, {"a.pas"});
    ScriptedAnswers answers(Scripted(*main_));
    Control<QAction>(window, "mnuCopyOut")->trigger();
    QCOMPARE(answers.shown, QStringList({"Error: No such file or directory"}));
    QCOMPARE(answers.details, QStringList({"Copy out, file: a.pas@1.0"}));
  }

  // The work directory chosen last is the one a project opens with next time, while it exists
  // and the memory is on; off, or with the directory gone, the work half waits as before.
  void remembersTheWorkDirectoryPerProject() {
    Project project, other;
    OpenWork(project);
    CloseAll(main_.get());
    struct Case {
      const char* name;
      const char* setting;  // SETUP/RememberWorkDir; null: none
      bool removeDir;
      bool expectListed;
    } cases[] = {{"on by default", nullptr, false, true},
                 {"turned off", "0", false, false},
                 {"directory gone", nullptr, true, false}};
    for (const Case& c : cases) {
      if (c.setting) home_->Ini().WriteString("SETUP", "RememberWorkDir", c.setting);
      Project gone;
      if (c.removeDir) {
        OpenActive(main_.get(), gone.ProjectFile(), gone.WorkDir());
        CloseAll(main_.get());
        QVERIFY(QDir(gone.WorkDir()).removeRecursively());
      }
      const QString file = c.removeDir ? gone.ProjectFile() : project.ProjectFile();
      TfrmProject* window = OpenActive(main_.get(), file, QString());
      QVERIFY2(window, c.name);
      QVERIFY2(Control<QTreeView>(window, "lvProjFiles")->isHidden() != c.expectListed, c.name);
      if (c.expectListed) QCOMPARE(window->ProjDir(), project.WorkDir());
      CloseAll(main_.get());
    }
    // Another project file keeps its own entry (none here).
    TfrmProject* window = OpenActive(main_.get(), other.ProjectFile(), QString());
    QVERIFY(Control<QTreeView>(window, "lvProjFiles")->isHidden());
  }

  // What is typed in the mask box is the mask, also a prefix of a saved one; the directory
  // chooser is reached with Tab and opened with Space.
  void maskAsTypedAndChooserByKeyboard() {
    Project project;
    TfrmProject* window = OpenWork(project);
    Activate(main_.get(), window);
    for (const QString& typed : {QString("*.pas"), QString("*")}) {
      Control<QComboBox>(window, "cboMask")->setFocus();
      Control<QComboBox>(window, "cboMask")->lineEdit()->clear();
      QTest::keyClicks(Control<QComboBox>(window, "cboMask")->lineEdit(), typed);
      QTest::keyClick(Control<QComboBox>(window, "cboMask")->lineEdit(), Qt::Key_Return);
      QCOMPARE(Control<QComboBox>(window, "cboMask")->currentText(), typed);
      QVERIFY2(window->MaskItems().contains(typed), qPrintable(typed));
    }

    Control<DirectoryEdit>(window, "txtProjDir")->LineEdit()->setFocus();
    QTest::keyClick(Control<DirectoryEdit>(window, "txtProjDir")->LineEdit(), Qt::Key_Tab);
    QVERIFY(Control<DirectoryEdit>(window, "txtProjDir")->BrowseButton()->hasFocus());
    bool asked = false;
    Scripted(*main_).chooseDirectory = [&](const QString&) {
      asked = true;
      return QString();
    };
    QTest::keyClick(Control<DirectoryEdit>(window, "txtProjDir")->BrowseButton(), Qt::Key_Space);
    Scripted(*main_).chooseDirectory = nullptr;
    QVERIFY(asked);

    // The new-project dialog: the designed order, each chooser after its field.
    TfrmNewProj dialog(Scripted(*main_));
    const QList<QWidget*> chain = {dialog.txtProjName,
                                   dialog.txtProjDir->LineEdit(),
                                   dialog.txtProjDir->BrowseButton(),
                                   dialog.txtArchiveDir->LineEdit(),
                                   dialog.txtArchiveDir->BrowseButton(),
                                   dialog.OKBtn,
                                   dialog.CancelBtn};
    for (int i = 0; i + 1 < chain.size(); ++i) {
      QWidget* next = chain[i]->nextInFocusChain();
      while (next && !(next->focusPolicy() & Qt::TabFocus)) next = next->nextInFocusChain();
      QVERIFY2(next == chain[i + 1], qPrintable(QString::number(i)));
    }
  }

  // The keyboard of the history: Enter on an archive row opens it, Escape closes it.
  void childWindowsByKeyboard() {
    Project project;
    project.AddRevision("a.pas", "1.0", "a\n");
    TfrmProject* window = OpenWork(project);
    Activate(main_.get(), window);
    SelectArchive(window, {"a.pas"});
    Control<QTreeView>(window, "lvArchiveFiles")->setFocus();
    QTest::keyClick(Control<QTreeView>(window, "lvArchiveFiles"), Qt::Key_Return);
    TfrmMemberArchive* member = main_->MemberArchive();
    QVERIFY(member);
    QTRY_VERIFY(member->isVisible());
    QPointer<TfrmMemberArchive> guard(member);
    Control<QTreeView>(member, "lvMember")->setFocus();
    QTest::keyClick(Control<QTreeView>(member, "lvMember"), Qt::Key_Escape);
    QTRY_VERIFY(guard.isNull());
  }

  // The check-in dialog names the holder of the lock it will release and sets another user's
  // apart; the first entry stays the one chosen. The archive list's tip names every lock.
  void lockHoldersShown() {
    Project project;
    project.AddRevision("a.pas", "1.0");
    project.AddRevision("a.pas", "1.1");
    project.Lock("a.pas", "1.0", "bob");
    project.Lock("a.pas", "1.1", "ann");
    project.AddWorkFile("a.pas", "changed");
    TfrmProject* window = OpenWork(project);
    const QString tip = Control<ReportModel>(window, "ArchiveModel")
                            ->index(RowOf(Control<ReportModel>(window, "ArchiveModel"), "a.pas"), 4)
                            .data(Qt::ToolTipRole)
                            .toString();
    QCOMPARE(tip, QString("Locks of a.pas:\n1.0 locked by bob\n1.1 locked by ann"));
    QCOMPARE(Control<ReportModel>(window, "ArchiveModel")->Text(0, 3),
             QString("ann"));  // the lock text as before

    QStringList labels;
    QList<bool> others;
    int firstChosen = -1;
    Scripted(*main_).checkIn = [&](TfrmCheckIn& dialog) -> int {
      firstChosen = dialog.cboVerNbList->currentIndex();
      SaveScreenshot(&dialog, "checkin-others-lock");
      for (int index : {0, 1}) {
        dialog.cboVerNbList->setCurrentIndex(index);
        labels << dialog.lblLockHolder->text();
        others << dialog.ReleasesOthersLock();
      }
      return int(QDialog::Rejected);
    };
    SelectWork(window, {"a.pas"});
    ScriptedAnswers answers(Scripted(*main_));
    Control<QAction>(window, "mnuCheckIn")->trigger();
    Scripted(*main_).checkIn = nullptr;
    QCOMPARE(labels,
             QStringList({"Lock of bob, not yours: OK releases it", "Locked by you (ann)"}));
    QCOMPARE(others, QList<bool>({true, false}));
    QCOMPARE(firstChosen, 0);
  }

  // Row colours keep their meaning and a contrast of 4.5:1 on light and dark palettes; on the
  // light one black and blue are exactly the designed colours.
  void rowColoursReadableOnLightAndDark() {
    struct Case {
      const char* name;
      QColor base, text;
    } cases[] = {{"light", Qt::white, Qt::black},
                 {"dark", QColor(0x23, 0x26, 0x29), QColor(0xef, 0xf0, 0xf1)},
                 {"mid grey", QColor(0x80, 0x80, 0x80), Qt::black}};
    for (const Case& c : cases) {
      QPalette palette;
      palette.setColor(QPalette::Base, c.base);
      palette.setColor(QPalette::Text, c.text);
      const QColor black = RowTextColour(vok::RowColour::Black, palette);
      const QColor red = RowTextColour(vok::RowColour::Red, palette);
      const QColor blue = RowTextColour(vok::RowColour::Blue, palette);
      for (const QColor& colour : {black, red, blue}) {
        QVERIFY2(ContrastRatio(colour, c.base) >= 4.5,
                 qPrintable(QString("%1: %2").arg(c.name, colour.name())));
      }
      QVERIFY2(red.hslHue() == 0 && red.hslSaturation() > 100, c.name);
      QVERIFY2(blue.hslHue() == 240 && blue.hslSaturation() > 100, c.name);
      if (QString(c.name) == "light") {
        QCOMPARE(black, QColor(0, 0, 0));
        QCOMPARE(blue, QColor(0, 0, 255));
      }
    }
  }

  // The real window on a light and a dark palette: every row's text stands out from the list's
  // ground by 4.5:1. With VOK_SCREENSHOT_DIR set, the windows are saved there as pictures.
  void windowOnLightAndDarkPalettes() {
    Project project;
    project.AddRevision("free.pas", "1.0");
    project.AddRevision("mine.pas", "1.0");
    project.AddRevision("older.pas", "1.0");
    project.AddRevision("older.pas", "1.1");
    project.Lock("mine.pas", "1.0", "ann");
    project.Lock("older.pas", "1.0", "bob");
    project.AddWorkFile("free.pas");
    const QPalette original = QApplication::palette();
    const QPalette dark = DarkPalette();
    for (const auto& [name, palette] : {std::pair<QString, QPalette>{"light", original},
                                        std::pair<QString, QPalette>{"dark", dark}}) {
      QVERIFY(RestartMainOn(palette));
      TfrmProject* window = OpenWork(project);
      window->resize(760, 300);
      const QColor ground =
          Control<QTreeView>(window, "lvArchiveFiles")->palette().color(QPalette::Base);
      for (int row = 0; row < Control<ReportModel>(window, "ArchiveModel")->rowCount(); ++row) {
        const QColor text = Control<ReportModel>(window, "ArchiveModel")
                                ->index(row, 1)
                                .data(Qt::ForegroundRole)
                                .value<QColor>();
        QVERIFY2(
            ContrastRatio(text, ground) >= 4.5,
            qPrintable(name + ": " + Control<ReportModel>(window, "ArchiveModel")->Text(row, 1)));
      }
      const bool shots = qEnvironmentVariableIsSet("VOK_SCREENSHOT_DIR");
      if (shots) WaitForStatus(window);
      SaveScreenshot(window->parentWidget(), "window-" + name);
      CloseAll(main_.get());
    }
    QApplication::setPalette(original);
  }

  // Cancel during a long copy-out: the files begun are finished, the rest left alone.
  void cancelBetweenItems() {
    Project project;
    const QStringList names = {"a.pas", "b.pas", "c.pas", "d.pas"};
    for (const QString& name : names) project.AddRevision(name, "1.0");
    TfrmProject* window = OpenWork(project);
    SelectArchive(window, names);
    ScriptedAnswers answers(Scripted(*main_));
    answers.cancelAfter = 2;
    Control<QAction>(window, "mnuCopyOut")->trigger();
    QCOMPARE(Column(Control<ReportModel>(window, "WorkModel"), 1), QStringList({"a.pas", "b.pas"}));

    // The next command is not cancelled.
    SelectArchive(window, names);
    ScriptedAnswers again(Scripted(*main_));
    Control<QAction>(window, "mnuCopyOut")->trigger();
    QCOMPARE(Column(Control<ReportModel>(window, "WorkModel"), 1), names);
  }

  // A colleague's lock, a new work file and a new revision reach the lists by themselves; the
  // selection and the scroll position stay; the member archive window follows as well.
  void listsFollowTheFiles() {
    Project project;
    for (int i = 0; i < 60; ++i)
      project.AddRevision(QString("f%1.pas").arg(i, 2, 10, QChar('0')), "1.0");
    TfrmProject* window = OpenWork(project);
    window->resize(700, 300);
    SelectArchive(window, {"f41.pas", "f42.pas"});
    Control<QTreeView>(window, "lvArchiveFiles")->verticalScrollBar()->setValue(20);
    Control<QTreeView>(window, "lvArchiveFiles")
        ->setCurrentIndex(
            Control<ReportModel>(window, "ArchiveModel")
                ->index(RowOf(Control<ReportModel>(window, "ArchiveModel"), "f42.pas"), 0));
    SelectArchive(window, {"f41.pas", "f42.pas"});
    const int scroll = Control<QTreeView>(window, "lvArchiveFiles")->verticalScrollBar()->value();
    QVERIFY(scroll > 0);
    Control<QAction>(window, "mnuOpenMember")->trigger();  // the history of f41.pas
    TfrmMemberArchive* member = main_->MemberArchive();
    QVERIFY(member);

    project.Lock("f41.pas", "1.0", "bob");
    project.AddRevision("f41.pas", "1.1");
    project.AddWorkFile("new.pas");
    QTRY_COMPARE(Control<ReportModel>(window, "ArchiveModel")
                     ->Text(RowOf(Control<ReportModel>(window, "ArchiveModel"), "f41.pas"), 2),
                 QString("1.1"));
    QTRY_COMPARE(Column(Control<ReportModel>(window, "WorkModel"), 1), QStringList({"new.pas"}));
    QTRY_COMPARE(Column(Control<ReportModel>(member, "MemberModel"), 2),
                 QStringList({"1.1", "1.0"}));
    QCOMPARE(Column(Control<ReportModel>(member, "MemberModel"), 3), QStringList({"", "bob"}));
    QCOMPARE(SelectedRows(Control<QTreeView>(window, "lvArchiveFiles")),
             QList<int>({RowOf(Control<ReportModel>(window, "ArchiveModel"), "f41.pas"),
                         RowOf(Control<ReportModel>(window, "ArchiveModel"), "f42.pas")}));
    QCOMPARE(Control<QTreeView>(window, "lvArchiveFiles")->currentIndex().row(),
             RowOf(Control<ReportModel>(window, "ArchiveModel"), "f42.pas"));
    QCOMPARE(Control<QTreeView>(window, "lvArchiveFiles")->verticalScrollBar()->value(), scroll);
  }

  // Where no notification comes (a path not there when watching began, as on a network share),
  // the poll notices; a held refresh waits for the release; bursts give one signal.
  void pollAndHold() {
    QTemporaryDir dir;
    const QString file = dir.path() + "/Late.VOK";
    LiveRefresh live;
    QSignalSpy changed(&live, &LiveRefresh::changed);
    live.SetPaths({file});
    WriteBytes(file, "one");
    WriteBytes(file, "two");
    live.PollNow();
    QVERIFY(changed.wait(2000));
    QTest::qWait(2 * LiveRefresh::kSettleDelayMs);
    QCOMPARE(changed.count(), 1);

    live.Hold();
    WriteBytes(file, "three, longer");
    live.PollNow();
    QTest::qWait(2 * LiveRefresh::kSettleDelayMs);
    QCOMPARE(changed.count(), 1);
    live.Release();
    QVERIFY(changed.wait(2000));
    QCOMPARE(changed.count(), 2);
  }
};

QTEST_MAIN(ComfortTest)
#include "comfort_test.moc"
