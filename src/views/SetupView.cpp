#include "views/SetupView.h"

#include "views/GridButtonStyle.h"
#include "views/PanelBands.h"
#include "views/Palette.h"
#include "views/PanelView.h"
#include "views/Symbols.h"
#include "views/Texts.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QScrollArea>

namespace balcora {

namespace {

constexpr int viewWidth = PanelView::panelWidth;
constexpr int rowHeight = PanelView::rowHeight;
constexpr double inset = 16;
constexpr double brandSpacing = 5;
constexpr double fontSize = 12;

} // namespace

// "↑ balcora ↓", one accessibility element, with the progress line over its bottom edge.
class SetupBrandRow final : public QWidget {
public:
    explicit SetupBrandRow(QWidget* parent) : QWidget(parent)
    {
        setObjectName("brand");
        setAccessibleName(qtText(viewTexts::brand));
    }

    void setProgress(std::optional<double> progress)
    {
        if (progress == m_progress)
            return;
        m_progress = progress;
        update();
    }

    double greenWidth() const { return m_progress ? std::clamp(*m_progress, 0.0, 1.0) * viewWidth : 0; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const Palette palette = Palette::of(*this);
        const QFont font = monospacedFont(fontSize, *this);
        const QString up = qtText(viewTexts::upArrow);
        const QString brand = qtText(viewTexts::brand);
        const QString down = qtText(viewTexts::downArrow);
        const double total = lineWidth(up, font) + lineWidth(brand, font) + lineWidth(down, font) + 2 * brandSpacing;
        double x = (this->width() - total) / 2;
        const auto draw = [&](const QString& text, const QColor& color) {
            painter.setPen(color);
            const double w = lineWidth(text, font);
            drawLine(painter, QRectF(x, 0, w, height()), Qt::AlignLeft | Qt::AlignVCenter, text, font);
            x += w + brandSpacing;
        };
        draw(up, Palette::green());
        draw(brand, palette.foreground);
        draw(down, Palette::red());

        const double line = hairlineWidth(*this);
        const double green = greenWidth();
        if (green > 0)
            painter.fillRect(QRectF(0, height() - line, green, line), Palette::green());
        painter.fillRect(QRectF(green, height() - line, this->width() - green, line), palette.rule);
    }

private:
    std::optional<double> m_progress;
};

// A band with a text at each end, in the muted colour, over a bottom hairline.
class SetupTitleBar final : public QWidget {
public:
    SetupTitleBar(QString title, QWidget* parent) : QWidget(parent), m_title(std::move(title)) {}

    void setValue(const QString& value)
    {
        if (value == m_value)
            return;
        m_value = value;
        setAccessibleName(m_title + ' ' + m_value);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const Palette palette = Palette::of(*this);
        const QFont font = monospacedFont(fontSize, *this);
        painter.setPen(palette.muted);
        const QRectF inner = QRectF(rect()).adjusted(inset, 0, -inset, 0);
        drawLine(painter, inner, Qt::AlignLeft | Qt::AlignVCenter, m_title, font);
        drawLine(painter, inner, Qt::AlignRight | Qt::AlignVCenter, m_value, font);
        drawHairline(painter, rect(), Edge::bottom, palette.rule, hairlineWidth(*this));
    }

private:
    QString m_title;
    QString m_value;
};

SetupStepRow::SetupStepRow(Setup& setup, Setup::Step step, QWidget* parent)
    : QWidget(parent), m_step(std::move(step)), m_name(QString::fromStdString(m_step.name)),
      m_action(new GridButton(this))
{
    setObjectName(QString::fromStdString("step:" + m_step.id));
    setAccessibleName(m_name);
    resize(viewWidth, rowHeight);
    m_action->setObjectName("stepAction");
    m_action->setGeometry(PanelView::headerWidth, 0, PanelView::controlsWidth, rowHeight);
    const QString hint = SetupView::hint(m_step);
    m_action->setToolTip(hint);
    m_action->setAccessibleName(m_name + qtText(viewTexts::hintSeparator) + hint);
    const auto state = m_step.state;
    m_action->setLabel([state, label = actionLabel(), this](QPainter& painter, const QRectF& rect, const Palette& palette) {
        if (state == Setup::State::done) {
            drawSymbol(painter, Symbol::checkmark, rect, Palette::green(), fontSize);
            return;
        }
        painter.setPen(palette.foreground);
        drawLine(painter, rect, Qt::AlignCenter, label, monospacedFont(fontSize, *this));
    });
    if (state == Setup::State::done) {
        // A done step ignores the pointer.
        m_action->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_action->setEnabled(false);
    }
    connect(m_action, &QAbstractButton::clicked, this, [&setup, step = m_step] { setup.perform(step); });
}

QString SetupStepRow::actionLabel() const
{
    switch (m_step.state) {
    case Setup::State::done:
        return {};
    case Setup::State::pending:
        return qtText(viewTexts::allow);
    case Setup::State::needsSettings:
        return qtText(viewTexts::openSettingsLabel);
    }
    return {};
}

void SetupStepRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const Palette palette = Palette::of(*this);
    const QFont font = monospacedFont(fontSize, *this);
    painter.setPen(palette.foreground);
    const QRectF cell(inset, 0, PanelView::headerWidth - 2 * inset, rowHeight);
    const QString name = lineWidth(m_name, font) > cell.width()
        ? QFontMetricsF(font).elidedText(m_name, Qt::ElideRight, cell.width())
        : m_name;
    drawLine(painter, cell, Qt::AlignLeft | Qt::AlignVCenter, name, font);
    const double line = hairlineWidth(*this);
    drawHairline(painter, QRectF(0, 0, PanelView::headerWidth, rowHeight), Edge::trailing, palette.rule, line);
    drawHairline(painter, rect(), Edge::bottom, palette.rule, line);
}

