#pragma once

class QWidget;

namespace tovin {

// Marks a widget as decoration (the mascots): assistive technology passes over it. Qt has no such
// flag and lists every widget, so the widget's accessible element says it is not showing and has
// no name or description. Main thread; call before the widget is first shown.
void hideFromAccessibility(QWidget* widget);

}  // namespace tovin
