/*
 * Shows file bytes to the user, either as a comparison of two texts or as the content of one
 * revision. DecodeText turns each line's bytes into text, and DiffView is a read-only editor whose
 * text block i stands for entry i of its Line vector. DiffView paints the changed-line grounds
 * under the text and the line numbers in a margin widget laid over its left viewport margin. The
 * Show functions make a window through NewWindow, fill it with SetComparison or SetContent, then
 * Activate it. changeStarts_ holds the block number where each run of changes begins; the
 * navigation methods and UpdatePosition read it, and UpdatePosition runs on every cursor move.
 */
#include "gui/fCompare.h"

#include "gui/app_context.h"
#include "gui/fMain.h"
#include "gui/report_view.h"
#include "store/codepage.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vokgui {

namespace {

// Mixes each channel linearly, with amount as the tint's share and alpha left at 1. For example, a
// white base with the red tint QColor(220, 0, 0) at 0.25 gives red 0.75 + 0.863 * 0.25 ≈ 0.966,
// and 0.75 for both green and blue.
QColor Blend(const QColor& base, const QColor& tint, double amount) {
  return QColor::fromRgbF(static_cast<float>(base.redF() * (1 - amount) + tint.redF() * amount),
                          static_cast<float>(base.greenF() * (1 - amount) + tint.greenF() * amount),
                          static_cast<float>(base.blueF() * (1 - amount) + tint.blueF() * amount));
}

// What marks a CR at a line's end: the control picture where the font has it, else "\r".
QString CarriageReturnSign(const QFont& font) {
  // When the font lacks this glyph, the two-character escape is shown instead.
  const QChar picture(0x240D);  // "␍"
  return QFontMetrics(font).inFont(picture) ? QString(picture) : QStringLiteral("\\r");
}

QString Number(std::size_t n) {
  return QString::number(static_cast<qulonglong>(n));
}

// "1 line", "2 lines".
QString Lines(std::size_t n) {
  // The translation context is the class's own, so these strings share their translations with the
  // class's tr() calls.
  return n == 1 ? QCoreApplication::translate("vokgui::TfrmCompare", "1 line")
                : QCoreApplication::translate("vokgui::TfrmCompare", "%1 lines").arg(Number(n));
}

}  // namespace

// The decoder is stateless, so hasError reflects only this call. A single invalid sequence sends
// the whole of these bytes, usually one line, through the Windows-1252 conversion instead.
QString DecodeText(std::string_view bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  if (!utf8.hasError()) return text;
  return Q(vok::Cp1252ToUtf8(bytes));
}

// ---------------------------------------------------------------------------------------------
// DiffView

class DiffMargin : public QWidget {
 public:
  explicit DiffMargin(DiffView* view) : QWidget(view), view_(view) {}
  // Only the width matters here: resizeEvent places the margin by geometry and gives it the full
  // height.
  QSize sizeHint() const override { return QSize(view_->MarginWidth(), 0); }

 protected:
  void paintEvent(QPaintEvent* event) override { view_->PaintMargin(event); }

 private:
  DiffView* view_;
};

// The margin is a Qt child of the view, so it is deleted with the view.
DiffView::DiffView(QWidget* parent) : QPlainTextEdit(parent), margin_(new DiffMargin(this)) {
  setReadOnly(true);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setStyleHint(QFont::Monospace);  // where the platform names no fixed font
  font.setFixedPitch(true);
  setFont(font);
  setObjectName(QStringLiteral("viewer"));
  // updateRequest carries either a scroll distance or a dirty rectangle, and UpdateMargin follows
  // whichever one it is.
  connect(this, &QPlainTextEdit::updateRequest, this, &DiffView::UpdateMargin);
  // This reserves room for the margin on the left. SetLines repeats it because the number of
  // digits changes with the lines.
  setViewportMargins(MarginWidth(), 0, 0, 0);
}

