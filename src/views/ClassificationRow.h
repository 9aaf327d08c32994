#pragma once

#include "model/Activity.h"
#include "model/Category.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QComboBox;

namespace balcora {

class ElidedText;

// One activity of the classification list: its name and the category picker.
class ClassificationRow final : public QWidget {
    Q_OBJECT
public:
    ClassificationRow(std::shared_ptr<Activity> activity, QWidget* parent);

    // Shows the activity's name and category as they are now.
    void setActivity(std::shared_ptr<Activity> activity);

    const std::shared_ptr<Activity>& activity() const { return m_activity; }
    QString name() const;
    QComboBox& picker() const { return *m_picker; }
    // The options the picker offers, in order.
    std::vector<Category> options() const;
    // The category the picker shows as selected, or none.
    std::optional<Category> selection() const;

Q_SIGNALS:
    void categoryChosen(Category category);

private:
    std::shared_ptr<Activity> m_activity;
    ElidedText* m_name = nullptr;
    QComboBox* m_picker = nullptr;
    std::optional<bool> m_offersPending;
};

} // namespace balcora
