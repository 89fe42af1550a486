/*
 * Keeps a window's placement in one section of the settings file: its normal rectangle, its show
 * state and the screen's pixels per inch. An event filter on the window drives the work. The first
 * Show restores the placement, and Move or Resize in the normal state records normal_. A Close
 * followed by a Hide stores the placement, and the destructor stores it if the window was shown
 * and never stored. The flags shown_ and stored_ limit storing to once per showing. Optional
 * property hooks run after each restore and store, and all settings work runs inside Guarded.
 */
#include "gui/placement_store.h"

#include "gui/app_context.h"
#include "gui/gui_context.h"
#include "gui/qt_prompts.h"
#include "store/ini_document.h"
#include "store/ini_file.h"
#include "store/settings_keys.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMdiSubWindow>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace vokgui {

namespace {

// This is the window's own screen, else the primary one, else 0 by 0.
QSize ScreenSize(const QWidget* window) {
  QScreen* screen = window ? window->screen() : nullptr;
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry().size() : QSize(0, 0);
}

// The part of a window state that a placement keeps (an MDI child also carries "active").
constexpr Qt::WindowStates kPlacementStates =
    Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;

bool IsNormal(const QWidget* window) {
  return !(window->windowState() & kPlacementStates);
}

// Minimised outranks maximised. Restore maps 2 and 3 back, and any other code reads as the normal
// state.
int ShowCmdOf(Qt::WindowStates state) {
  if (state & Qt::WindowMinimized) return 2;
  if (state & Qt::WindowMaximized) return 3;
  return 1;
}

}  // namespace

PlacementStore::PlacementStore(GuiContext& context, QWidget* window, QString section,
                               Qt::WindowState defaultState)
    : QObject(window),
      context_(context),
      window_(window),
      section_(std::move(section)),
      defaultState_(defaultState) {
  // With a null window there is no filter, so the placement is never restored or stored.
  if (!window) return;
  window->installEventFilter(this);
  // A window created minimised or maximised leaves normal_ empty until it is resized in the normal
  // state.
  if (IsNormal(window)) normal_ = window->geometry();
  // A window that is already on screen gets its placement now.
  if (window->isVisible()) Restore();
}

PlacementStore::~PlacementStore() {
  // Still open (not stored at a close step): the placement is stored as the window goes.
  if (window_ && shown_ && !stored_) Store(true);
}

void PlacementStore::SetPropertyHooks(std::function<void()> restore, std::function<void()> save) {
  restoreProps_ = std::move(restore);
  saveProps_ = std::move(save);
  // In an MDI child the hooks' owner is the inner widget; otherwise it is the window itself.
  if (auto* sub = qobject_cast<QMdiSubWindow*>(window_.data())) propsOwner_ = sub->widget();
  if (!propsOwner_) propsOwner_ = window_;
  // The placement may have been applied already (window shown before the hooks were set).
  if (shown_ && restoreProps_) {
    // Restore has already run, so the restore hook is called here instead of there.
    Guarded(context_, window_, [&] { restoreProps_(); });
  }
}

void PlacementStore::Restore() {
  shown_ = true;
  // A new showing clears stored_, so this showing is stored again when it ends.
  stored_ = false;
  if (!window_) return;
  QWidget* window = window_;
  Qt::WindowState state = defaultState_;
  Guarded(context_, window, [&] {
    auto ini = context_.OpenSettings();
    const QSize screen = ScreenSize(window);
    const vok::StoredPlacement stored =
        vok::ReadPlacement(*ini, S(section_), screen.width(), screen.height());
    // The rectangle applies only when the stored pixels per inch match the screen. Left 100 and
    // right 900 give a width of 800.
    if (stored.PositionsApply(context_.ScreenPixelsPerInch()) && stored.normal) {
      const vok::Rect& r = *stored.normal;
      const int width = r.right - r.left;
      const int height = r.bottom - r.top;
      // A stored rectangle with zero or negative width or height is skipped, and the window keeps
      // its geometry.
      if (width > 0 && height > 0) {
        window->setGeometry(r.left, r.top, width, height);
        normal_ = window->geometry();
      }
    }
    if (stored.showCmd) {
      switch (*stored.showCmd) {
        case 2:
          state = Qt::WindowMinimized;
          break;
        case 3:
          state = Qt::WindowMaximized;
          break;
        default:
          state = Qt::WindowNoState;
          break;
      }
    }
  });
  // Only the minimised, maximised and full-screen bits are compared and replaced. Current
  // Maximized|Active with NoState gives Active.
  const Qt::WindowStates current = window->windowState();
  if ((current & kPlacementStates) != Qt::WindowStates(state)) {
    window->setWindowState((current & ~kPlacementStates) | state);
  }
  if (restoreProps_ && propsOwner_) {
    Guarded(context_, window, [&] { restoreProps_(); });
  }
}

