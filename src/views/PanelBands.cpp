#include "views/PanelBands.h"

#include "views/ActivityRow.h"
#include "views/Texts.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace balcora {

namespace {

constexpr double inset = 16;
constexpr double metricSpacing = 5;
constexpr double metricFontSize = 11.5;
constexpr double defaultFontSize = 12;
constexpr double footnoteFontSize = 11;
constexpr double statusFontSize = 9;
constexpr double statusInset = 8;
constexpr double footerSymbolSize = 13;

} // namespace

MetricBlock::MetricBlock(QString label, QString arrow, QColor Palette::*accent, QWidget* parent)
    : QWidget(parent), m_label(std::move(label)), m_arrow(std::move(arrow)), m_accent(accent),
      m_value(qtText(viewTexts::noShare))
{
    setAccessibleName(m_arrow + ' ' + m_value + ' ' + m_label);
}

void MetricBlock::setShare(std::optional<double> share)
{
    const QString value = PanelView::shareText(share);
    if (value == m_value)
        return;
    m_value = value;
    setAccessibleName(m_arrow + ' ' + m_value + ' ' + m_label);
    update();
}

void MetricBlock::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const Palette palette = Palette::of(*this);
    const QFont font = monospacedFont(metricFontSize, *this);
    double x = inset;
    const auto draw = [&](const QString& text, const QColor& color) {
        const double width = lineWidth(text, font);
        painter.setPen(color);
        drawLine(painter, QRectF(x, 0, width, height()), Qt::AlignLeft | Qt::AlignVCenter, text, font);
        x += width + metricSpacing;
    };
    draw(m_arrow, palette.*m_accent);
    draw(m_value, palette.*m_accent);
    draw(m_label, palette.foreground);
}

MetricsRow::MetricsRow(QWidget* parent)
    : QWidget(parent),
      m_production(new MetricBlock(qtText(viewTexts::production), qtText(viewTexts::upArrow), &Palette::productionText, this)),
      m_consumption(new MetricBlock(qtText(viewTexts::consumption), qtText(viewTexts::downArrow), &Palette::consumptionText, this))
{
    setObjectName("metrics");
    m_production->setObjectName("metricProduction");
    m_consumption->setObjectName("metricConsumption");
    m_production->setGeometry(0, 0, 160, PanelView::rowHeight);
    m_consumption->setGeometry(160, 0, 160, PanelView::rowHeight);
}

void MetricsRow::setShare(std::optional<double> share)
{
    m_production->setShare(share);
    m_consumption->setShare(share ? std::optional<double>(1 - *share) : std::nullopt);
    if (share == m_share)
        return;
    m_share = share;
    update();
}

double MetricsRow::greenWidth() const { return m_share ? std::clamp(*m_share, 0.0, 1.0) * width() : 0; }

void MetricsRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const Palette palette = Palette::of(*this);
    const double line = hairlineWidth(*this);
    const double top = height() - line;
    const double green = greenWidth();
    if (green > 0)
        painter.fillRect(QRectF(0, top, green, line), Palette::green());
    painter.fillRect(QRectF(green, top, width() - green, line), m_share ? Palette::red() : palette.rule);
}

HeaderCell::HeaderCell(QWidget* parent) : QWidget(parent) { setObjectName("header"); }

void HeaderCell::setTexts(const QString& title, const QString& value)
{
    if (title == m_title && value == m_value)
        return;
    m_title = title;
    m_value = value;
    setAccessibleName(title + ' ' + value);
    update();
}

void HeaderCell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const Palette palette = Palette::of(*this);
    const QFont font = monospacedFont(defaultFontSize, *this);
    painter.setPen(palette.muted);
    const QRectF inner = QRectF(rect()).adjusted(inset, 0, -inset, 0);
    drawLine(painter, inner, Qt::AlignRight | Qt::AlignVCenter, m_value, font);
    drawLine(painter, inner, Qt::AlignLeft | Qt::AlignVCenter, m_title, font);
    drawHairline(painter, rect(), Edge::trailing, palette.rule, hairlineWidth(*this));
}

