#pragma once

#include <QAccessible>
#include <QString>

class QWidget;

namespace tovin {

// A view that assistive technology reads as one element: its own name (the widget's
// accessibleName), description (the hint) and the value and role given here, with none of its
// child widgets read separately. Qt has setters for a widget's name and description but not for
// a value, nor a way to hide children, so a view that needs either inherits this beside QWidget
// and calls `installAccessibleElement()` once (its constructor does).
//
// A button-role element keeps the press action, which clicks the widget when it is a
// QAbstractButton.
//
// Threads: the main thread only.
class AccessibleElement {
  public:
    virtual ~AccessibleElement() = default;

    virtual QAccessible::Role accessibleRole() const { return QAccessible::StaticText; }
    virtual QString accessibleValue() const { return {}; }
    // The name read, when it is worked out at the moment of reading; empty for the widget's
    // accessibleName.
    virtual QString accessibleLabel() const { return {}; }
};

// Registers the accessibility factory that serves every AccessibleElement; idempotent.
void installAccessibleElements();

// What an assistive technology reads of `widget`: its name, value, description (hint) and
// number of children, through Qt's accessibility interface (for tests and the gallery).
struct AccessibleReading {
    QString name;
    QString value;
    QString description;
    QAccessible::Role role = QAccessible::NoRole;
    int childCount = 0;
};
AccessibleReading readAccessible(QWidget* widget);

}  // namespace tovin
