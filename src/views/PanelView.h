#pragma once

#include "base/Signal.h"
#include "model/Values.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QMenu;
class QShortcut;

namespace balcora {

class Activity;
struct PastActivity;
class AlertPresenter;
class Calendar;
class Scheduler;
class Timer;
class Tracker;

class ActivityRow;
class FooterButton;
class HeaderCell;
class HistoryGrid;
class ListingArea;
class ListingButton;
class MetricsRow;
class RowList;
class StatusLine;

// The main panel: metrics row, title bar, listing area and footer in a fixed 320 × 352 block.
// It redraws when the tracker publishes a change and changes data only through its operations.
class PanelView final : public QWidget {
    Q_OBJECT
public:
    enum class Listing { activities, unmonitored, history };

    struct Services {
        Tracker& tracker;
        const Calendar& calendar;
        Scheduler& scheduler; // runs the listing fall-back on the monotonic clock
        AlertPresenter& alerts;
        std::function<void()> openSettings;
        std::function<void()> quit;
    };

    static constexpr int panelWidth = 320;
    static constexpr int panelHeight = 352;
    static constexpr int rowHeight = 44;
    static constexpr int listingHeight = 220;
    static constexpr int headerWidth = 232;
    static constexpr int controlsWidth = 88;
    static constexpr double fallBackDelay = 0.35;
    static constexpr int historyWeekCount = 13;

    explicit PanelView(Services services, QWidget* parent = nullptr);
    ~PanelView() override;

    // View state.
    Listing listing() const { return m_listing; }
    const std::optional<Listing>& pinned() const { return m_pinned; }
    const std::optional<std::string>& hoveredDay() const { return m_hoveredDay; }
    const std::optional<std::string>& hoveredRow() const { return m_hoveredRow; }
    const std::shared_ptr<Activity>& pendingStop() const { return m_pendingStop; }
    bool confirmReset() const { return m_confirmReset; }
    bool hasPendingDismissal() const { return m_dismissalTask != nullptr; }

    // Brings every band up to date with the tracker and the view state.
    void refresh();
    // Number of refreshes so far.
    std::uint64_t refreshCount() const { return m_refreshCount; }

    // The production share shown: of the hovered day, else of the counting period.
    std::optional<double> share() const { return m_share; }

    Tracker& tracker() { return m_services.tracker; }
    const Calendar& calendar() const { return m_services.calendar; }

    // Events reported by the panel's own widgets.
    void listingButtonClicked(Listing listing);
    void listingButtonEntered(Listing listing);
    void listingButtonLeft(Listing listing);
    void listingAreaEntered();
    void listingAreaLeft();
    void rowEntered(const std::string& key);
    void rowLeft(const std::string& key);
    void stopRequested(const std::shared_ptr<Activity>& activity);
    void dayEntered(const std::string& id);
    void gridLeft();
    // Pins the day, or unpins it when it is the one pinned.
    void dayClicked(const std::string& id);
    // Pins the week of the grid's column, or unpins it when it is the one pinned.
    void weekClicked(std::size_t column);
    // Goes back to the grid alone.
    void unpinPeriod();

    // The day pinned in the history, or the first day of the week pinned.
    const std::optional<std::string>& pinnedDay() const { return m_pinnedDay; }
    const std::optional<std::string>& pinnedWeek() const { return m_pinnedWeek; }
    // What the list under the grid shows.
    const std::vector<PastActivity>& pastList() const { return m_pastList; }
    // Starts or restarts the delayed fall-back of a previewed listing.
    void scheduleListDismissal();

    // "75%", or "—" without a share.
    static QString shareText(std::optional<double> share);

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void requestRefresh();
    void setListing(Listing listing);
    void cancelDismissal();
    void confirmResetRequested();
    QString headerTitle(const HistoryDay* day) const;
    QString headerValue(const HistoryDay* day) const;
    const std::vector<std::vector<HistoryDay>>& weeks();

    Services m_services;

    bool m_confirmReset = false;
    Listing m_listing = Listing::activities;
    std::optional<Listing> m_pinned;
    std::optional<std::string> m_hoveredDay;
    std::optional<std::string> m_pinnedDay;
    std::optional<std::string> m_pinnedWeek;
    std::vector<PastActivity> m_pastList;
    std::unordered_map<const Activity*, double> m_pastSeconds;
    std::optional<std::string> m_hoveredRow;
    std::shared_ptr<Activity> m_pendingStop;
    std::shared_ptr<Timer> m_dismissalTask;

    // Where the pointer is, so that a leave reported after the next enter does not close the
    // preview the pointer is still in.
    std::optional<Listing> m_pointerInButton;
    bool m_pointerInArea = false;

    std::optional<double> m_share;
    std::optional<std::uint64_t> m_weeksRevision;
    std::vector<std::vector<HistoryDay>> m_weeks;
    std::uint64_t m_refreshCount = 0;
    bool m_refreshPending = false;

    MetricsRow* m_metrics = nullptr;
    HeaderCell* m_header = nullptr;
    ListingButton* m_historyButton = nullptr;
    ListingButton* m_unmonitoredButton = nullptr;
    ListingArea* m_area = nullptr;
    RowList* m_activitiesList = nullptr;
    RowList* m_unmonitoredList = nullptr;
    HistoryGrid* m_historyGrid = nullptr;
    RowList* m_pastRows = nullptr;
    QShortcut* m_unpinShortcut = nullptr;
    StatusLine* m_statusLine = nullptr;
    FooterButton* m_pauseButton = nullptr;
    FooterButton* m_resetButton = nullptr;
    FooterButton* m_quitButton = nullptr;
    QMenu* m_menu = nullptr;

    std::vector<Subscription> m_subscriptions;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace balcora
