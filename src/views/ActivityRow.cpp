#include "views/ActivityRow.h"

#include "model/Activity.h"
#include "tracker/Tracker.h"
#include "views/Accessibility.h"
#include "views/KeyboardNavigation.h"
#include "views/PanelBands.h"
#include "views/Symbols.h"
#include "views/Texts.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace balcora {

namespace {

constexpr double inset = 16;
constexpr double spacing = 6;
constexpr double minimumSpacer = 8;
constexpr double dotSide = 4;
constexpr double fontSize = 12;
constexpr double stopSymbolSize = 10;
constexpr int stopSide = 14;
constexpr double selectedBackgroundOpacity = 0.2;

QColor mix(const QColor& from, const QColor& to, double t)
{
    const auto lerp = [t](float a, float b) { return static_cast<float>(a + (b - a) * t); };
    return QColor::fromRgbF(lerp(from.redF(), to.redF()), lerp(from.greenF(), to.greenF()),
                            lerp(from.blueF(), to.blueF()), lerp(from.alphaF(), to.alphaF()));
}

// The standard ease-out curve: a cubic Bézier through (0.58, 1).
QEasingCurve easeOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

class ActiveDot final : public QWidget {
public:
    explicit ActiveDot(QWidget* parent) : QWidget(parent)
    {
        setObjectName("activeDot");
        setAccessibleName(qtText(viewTexts::active));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        resize(static_cast<int>(dotSide), static_cast<int>(dotSide));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::green());
        painter.drawEllipse(QRectF(rect()));
    }
};

} // namespace

QString categoryTitle(Category category)
{
    switch (category) {
    case Category::production:
        return qtText(viewTexts::productionTitle);
    case Category::consumption:
        return qtText(viewTexts::consumptionTitle);
    case Category::pending:
        return qtText(viewTexts::pendingTitle);
    case Category::ignored:
        return qtText(viewTexts::ignoredTitle);
    case Category::neutral:
        return qtText(viewTexts::neutralTitle);
    }
    return qtText(viewTexts::pendingTitle);
}

CategoryButton::CategoryButton(Category category, QString arrow, QColor accent, QWidget* parent)
    : GridButton(parent), m_category(category), m_arrow(std::move(arrow)), m_accent(accent)
{
    // Before anything creates the accessibility interface, which is cached with its kind.
    setAccessibleValue(*this, QString());
    setObjectName(category == Category::production ? "productionButton" : "consumptionButton");
    setTrailingHairline(true);
}

CategoryButton::~CategoryButton() = default;

void CategoryButton::resetState()
{
    if (m_animation)
        m_animation->stop();
    m_hasState = false;
}

void CategoryButton::setState(const QString& name, bool selected)
{
    const bool nameChanged = name != m_name;
    const bool selectionChanged = selected != m_selected || !m_hasState;
    if (!nameChanged && !selectionChanged)
        return;
    m_name = name;
    const QString title = categoryTitle(m_category);
    setAccessibleName(m_name + qtText(viewTexts::hintSeparator) + title);
    setToolTip(selected ? title + qtText(viewTexts::selectedSuffix)
                        : qtText(viewTexts::markPrefix) + m_name + qtText(viewTexts::markInfix) + title.toLower());
    setAccessibleValue(*this, qtText(selected ? viewTexts::selected : viewTexts::notSelected));
    setAccessibleChecked(*this, selected);

    if (selectionChanged) {
        const bool animate = m_hasState && isVisible();
        m_selected = selected;
        m_hasState = true;
        const double target = selected ? 1 : 0;
        if (!animate) {
            if (m_animation)
                m_animation->stop();
            m_selection = target;
        } else {
            if (!m_animation) {
                m_animation = new QVariantAnimation(this);
                m_animation->setEasingCurve(easeOut());
                m_animation->setDuration(static_cast<int>(animationSeconds * 1000));
                connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
                    m_selection = value.toDouble();
                    update();
                });
            }
            m_animation->stop();
            m_animation->setStartValue(m_selection);
            m_animation->setEndValue(target);
            m_animation->start();
        }
    }
    update();
}