// The width fits the largest old or new line number. Starting biggest at 1 gives even an empty
// view one digit. With two numbers, the columns are old digits, a gap, new digits, a gap and two
// for the sign, the same layout PaintMargin draws. For example, a largest number of 1234 gives 4
// digits and 2*4+4 = 12 columns; with a 9 eight pixels wide, that is 96 + 8 = 104 pixels.
int DiffView::MarginWidth() const {
  int biggest = 1;
  for (const Line& line : lines_) biggest = std::max({biggest, line.oldLine, line.newLine});
  const int digits = static_cast<int>(QString::number(biggest).size());
  const int columns = twoNumbers_ ? 2 * digits + 4 : digits + 2;
  return fontMetrics().horizontalAdvance(QLatin1Char('9')) * columns + 8;
}

// Context lines get the plain base colour; only Added and Removed lines are tinted.
QColor DiffView::Ground(vok::DiffKind kind) const {
  const QColor base = palette().color(QPalette::Base);
  switch (kind) {
    case vok::DiffKind::Added:
      return Blend(base, QColor(0, 170, 0), 0.25);
    case vok::DiffKind::Removed:
      return Blend(base, QColor(220, 0, 0), 0.25);
    case vok::DiffKind::Context:
      break;
  }
  return base;
}

// Index i of lines must describe text block i. Blocks beyond lines.size() are skipped by both
// painters.
void DiffView::SetLines(const QString& text, std::vector<Line> lines, bool twoNumbers) {
  lines_ = std::move(lines);
  twoNumbers_ = twoNumbers;
  setPlainText(text);
  setViewportMargins(MarginWidth(), 0, 0, 0);
  margin_->update();
}

// When dy is non-zero, the margin's pixels are shifted with the scrolled text; otherwise only the
// rows of the dirty rectangle are repainted.
void DiffView::UpdateMargin(const QRect& rect, int dy) {
  if (dy) {
    margin_->scroll(0, dy);
  } else {
    margin_->update(0, rect.y(), margin_->width(), rect.height());
  }
}

// The margin sits over the left edge of the contents rectangle, in the space the viewport margin
// keeps free.
void DiffView::resizeEvent(QResizeEvent* event) {
  QPlainTextEdit::resizeEvent(event);
  const QRect area = contentsRect();
  margin_->setGeometry(QRect(area.left(), area.top(), MarginWidth(), area.height()));
}

void DiffView::paintEvent(QPaintEvent* event) {
  // The grounds of the changed lines first; the text is painted over them.
  {
    QPainter painter(viewport());
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
      const QRectF box = blockBoundingGeometry(block).translated(contentOffset());
      // The loop stops at the first block below the area being repainted.
      if (box.top() > event->rect().bottom()) break;
      const auto number = static_cast<size_t>(block.blockNumber());
      if (number >= lines_.size() || lines_[number].kind == vok::DiffKind::Context) continue;
      painter.fillRect(QRectF(0, box.top(), viewport()->width(), box.height()),
                       Ground(lines_[number].kind));
    }
  }
  QPlainTextEdit::paintEvent(event);
}

