#include "TovinUI/Decorative.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace tovin {

namespace {

constexpr char kDecorativeProperty[] = "tovinDecorative";

class DecorativeAccessible final : public QAccessibleWidget {
  public:
    explicit DecorativeAccessible(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::Graphic) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        state.focusable = false;
        return state;
    }

    QString text(QAccessible::Text) const override { return {}; }
};

QAccessibleInterface* decorativeAccessible(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget != nullptr && widget->property(kDecorativeProperty).toBool()) {
        return new DecorativeAccessible(widget);
    }
    return nullptr;
}

}  // namespace

void hideFromAccessibility(QWidget* widget) {
    static const bool installed = [] {
        QAccessible::installFactory(decorativeAccessible);
        return true;
    }();
    (void)installed;
    widget->setProperty(kDecorativeProperty, true);
}

}  // namespace tovin