void CategoryButton::paintLabel(QPainter& painter, const Palette& palette)
{
    if (m_selection > 0)
        painter.fillRect(rect(), withOpacity(m_accent, selectedBackgroundOpacity * m_selection));
    painter.setPen(mix(palette.unselectedArrow, m_accent, m_selection));
    drawLine(painter, rect(), Qt::AlignCenter, m_arrow, monospacedFont(fontSize, *this));
}

StopButton::StopButton(QWidget* parent) : QAbstractButton(parent)
{
    setObjectName("stopButton");
    // Hidden until hovered, but the keyboard can land on it, which shows it.
    setFocusPolicy(Qt::TabFocus);
    resize(stopSide, stopSide);
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
}

void StopButton::setShown(bool shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    // An invisible button keeps its place but takes no clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
    update();
}

QSize StopButton::sizeHint() const { return { stopSide, stopSide }; }

void StopButton::paintEvent(QPaintEvent*)
{
    if (!m_shown && !hasFocus())
        return;
    QPainter painter(this);
    const auto palette = Palette::of(*this);
    drawSymbol(painter, Symbol::xmarkSquare, rect(), hasFocus() ? palette.foreground : palette.mutedGraphic, stopSymbolSize);
}

void StopButton::keyPressEvent(QKeyEvent* event)
{
    if (handleButtonKey(*this, *event))
        return;
    QAbstractButton::keyPressEvent(event);
}

void StopButton::focusInEvent(QFocusEvent* event)
{
    QAbstractButton::focusInEvent(event);
    update();
}

void StopButton::focusOutEvent(QFocusEvent* event)
{
    QAbstractButton::focusOutEvent(event);
    update();
}

ActivityRow::ActivityRow(PanelView& panel, PanelView::Listing listing, QWidget* parent)
    : QWidget(parent), m_panel(panel), m_listing(listing)
{
    m_dot = new ActiveDot(this);
    m_dot->hide();
    if (listing == PanelView::Listing::unmonitored) {
        m_resume = new GridButton(this);
        m_resume->setObjectName("resumeButton");
        m_resume->setGeometry(PanelView::headerWidth, 0, PanelView::controlsWidth, PanelView::rowHeight);
        m_resume->setLabel([](QPainter& painter, const QRectF& rect, const Palette&) {
            drawSymbol(painter, Symbol::plusSquare, rect, Palette::green(), fontSize);
        });
        connect(m_resume, &QAbstractButton::clicked, this,
                [this] { m_panel.tracker().resumeMonitoring(m_activity); });
    } else {
        m_stop = new StopButton(this);
        connect(m_stop, &QAbstractButton::clicked, this, [this] { m_panel.stopRequested(m_activity); });
        m_production = new CategoryButton(Category::production, qtText(viewTexts::upArrow), Palette::green(), this);
        m_consumption = new CategoryButton(Category::consumption, qtText(viewTexts::downArrow), Palette::red(), this);
        m_production->setGeometry(PanelView::headerWidth, 0, PanelView::rowHeight, PanelView::rowHeight);
        m_consumption->setGeometry(PanelView::headerWidth + PanelView::rowHeight, 0, PanelView::rowHeight,
                                   PanelView::rowHeight);
        for (auto* button : { m_production, m_consumption }) {
            connect(button, &QAbstractButton::clicked, this,
                    [this, button] { m_panel.tracker().selectClassification(m_activity, button->category()); });
        }
    }
}

void ActivityRow::bind(std::shared_ptr<Activity> activity)
{
    if (activity == m_activity)
        return;
    m_activity = std::move(activity);
    m_key = m_activity ? m_activity->key() : std::string();
    setObjectName(QString::fromStdString("row:" + m_key));
    m_name.clear();
    m_nameText = QString();
    m_categoryValue.clear();
    m_seconds = -1;
    m_active = false;
    if (m_production) {
        m_production->resetState();
        m_consumption->resetState();
    }
}

