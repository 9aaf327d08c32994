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
#include <QKeyEvent>
#include <QShortcut>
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
    m_pastRows = new RowList(*this, Listing::history, m_area);
    for (QWidget* page : std::initializer_list<QWidget*> { m_activitiesList, m_unmonitoredList, m_historyGrid })
        page->setGeometry(0, 0, panelWidth, listingHeight);
    m_unmonitoredList->hide();
    m_historyGrid->hide();
    m_pastRows->hide();
    // Escape first unpins a pinned day or week; with nothing pinned it closes the panel as before.
    m_unpinShortcut = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    m_unpinShortcut->setContext(Qt::WindowShortcut);
    m_unpinShortcut->setEnabled(false);
    connect(m_unpinShortcut, &QShortcut::activated, this, [this] { unpinPeriod(); });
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
    // A pinned day or week is shown in place of the hovered day.
    const std::vector<HistoryDay>* pinnedWeek = nullptr;
    const HistoryDay* pinnedDay = nullptr;
    const HistoryDay* hovered = nullptr;
    for (const auto& week : shownWeeks) {
        if (m_pinnedWeek && !week.empty() && week.front().id == *m_pinnedWeek)
            pinnedWeek = &week;
        for (const auto& candidate : week) {
            if (m_pinnedDay && candidate.id == *m_pinnedDay)
                pinnedDay = &candidate;
            if (m_hoveredDay && candidate.id == *m_hoveredDay)
                hovered = &candidate;
        }
    }
    // A pinned period that left the grid (the grid moved on a week) is let go.
    if (m_pinnedDay && !pinnedDay)
        m_pinnedDay.reset();
    if (m_pinnedWeek && !pinnedWeek)
        m_pinnedWeek.reset();
    const bool periodPinned = pinnedDay || pinnedWeek;
    m_unpinShortcut->setEnabled(periodPinned);

    HistoryDay weekSum;
    std::vector<std::string> periodDays;
    if (pinnedWeek) {
        weekSum.date = pinnedWeek->front().date;
        for (const auto& member : *pinnedWeek) {
            weekSum.totals.production += member.totals.production;
            weekSum.totals.consumption += member.totals.consumption;
            weekSum.totals.pending += member.totals.pending;
            periodDays.push_back(member.id);
        }
    } else if (pinnedDay) {
        periodDays.push_back(pinnedDay->id);
    }
    const HistoryDay* day = pinnedWeek ? &weekSum : pinnedDay ? pinnedDay : hovered;

    const double production = day ? day->totals.production : tracker.total(Category::production);
    const double consumption = day ? day->totals.consumption : tracker.total(Category::consumption);
    m_share = production + consumption > 0 ? std::optional<double>(production / (production + consumption))
                                           : std::nullopt;
    m_metrics->setShare(m_share);
    m_header->setTexts(pinnedWeek ? weekTitle(weekSum.date, m_services.calendar) : headerTitle(day), headerValue(day));
    m_historyButton->setSelected(m_listing == Listing::history);
    m_unmonitoredButton->setSelected(m_listing == Listing::unmonitored);

    m_activitiesList->setVisible(m_listing == Listing::activities);
    m_unmonitoredList->setVisible(m_listing == Listing::unmonitored);
    m_historyGrid->setVisible(m_listing == Listing::history);
    m_pastRows->setVisible(m_listing == Listing::history && periodPinned);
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
    case Listing::history: {
        // Pinned: the grid shrinks to the top and the period's rows scroll under it, two and a half
        // in view so that more rows show there are more.
        const int gridHeight = periodPinned ? m_historyGrid->contentHeight(true) : listingHeight;
        const QRect gridGeometry(0, 0, panelWidth, gridHeight);
        if (m_historyGrid->geometry() != gridGeometry)
            m_historyGrid->setGeometry(gridGeometry);
        std::vector<std::string> outlined = periodDays;
        if (!periodPinned && m_hoveredDay)
            outlined.push_back(*m_hoveredDay);
        m_historyGrid->refresh(shownWeeks, outlined, m_services.calendar, periodPinned);
        m_pastList.clear();
        m_pastSeconds.clear();
        if (periodPinned) {
            const QRect listGeometry(0, gridHeight, panelWidth, listingHeight - gridHeight);
            if (m_pastRows->geometry() != listGeometry)
                m_pastRows->setGeometry(listGeometry);
            m_pastList = tracker.dayActivities(periodDays);
            Tracker::ActivityList rows;
            rows.reserve(m_pastList.size());
            for (const auto& item : m_pastList) {
                rows.push_back(item.activity);
                m_pastSeconds.emplace(item.activity.get(), item.seconds);
            }
            // Past rows never show today's active dot.
            static const std::optional<std::string> noActive;
            RowContext past = context;
            past.activeKey = &noActive;
            past.pastSeconds = &m_pastSeconds;
            m_pastRows->refresh(rows, past, qtText(pinnedWeek ? viewTexts::noPastWeekItems : viewTexts::noPastDayItems));
        }
        break;
    }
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
    // Leaving the history lets the pinned day or week go.
    m_pinnedDay.reset();
    m_pinnedWeek.reset();
    m_pastRows->scrollToTop();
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

void PanelView::dayClicked(const std::string& id)
{
    if (m_listing != Listing::history)
        return;
    cancelDismissal();
    m_pinnedWeek.reset();
    if (m_pinnedDay == id) {
        m_pinnedDay.reset();
    } else {
        m_pinnedDay = id;
        // The pinned day keeps the history open as a click on its button does.
        m_pinned = Listing::history;
    }
    m_pastRows->scrollToTop();
    refresh();
}

void PanelView::weekClicked(std::size_t column)
{
    if (m_listing != Listing::history)
        return;
    const auto& shown = weeks();
    if (column >= shown.size() || shown[column].empty())
        return;
    cancelDismissal();
    m_pinnedDay.reset();
    const auto& first = shown[column].front().id;
    if (m_pinnedWeek == first) {
        m_pinnedWeek.reset();
    } else {
        m_pinnedWeek = first;
        m_pinned = Listing::history;
    }
    m_pastRows->scrollToTop();
    refresh();
}

void PanelView::unpinPeriod()
{
    if (!m_pinnedDay && !m_pinnedWeek)
        return;
    m_pinnedDay.reset();
    m_pinnedWeek.reset();
    refresh();
}

void PanelView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && (m_pinnedDay || m_pinnedWeek)) {
        unpinPeriod();
        return;
    }
    QWidget::keyPressEvent(event);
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
