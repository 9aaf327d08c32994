#include "views/PanelView.h"

#include "views/KeyboardNavigation.h"

#include "platform/Scheduler.h"
#include "tracker/Tracker.h"
#include "views/ActivityRow.h"
#include "views/Alerts.h"
#include "views/HistoryGrid.h"
#include "views/PanelBands.h"
#include "views/Texts.h"

#include <QContextMenuEvent>
#include <QLocale>
#include <QMenu>
#include <QPainter>

#include <cstdio>

namespace balcora {

namespace {

constexpr int footerSideWidth = 138;

template <typename T>
void setToolTipIfChanged(QWidget& widget, const T& text)
{
    if (widget.toolTip() != text)
        widget.setToolTip(text);
}

} // namespace

PanelView::PanelView(Services services, QWidget* parent) : QWidget(parent), m_services(std::move(services))
{
    setObjectName("panel");
    setFixedSize(panelWidth, panelHeight);
    setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    setFont(monospacedFont(12, *this));

    m_metrics = new MetricsRow(this);
    m_metrics->setGeometry(0, 0, panelWidth, rowHeight);

    auto* titleBar = new Band({ Edge::bottom }, this);
    titleBar->setObjectName("titleBar");
    titleBar->setGeometry(0, rowHeight, panelWidth, rowHeight);
    m_header = new HeaderCell(titleBar);
    m_header->setGeometry(0, 0, headerWidth, rowHeight);
    m_historyButton = new ListingButton(*this, Listing::history, Symbol::squareGrid3x3,
                                        qtText(viewTexts::historyTitle), titleBar);
    m_historyButton->setObjectName("historyButton");
    m_historyButton->setGeometry(headerWidth, 0, rowHeight, rowHeight);
    m_unmonitoredButton = new ListingButton(*this, Listing::unmonitored, Symbol::eyeSlash,
                                            qtText(viewTexts::unmonitoredTitle), titleBar);
    m_unmonitoredButton->setObjectName("unmonitoredButton");
    m_unmonitoredButton->setGeometry(headerWidth + rowHeight, 0, rowHeight, rowHeight);

    m_area = new ListingArea(*this, this);
    m_area->setGeometry(0, 2 * rowHeight, panelWidth, listingHeight);
    m_activitiesList = new RowList(*this, Listing::activities, m_area);
    m_unmonitoredList = new RowList(*this, Listing::unmonitored, m_area);
    m_historyGrid = new HistoryGrid(*this, m_area);
    for (QWidget* page : std::initializer_list<QWidget*> { m_activitiesList, m_unmonitoredList, m_historyGrid })
        page->setGeometry(0, 0, panelWidth, listingHeight);
    m_unmonitoredList->hide();
    m_historyGrid->hide();
    m_statusLine = new StatusLine(m_area);

    auto* footer = new Band({ Edge::top }, this);
    footer->setObjectName("footer");
    footer->setGeometry(0, 2 * rowHeight + listingHeight, panelWidth, rowHeight);
    m_pauseButton = new FooterButton(footer);
    m_pauseButton->setObjectName("pauseButton");
    m_pauseButton->setGeometry(0, 0, rowHeight, rowHeight);
    connect(m_pauseButton, &QAbstractButton::clicked, this, [this] { m_services.tracker.togglePause(); });
    m_resetButton = new FooterButton(footer);
    m_resetButton->setObjectName("resetButton");
    m_resetButton->setGeometry(rowHeight, 0, footerSideWidth, rowHeight);
    m_resetButton->setText(qtText(viewTexts::resetLabel));
    m_resetButton->setToolTip(qtText(viewTexts::resetTime));
    m_resetButton->setAccessibleName(qtText(viewTexts::resetTime));
    connect(m_resetButton, &QAbstractButton::clicked, this, [this] { confirmResetRequested(); });
    m_quitButton = new FooterButton(footer);
    m_quitButton->setObjectName("quitButton");
    m_quitButton->setGeometry(rowHeight + footerSideWidth, 0, footerSideWidth, rowHeight);
    m_quitButton->setText(qtText(viewTexts::quitLabel));
    m_quitButton->setToolTip(qtText(viewTexts::quit) + qtText(viewTexts::quitHint));
    m_quitButton->setAccessibleName(qtText(viewTexts::quit));
    connect(m_quitButton, &QAbstractButton::clicked, this, [this] {
        if (m_services.quit)
            m_services.quit();
    });

    m_menu = new QMenu(this);
    m_menu->setObjectName("panelMenu");
    auto* showAll = m_menu->addAction(qtText(viewTexts::showAll));
    showAll->setObjectName("showAllAction");
    showAll->setCheckable(true);
    connect(showAll, &QAction::triggered, this, [this](bool checked) { m_services.tracker.setShowAllActivities(checked); });
    m_menu->addSeparator();
    auto* settings = m_menu->addAction(qtText(viewTexts::settingsItem));
    settings->setObjectName("settingsAction");
    connect(settings, &QAction::triggered, this, [this] {
        if (m_services.openSettings)
            m_services.openSettings();
    });

    auto& tracker = m_services.tracker;
    m_subscriptions.push_back(tracker.revision().subscribe([this](const std::uint64_t&) { refresh(); }));
    m_subscriptions.push_back(tracker.paused().subscribe([this](const bool&) { requestRefresh(); }));
    m_subscriptions.push_back(tracker.showAllActivities().subscribe([this](const bool&) { requestRefresh(); }));
    m_subscriptions.push_back(
        tracker.storageError().subscribe([this](const std::optional<std::string>&) { requestRefresh(); }));
    m_subscriptions.push_back(tracker.browserStatus().subscribe([this](const std::string&) { requestRefresh(); }));
    m_subscriptions.push_back(
        tracker.activeKey().subscribe([this](const std::optional<std::string>&) { requestRefresh(); }));

    refresh();
}

PanelView::~PanelView()
{
    *m_alive = false;
    m_subscriptions.clear();
    cancelDismissal();
}

bool PanelView::focusNextPrevChild(bool next)
{
    return moveKeyboardFocus(*window(), next ? FocusMove::next : FocusMove::previous);
}

QString PanelView::shareText(std::optional<double> share)
{
    if (!share)
        return qtText(viewTexts::noShare);
    char text[32];
    std::snprintf(text, sizeof text, viewTexts::shareFormat, *share * 100);
    return QString::fromUtf8(text);
}

const std::vector<std::vector<HistoryDay>>& PanelView::weeks()
{
    const auto revision = m_services.tracker.revision().get();
    if (m_weeksRevision != revision) {
        m_weeks = m_services.tracker.historyWeeks(historyWeekCount);
        m_weeksRevision = revision;
    }
    return m_weeks;
}

QString PanelView::headerTitle(const HistoryDay* day) const
{
    if (day)
        return dayTitle(day->date, m_services.calendar);
    switch (m_listing) {
    case Listing::activities:
        return qtText(m_services.tracker.paused().get() ? viewTexts::paused : viewTexts::monitoring);
    case Listing::unmonitored:
        return qtText(viewTexts::unmonitoredHeader);
    case Listing::history:
        return qtText(viewTexts::historyHeader);
    }
    return {};
}

QString PanelView::headerValue(const HistoryDay* day) const
{
    auto& tracker = m_services.tracker;
    if (day)
        return QString::fromStdString(duration(day->totals.production + day->totals.consumption + day->totals.pending));
    switch (m_listing) {
    case Listing::activities:
        return QString::fromStdString(duration(tracker.total(Category::production) + tracker.total(Category::consumption)
                                               + tracker.total(Category::pending)));
    case Listing::unmonitored:
        return QString::number(tracker.unmonitored().size());
    case Listing::history:
        return QString::number(tracker.historyDayCount());
    }
    return {};
}

void PanelView::refresh()
{
    m_refreshPending = false;
    ++m_refreshCount;
    auto& tracker = m_services.tracker;

    static const std::vector<std::vector<HistoryDay>> noWeeks;
    const auto& shownWeeks = m_listing == Listing::history ? weeks() : noWeeks;
    const HistoryDay* day = nullptr;
    if (m_hoveredDay) {
        for (const auto& week : shownWeeks) {
            for (const auto& candidate : week) {
                if (candidate.id == *m_hoveredDay) {
                    day = &candidate;
                    break;
                }
            }
            if (day)
                break;
        }
    }

    const double production = day ? day->totals.production : tracker.total(Category::production);
    const double consumption = day ? day->totals.consumption : tracker.total(Category::consumption);
    m_share = production + consumption > 0 ? std::optional<double>(production / (production + consumption))
                                           : std::nullopt;
    m_metrics->setShare(m_share);
    m_header->setTexts(headerTitle(day), headerValue(day));
    m_historyButton->setSelected(m_listing == Listing::history);
    m_unmonitoredButton->setSelected(m_listing == Listing::unmonitored);

    m_activitiesList->setVisible(m_listing == Listing::activities);
    m_unmonitoredList->setVisible(m_listing == Listing::unmonitored);
    m_historyGrid->setVisible(m_listing == Listing::history);
    const RowContext context { m_listing, tracker.paused().get(), &tracker.activeKey().get(), &m_hoveredRow };
    switch (m_listing) {
    case Listing::activities: {
        const bool counted = tracker.total(Category::production) + tracker.total(Category::consumption)
                + tracker.total(Category::pending)
            > 0;
        m_activitiesList->refresh(tracker.sorted(), context,
                                  qtText(counted ? viewTexts::briefItemsHidden : viewTexts::startCounting));
        break;
    }
    case Listing::unmonitored:
        m_unmonitoredList->refresh(tracker.unmonitored(), context, qtText(viewTexts::noUnmonitored));
        break;
    case Listing::history:
        m_historyGrid->refresh(shownWeeks, m_hoveredDay, m_services.calendar);
        break;
    }

    QString status;
    if (!m_pendingStop && m_listing == Listing::activities) {
        if (const auto& error = tracker.storageError().get())
            status = QString::fromStdString(*error);
        else if (!tracker.browserStatus().get().empty())
            status = QString::fromStdString(tracker.browserStatus().get());
    }
    m_statusLine->setText(status);

    const bool paused = tracker.paused().get();
    m_pauseButton->setSymbol(paused ? Symbol::play : Symbol::pause);
    const QString pauseTitle = qtText(paused ? viewTexts::resume : viewTexts::pause);
    setToolTipIfChanged(*m_pauseButton, pauseTitle);
    if (m_pauseButton->accessibleName() != pauseTitle)
        m_pauseButton->setAccessibleName(pauseTitle);
}

void PanelView::requestRefresh()
{
    // Several properties change in one operation; one render after it is enough, and a
    // revision's render on the way makes this one unnecessary.
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_refreshPending)
                refresh();
        },
        Qt::QueuedConnection);
}