void ActivityRow::refresh(const RowContext& context)
{
    if (!m_activity)
        return;
    const auto& activity = *m_activity;
    bool relayout = false;
    bool repaint = false;

    if (activity.name() != m_name || m_nameText.isNull()) {
        m_name = activity.name();
        m_nameText = QString::fromStdString(m_name);
        setAccessibleName(m_nameText);
        relayout = true;
    }
    double seconds = activity.seconds();
    if (context.pastSeconds) {
        const auto it = context.pastSeconds->find(&activity);
        seconds = it == context.pastSeconds->end() ? 0 : it->second;
    }
    if (seconds != m_seconds) {
        m_seconds = seconds;
        auto text = QString::fromStdString(duration(m_seconds));
        if (text != m_duration) {
            relayout |= text.size() != m_duration.size();
            m_duration = std::move(text);
            setAccessibleDescription(m_duration);
            repaint = true;
        }
    }
    const bool categoryChanged = activity.categoryValue() != m_categoryValue;
    if (categoryChanged || relayout || m_nameText.isNull()) {
        m_categoryValue = activity.categoryValue();
        const auto parsed = categoryFromRaw(m_categoryValue);
        const bool needsHint = !parsed || *parsed == Category::pending;
        setToolTip(needsHint ? m_nameText + qtText(viewTexts::classifyHint) : m_nameText);
        const bool muted = parsed == Category::ignored;
        repaint |= muted != m_muted;
        m_muted = muted;
        if (m_stop) {
            m_stop->setToolTip(qtText(viewTexts::stopPrefix) + m_nameText);
            m_stop->setAccessibleName(m_stop->toolTip());
        }
        if (m_resume) {
            m_resume->setToolTip(qtText(viewTexts::resumePrefix) + m_nameText);
            m_resume->setAccessibleName(m_resume->toolTip());
        }
        if (m_production) {
            const auto current = parsed.value_or(Category::pending);
            m_production->setState(m_nameText, current == Category::production);
            m_consumption->setState(m_nameText, current == Category::consumption);
        }
    }

    const bool active = !context.paused && context.activeKey && *context.activeKey && **context.activeKey == m_key;
    if (active != m_active) {
        m_active = active;
        relayout = true;
    }
    if (m_stop)
        m_stop->setShown(context.hoveredRow && *context.hoveredRow && **context.hoveredRow == m_key);

    if (relayout) {
        layoutNameCell();
        repaint = true;
    }
    if (repaint)
        QWidget::update(QRect(0, 0, PanelView::headerWidth, PanelView::rowHeight));
}

void ActivityRow::layoutNameCell()
{
    const QFont font = monospacedFont(fontSize, *this);
    const double right = PanelView::headerWidth - inset;
    const double durationWidth = lineWidth(m_duration, font);
    double fixed = spacing + minimumSpacer + spacing + durationWidth;
    if (m_stop)
        fixed += spacing + m_stop->width();
    if (m_active)
        fixed += dotSide + spacing;
    const double available = std::max(0.0, right - inset - fixed);
    const double natural = lineWidth(m_nameText, font);
    if (natural <= available) {
        m_elidedName = m_nameText;
        m_nameWidth = natural;
    } else {
        m_elidedName = QFontMetricsF(font).elidedText(m_nameText, Qt::ElideMiddle, available);
        m_nameWidth = lineWidth(m_elidedName, font);
    }
    m_durationX = right - durationWidth;
    if (m_stop)
        m_stop->move(static_cast<int>(std::round(inset + m_nameWidth + spacing)), (height() - m_stop->height()) / 2);
    m_dot->setVisible(m_active);
    if (m_active) {
        m_dot->move(static_cast<int>(std::round(m_durationX - spacing - dotSide)),
                    static_cast<int>(std::round((PanelView::rowHeight - dotSide) / 2)));
    }
}

void ActivityRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const Palette palette = Palette::of(*this);
    const QFont font = monospacedFont(fontSize, *this);
    painter.setPen(m_muted ? palette.muted : palette.foreground);
    const double h = PanelView::rowHeight;
    drawLine(painter, QRectF(inset, 0, m_nameWidth, h), Qt::AlignLeft | Qt::AlignVCenter, m_elidedName, font);
    drawLine(painter, QRectF(m_durationX, 0, PanelView::headerWidth - inset - m_durationX, h),
             Qt::AlignLeft | Qt::AlignVCenter, m_duration, font);
    const double line = hairlineWidth(*this);
    drawHairline(painter, QRectF(0, 0, PanelView::headerWidth, h), Edge::trailing, palette.rule, line);
    drawHairline(painter, rect(), Edge::bottom, palette.rule, line);
}

void ActivityRow::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    m_panel.rowEntered(m_key);
}

void ActivityRow::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_panel.rowLeft(m_key);
}

} // namespace balcora
