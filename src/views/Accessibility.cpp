#include "views/Accessibility.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

#include <mutex>

namespace balcora {

namespace {

constexpr const char* valueProperty = "balcoraAccessibleValue";
constexpr const char* checkedProperty = "balcoraAccessibleChecked";

class ValueAccessible final : public QAccessibleWidget {
public:
    explicit ValueAccessible(QWidget* widget)
        : QAccessibleWidget(widget, qobject_cast<QAbstractButton*>(widget) ? QAccessible::Button : QAccessible::Graphic)
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return widget()->property(valueProperty).toString();
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override
    {
        auto state = QAccessibleWidget::state();
        const auto checked = widget()->property(checkedProperty);
        if (checked.isValid()) {
            state.checkable = true;
            state.checked = checked.toBool();
        }
        return state;
    }

    QStringList actionNames() const override
    {
        if (qobject_cast<QAbstractButton*>(widget()))
            return { pressAction() };
        return QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override
    {
        if (auto* button = qobject_cast<QAbstractButton*>(widget()); button && name == pressAction()) {
            if (button->isEnabled())
                button->click();
            return;
        }
        QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface* valueFactory(const QString&, QObject* object)
{
    if (!object || !object->isWidgetType() || !object->property(valueProperty).isValid())
        return nullptr;
    return new ValueAccessible(static_cast<QWidget*>(object));
}

} // namespace

void setAccessibleValue(QWidget& widget, const QString& value)
{
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(valueFactory); });
    if (widget.property(valueProperty).toString() == value && widget.property(valueProperty).isValid())
        return;
    widget.setProperty(valueProperty, value);
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(&widget, value);
        QAccessible::updateAccessibility(&event);
    }
}

QString accessibleValue(const QWidget& widget) { return widget.property(valueProperty).toString(); }

void setAccessibleChecked(QWidget& widget, bool checked)
{
    const auto previous = widget.property(checkedProperty);
    if (previous.isValid() && previous.toBool() == checked)
        return;
    widget.setProperty(checkedProperty, checked);
    if (QAccessible::isActive()) {
        QAccessible::State changed;
        changed.checked = true;
        QAccessibleStateChangeEvent event(&widget, changed);
        QAccessible::updateAccessibility(&event);
    }
}

} // namespace balcora