QString SetupView::hint(const Setup::Step& step)
{
    if (step.id == Setup::shellExtensionStepID) {
        switch (step.state) {
        case Setup::State::done:
            return qtText(viewTexts::shellExtensionDoneHint);
        case Setup::State::pending:
            return qtText(viewTexts::shellExtensionPendingHint);
        case Setup::State::needsSettings:
            return qtText(viewTexts::shellExtensionNeedsSettingsHint);
        }
        return {};
    }
    const bool login = step.id == Setup::loginStepID;
    switch (step.state) {
    case Setup::State::done:
        return qtText(login ? viewTexts::loginDoneHint : viewTexts::browserDoneHint);
    case Setup::State::pending:
        return qtText(login ? viewTexts::loginPendingHint : viewTexts::browserPendingHint);
    case Setup::State::needsSettings:
        return qtText(viewTexts::needsSettingsHint);
    }
    return {};
}

SetupView::SetupView(Setup& setup, std::function<void()> quit, QWidget* parent)
    : QWidget(parent), m_setup(setup), m_quit(std::move(quit))
{
    setObjectName("setupView");
    setFixedSize(viewWidth, PanelView::panelHeight);
    setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    setFont(monospacedFont(fontSize, *this));

    m_brand = new SetupBrandRow(this);
    m_brand->setGeometry(0, 0, viewWidth, rowHeight);
    m_title = new SetupTitleBar(qtText(viewTexts::setupTitle), this);
    m_title->setObjectName("setupTitle");
    m_title->setGeometry(0, rowHeight, viewWidth, rowHeight);

    m_list = new QScrollArea(this);
    m_list->setObjectName("steps");
    m_list->setGeometry(0, 2 * rowHeight, viewWidth, PanelView::listingHeight);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_content = new QWidget;
    m_content->resize(viewWidth, 0);
    m_list->setWidget(m_content);
    m_list->setAutoFillBackground(false);
    m_list->viewport()->setAutoFillBackground(false);
    m_content->setAutoFillBackground(false);

    auto* header = new SetupTitleBar(qtText(viewTexts::otherBrowsers), m_content);
    header->setObjectName("optionalHeader");
    header->setValue(qtText(viewTexts::optionalSteps));
    header->resize(viewWidth, rowHeight);
    header->hide();
    m_optionalHeader = header;

    auto* footer = new Band({ Edge::top }, this);
    footer->setGeometry(0, 2 * rowHeight + PanelView::listingHeight, viewWidth, rowHeight);
    m_quitButton = new GridButton(footer);
    m_quitButton->setObjectName("quitButton");
    m_quitButton->setGeometry(0, 0, viewWidth, rowHeight);
    m_quitButton->setToolTip(qtText(viewTexts::quit));
    m_quitButton->setAccessibleName(qtText(viewTexts::quitLabel));
    m_quitButton->setLabel([this](QPainter& painter, const QRectF& rect, const Palette& palette) {
        painter.setPen(palette.foreground);
        drawLine(painter, rect, Qt::AlignCenter, qtText(viewTexts::quitLabel), monospacedFont(fontSize, *this));
    });
    connect(m_quitButton, &QAbstractButton::clicked, this, [this] {
        if (m_quit)
            m_quit();
    });

    m_subscriptions.push_back(setup.steps().subscribe([this](const std::vector<Setup::Step>&) { refresh(); }));
    refresh();
}

SetupView::~SetupView() { m_subscriptions.clear(); }

bool SetupView::showsOptionalHeader() const { return !m_optionalHeader->isHidden(); }

void SetupView::refresh()
{
    const auto required = m_setup.required();
    const auto optional = m_setup.optional();
    const int done = m_setup.done();
    m_progress = required.empty() ? std::nullopt
                                  : std::optional<double>(static_cast<double>(done) / static_cast<double>(required.size()));
    m_brand->setProgress(m_progress);
    m_progressText = QString::number(done) + '/' + QString::number(required.size());
    m_title->setValue(m_progressText);

    // The steps are few and change rarely; a new set of rows is simplest. The old ones go later,
    // since the click that changed the steps may come from one of them.
    for (auto* row : m_rows) {
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();
    int y = 0;
    for (const auto& step : required) {
        auto* row = new SetupStepRow(m_setup, step, m_content);
        row->move(0, y);
        row->show();
        m_rows.push_back(row);
        y += rowHeight;
    }
    m_optionalHeader->setVisible(!optional.empty());
    if (!optional.empty()) {
        m_optionalHeader->move(0, y);
        y += rowHeight;
    }
    for (const auto& step : optional) {
        auto* row = new SetupStepRow(m_setup, step, m_content);
        row->move(0, y);
        row->show();
        m_rows.push_back(row);
        y += rowHeight;
    }
    m_content->resize(viewWidth, y);
}

void SetupView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Palette::of(*this).background);
}

} // namespace balcora
