// Template part of qt_prompts.h.
#pragma once

#include <exception>

namespace vokgui {

template <typename F>
bool Guarded(QWidget* parent, F&& f) {
  try {
    f();
    return true;
  } catch (const std::exception& e) {
    ShowErrorBox(parent, QString::fromStdString(e.what()));
  } catch (...) {
    ShowErrorBox(parent, QStringLiteral("Unexpected error"));
  }
  return false;
}

}  // namespace vokgui
