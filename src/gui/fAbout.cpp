/*
 * Builds the About dialog at fixed positions on a fixed-size white window: two title labels, the
 * picture from the resources, the version of an executable, and a line with the help page's file:
 * URL. The constructor lays everything out, then calls FormCreate to fill in the version. An event
 * filter on the help label turns a left click into opening that address with the desktop's
 * handler, and Esc rejects the dialog.
 */
#include "gui/fAbout.h"

#include "gui/app_context.h"
#include "gui/qt_prompts.h"
#include "platform/system.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QUrl>

namespace vokgui {

namespace {

QLabel* FixedLabel(QWidget* parent, const QString& text, int left, int top, int width, int height) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(left, top, width, height);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

// The style hint lets Qt fall back to another serif font where Times New Roman is missing.
QFont SerifFont(int pixelSize, bool bold) {
  QFont font(QStringLiteral("Times New Roman"));
  font.setStyleHint(QFont::Serif);
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  return font;
}

QFont UiFont(int pixelSize) {
  QFont font = QFont();
  font.setPixelSize(pixelSize);
  return font;
}

}  // namespace

// An existing page is given by its canonical path, with links and dots resolved. A missing one
// still yields a cleaned file: URL, so the line always shows an address.
QString TfrmAbout::HelpAddress() {
  const QString page = DataDirectory() + QStringLiteral("/help/index.html");
  const QFileInfo info(page);
  return QUrl::fromLocalFile(info.isFile() ? info.canonicalFilePath() : QDir::cleanPath(page))
      .toString();
}

TfrmAbout::TfrmAbout(QWidget* parent, const QString& executablePath) : QDialog(parent) {
  EnsureResources();
  setObjectName(QStringLiteral("frmAbout"));
  setWindowTitle(QStringLiteral("About VOK"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  pal.setColor(QPalette::WindowText, Qt::black);
  setPalette(pal);
  setFixedSize(456, 329);
  KeepCentredOnScreen(this);  // centred on the screen, not over the main window

  Label1 = FixedLabel(this, QStringLiteral("VOK"), 8, 8, 441, 31);
  Label1->setFont(SerifFont(27, true));
  Label2 = FixedLabel(this, QStringLiteral("Tellvane"), 8, 40, 441, 23);
  Label2->setFont(SerifFont(21, false));

  Image1 = new QLabel(this);
  const QPixmap picture(QStringLiteral(":/vok/about.jpg"));
  Image1->setPixmap(picture);
  // Without the picture, the label still takes the 456 by 168 area between the titles and the
  // version line.
  Image1->setGeometry(0, 64, picture.isNull() ? 456 : picture.width(),
                      picture.isNull() ? 168 : picture.height());

  lblVerNb = FixedLabel(this, QString(), 8, 240, 441, 20);
  lblVerNb->setFont(UiFont(16));

  lblMoreHelp =
      FixedLabel(this, QStringLiteral("More info and help on: ") + HelpAddress(), 8, 304, 441, 16);
  lblMoreHelp->setFont(UiFont(13));
  QPalette link = lblMoreHelp->palette();
  link.setColor(QPalette::WindowText, Qt::blue);
  lblMoreHelp->setPalette(link);
  lblMoreHelp->setCursor(Qt::PointingHandCursor);
  lblMoreHelp->setToolTip(HelpAddress());
  // A QLabel has no click signal, so the label's mouse events are watched here instead.
  lblMoreHelp->installEventFilter(this);

  FormCreate(executablePath);
}

void TfrmAbout::FormCreate(const QString& executablePath) {
  const std::string path = executablePath.isEmpty() ? vok::ExecutablePath() : S(executablePath);
  const vok::FileVersion version = vok::GetFileVersion(path);
  // Without a version record there is no number to show.
  lblVerNb->setText(version.found ? Q(vok::VersionLine(version)) : tr("Version unknown"));
}

void TfrmAbout::FormKeyDown(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    reject();
    return;
  }
  // Enter and every other key: nothing to do (the box has no buttons).
  event->ignore();
}

void TfrmAbout::keyPressEvent(QKeyEvent* event) {
  FormKeyDown(event);
}

void TfrmAbout::lblMoreHelpClick() {
  QDesktopServices::openUrl(QUrl(HelpAddress()));
}

bool TfrmAbout::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lblMoreHelp && event->type() == QEvent::MouseButtonRelease) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    // Acts on a release inside the label only, so pressing and then dragging away opens nothing. A
    // handled click is consumed.
    if (mouse->button() == Qt::LeftButton &&
        lblMoreHelp->rect().contains(mouse->position().toPoint())) {
      lblMoreHelpClick();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace vokgui