void PanelView::setListing(Listing listing)
{
    if (m_listing == listing) {
        refresh();
        return;
    }
    m_listing = listing;
    m_hoveredDay.reset();
    // A listing shown again starts at its top, as a fresh scroll view would.
    m_activitiesList->scrollToTop();
    m_unmonitoredList->scrollToTop();
    refresh();
}

void PanelView::cancelDismissal()
{
    if (auto task = std::exchange(m_dismissalTask, nullptr))
        task->invalidate();
}

void PanelView::scheduleListDismissal()
{
    cancelDismissal();
    const Listing target = m_pinned.value_or(Listing::activities);
    if (m_listing == target)
        return;
    // The pointer is still over a button or the listing: its own leave will schedule.
    if (m_pointerInButton || m_pointerInArea)
        return;
    m_dismissalTask = m_services.scheduler.scheduleTimer(
        fallBackDelay, TimerRepeat::once, 0, [alive = std::weak_ptr<bool>(m_alive), this] {
            const auto guard = alive.lock();
            if (!guard || !*guard)
                return;
            m_dismissalTask.reset();
            setListing(m_pinned.value_or(Listing::activities));
        });
}

void PanelView::listingButtonClicked(Listing listing)
{
    cancelDismissal();
    if (m_pinned == listing) {
        m_pinned.reset();
        setListing(Listing::activities);
    } else {
        m_pinned = listing;
        setListing(listing);
    }
}

