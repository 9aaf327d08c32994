#include "views/SettingsControls.h"

#include "views/Palette.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace balcora {

namespace {

constexpr QSize switchSize(36, 20);
constexpr double boxRadius = 6;
constexpr int sectionSpacing = 4;

// Lines and borders of the form, a faint shade of the text colour so they follow the scheme.
QColor separatorColor(const QWidget& widget)
{
    return withOpacity(widget.palette().color(QPalette::WindowText), 0.12);
}

} // namespace

QFont captionFont(const QWidget& widget)
{
    QFont font = widget.font();
    if (font.pointSizeF() > 0)
        font.setPointSizeF(std::max(7.0, font.pointSizeF() * 0.85));
    else
        font.setPixelSize(std::max(9, static_cast<int>(font.pixelSize() * 0.85)));
    return font;
}

SettingsSwitch::SettingsSwitch(const QString& label, QWidget* parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setAccessibleName(label);
    setToolTip(label);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SettingsSwitch::sizeHint() const
{
    return switchSize;
}

void SettingsSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto& colors = palette();
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const double radius = track.height() / 2;
    const QColor on = colors.color(QPalette::Highlight);
    const QColor off = withOpacity(colors.color(QPalette::WindowText), 0.22);
    painter.setOpacity(isEnabled() ? 1.0 : 0.45);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? on : off);
    painter.drawRoundedRect(track, radius, radius);

    const double inset = 2;
    const double knob = track.height() - 2 * inset;
    const double x = isChecked() ? track.right() - inset - knob : track.left() + inset;
    painter.setBrush(QColor(255, 255, 255));
    painter.setPen(QPen(withOpacity(QColor(0, 0, 0), 0.18), 0.5));
    painter.drawEllipse(QRectF(x, track.top() + inset, knob, knob));

    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(withOpacity(on, 0.6), 2));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius + 1, radius + 1);
    }
}

SecondaryLabel::SecondaryLabel(const QString& text, Size size, QWidget* parent)
    : QLabel(text, parent)
{
    setForegroundRole(QPalette::PlaceholderText);
    setTextFormat(Qt::PlainText);
    if (size == Size::caption) {
        setFont(captionFont(*this));
        setWordWrap(true);
    }
}

ElidedText::ElidedText(const QString& text, Qt::TextElideMode mode, QWidget* parent)
    : QWidget(parent)
    , m_mode(mode)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setText(text);
}

void ElidedText::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    setToolTip(text);
    updateGeometry();
    update();
}

QSize ElidedText::sizeHint() const
{
    const QFontMetricsF metrics(font());
    return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(m_text))) + 1,
        static_cast<int>(std::ceil(metrics.height())));
}

QSize ElidedText::minimumSizeHint() const
{
    return QSize(0, sizeHint().height());
}

void ElidedText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QFontMetricsF metrics(font());
    const QString shown = metrics.elidedText(m_text, m_mode, width());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

SettingsRows::SettingsRows(Frame frame, QWidget* parent)
    : QWidget(parent)
    , m_frame(frame)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

QMargins SettingsRows::rowMargins()
{
    return QMargins(10, 5, 10, 5);
}

void SettingsRows::insertRow(int index, QWidget* row)
{
    // A cell of our own holds the margins, since stock controls paint over their whole rectangle.
    auto* cell = new QWidget(this);
    cell->setObjectName("cell");
    auto* layout = new QHBoxLayout(cell);
    layout->setContentsMargins(rowMargins());
    layout->addWidget(row);
    row->installEventFilter(this);
    m_layout->insertWidget(index, cell);
}

bool SettingsRows::eventFilter(QObject* watched, QEvent* event)
{
    // The cell is shown and hidden with its row, so the hairlines skip hidden rows.
    if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) {
        if (auto* row = qobject_cast<QWidget*>(watched);
            row && row->parentWidget() && row->parentWidget()->parentWidget() == this) {
            row->parentWidget()->setVisible(event->type() == QEvent::ShowToParent);
            update();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SettingsRows::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const double line = hairlineWidth(*this);
    const QColor separator = separatorColor(*this);
    if (m_frame == Frame::roundedBox) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(separator, line));
        painter.setBrush(palette().color(QPalette::Base));
        const QRectF box = QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2);
        painter.drawRoundedRect(box, boxRadius, boxRadius);
        painter.setRenderHint(QPainter::Antialiasing, false);
    }
    // A line under every visible row but the last.
    QWidget* previous = nullptr;
    for (int i = 0; i < m_layout->count(); ++i) {
        QWidget* row = m_layout->itemAt(i)->widget();
        if (!row || row->isHidden())
            continue;
        if (previous) {
            const QRect above = previous->geometry();
            painter.fillRect(QRectF(rowMargins().left(), above.bottom() + 1 - line,
                                 width() - rowMargins().left() - rowMargins().right(), line),
                separator);
        }
        previous = row;
    }
}

SettingsSection::SettingsSection(const QString& header, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(sectionSpacing);
    auto* title = new QLabel(header, this);
    title->setObjectName("sectionHeader");
    title->setTextFormat(Qt::PlainText);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setContentsMargins(SettingsRows::rowMargins().left(), 0, 0, 0);
    layout->addWidget(title);
    m_rows = new SettingsRows(SettingsRows::Frame::roundedBox, this);
    layout->addWidget(m_rows);
}

} // namespace balcora
