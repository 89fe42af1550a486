// The report-style lists of the project and member archive windows, on QTreeView.
#pragma once

#include <QAbstractItemView>

class QTreeView;

namespace vokgui {

// Rows without tree decoration, whole-row selection in the given mode, no in-place editing, the
// selection kept visible while the list has no focus, 16 x 16 images, columns sized by hand.
void SetupReportView(QTreeView* view, QAbstractItemView::SelectionMode mode);

// Sets the column as wide as its widest entry text (the header text does not count); a column
// without any text shrinks to the width of an empty entry.
void FitColumnToContents(QTreeView* view, int column);

// The selected rows in display order, first to last.
QList<int> SelectedRows(const QTreeView* view);

}  // namespace vokgui