// This computes the digit count the same way MarginWidth does; the two must stay in step, or the
// numbers will not fit the reserved width.
void DiffView::PaintMargin(QPaintEvent* event) {
  QPainter painter(margin_);
  painter.fillRect(event->rect(), palette().color(QPalette::AlternateBase));
  painter.setFont(font());
  const int digitWidth = fontMetrics().horizontalAdvance(QLatin1Char('9'));
  int biggest = 1;
  for (const Line& line : lines_) biggest = std::max({biggest, line.oldLine, line.newLine});
  const int digits = static_cast<int>(QString::number(biggest).size());
  const int numberWidth = digits * digitWidth;
  for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
    const QRectF box = blockBoundingGeometry(block).translated(contentOffset());
    if (box.top() > event->rect().bottom()) break;
    const auto number = static_cast<size_t>(block.blockNumber());
    // Blocks above the dirty area, and blocks with no Line entry, are not painted.
    if (number >= lines_.size() || box.bottom() < event->rect().top()) continue;
    const Line& line = lines_[number];
    const int top = static_cast<int>(box.top());
    const int height = static_cast<int>(box.height());
    if (line.kind != vok::DiffKind::Context) {
      painter.fillRect(QRect(0, top, margin_->width(), height), Ground(line.kind));
    }
    painter.setPen(palette().color(QPalette::PlaceholderText));
    auto draw = [&](int x, int value) {
      // A value of 0 means the line has no number in that column: a removed line has no new
      // number, and an added line has no old one.
      if (value > 0)
        painter.drawText(QRect(x, top, numberWidth, height), Qt::AlignRight | Qt::AlignVCenter,
                         QString::number(value));
    };
    if (twoNumbers_) {
      draw(4, line.oldLine);
      draw(4 + numberWidth + digitWidth, line.newLine);
      const QString sign = line.kind == vok::DiffKind::Added     ? QStringLiteral("+")
                           : line.kind == vok::DiffKind::Removed ? QStringLiteral("-")
                                                                 : QString();
      painter.setPen(palette().color(QPalette::Text));
      painter.drawText(QRect(4 + 2 * (numberWidth + digitWidth), top, digitWidth * 2, height),
                       Qt::AlignLeft | Qt::AlignVCenter, sign);
    } else {
      // With a single number, the margin shows newLine, which is where SetContent puts its
      // numbering.
      draw(4, line.newLine);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// TfrmCompare

TfrmCompare::TfrmCompare(QWidget* parent) : QWidget(parent) {
  // Closing the window deletes it.
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName(QStringLiteral("frmCompare"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(4);

  auto* bar = new QHBoxLayout;
  lblSummary = new QLabel(this);
  lblSummary->setObjectName(QStringLiteral("lblSummary"));
  lblSummary->setTextFormat(Qt::PlainText);
  lblSummary->setWordWrap(true);
  btnPrevious = new QToolButton(this);
  btnPrevious->setObjectName(QStringLiteral("btnPrevious"));
  btnPrevious->setText(tr("Previous change"));
  btnPrevious->setToolTip(tr("Previous change (Alt+Up, P)"));
  btnPrevious->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Up));
  btnNext = new QToolButton(this);
  btnNext->setObjectName(QStringLiteral("btnNext"));
  btnNext->setText(tr("Next change"));
  btnNext->setToolTip(tr("Next change (Alt+Down, N)"));
  btnNext->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Down));
  lblPosition = new QLabel(this);
  lblPosition->setObjectName(QStringLiteral("lblPosition"));
  bar->addWidget(lblSummary, 1);
  bar->addWidget(lblPosition);
  bar->addWidget(btnPrevious);
  bar->addWidget(btnNext);
  layout->addLayout(bar);

  viewer = new DiffView(this);
  // The viewer's key presses reach eventFilter first, so N, P and Escape are handled before the
  // editor sees them.
  viewer->installEventFilter(this);
  layout->addWidget(viewer, 1);
  setFocusProxy(viewer);

  connect(btnPrevious, &QToolButton::clicked, this, &TfrmCompare::PreviousChange);
  connect(btnNext, &QToolButton::clicked, this, &TfrmCompare::NextChange);
  // Each cursor move refreshes the position label and the enabled state of the buttons.
  connect(viewer, &QPlainTextEdit::cursorPositionChanged, this, &TfrmCompare::UpdatePosition);
}

QSize TfrmCompare::sizeHint() const {
  return QSize(760, 520);
}

namespace {

// Without main, the window stays a top-level widget.
TfrmCompare* NewWindow(TfrmMain* main) {
  auto* window = new TfrmCompare();
  if (main) {
    QMdiSubWindow* sub = main->AddChild(window);
    // A maximised frame keeps the new window maximised too; a resize would undo that halfway.
    if (sub && !(sub->windowState() & Qt::WindowMaximized))
      sub->resize(NewChildWindowSize(main->MdiArea(), window->sizeHint()));
  }
  return window;
}

void Activate(TfrmMain* main, TfrmCompare* window) {
  if (auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget())) {
    sub->show();
    sub->raise();
    if (main) main->MdiArea()->setActiveSubWindow(sub);
  } else {
    window->show();
  }
  window->viewer->setFocus();
}

}  // namespace