ListingButton::ListingButton(PanelView& panel, PanelView::Listing listing, Symbol symbol, QString title,
                             QWidget* parent)
    : GridButton(parent), m_panel(panel), m_listing(listing), m_symbol(symbol)
{
    setToolTip(title + qtText(viewTexts::keepOpenHint));
    setAccessibleName(title);
    setTrailingHairline(true);
    connect(this, &QAbstractButton::clicked, this, [this] { m_panel.listingButtonClicked(m_listing); });
}

void ListingButton::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

void ListingButton::enterEvent(QEnterEvent* event)
{
    GridButton::enterEvent(event);
    m_panel.listingButtonEntered(m_listing);
}

void ListingButton::leaveEvent(QEvent* event)
{
    GridButton::leaveEvent(event);
    m_panel.listingButtonLeft(m_listing);
}

void ListingButton::paintLabel(QPainter& painter, const Palette& palette)
{
    drawSymbol(painter, m_symbol, rect(), m_selected ? Palette::green() : palette.foreground, defaultFontSize);
}

Band::Band(std::vector<Edge> edges, QWidget* parent) : QWidget(parent), m_edges(std::move(edges)) {}

void Band::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const Palette palette = Palette::of(*this);
    for (const auto edge : m_edges)
        drawHairline(painter, rect(), edge, palette.rule, hairlineWidth(*this));
}

FooterButton::FooterButton(QWidget* parent) : GridButton(parent) { setTrailingHairline(true); }

void FooterButton::setSymbol(Symbol symbol)
{
    if (m_symbol == symbol)
        return;
    m_symbol = symbol;
    update();
}

void FooterButton::setText(const QString& text)
{
    m_text = text;
    update();
}

void FooterButton::paintLabel(QPainter& painter, const Palette& palette)
{
    if (m_symbol) {
        drawSymbol(painter, *m_symbol, rect(), palette.foreground, footerSymbolSize);
        return;
    }
    painter.setPen(palette.foreground);
    drawLine(painter, rect(), Qt::AlignCenter, m_text, monospacedFont(defaultFontSize, *this));
}

StatusLine::StatusLine(QWidget* parent) : QWidget(parent)
{
    setObjectName("statusLine");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void StatusLine::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    if (m_text.isEmpty()) {
        hide();
        return;
    }
    const QFontMetricsF metrics(monospacedFont(statusFontSize, *this));
    const double available = parentWidget()->width() - 2 * statusInset;
    const QRectF bounds = metrics.boundingRect(QRectF(0, 0, available, 1000), Qt::TextWordWrap, m_text);
    const int w = static_cast<int>(std::ceil(bounds.width() + 2 * statusInset));
    const int h = static_cast<int>(std::ceil(bounds.height() + 2 * statusInset));
    setGeometry(0, parentWidget()->height() - h, std::min(w, parentWidget()->width()), h);
    setAccessibleName(m_text);
    show();
    raise();
    update();
}

void StatusLine::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const Palette palette = Palette::of(*this);
    painter.fillRect(rect(), palette.background);
    painter.setFont(monospacedFont(statusFontSize, *this));
    painter.setPen(palette.muted);
    painter.drawText(QRectF(rect()).adjusted(statusInset, statusInset, -statusInset, -statusInset),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, m_text);
}

Footnote::Footnote(QWidget* parent) : QWidget(parent) { setObjectName("footnote"); }

void Footnote::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    const QFontMetricsF metrics(monospacedFont(footnoteFontSize, *this));
    const QRectF bounds
        = metrics.boundingRect(QRectF(0, 0, PanelView::panelWidth - 2 * inset, 1000), Qt::TextWordWrap, m_text);
    setFixedSize(PanelView::panelWidth, std::max(PanelView::rowHeight, static_cast<int>(std::ceil(bounds.height()))));
    update();
}

void Footnote::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const Palette palette = Palette::of(*this);
    painter.setFont(monospacedFont(footnoteFontSize, *this));
    painter.setPen(palette.muted);
    painter.drawText(QRectF(rect()).adjusted(inset, 0, -inset, 0), Qt::AlignCenter | Qt::TextWordWrap, m_text);
}

