// Template part of qt_prompts.h.
#pragma once

#include "gui/qt_prompts.h"  // ShowErrorBox; it includes this file at its end

#include <QString>
#include <QWidget>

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
