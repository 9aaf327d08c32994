#pragma once

#include "tracker/TrackerFixture.h"
#include "views/Alerts.h"
#include "views/PanelView.h"

#include <QApplication>
#include <QEnterEvent>
#include <QPalette>
#include <QTest>

#include <memory>
#include <string>

// Readable failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QColor& color, std::ostream* os) { *os << color.name(QColor::HexArgb).toStdString(); }

namespace balcora::test {

// The widgets need an application object; one for the whole test program, on the offscreen platform.
inline QApplication& application()
{
    static int argc = 1;
    static char name[] = "views_test";
    static char* argv[] = { name, nullptr };
    static QApplication* app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        auto* created = new QApplication(argc, argv);
        QApplication::setStyle("Fusion");
        return created;
    }();
    return *app;
}

// Pointer events as the window system reports them, in an order the test chooses.
inline void enter(QWidget& widget)
{
    const QPointF centre(widget.width() / 2.0, widget.height() / 2.0);
    QEnterEvent event(centre, widget.mapTo(widget.window(), centre), widget.mapToGlobal(centre));
    QCoreApplication::sendEvent(&widget, &event);
}

inline void leave(QWidget& widget)
{
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(&widget, &event);
}

inline void click(QWidget& widget) { QTest::mouseClick(&widget, Qt::LeftButton, {}, widget.rect().center()); }

inline QPalette darkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(30, 30, 30));
    palette.setColor(QPalette::WindowText, QColor(235, 235, 235));
    palette.setColor(QPalette::Base, QColor(22, 22, 22));
    palette.setColor(QPalette::AlternateBase, QColor(38, 38, 38));
    palette.setColor(QPalette::Text, QColor(235, 235, 235));
    palette.setColor(QPalette::Button, QColor(45, 45, 45));
    palette.setColor(QPalette::ButtonText, QColor(235, 235, 235));
    palette.setColor(QPalette::PlaceholderText, QColor(140, 140, 140));
    palette.setColor(QPalette::Highlight, QColor(40, 110, 200));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, QColor(45, 45, 45));
    palette.setColor(QPalette::ToolTipText, QColor(235, 235, 235));
    return palette;
}

// A started tracker on the simulated desktop, and the panel over it.
class ViewsFixture : public TrackerFixture {
public:
    void SetUp() override
    {
        application();
        TrackerFixture::SetUp();
    }

    void TearDown() override
    {
        panel.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    PanelView& makePanel()
    {
        if (!tracker)
            startTracker();
        panel = std::make_unique<PanelView>(PanelView::Services {
            *tracker,
            calendar,
            scheduler,
            alerts,
            [this] { ++settingsOpened; },
            [this] { ++quits; },
        });
        panel->show();
        return *panel;
    }

    // Gives an application the seconds, then puts nothing in front so the time stops.
    std::shared_ptr<Activity> spend(const std::string& entryID, double seconds, std::optional<Category> category = {},
                                    const std::string& name = {})
    {
        if (!tracker)
            startTracker();
        activate(entryID, name);
        // One late tick credits the whole span, as after a busy main thread; far faster than
        // a tick per second.
        scheduler.stall(seconds);
        scheduler.advance(0.001);
        activateNothing();
        scheduler.runMainQueue();
        auto activity = tracker->activity("app:" + entryID);
        if (activity && category)
            tracker->classify(activity, *category);
        return activity;
    }

    template <typename T = QWidget>
    T& find(const QString& name) const
    {
        auto* widget = panel->findChild<T*>(name);
        if (!widget)
            throw std::runtime_error("no widget named " + name.toStdString());
        return *widget;
    }

    // Runs what the panel posted for later.
    static void settle() { QCoreApplication::processEvents(); }

    ScriptedAlerts alerts;
    int settingsOpened = 0;
    int quits = 0;
    std::unique_ptr<PanelView> panel;
};

} // namespace balcora::test
