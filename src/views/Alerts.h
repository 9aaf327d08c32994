#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace balcora {

enum class AlertAnswer { cancel, destructive };

// A confirmation with a cancel button and a destructive button.
struct Alert {
    QString name; // object name of the dialog, for tests and accessibility tools
    QString title;
    QString message;
    QString cancelText;
    QString destructiveText;
};

// Shows confirmations; the views never block on one.
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;

    // Shows the alert over the parent's window and calls done exactly once with the answer;
    // closing it by other means answers cancel. The call returns at once.
    virtual void present(QWidget& parent, const Alert& alert, std::function<void(AlertAnswer)> done) = 0;
};

// Message boxes as dialogs of the parent's window: transient, window-modal, centred on it.
class MessageBoxAlerts final : public AlertPresenter {
public:
    void present(QWidget& parent, const Alert& alert, std::function<void(AlertAnswer)> done) override;

    // Called whenever one of the dialogs closes, however it was answered.
    void setOnClose(std::function<void()> onClose) { m_onClose = std::move(onClose); }

    // A dialog's title bar with a close button only.
    static Qt::WindowFlags windowFlags();
    // Where a dialog of the size goes: centred on its owner's frame, inside the screen's area.
    static QPoint centredOn(const QRect& owner, QSize size, const QRect& available);

private:
    std::function<void()> m_onClose;
};

// Alerts answered by a test: a preset answer answers at once, otherwise the alert waits open.
class ScriptedAlerts final : public AlertPresenter {
public:
    void present(QWidget& parent, const Alert& alert, std::function<void(AlertAnswer)> done) override;

    // Answers every following alert at once.
    void setNextAnswer(std::optional<AlertAnswer> answer) { m_nextAnswer = answer; }
    // The alert waiting for an answer, if any.
    const std::optional<Alert>& open() const { return m_open; }
    // Answers the open alert; returns false when none is open.
    bool answer(AlertAnswer answer);
    // Every alert presented so far.
    const std::vector<Alert>& presented() const { return m_presented; }

private:
    std::optional<AlertAnswer> m_nextAnswer;
    std::optional<Alert> m_open;
    std::function<void(AlertAnswer)> m_done;
    std::vector<Alert> m_presented;
};

} // namespace balcora
