/*
 * Turns QTreeView widgets into flat report lists and keeps them usable across model rebuilds and
 * from the keyboard. SetupReportView fixes the look once. FitColumnToContents and FitNumberColumn
 * size columns from the model's current rows, so they run after the model is filled. SaveViewState
 * must run before the model is rebuilt and RestoreViewState after it; the two meet only through
 * the texts of the key column. The remaining functions add menu accelerators, Shift+F10 and
 * Ctrl+F4 handling, and the starting size of MDI child windows.
 */
#include "gui/report_view.h"

#include "gui/app_context.h"
#include "gui/gui_context.h"
#include "store/ini_file.h"
#include "store/settings_keys.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPalette>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QShortcut>
#include <QStyle>
#include <QTreeView>

#include <algorithm>

namespace vokgui {

void SetupReportView(QTreeView* view, QAbstractItemView::SelectionMode mode) {
  view->setRootIsDecorated(false);
  view->setItemsExpandable(false);
  view->setUniformRowHeights(true);
  view->setAllColumnsShowFocus(true);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(mode);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setSortingEnabled(false);
  view->setIconSize(QSize(16, 16));
  view->setTextElideMode(Qt::ElideRight);
  // Widths stay exactly as the fit functions or the user set them: the last column does not take
  // up spare space, and each section can be dragged.
  view->header()->setStretchLastSection(false);
  view->header()->setSectionsMovable(false);
  view->header()->setSectionResizeMode(QHeaderView::Interactive);
  view->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // The selection stays visible, in the same colours, while another control has the focus.
  QPalette palette = view->palette();
  for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
    palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
  view->setPalette(palette);
}

void FitColumnToContents(QTreeView* view, int column, int minimum) {
  const QAbstractItemModel* model = view->model();
  if (!model) return;
  const QFontMetrics metrics(view->font());
  // The same margin sits on each side of the text and of the image; with a focus-frame margin of 2
  // it is 3 pixels.
  const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
  int widest = 0;
  bool image = false;
  const int rows = model->rowCount();
  // Every row's display text is measured, so the cost grows with the row count. One image anywhere
  // in the column reserves image room for all rows.
  for (int row = 0; row < rows; ++row) {
    const QModelIndex index = model->index(row, column);
    const QString text = index.data(Qt::DisplayRole).toString();
    if (!text.isEmpty()) widest = std::max(widest, metrics.horizontalAdvance(text));
    if (!image && !index.data(Qt::DecorationRole).isNull()) image = true;
  }
  // The delegate puts the image first, with a margin on each side of it, then the text.
  const int imageWidth = image ? view->iconSize().width() + 2 * margin : 0;
  // Example: with margin 3, widest text 80 and a 16-pixel image, the width is 80 + 6 + 2 + 16 + 6
  // = 110, unless minimum is larger.
  view->setColumnWidth(column, std::max(minimum, widest + 2 * margin + 2 + imageWidth));
}

void FitNumberColumn(QTreeView* view, int minimum) {
  const QAbstractItemModel* model = view->model();
  if (!model) return;
  const QFontMetrics metrics(view->font());
  const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
  int digitWidth = 0;
  for (char digit = '0'; digit <= '9'; ++digit)
    digitWidth = std::max(digitWidth, metrics.horizontalAdvance(QLatin1Char(digit)));
  // Only the number of digits in the row count matters, so no row is visited: 12345 rows give 5
  // digits, and an empty list still counts one digit.
  const int digits = static_cast<int>(QString::number(std::max(1, model->rowCount())).size());
  // The image, with a margin on each side of it, then the number.
  const int width = view->iconSize().width() + 2 * margin + digits * digitWidth + 2 * margin + 2;
  // Example: with margin 3, widest digit 7, 5 digits and a 16-pixel image, the width is 16 + 6 +
  // 35 + 6 + 2 = 65.
  view->setColumnWidth(0, std::max(minimum, width));
}

// Gives the column-0 indexes of fully selected rows, sorted ascending whatever order the selection
// model lists them in; empty without a selection model.
QList<int> SelectedRows(const QTreeView* view) {
  QList<int> rows;
  if (!view->selectionModel()) return rows;
  for (const QModelIndex& index : view->selectionModel()->selectedRows()) rows.append(index.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Rows are recorded by the text of keyColumn, not by row number, so the state outlives a rebuild
// that moves rows. indexAt takes viewport coordinates, so (0, 0) finds the first row at least
// partly in view.
ViewState SaveViewState(const QTreeView* view, int keyColumn) {
  ViewState state;
  const QAbstractItemModel* model = view->model();
  for (int row : SelectedRows(view))
    state.selected << model->index(row, keyColumn).data().toString();
  const QModelIndex current = view->currentIndex();
  if (current.isValid()) state.current = model->index(current.row(), keyColumn).data().toString();
  const QModelIndex top = view->indexAt(QPoint(0, 0));
  if (top.isValid()) state.top = model->index(top.row(), keyColumn).data().toString();
  state.scroll = view->verticalScrollBar()->value();
  state.horizontalScroll = view->horizontalScrollBar()->value();
  return state;
}

void RestoreViewState(QTreeView* view, int keyColumn, const ViewState& state) {
  QAbstractItemModel* model = view->model();
  QItemSelectionModel* selection = view->selectionModel();
  if (!selection) return;
  // Keys go into a set so that one pass over the rows is enough. When rows share a key, all of
  // them are selected, the current index takes the last and the top row takes the first.
  const QSet<QString> wanted(state.selected.begin(), state.selected.end());
  QItemSelection rows;
  QModelIndex current;
  QModelIndex top;
  for (int row = 0; row < model->rowCount(); ++row) {
    const QString key = model->index(row, keyColumn).data().toString();
    if (wanted.contains(key)) rows.select(model->index(row, 0), model->index(row, 0));
    if (!state.current.isEmpty() && key == state.current) current = model->index(row, 0);
    if (!state.top.isEmpty() && key == state.top && !top.isValid()) top = model->index(row, 0);
  }
  // The current index is set without touching the selection, then ClearAndSelect replaces the
  // whole old selection; if no key matched, the selection ends up empty.
  if (current.isValid()) selection->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
  selection->select(rows, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  view->doItemsLayout();  // the scroll range of the new rows, before the position is set
  // A stored scroll of 0 means the list was at its start, and it stays at the start even when rows
  // arrived above the old top row. Otherwise the old top row goes back to the top; failing that,
  // the raw value is set, which the scroll bar clamps to its new range.
  if (top.isValid() && state.scroll > 0) {
    view->scrollTo(top, QAbstractItemView::PositionAtTop);
  } else {
    view->verticalScrollBar()->setValue(state.scroll);
  }
  view->horizontalScrollBar()->setValue(state.horizontalScroll);
}

// Works in two passes. The first collects the letters already taken by an existing "&", compared
// in lower case; the second gives every other item one letter each.
void GiveAcceleratorLetters(QMenu* menu) {
  QSet<QChar> used;
  const QList<QAction*> items = menu->actions();
  for (const QAction* item : items) {
    const QString text = item->text();
    const qsizetype at = text.indexOf(QLatin1Char('&'));
    if (at >= 0 && at + 1 < text.size()) used.insert(text[at + 1].toLower());
  }
  for (QAction* item : items) {
    // Separators, submenu entries and any text already containing "&" are left alone.
    if (item->isSeparator() || item->menu() || item->text().contains(QLatin1Char('&'))) continue;
    const QString text = item->text();
    qsizetype chosen = -1;
    // The first pass accepts only letters that start a word; the second accepts any letter.
    // Example: with "Open" holding O, "Options" finds no free word start and becomes "O&ptions".
    // An item with no free letter stays unchanged.
    for (const bool wordStarts : {true, false}) {
      for (qsizetype i = 0; i < text.size() && chosen < 0; ++i) {
        const bool wordStart = i == 0 || text[i - 1].isSpace();
        if (!text[i].isLetter() || (wordStarts && !wordStart) || used.contains(text[i].toLower()))
          continue;
        chosen = i;
      }
      if (chosen >= 0) break;
    }
    if (chosen < 0) continue;
    used.insert(text[chosen].toLower());
    item->setText(text.left(chosen) + QLatin1Char('&') + text.mid(chosen));
  }
}

void AddContextMenuKey(QWidget* window) {
  auto* key = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), window);
  key->setContext(Qt::WindowShortcut);
  // The shortcut belongs to window and fires anywhere in it; the lambda acts on whichever widget
  // has the focus at that moment.
  QObject::connect(key, &QShortcut::activated, window, [] {
    QWidget* focus = QApplication::focusWidget();
    if (!focus) return;
    QPoint position(2, 2);
    // For an item view, the menu opens at the bottom-left corner of the current item, mapped from
    // the viewport to the view, but only while that item is visible; otherwise it opens at (2, 2)
    // in the focus widget.
    if (auto* view = qobject_cast<QAbstractItemView*>(focus)) {
      const QRect current = view->visualRect(view->currentIndex());
      if (current.isValid() && view->viewport()->rect().intersects(current))
        position = view->viewport()->mapTo(view, current.bottomLeft());
    }
    // The event is delivered at once and marked as coming from the keyboard.
    QContextMenuEvent event(QContextMenuEvent::Keyboard, position, focus->mapToGlobal(position));
    QApplication::sendEvent(focus, &event);
  });
}

void AddCloseKey(QMdiSubWindow* subWindow) {
  QMenu* system = subWindow->systemMenu();
  if (!system) return;
  // The first system-menu action carrying Ctrl+F4 is reused, so the key and the menu entry close
  // the window the same way.
  for (QAction* action : system->actions()) {
    if (!action->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_F4))) continue;
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    subWindow->addAction(action);
    return;
  }
  // A style without that action: the key of our own.
  auto* close = new QAction(subWindow);
  close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F4));
  close->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  QObject::connect(close, &QAction::triggered, subWindow, &QMdiSubWindow::close);
  subWindow->addAction(close);
}