TfrmCompare* TfrmCompare::ShowComparison(TfrmMain* main, const QString& oldLabel,
                                         const std::string& oldBytes, const QString& newLabel,
                                         const std::string& newBytes) {
  TfrmCompare* window = NewWindow(main);
  window->SetComparison(oldLabel, oldBytes, newLabel, newBytes);
  Activate(main, window);
  return window;
}

TfrmCompare* TfrmCompare::ShowContent(TfrmMain* main, const QString& label,
                                      const std::string& bytes) {
  TfrmCompare* window = NewWindow(main);
  window->SetContent(label, bytes);
  Activate(main, window);
  return window;
}

void TfrmCompare::SetComparison(const QString& oldLabel, const std::string& oldBytes,
                                const QString& newLabel, const std::string& newBytes) {
  setWindowTitle(tr("Compare %1 with %2").arg(oldLabel, newLabel));
  // All of the diff's lines are read from its first hunk.
  const vok::TextDiff diff = vok::CompareWhole(oldBytes, newBytes);
  changeStarts_.clear();
  // This flag is set only for binary files that differ; UpdatePosition then says "Files differ",
  // because there are no runs to count.
  binaryDiffers_ = diff.binary && !diff.identical;
  QStringList notes;
  if (diff.binary) {
    notes << (diff.identical ? tr("Binary files %1 and %2 are the same")
                             : tr("Binary files %1 and %2 differ"))
                 .arg(oldLabel, newLabel);
    viewer->SetLines(QString(), {}, true);
  } else {
    // A CR of a changed line is shown only where the two texts end their lines differently:
    // it is then what makes the lines differ.
    const bool markCr = diff.oldEnds != diff.newEnds;
    const QString crSign = CarriageReturnSign(viewer->font());
    QString text;
    std::vector<DiffView::Line> lines;
    if (!diff.hunks.empty()) {
      const auto& all = diff.hunks.front().lines;
      lines.reserve(all.size());
      // This only reserves capacity; the text grows past it as needed.
      text.reserve(static_cast<qsizetype>(oldBytes.size() + newBytes.size() / 4));
      vok::DiffKind previous = vok::DiffKind::Context;
      for (size_t i = 0; i < all.size(); ++i) {
        const vok::DiffLine& line = all[i];
        std::string_view body = line.text;
        bool cr = false;
        // A trailing CR is taken off so it never shows as a raw character; it is remembered for
        // the sign.
        if (!body.empty() && body.back() == '\r') {
          body.remove_suffix(1);
          cr = true;
        }
        // Lines are joined with '\n' so that block i matches line i. The painters and
        // changeStarts_ rely on this.
        if (i) text += QLatin1Char('\n');
        text += DecodeText(body);
        if (cr && markCr && line.kind != vok::DiffKind::Context) text += crSign;
        // A run starts at each changed line that follows a context line. For example, with kinds
        // Context, Removed, Added, Context, Added, runs start at 1 and 4, and the Removed and
        // Added lines next to each other form a single run.
        if (line.kind != vok::DiffKind::Context && previous == vok::DiffKind::Context)
          changeStarts_.push_back(static_cast<int>(i));
        previous = line.kind;
        lines.push_back(
            {line.kind, static_cast<int>(line.oldLine), static_cast<int>(line.newLine)});
      }
    }
    viewer->SetLines(text, std::move(lines), true);
    if (diff.identical) {
      notes << tr("%1 and %2 are the same").arg(oldLabel, newLabel);
    } else {
      notes << tr("%1 → %2: %3 removed, %4 added")
                   .arg(oldLabel, newLabel, Lines(diff.removed), Lines(diff.added));
    }
    if (markCr) {
      auto name = [](vok::LineEnds ends) {
        return ends == vok::LineEnds::None ? tr("no line ends")
                                           : QString::fromLatin1(vok::LineEndsName(ends));
      };
      notes << tr("Line ends differ: %1 in %2, %3 in %4 (%5 marks a CR)")
                   .arg(name(diff.oldEnds), oldLabel, name(diff.newEnds), newLabel, crSign);
    }
    if (!diff.hunks.empty()) {
      const auto& all = diff.hunks.front().lines;
      // Only where the last lines differ by it: equal last lines lack it alike.
      for (const vok::DiffLine& line : all) {
        // A note is added for each changed line that lacks a newline. Context lines are skipped,
        // since both texts lack the line end there alike.
        if (line.newline || line.kind == vok::DiffKind::Context) continue;
        notes << tr("%1 has no line end after its last line")
                     .arg(line.kind == vok::DiffKind::Removed ? oldLabel : newLabel);
      }
    }
  }
  lblSummary->setText(notes.join(QLatin1Char('\n')));
  // Binary content has no lines to move between.
  btnPrevious->setVisible(!diff.binary);
  btnNext->setVisible(!diff.binary);
  lblPosition->setVisible(true);
  if (!changeStarts_.empty()) {
    // GoToChange moves the cursor to the first run and updates the position itself; without runs,
    // the label is refreshed directly.
    GoToChange(0);
  } else {
    UpdatePosition();
  }
}

