#pragma once

#include "base/Signal.h"
#include "setup/Setup.h"

#include <QWidget>

#include <functional>
#include <vector>

class QScrollArea;

namespace balcora {

class Band;
class GridButton;
class SetupBrandRow;
class SetupStepRow;
class SetupTitleBar;

// The first-run view in the panel's frame: brand row with the progress line, title bar with the
// count, the required and optional steps, and a quit button.
class SetupView final : public QWidget {
    Q_OBJECT
public:
    SetupView(Setup& setup, std::function<void()> quit, QWidget* parent = nullptr);
    ~SetupView() override;

    // Brings the rows and the progress up to date with the setup's steps.
    void refresh();

    // The progress shown: required steps done over required steps, or none without required steps.
    std::optional<double> progress() const { return m_progress; }
    const QString& progressText() const { return m_progressText; }
    // The rows in order, required first.
    const std::vector<SetupStepRow*>& rows() const { return m_rows; }
    bool showsOptionalHeader() const;

    // The text a step's action cell shows as its tooltip.
    static QString hint(const Setup::Step& step);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Setup& m_setup;
    std::function<void()> m_quit;
    SetupBrandRow* m_brand = nullptr;
    SetupTitleBar* m_title = nullptr;
    QScrollArea* m_list = nullptr;
    QWidget* m_content = nullptr;
    QWidget* m_optionalHeader = nullptr;
    GridButton* m_quitButton = nullptr;
    std::vector<SetupStepRow*> m_rows;
    std::optional<double> m_progress;
    QString m_progressText;
    std::vector<Subscription> m_subscriptions;
};

// The row of one step: its name, and the action cell.
class SetupStepRow final : public QWidget {
    Q_OBJECT
public:
    SetupStepRow(Setup& setup, Setup::Step step, QWidget* parent);

    const Setup::Step& step() const { return m_step; }
    GridButton& action() { return *m_action; }
    QString actionLabel() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Setup::Step m_step;
    QString m_name;
    GridButton* m_action;
};

} // namespace balcora
