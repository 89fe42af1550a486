// Window placement and property stores in the settings file.
//
// A store is attached to a window (a top-level window or an MDI sub-window) and a section. It
// applies the stored placement when the window is first shown, before the window's own show
// step (positions only when the stored PixelsPerInch equals the screen's; the show state in any
// case; without a stored show state the default state given), and stores the placement at the
// window's close step once the window has agreed to close, or when the window is destroyed if it
// was not stored at its close step. A window never shown stores nothing. Errors of the settings
// file are shown in the error box and do not stop the window.
//
// A store made for a window that is already visible applies the placement at once; property
// hooks set after the placement was applied run their restore part at once. An accepted close
// of the window is noticed by the store itself (the window hides right after its close event),
// so calling StoreAtClose() from the close step is optional; a placement stored at a close step
// that was then refused (the window is still visible afterwards) is stored again when the
// window goes.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>

class QWidget;

namespace vokgui {

class GuiContext;

class PlacementStore : public QObject {
  Q_OBJECT
 public:
  // window: the widget whose geometry and state are kept (for an MDI child: its QMdiSubWindow);
  // the settings file, the screen and the error box are context's, which must outlive the store.
  PlacementStore(GuiContext& context, QWidget* window, QString section,
                 Qt::WindowState defaultState);
  ~PlacementStore() override;

  const QString& Section() const { return section_; }

  // Extra properties stored and restored with the placement (the project window's panel width
  // and archive columns). For an MDI sub-window the hooks are taken to read its content widget,
  // and are not run once that widget has been destroyed.
  void SetPropertyHooks(std::function<void()> restore, std::function<void()> save);

  // Applies the stored placement now (called on first show).
  void Restore();
  // Stores the placement now; storedOnDestroy selects Visible=1.
  void Store(bool storedOnDestroy);
  // To be called from the window's close step once it has agreed to close.
  void StoreAtClose();
  // Stores the placement as for a destroyed window unless it was stored at a close step (for an
  // owner that destroys the window together with what the property hooks read).
  void StoreIfOpen();

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The window's rectangle when neither maximised nor minimised.
  QRect NormalGeometry() const;

  GuiContext& context_;
  QPointer<QWidget> window_;
  QString section_;
  Qt::WindowState defaultState_;
  bool shown_ = false;
  bool stored_ = false;
  bool closeRequested_ = false;
  QRect normal_;
  // What the property hooks read: the MDI child's content; they are skipped once it is gone.
  QPointer<QWidget> propsOwner_;
  std::function<void()> restoreProps_;
  std::function<void()> saveProps_;
};

}  // namespace vokgui
