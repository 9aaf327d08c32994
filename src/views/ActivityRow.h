#pragma once

#include "model/Category.h"
#include "views/GridButtonStyle.h"
#include "views/PanelView.h"

#include <QAbstractButton>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

class QVariantAnimation;

namespace balcora {

struct RowContext;

// The display title of a category.
QString categoryTitle(Category category);

// One arrow cell that classifies the row's activity.
class CategoryButton final : public GridButton {
    Q_OBJECT
public:
    static constexpr double animationSeconds = 0.35;

    CategoryButton(Category category, QString arrow, QColor accent, QWidget* parent);
    ~CategoryButton() override;

    // The activity's name and whether its current category is this button's.
    void setState(const QString& name, bool selected);
    // Forgets the shown state, so that the next one appears without easing (a row shown anew).
    void resetState();
    bool isSelected() const { return m_selected; }
    Category category() const { return m_category; }
    // How far the selected look has come, 0 to 1; moves with an ease-out over 0.35 s.
    double selection() const { return m_selection; }

protected:
    void paintLabel(QPainter& painter, const Palette& palette) override;

private:
    Category m_category;
    QString m_arrow;
    QColor m_accent;
    QString m_name;
    bool m_selected = false;
    bool m_hasState = false;
    double m_selection = 0;
    QVariantAnimation* m_animation = nullptr;
};

// The small stop button of a row; seen only while the row is hovered.
class StopButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit StopButton(QWidget* parent);

    void setShown(bool shown);
    bool isShown() const { return m_shown; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool m_shown = false;
};

// The row of one activity: name cell, and arrows or the resume button.
class ActivityRow final : public QWidget {
    Q_OBJECT
public:
    ActivityRow(PanelView& panel, PanelView::Listing listing, QWidget* parent);

    // Shows another activity; the row is reused as the list scrolls.
    void bind(std::shared_ptr<Activity> activity);
    // Reads the activity and the shared state; repaints only what changed.
    void refresh(const RowContext& context);

    const std::shared_ptr<Activity>& activity() const { return m_activity; }
    const QString& elidedName() const { return m_elidedName; }
    const QString& durationText() const { return m_duration; }
    bool showsActiveDot() const { return m_active; }
    bool isMuted() const { return m_muted; }
    StopButton* stopButton() const { return m_stop; }
    CategoryButton* productionButton() const { return m_production; }
    CategoryButton* consumptionButton() const { return m_consumption; }
    GridButton* resumeButton() const { return m_resume; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void layoutNameCell();

    PanelView& m_panel;
    PanelView::Listing m_listing;
    std::shared_ptr<Activity> m_activity;

    std::string m_key;
    std::string m_name;
    std::string m_categoryValue;
    double m_seconds = -1;
    QString m_nameText;
    QString m_elidedName;
    QString m_duration;
    bool m_active = false;
    bool m_muted = false;
    double m_nameWidth = 0;
    double m_durationX = 0;

    StopButton* m_stop = nullptr;
    QWidget* m_dot = nullptr;
    CategoryButton* m_production = nullptr;
    CategoryButton* m_consumption = nullptr;
    GridButton* m_resume = nullptr;
};

} // namespace balcora
