#include "views/ClassificationRow.h"

#include "views/Palette.h"
#include "views/SettingsControls.h"
#include "views/SettingsRowLayout.h"
#include "views/SettingsView.h"
#include "views/Texts.h"

#include <QComboBox>
#include <QSignalBlocker>

namespace balcora {

namespace {

QString pickerTitle(Category category)
{
    switch (category) {
    case Category::pending:
        return qtText(viewTexts::pendingTitle);
    case Category::production:
        return qtText(viewTexts::productionTitle);
    case Category::consumption:
        return qtText(viewTexts::consumptionTitle);
    case Category::ignored:
        return qtText(viewTexts::ignoredTitle);
    case Category::neutral:
        return qtText(viewTexts::neutralTitle);
    }
    return {};
}

} // namespace

ClassificationRow::ClassificationRow(std::shared_ptr<Activity> activity, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = bareRow(this);
    layout->setContentsMargins(SettingsRows::rowMargins());
    m_name = new ElidedText({}, Qt::ElideMiddle, this);
    m_name->setObjectName("activityName");
    layout->addWidget(m_name, 1);
    m_picker = new QComboBox(this);
    m_picker->setObjectName("categoryPicker");
    m_picker->setAccessibleName(qtText(viewTexts::categoryPicker));
    m_picker->setFixedWidth(SettingsView::pickerWidth);
    // Only a neutral activity matches no option.
    m_picker->setPlaceholderText(pickerTitle(Category::neutral));
    layout->addWidget(m_picker);
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        const QVariant data = m_picker->itemData(index);
        if (data.isValid())
            Q_EMIT categoryChosen(static_cast<Category>(data.toInt()));
    });
    setActivity(std::move(activity));
}

void ClassificationRow::setActivity(std::shared_ptr<Activity> activity)
{
    m_activity = std::move(activity);
    setObjectName(QString::fromStdString("classification:" + m_activity->key()));
    m_name->setText(QString::fromStdString(m_activity->name()));

    const Category shown = m_activity->category();
    const bool offersPending = shown == Category::pending;
    const QSignalBlocker blocker(m_picker);
    // Nothing here moves an activity back to pending, so the option is there only while it is.
    if (m_offersPending != offersPending) {
        m_picker->clear();
        if (offersPending)
            m_picker->addItem(pickerTitle(Category::pending), static_cast<int>(Category::pending));
        for (const auto category : { Category::production, Category::consumption, Category::ignored })
            m_picker->addItem(pickerTitle(category), static_cast<int>(category));
        m_offersPending = offersPending;
    }
    const int index = m_picker->findData(static_cast<int>(shown));
    if (m_picker->currentIndex() != index)
        m_picker->setCurrentIndex(index);
}

QString ClassificationRow::name() const
{
    return m_name->text();
}

std::vector<Category> ClassificationRow::options() const
{
    std::vector<Category> categories;
    categories.reserve(static_cast<std::size_t>(m_picker->count()));
    for (int i = 0; i < m_picker->count(); ++i)
        categories.push_back(static_cast<Category>(m_picker->itemData(i).toInt()));
    return categories;
}

std::optional<Category> ClassificationRow::selection() const
{
    const QVariant data = m_picker->currentData();
    if (!data.isValid())
        return std::nullopt;
    return static_cast<Category>(data.toInt());
}

} // namespace balcora
