// The windows' controls as the tests reach them: by the designed names the windows give them.
#pragma once

#include <QLatin1String>
#include <QObject>
#include <QtGlobal>

namespace vokgui::test {

// A control of a window by its designed name, found as users' tools find it (the window names
// every control so); owner is a window pointer of any kind. A missing control ends the test run.
template <class T, class Owner>
T* Control(const Owner& owner, const char* name) {
  const QObject* window = &*owner;
  T* control = window->findChild<T*>(QLatin1String(name));
  if (!control) qFatal("%s has no %s", qPrintable(window->objectName()), name);
  return control;
}

}  // namespace vokgui::test