void PanelView::listingButtonEntered(Listing listing)
{
    m_pointerInButton = listing;
    cancelDismissal();
    if (!m_pendingStop)
        setListing(listing);
}

void PanelView::listingButtonLeft(Listing listing)
{
    if (m_pointerInButton == listing)
        m_pointerInButton.reset();
    scheduleListDismissal();
}

void PanelView::listingAreaEntered()
{
    m_pointerInArea = true;
    cancelDismissal();
}

void PanelView::listingAreaLeft()
{
    m_pointerInArea = false;
    scheduleListDismissal();
}

void PanelView::rowEntered(const std::string& key)
{
    if (m_hoveredRow == key)
        return;
    m_hoveredRow = key;
    refresh();
}

void PanelView::rowLeft(const std::string& key)
{
    // A leave that arrives after the next row's enter must not hide that row's stop button.
    if (m_hoveredRow != key)
        return;
    m_hoveredRow.reset();
    refresh();
}

void PanelView::stopRequested(const std::shared_ptr<Activity>& activity)
{
    cancelDismissal();
    if (!activity || m_pendingStop)
        return;
    m_pendingStop = activity;
    refresh();
    const Alert alert {
        "stopConfirmation",
        qtText(viewTexts::stopAlertTitlePrefix) + QString::fromStdString(activity->name())
            + qtText(viewTexts::stopAlertTitleSuffix),
        qtText(viewTexts::stopAlertMessage),
        qtText(viewTexts::cancel),
        qtText(viewTexts::stopConfirm),
    };
    m_services.alerts.present(*this, alert, [alive = std::weak_ptr<bool>(m_alive), this](AlertAnswer answer) {
        const auto guard = alive.lock();
        if (!guard || !*guard)
            return;
        const auto activity = std::exchange(m_pendingStop, nullptr);
        if (answer == AlertAnswer::destructive && activity)
            m_services.tracker.classify(activity, Category::ignored);
        refresh();
    });
}