RowList::RowList(PanelView& panel, PanelView::Listing listing, QWidget* parent)
    : QScrollArea(parent), m_panel(panel), m_listing(listing), m_content(new QWidget), m_footnote(nullptr)
{
    switch (listing) {
    case PanelView::Listing::activities:
        setObjectName("activitiesList");
        break;
    case PanelView::Listing::unmonitored:
        setObjectName("unmonitoredList");
        break;
    case PanelView::Listing::history:
        setObjectName("pastList");
        break;
    }
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(false);
    m_content->setObjectName("rows");
    m_content->resize(PanelView::panelWidth, 0);
    setWidget(m_content);
    // The panel paints the background; the scroll area and its content stay see-through.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    m_content->setAutoFillBackground(false);
    m_footnote = new Footnote(m_content);
    m_footnote->hide();
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { layoutRows(); });
}

void RowList::refresh(const Tracker::ActivityList& items, const RowContext& context, const QString& footnote)
{
    m_items = items;
    m_context = context;
    int height = static_cast<int>(m_items.size()) * PanelView::rowHeight;
    if (m_items.empty()) {
        m_footnote->setText(footnote);
        m_footnote->move(0, 0);
        m_footnote->show();
        height = m_footnote->height();
    } else {
        m_footnote->hide();
    }
    if (m_content->height() != height)
        m_content->resize(PanelView::panelWidth, height);
    layoutRows();
}

void RowList::layoutRows()
{
    const int offset = verticalScrollBar()->value();
    const int first = std::max(0, offset / PanelView::rowHeight);
    const int last = std::min(static_cast<int>(m_items.size()),
                              (offset + height()) / PanelView::rowHeight + 1);

    // Rows whose activity stays in view keep it; the others are free to take a new one.
    std::unordered_map<const Activity*, ActivityRow*> bound;
    for (int i = first; i < last; ++i) {
        const Activity* identity = m_items[static_cast<std::size_t>(i)].get();
        if (const auto it = m_bound.find(identity); it != m_bound.end()) {
            bound.emplace(identity, it->second);
            m_bound.erase(it);
        }
    }
    std::vector<ActivityRow*> free;
    for (const auto& [identity, row] : m_bound)
        free.push_back(row);
    for (auto* row : m_rows) {
        if (!row->activity())
            free.push_back(row);
    }

    for (int i = first; i < last; ++i) {
        const auto& activity = m_items[static_cast<std::size_t>(i)];
        ActivityRow* row = nullptr;
        if (const auto it = bound.find(activity.get()); it != bound.end()) {
            row = it->second;
        } else if (!free.empty()) {
            row = free.back();
            free.pop_back();
            row->bind(activity);
            bound.emplace(activity.get(), row);
        } else {
            row = new ActivityRow(m_panel, m_listing, m_content);
            row->resize(PanelView::panelWidth, PanelView::rowHeight);
            m_rows.push_back(row);
            row->bind(activity);
            bound.emplace(activity.get(), row);
        }
        const QPoint position(0, i * PanelView::rowHeight);
        if (row->pos() != position)
            row->move(position);
        row->refresh(m_context);
        if (row->isHidden())
            row->show();
    }
    for (auto* row : free) {
        // Hidden, not deleted: the row may be the sender of the click that removed it.
        row->hide();
        row->bind(nullptr);
    }
    m_bound = std::move(bound);
}

ActivityRow* RowList::row(const std::string& key) const
{
    for (const auto& [identity, row] : m_bound) {
        if (identity->key() == key)
            return row;
    }
    return nullptr;
}

const QString& RowList::footnote() const
{
    static const QString none;
    return m_footnote->isHidden() ? none : m_footnote->text();
}

void RowList::scrollToTop() { verticalScrollBar()->setValue(0); }

ListingArea::ListingArea(PanelView& panel, QWidget* parent) : QWidget(parent), m_panel(panel)
{
    setObjectName("listingArea");
}

void ListingArea::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    m_panel.listingAreaEntered();
}

void ListingArea::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_panel.listingAreaLeft();
}

} // namespace balcora
