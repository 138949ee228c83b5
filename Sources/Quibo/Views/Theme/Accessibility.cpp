#include "Views/Theme/Accessibility.hpp"

#include <QAccessibleWidget>

namespace quibo::Theme {
namespace {

constexpr const char* roleProperty = "quiboAccessibleRole";
constexpr const char* hiddenProperty = "quiboAccessibleHidden";

class DesignAccessibleWidget : public QAccessibleWidget {
public:
    DesignAccessibleWidget(QWidget* widget, QAccessible::Role role, bool hidden)
        : QAccessibleWidget(widget, role), hidden_(hidden) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        if (hidden_) state.invisible = true;
        return state;
    }

private:
    bool hidden_;
};

QAccessibleInterface* designFactory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) return nullptr;
    const QVariant role = widget->property(roleProperty);
    const bool hidden = widget->property(hiddenProperty).toBool();
    if (!role.isValid() && !hidden) return nullptr;
    return new DesignAccessibleWidget(widget, role.isValid() ? QAccessible::Role(role.toInt()) : QAccessible::NoRole,
                                      hidden);
}

void installFactory() {
    static const bool installed = [] {
        QAccessible::installFactory(designFactory);
        return true;
    }();
    (void)installed;
}

}  // namespace

void hideFromAccessibility(QWidget* widget) {
    installFactory();
    widget->setProperty(hiddenProperty, true);
}

void nameAfter(QWidget* widget, const QString& previous, const QString& text) {
    if (widget->accessibleName().isEmpty() || widget->accessibleName() == previous) widget->setAccessibleName(text);
    if (widget->toolTip().isEmpty() || widget->toolTip() == previous) widget->setToolTip(text);
}

void setAccessibleRole(QWidget* widget, QAccessible::Role role) {
    installFactory();
    widget->setProperty(roleProperty, int(role));
}

}  // namespace quibo::Theme