void PanelView::confirmResetRequested()
{
    if (m_confirmReset)
        return;
    m_confirmReset = true;
    const Alert alert {
        "resetConfirmation",         qtText(viewTexts::resetAlertTitle), qtText(viewTexts::resetAlertMessage),
        qtText(viewTexts::cancel),   qtText(viewTexts::resetConfirm),
    };
    m_services.alerts.present(*this, alert, [alive = std::weak_ptr<bool>(m_alive), this](AlertAnswer answer) {
        const auto guard = alive.lock();
        if (!guard || !*guard)
            return;
        m_confirmReset = false;
        if (answer == AlertAnswer::destructive)
            m_services.tracker.reset();
        refresh();
    });
}

void PanelView::dayEntered(const std::string& id)
{
    if (m_hoveredDay == id)
        return;
    m_hoveredDay = id;
    refresh();
}

void PanelView::gridLeft()
{
    if (!m_hoveredDay)
        return;
    m_hoveredDay.reset();
    refresh();
}

void PanelView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Palette::of(*this).background);
}

void PanelView::contextMenuEvent(QContextMenuEvent* event)
{
    const auto actions = m_menu->actions();
    if (!actions.isEmpty())
        actions.front()->setChecked(m_services.tracker.showAllActivities().get());
    m_menu->popup(event->globalPos());
    event->accept();
}

void PanelView::hideEvent(QHideEvent* event)
{
    // A hidden panel never changes its listing later.
    cancelDismissal();
    QWidget::hideEvent(event);
}

} // namespace balcora
