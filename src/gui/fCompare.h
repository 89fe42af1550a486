// The compare window: two texts line by line with their changes, or one revision's content.
//
// Read-only, monospace. A comparison shows every line of both texts in order: removed lines on a
// red ground with "-", added ones on a green ground with "+" (the grounds are blended from the
// palette's base colour, so a dark palette stays readable), both line numbers in the margin.
// "Previous change" and "Next change" (Alt+Up, Alt+Down, or P and N in the text) move from one
// run of changes to the next; the arrows and Page keys scroll; Escape closes the window, and the
// list it was opened from gets the focus back. Binary content is named, never shown.
#pragma once

#include "project/text_diff.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>

#include <string>
#include <vector>

class QLabel;
class QToolButton;

namespace vokgui {

class TfrmMain;

// The text area: a margin with the line numbers, and the grounds of changed lines.
class DiffView : public QPlainTextEdit {
  Q_OBJECT
 public:
  struct Line {
    vok::DiffKind kind = vok::DiffKind::Context;
    int oldLine = 0;  // 0: none
    int newLine = 0;
  };

  explicit DiffView(QWidget* parent = nullptr);

  // Shows text (one block per line) with the facts of each line; twoNumbers: the margin shows
  // the old and the new line number, else the one number.
  void SetLines(const QString& text, std::vector<Line> lines, bool twoNumbers);
  const std::vector<Line>& Lines() const { return lines_; }
  int MarginWidth() const;
  // The ground of a line of the given kind in this view's palette.
  QColor Ground(vok::DiffKind kind) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class DiffMargin;
  void PaintMargin(QPaintEvent* event);
  void UpdateMargin(const QRect& rect, int dy);

  QWidget* margin_;
  std::vector<Line> lines_;
  bool twoNumbers_ = true;
};

class TfrmCompare : public QWidget {
  Q_OBJECT
 public:
  // A window not yet added to any frame (tests); see the Show functions for the real one.
  explicit TfrmCompare(QWidget* parent = nullptr);

  // Compares oldBytes (shown as oldLabel) with newBytes in a new child window of main (a
  // window of its own without main).
  static TfrmCompare* ShowComparison(TfrmMain* main, const QString& oldLabel,
                                     const std::string& oldBytes, const QString& newLabel,
                                     const std::string& newBytes);
  // Shows the content of one revision.
  static TfrmCompare* ShowContent(TfrmMain* main, const QString& label, const std::string& bytes);

  // Fills the window (what the Show functions do after making it).
  void SetComparison(const QString& oldLabel, const std::string& oldBytes, const QString& newLabel,
                     const std::string& newBytes);
  void SetContent(const QString& label, const std::string& bytes);
  // A line more under what the summary says (nothing for an empty note).
  void AddNote(const QString& note);
  // The list the window was opened from: when the window closes while the user is in it, that
  // list's window becomes the active one again and the list gets the focus.
  void SetOrigin(QWidget* list);
  QWidget* Origin() const { return origin_; }

  // The runs of changes: their number, the one the cursor is in or after (-1: before the first).
  int ChangeCount() const { return static_cast<int>(changeStarts_.size()); }
  int CurrentChange() const;
  void NextChange();
  void PreviousChange();

  QSize sizeHint() const override;

  DiffView* viewer = nullptr;
  QLabel* lblSummary = nullptr;   // what is compared, the counts, line-end notes
  QLabel* lblPosition = nullptr;  // "Change 2 of 5"
  QToolButton* btnPrevious = nullptr;
  QToolButton* btnNext = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void GoToChange(int index);
  void UpdatePosition();

  std::vector<int> changeStarts_;  // block numbers
  bool binaryDiffers_ = false;     // binary files that differ: no runs of lines to count
  QPointer<QWidget> origin_;
};

// Text of file bytes for the screen: UTF-8 when they are valid UTF-8, else Windows-1252 (the
// code page of the project files, and of many older sources).
QString DecodeText(std::string_view bytes);

}  // namespace vokgui
