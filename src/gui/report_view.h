// The report-style lists of the project and member archive windows, on QTreeView.
#pragma once

#include <QAbstractItemView>
#include <QString>
#include <QStringList>

class QMdiSubWindow;
class QMenu;
class QTreeView;

namespace vokgui {

class GuiContext;

// Rows without tree decoration, whole-row selection in the given mode, no in-place editing, the
// selection kept visible while the list has no focus, 16 x 16 images, columns sized by hand.
void SetupReportView(QTreeView* view, QAbstractItemView::SelectionMode mode);

// Sets the column as wide as its widest entry text, with the row's image where it has one (the
// header text does not count); a column without any text shrinks to the width of an empty entry.
// minimum > 0: never narrower than that (the running numbers keep their designed width and grow
// only where a number would be cut short).
void FitColumnToContents(QTreeView* view, int column, int minimum = 0);

// Column 0 of a report list, which holds the rows' running numbers 1 to the row count beside the
// rows' images: as wide as the longest number in the widest digits, and never narrower than
// minimum. Costs nothing per row, also for an archive of tens of thousands of files.
void FitNumberColumn(QTreeView* view, int minimum);

// The selected rows in display order, first to last.
QList<int> SelectedRows(const QTreeView* view);

// What a rebuild of a list should keep: the selected rows, the current row and the scroll
// position, the rows named by the text of a key column (unique per row). The view keeps its top
// row: rows added or removed above it do not shift what the user looks at.
struct ViewState {
  QStringList selected;
  QString current;
  QString top;  // the key of the first row in view; empty: none
  int scroll = 0;
  int horizontalScroll = 0;
};
ViewState SaveViewState(const QTreeView* view, int keyColumn);
// Selects again the rows whose key is still there, makes the current row current again, and
// scrolls so that the same row is on top again (when it is gone, back to the old position
// within the new range). Rows gone are simply not selected.
void RestoreViewState(QTreeView* view, int keyColumn, const ViewState& state);

// Gives each item of menu that has none an accelerator letter no other item of it has: the
// first letter of one of its words where one is free, else any free letter. Works on the texts
// as they stand (translated too); an item with its own "&" keeps it.
void GiveAcceleratorLetters(QMenu* menu);

// Shift+F10 within window opens the context menu of the widget with the focus, as the Menu key
// does: at the current row of a list, else at the widget's top left corner.
void AddContextMenuKey(QWidget* window);

// Ctrl+F4 closes the child window while the focus is in it. The sub-window's own "Close" of its
// system menu carries the key, but a shortcut of a menu that is never shown fires nowhere: the
// action is made the sub-window's own as well.
void AddCloseKey(QMdiSubWindow* subWindow);

// The size a new child window of the frame gets before any stored placement: its preferred
// size, within three quarters of the frame's client area when that is smaller.
QSize NewChildWindowSize(const QWidget* mdiArea, QSize preferred);

// Gives a new child window its default size unless a stored placement of section applies (a
// rectangle stored at the screen's pixels per inch) or the window is maximised or minimised.
void GiveDefaultSize(const GuiContext& context, QWidget* subWindow, const QString& section,
                     QSize size);

}  // namespace vokgui
