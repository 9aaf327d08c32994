#include "views/Alerts.h"

#include <QMessageBox>
#include <QScreen>
#include <QPointer>
#include <QPushButton>

#include <algorithm>

namespace balcora {

Qt::WindowFlags MessageBoxAlerts::windowFlags()
{
    return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
}

QPoint MessageBoxAlerts::centredOn(const QRect& owner, QSize size, const QRect& available)
{
    QRect placed(QPoint(0, 0), size);
    placed.moveCenter(owner.center());
    if (available.isValid()) {
        placed.moveLeft(std::clamp(placed.left(), available.left(), std::max(available.left(), available.right() + 1 - size.width())));
        placed.moveTop(std::clamp(placed.top(), available.top(), std::max(available.top(), available.bottom() + 1 - size.height())));
    }
    return placed.topLeft();
}

// A dialog of the window that asks: transient for it, modal to it, centred on it, with no
// minimise or maximise buttons, as dialogs are on Linux desktops.
void MessageBoxAlerts::present(QWidget& parent, const Alert& alert, std::function<void(AlertAnswer)> done)
{
    auto* owner = parent.window();
    auto* box = new QMessageBox(owner);
    box->setObjectName(alert.name);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setText(alert.title);
    box->setInformativeText(alert.message);
    auto* cancel = box->addButton(alert.cancelText, QMessageBox::RejectRole);
    auto* destructive = box->addButton(alert.destructiveText, QMessageBox::DestructiveRole);
    destructive->setObjectName("destructive");
    cancel->setObjectName("cancel");
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::WindowModal);
    // After the modality, which turns a message box into a sheet.
    box->setWindowFlags(windowFlags());
    auto answered = std::make_shared<bool>(false);
    // The window that asked gets the focus back, before the window manager hands it elsewhere.
    QObject::connect(box, &QMessageBox::finished, box, [box, destructive, answered, owner = QPointer<QWidget>(owner),
                                                        onClose = m_onClose, done = std::move(done)] {
        if (owner && owner->isVisible())
            owner->activateWindow();
        if (onClose)
            onClose();
        if (*answered)
            return;
        *answered = true;
        done(box->clickedButton() == destructive ? AlertAnswer::destructive : AlertAnswer::cancel);
    });
    box->open();
    const auto* screen = owner->screen();
    box->move(centredOn(owner->frameGeometry(), box->frameGeometry().size(),
                        screen ? screen->availableGeometry() : QRect()));
}

void ScriptedAlerts::present(QWidget&, const Alert& alert, std::function<void(AlertAnswer)> done)
{
    m_presented.push_back(alert);
    if (m_nextAnswer) {
        done(*m_nextAnswer);
        return;
    }
    m_open = alert;
    m_done = std::move(done);
}

bool ScriptedAlerts::answer(AlertAnswer answer)
{
    if (!m_open)
        return false;
    auto done = std::exchange(m_done, {});
    m_open.reset();
    done(answer);
    return true;
}

} // namespace balcora
