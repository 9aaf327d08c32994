#include "views/PanelRoot.h"

#include "setup/Setup.h"
#include "views/SetupView.h"

#include <QVBoxLayout>

namespace balcora {

PanelRoot::PanelRoot(Setup& setup, PanelView::Services services, QWidget* parent)
    : QWidget(parent), m_setup(setup), m_services(std::move(services))
{
    setObjectName("panelRoot");
    setFixedSize(PanelView::panelWidth, PanelView::panelHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_subscription = setup.finished().subscribe([this](const bool&) { showCurrent(); });
    showCurrent();
}

PanelRoot::~PanelRoot() { m_subscription.reset(); }

void PanelRoot::showCurrent()
{
    if (!m_setup.isReady()) {
        if (!m_setupView) {
            m_setupView = new SetupView(m_setup, m_services.quit, this);
            layout()->addWidget(m_setupView);
        }
        return;
    }
    if (m_panel)
        return;
    if (m_setupView) {
        // The step click that finished the setup may still be on the stack.
        m_setupView->hide();
        m_setupView->deleteLater();
        m_setupView = nullptr;
    }
    m_panel = new PanelView(m_services, this);
    layout()->addWidget(m_panel);
    m_panel->show();
}

} // namespace balcora
