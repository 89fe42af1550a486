// Template part of qt_prompts.h.
#pragma once

#include "gui/gui_context.h"
#include "gui/qt_prompts.h"  // it includes this file at its end

#include <QString>
#include <QWidget>

#include <exception>

namespace vokgui {

template <typename F>
bool Guarded(GuiContext& context, QWidget* parent, F&& f) {
  try {
    f();
    return true;
  } catch (const std::exception& e) {
    context.MakePrompts(parent)->ShowErrorBox(QString::fromStdString(e.what()));
  } catch (...) {
    context.MakePrompts(parent)->ShowErrorBox(QStringLiteral("Unexpected error"));
  }
  return false;
}

}  // namespace vokgui
