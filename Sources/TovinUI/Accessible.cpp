#include "TovinUI/Accessible.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QWidget>

namespace tovin {
namespace {

class ElementInterface final : public QAccessibleWidget {
  public:
    ElementInterface(QWidget* widget, const AccessibleElement& element)
        : QAccessibleWidget(widget, element.accessibleRole()), element_(element) {}

    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) {
            return element_.accessibleValue();
        }
        if (kind == QAccessible::Name) {
            const QString label = element_.accessibleLabel();
            if (!label.isEmpty()) {
                return label;
            }
        }
        return QAccessibleWidget::text(kind);
    }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (isButton()) {
            names.prepend(pressAction());
        }
        return names;
    }

    void doAction(const QString& name) override {
        if (name == pressAction() && isButton()) {
            if (auto* button = qobject_cast<QAbstractButton*>(widget())) {
                button->click();
            }
            return;
        }
        QAccessibleWidget::doAction(name);
    }

  private:
    bool isButton() const { return element_.accessibleRole() == QAccessible::Button; }

    const AccessibleElement& element_;
};

QAccessibleInterface* elementFactory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr) {
        return nullptr;
    }
    if (const auto* element = dynamic_cast<const AccessibleElement*>(widget)) {
        return new ElementInterface(widget, *element);
    }
    return nullptr;
}

}  // namespace

void installAccessibleElements() {
    static const bool installed = [] {
        QAccessible::installFactory(&elementFactory);
        return true;
    }();
    (void)installed;
}

AccessibleReading readAccessible(QWidget* widget) {
    AccessibleReading reading;
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    if (face == nullptr) {
        return reading;
    }
    reading.name = face->text(QAccessible::Name);
    reading.value = face->text(QAccessible::Value);
    reading.description = face->text(QAccessible::Description);
    reading.role = face->role();
    reading.childCount = face->childCount();
    return reading;
}

}  // namespace tovin