void TfrmCompare::SetContent(const QString& label, const std::string& bytes) {
  setWindowTitle(tr("View %1").arg(label));
  changeStarts_.clear();
  binaryDiffers_ = false;
  btnPrevious->setVisible(false);
  btnNext->setVisible(false);
  lblPosition->setVisible(false);
  // Binary content gets only a summary and an empty view.
  if (vok::LooksBinary(bytes)) {
    lblSummary->setText(
        tr("%1 is a binary file of %2 bytes: it is not shown").arg(label, Number(bytes.size())));
    viewer->SetLines(QString(), {}, false);
    return;
  }
  std::string_view rest = bytes;
  QString text;
  std::vector<DiffView::Line> lines;
  int number = 0;
  // The bytes are split at '\n', and a final '\n' opens no empty line. For example, "a\nb\n" gives
  // 2 lines, "a\n\nb" gives 3, and empty bytes give 0 lines and an empty view.
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (number) text += QLatin1Char('\n');
    text += DecodeText(line);
    lines.push_back({vok::DiffKind::Context, 0, ++number});
  }
  viewer->SetLines(text, std::move(lines), false);
  // When LineEndsName gives an empty name, no line-end suffix is added to the summary.
  const char* ends = vok::LineEndsName(vok::LineEndsOf(bytes));
  lblSummary->setText(tr("%1: %2 lines, %3 bytes%4")
                          .arg(label, QString::number(number), Number(bytes.size()),
                               *ends ? QStringLiteral(", ") + QLatin1String(ends) : QString()));
}

void TfrmCompare::AddNote(const QString& note) {
  if (note.isEmpty()) return;
  const QString text = lblSummary->text();
  lblSummary->setText(text.isEmpty() ? note : text + QLatin1Char('\n') + note);
}

void TfrmCompare::SetOrigin(QWidget* list) {
  origin_ = list;
}

void TfrmCompare::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  // The base class accepts by default. A close that has been refused, or a window with no origin,
  // moves nothing.
  if (!origin_ || !event->isAccepted()) return;
  // Only when the user leaves this window: closing a window in the background moves nothing.
  auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget());
  // Inside an MDI frame, the window counts as current when it is the active sub-window; otherwise
  // it counts when it is the active top-level window.
  const bool current =
      sub ? sub->mdiArea() && sub->mdiArea()->activeSubWindow() == sub : isActiveWindow();
  if (!current && !isAncestorOf(QApplication::focusWidget())) return;
  // After the frame has made another window active (it picks the next one by itself).
  QPointer<QWidget> origin = origin_;
  // The zero timer runs after the frame has activated its next window. With origin as the context
  // object, the call is dropped if the list is destroyed first, and the QPointer check covers the
  // same case inside the lambda.
  QTimer::singleShot(0, origin, [origin] {
    if (!origin || !origin->isVisible()) return;
    // This walks up to the sub-window that encloses the list, so that the list's own frame window
    // becomes the active one.
    for (QWidget* above = origin->parentWidget(); above; above = above->parentWidget()) {
      if (auto* own = qobject_cast<QMdiSubWindow*>(above)) {
        if (own->isMinimized()) return;  // the user put it away: it stays so
        if (own->mdiArea()) own->mdiArea()->setActiveSubWindow(own);
        break;
      }
    }
    origin->activateWindow();
    origin->setFocus(Qt::OtherFocusReason);
  });
}

