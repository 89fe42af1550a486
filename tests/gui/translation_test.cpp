// The translation of the windows: German is loaded for a German locale and reaches the texts
// of this program's own (here the compare tool of the setup dialog and the status column),
// while the fixed texts that users and other programs rely on stay as they are, and are never
// offered to translators.
#include "gui/app_context.h"
#include "gui/archive_model.h"
#include "gui/fSetup.h"
#include "gui/status_badge.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>

using namespace vokgui;

class TranslationTest : public QObject {
  Q_OBJECT

 private slots:
  void GermanReachesOwnTextsAndLeavesFixedOnes() {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    InstallTranslations();
    TfrmSetup setup;
    QCOMPARE(setup.lblCompareTool->text(),
             QString("&Vergleichsprogramm (%1 und %2 sind die beiden Dateien)"));
    QCOMPARE(setup.txtCompareTool->placeholderText(),
             QString("leer: das eingebaute Vergleichsfenster"));
    // Fixed texts.
    QCOMPARE(setup.windowTitle(), QString("VOK Setup"));
    QCOMPARE(setup.Label1->text(), QString("Username"));
    QCOMPARE(setup.chkAssociate->text(), QString("Associate projectfiles with VOK"));
    QCOMPARE(setup.Button1->text(), QString("OK"));

    vok::WorkStatus status;
    status.fileName = "a.pas";
    status.state = vok::WorkState::Modified;
    status.myLock = "1.0";
    status.newer = true;
    status.latestVersion = "1.1";
    QCOMPARE(StatusColumnText(status), QString("Ausgecheckt 1.0, geändert, 1.1 ist neuer"));
    status.myLock.clear();
    status.newer = false;
    status.state = vok::WorkState::NotArchived;
    QCOMPARE(StatusColumnText(status), QString("Nicht archiviert"));

    vok::LockDetail detail;
    detail.known = true;
    detail.since = "2026-12-13T08:12:00Z";
    detail.host = "ws1";
    detail.comment = "totals";
    ReportModel::Row row;
    LockDetailCell(detail, row, 0);
    // The time in the user's zone, and how long ago.
    const QString text = ReportModel::DisplayText(row, 0);
    QVERIFY2(text.startsWith("seit 2026-12-1") && text.contains(" (vor ") &&
                 text.endsWith("), auf ws1, Grund: totals"),
             qPrintable(text));
  }

  // The texts handed to translators: every one translated, none of the fixed texts among them.
  void TheCatalogueHoldsOwnTextsOnly() {
    QFile file(QStringLiteral(VOK_TRANSLATIONS_DIR "/vok_de.ts"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString ts = QString::fromUtf8(file.readAll());
    QVERIFY2(!ts.contains("type=\"unfinished\""), "a text of vok_de.ts is not translated yet");
    for (const char* fixed : {"Inital revison", "Overwrite existing file?", "Username",
                              "Associate projectfiles with VOK", "VOK Setup", "About VOK",
                              "Check out", "Cant make file readonly", "Project: "}) {
      QVERIFY2(!ts.contains(QString("<source>%1</source>").arg(fixed)), fixed);
    }
  }
};

QTEST_MAIN(TranslationTest)
#include "translation_test.moc"