QSize NewChildWindowSize(const QWidget* mdiArea, QSize preferred) {
  // Without an area of real size, the preferred size comes back unchanged.
  if (!mdiArea || mdiArea->width() <= 0 || mdiArea->height() <= 0) return preferred;
  const QSize room(mdiArea->width() * 3 / 4, mdiArea->height() * 3 / 4);
  // The 200 x 150 minimum is applied last and wins over the room limit. Example: an 800 x 600 area
  // gives room of 600 x 450, so preferred 900 x 300 becomes 600 x 300; a 200 x 100 area still
  // yields 200 x 150.
  return preferred.boundedTo(room).expandedTo(QSize(200, 150));
}

void GiveDefaultSize(const GuiContext& context, QWidget* subWindow, const QString& section,
                     QSize size) {
  // A maximised or minimised window keeps its state and is not resized.
  if (!subWindow || (subWindow->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized)))
    return;
  const QScreen* screen = subWindow->screen();
  // Without a screen, an invalid QSize passes -1 for both dimensions.
  const QSize screenSize = screen ? screen->geometry().size() : QSize();
  const vok::StoredPlacement stored = vok::ReadPlacement(*context.OpenSettings(), S(section),
                                                         screenSize.width(), screenSize.height());
  // The default size is applied only when the stored placement is not a normal one that applies.
  if (stored.normal && stored.PositionsApply(context.ScreenPixelsPerInch())) return;
  subWindow->resize(size);
}

}  // namespace vokgui
