#include "views/BrowserRow.h"

#include "views/Palette.h"
#include "views/SettingsControls.h"
#include "views/SettingsRowLayout.h"
#include "views/Symbols.h"
#include "views/Texts.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPushButton>

#include <cmath>
#include <initializer_list>

namespace balcora {

namespace {

QPushButton* smallButton(const QString& text, const char* name, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setFont(captionFont(*button));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setAutoDefault(false);
    return button;
}

// "Permitido" after a check mark, both in the caption font and the secondary colour.
class PermittedLabel final : public QWidget {
public:
    explicit PermittedLabel(QWidget* parent)
        : QWidget(parent)
        , m_text(qtText(viewTexts::permitted))
    {
        setObjectName("permittedLabel");
        setAccessibleName(m_text);
        setFont(captionFont(*this));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(font());
        return QSize(static_cast<int>(std::ceil(metrics.height() + symbolGap + metrics.horizontalAdvance(m_text))) + 1,
            static_cast<int>(std::ceil(metrics.height())));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QColor color = palette().color(QPalette::PlaceholderText);
        const QFontMetricsF metrics(font());
        const double side = metrics.height();
        drawSymbol(painter, Symbol::checkmark, QRectF(0, 0, side, height()), color, metrics.capHeight() * 1.3);
        painter.setPen(color);
        painter.setFont(font());
        painter.drawText(QRectF(side + symbolGap, 0, width() - side - symbolGap, height()),
            Qt::AlignLeft | Qt::AlignVCenter, m_text);
    }

private:
    static constexpr double symbolGap = 3;
    QString m_text;
};

} // namespace

BrowserRow::BrowserRow(const Browser& browser, QWidget* parent)
    : QWidget(parent)
    , m_id(browser.id)
{
    setObjectName(QString::fromStdString("browser:" + browser.id));
    auto* layout = bareRow(this);
    const QString label = qtText(viewTexts::identifySitesPrefix) + QString::fromStdString(browser.name);
    m_label = new ElidedText(label, Qt::ElideRight, this);
    m_label->setObjectName("browserLabel");
    layout->addWidget(m_label, 1);

    m_permitted = new PermittedLabel(this);
    layout->addWidget(m_permitted);
    m_openSettings = smallButton(qtText(viewTexts::openSystemSettings), "openSettingsButton", this);
    layout->addWidget(m_openSettings);
    m_permit = smallButton(qtText(viewTexts::permit), "permitButton", this);
    layout->addWidget(m_permit);
    for (QWidget* control : std::initializer_list<QWidget*> { m_permitted, m_openSettings, m_permit })
        control->hide();

    m_switch = new SettingsSwitch(label, this);
    m_switch->setObjectName("sitesSwitch");
    layout->addWidget(m_switch);

    connect(m_switch, &QAbstractButton::clicked, this, [this](bool checked) { Q_EMIT sitesToggled(checked); });
    connect(m_permit, &QAbstractButton::clicked, this, [this] { Q_EMIT permitClicked(); });
    connect(m_openSettings, &QAbstractButton::clicked, this, [this] { Q_EMIT openSettingsClicked(); });
}

void BrowserRow::setName(const QString& name)
{
    const QString label = qtText(viewTexts::identifySitesPrefix) + name;
    m_label->setText(label);
    m_switch->setAccessibleName(label);
    m_switch->setToolTip(label);
}

QString BrowserRow::label() const
{
    return m_label->text();
}

void BrowserRow::setState(bool sitesEnabled, std::optional<Setup::State> permission, bool requesting)
{
    if (m_switch->isChecked() != sitesEnabled)
        m_switch->setChecked(sitesEnabled);
    // With the sites off no control shows; otherwise the one for the permission's state.
    const auto state = sitesEnabled ? std::optional(permission.value_or(Setup::State::pending)) : std::nullopt;
    m_permitted->setVisible(state == Setup::State::done);
    m_openSettings->setVisible(state == Setup::State::needsSettings);
    m_permit->setVisible(state == Setup::State::pending);
    // One request at a time; the row is refreshed when it comes back.
    m_permit->setEnabled(!requesting);
}

QString BrowserRow::shownControl() const
{
    if (!m_permitted->isHidden())
        return "permitted";
    if (!m_openSettings->isHidden())
        return "openSettings";
    if (!m_permit->isHidden())
        return "permit";
    return {};
}

} // namespace balcora