// The result is the last run starting at or before the cursor's block. For example, with starts
// {3, 10}, block 5 gives 0, block 10 gives 1, and block 2 gives -1.
int TfrmCompare::CurrentChange() const {
  const int block = viewer->textCursor().blockNumber();
  int current = -1;
  for (size_t i = 0; i < changeStarts_.size(); ++i) {
    if (changeStarts_[i] <= block) current = static_cast<int>(i);
  }
  return current;
}

// An out-of-range index is ignored. The cursor is moved to the start of the run's first block and
// scrolled to the middle of the view.
void TfrmCompare::GoToChange(int index) {
  if (index < 0 || index >= ChangeCount()) return;
  const QTextBlock block =
      viewer->document()->findBlockByNumber(changeStarts_[static_cast<size_t>(index)]);
  QTextCursor cursor(block);
  viewer->setTextCursor(cursor);
  viewer->centerCursor();
  UpdatePosition();
}

// This goes to the first run that starts after the cursor's block; when there is none, nothing
// moves. For example, with starts {3, 10} and the cursor in block 4, it goes to 10.
void TfrmCompare::NextChange() {
  const int block = viewer->textCursor().blockNumber();
  for (size_t i = 0; i < changeStarts_.size(); ++i) {
    if (changeStarts_[i] > block) return GoToChange(static_cast<int>(i));
  }
}

// This goes to the last run that starts strictly before the cursor's block. From inside a run, it
// first goes back to that run's own start: from block 5 it goes to 3, and from block 10 it also
// goes to 3.
void TfrmCompare::PreviousChange() {
  const int block = viewer->textCursor().blockNumber();
  for (size_t i = changeStarts_.size(); i-- > 0;) {
    if (changeStarts_[i] < block) return GoToChange(static_cast<int>(i));
  }
}

void TfrmCompare::UpdatePosition() {
  const int count = ChangeCount();
  const int current = CurrentChange();
  if (count == 0) {
    // Binary files that differ have changes, only no lines to show them by.
    lblPosition->setText(binaryDiffers_ ? tr("Files differ") : tr("No changes"));
  } else if (current < 0) {
    lblPosition->setText(tr("%1 changes").arg(count));
  } else {
    lblPosition->setText(tr("Change %1 of %2").arg(current + 1).arg(count));
  }
  const int block = viewer->textCursor().blockNumber();
  // The buttons are enabled under the same conditions under which NextChange and PreviousChange
  // would move.
  btnPrevious->setEnabled(count > 0 && changeStarts_.front() < block);
  btnNext->setEnabled(count > 0 && changeStarts_.back() > block);
}

bool TfrmCompare::eventFilter(QObject* watched, QEvent* event) {
  if (watched == viewer && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Only Ctrl and Alt are excluded, so Shift+N and Shift+P also navigate.
    const bool plain = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (plain && key->key() == Qt::Key_N) {
      NextChange();
      return true;
    }
    if (plain && key->key() == Qt::Key_P) {
      PreviousChange();
      return true;
    }
    if (key->key() == Qt::Key_Escape) {
      // Inside a frame, the sub-window is closed so that the frame removes it too.
      if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) {
        sub->close();
      } else {
        close();
      }
      return true;
    }
  }
  // All other events go on to the viewer as usual.
  return QWidget::eventFilter(watched, event);
}

}  // namespace vokgui
