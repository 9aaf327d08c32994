#include "views/Alerts.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace balcora {

void MessageBoxAlerts::present(QWidget& parent, const Alert& alert, std::function<void(AlertAnswer)> done)
{
    auto* box = new QMessageBox(&parent);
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
    auto answered = std::make_shared<bool>(false);
    QObject::connect(box, &QMessageBox::finished, box, [box, destructive, answered, done = std::move(done)] {
        if (*answered)
            return;
        *answered = true;
        done(box->clickedButton() == destructive ? AlertAnswer::destructive : AlertAnswer::cancel);
    });
    box->open();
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
