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

} // namespace balcora