QRect PlacementStore::NormalGeometry() const {
  if (!window_) return {};
  if (window_->isWindow()) {
    const QRect normal = window_->normalGeometry();
    if (normal.isValid() && !normal.isEmpty()) return normal;
  }
  // A non-top-level window such as an MDI child falls back to normal_, recorded while it was last
  // in the normal state.
  if (!IsNormal(window_) && normal_.isValid()) return normal_;
  return window_->geometry();
}

void PlacementStore::Store(bool storedOnDestroy) {
  if (!window_ || !shown_) return;
  stored_ = true;
  QWidget* window = window_;
  // A window being destroyed cannot own a message box.
  QWidget* boxParent = storedOnDestroy ? nullptr : window;
  Guarded(context_, boxParent, [&] {
    vok::Placement placement;
    placement.showCmd = ShowCmdOf(window->windowState());
    // A window that is minimised while still maximised gets flag 2.
    if (placement.showCmd == 2 && (window->windowState() & Qt::WindowMaximized)) {
      placement.flags = 2;  // restores to maximised
    }
    placement.pixelsPerInch = context_.ScreenPixelsPerInch();
    const QRect normal = NormalGeometry();
    // The rectangle is written as right and bottom edges, not widths: QRect(10, 20, 300, 200)
    // gives {10, 20, 310, 220}.
    placement.normal = {normal.left(), normal.top(), normal.left() + normal.width(),
                        normal.top() + normal.height()};
    const QSize screen = ScreenSize(window);
    context_.OpenSettings()->Update([&](vok::IniDocument& settings) {
      vok::WritePlacement(settings, S(section_), placement, screen.width(), screen.height(),
                          storedOnDestroy);
    });
  });
  if (saveProps_ && propsOwner_) {
    Guarded(context_, boxParent, [&] { saveProps_(); });
  }
}

// Boxes have no parent here, as with a window that is going.
void PlacementStore::StoreIfOpen() {
  if (shown_ && !stored_) Store(true);
}

void PlacementStore::StoreAtClose() {
  if (stored_ || !shown_) return;
  Store(false);
  // A close refused after this point (for example by a later window) leaves the window open:
  // then its placement is stored again when it goes.
  QTimer::singleShot(0, this, [this] {
    if (window_ && window_->isVisible()) stored_ = false;
  });
}

bool PlacementStore::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_) {
    switch (event->type()) {
      case QEvent::Show:
        if (!shown_) Restore();
        // A new showing forgets any close that was refused earlier.
        closeRequested_ = false;
        break;
      case QEvent::Move:
      case QEvent::Resize:
        if (IsNormal(window_) && window_->isVisible()) {
          normal_ = window_->geometry();
        }
        break;
      case QEvent::Close:
        closeRequested_ = true;
        // An accepted close hides the window before control returns to the event loop.
        QTimer::singleShot(0, this, [this] { closeRequested_ = false; });
        break;
      case QEvent::Hide:
        // A Hide with no Close before it, such as a plain hide(), stores nothing.
        if (closeRequested_) {
          closeRequested_ = false;
          StoreAtClose();
        }
        break;
      default:
        break;
    }
  }
  // Events are never consumed, so the window still handles every one of them.
  return QObject::eventFilter(watched, event);
}

}  // namespace vokgui
