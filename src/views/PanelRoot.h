#pragma once

#include "base/Signal.h"
#include "views/PanelView.h"

#include <QWidget>

namespace balcora {

class Setup;
class SetupView;

// The content of the popover: the setup view until the setup is ready, then the panel.
class PanelRoot final : public QWidget {
    Q_OBJECT
public:
    PanelRoot(Setup& setup, PanelView::Services services, QWidget* parent = nullptr);
    ~PanelRoot() override;

    // The view shown now; exactly one of them is set.
    PanelView* panel() const { return m_panel; }
    SetupView* setupView() const { return m_setupView; }

private:
    void showCurrent();

    Setup& m_setup;
    PanelView::Services m_services;
    PanelView* m_panel = nullptr;
    SetupView* m_setupView = nullptr;
    Subscription m_subscription;
};

} // namespace balcora
