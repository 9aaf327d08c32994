#pragma once

#include "model/Activity.h"
#include "tracker/Tracker.h"
#include "views/GridButtonStyle.h"
#include "views/PanelView.h"
#include "views/Symbols.h"

#include <QScrollArea>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace balcora {

// One metric block: arrow, share and label, one accessibility element.
class MetricBlock final : public QWidget {
    Q_OBJECT
public:
    // The arrow and the share in the palette's text colour of the accent.
    MetricBlock(QString label, QString arrow, QColor Palette::*accent, QWidget* parent);

    void setShare(std::optional<double> share);
    const QString& valueText() const { return m_value; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_label;
    QString m_arrow;
    QColor Palette::*m_accent;
    QString m_value;
};

// The two metric blocks, with the ratio bar over the bottom edge.
class MetricsRow final : public QWidget {
    Q_OBJECT
public:
    explicit MetricsRow(QWidget* parent);

    void setShare(std::optional<double> share);
    MetricBlock& production() { return *m_production; }
    MetricBlock& consumption() { return *m_consumption; }
    // Width of the green part of the ratio bar; the rest is red, or the rule colour without a share.
    double greenWidth() const;
    bool hasShare() const { return m_share.has_value(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MetricBlock* m_production;
    MetricBlock* m_consumption;
    std::optional<double> m_share;
};

// The header cell of the title bar: title at the leading edge, value at the trailing edge.
class HeaderCell final : public QWidget {
    Q_OBJECT
public:
    explicit HeaderCell(QWidget* parent);

    void setTexts(const QString& title, const QString& value);
    const QString& title() const { return m_title; }
    const QString& value() const { return m_value; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    QString m_value;
};

// A title-bar button that previews its listing on hover and pins it on click.
class ListingButton final : public GridButton {
    Q_OBJECT
public:
    ListingButton(PanelView& panel, PanelView::Listing listing, Symbol symbol, QString title, QWidget* parent);

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintLabel(QPainter& painter, const Palette& palette) override;

private:
    PanelView& m_panel;
    PanelView::Listing m_listing;
    Symbol m_symbol;
    bool m_selected = false;
};

// A band with hairlines along some of its edges, under its children.
class Band final : public QWidget {
    Q_OBJECT
public:
    Band(std::vector<Edge> edges, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<Edge> m_edges;
};

// A footer button: its label is a symbol or a text.
class FooterButton final : public GridButton {
    Q_OBJECT
public:
    explicit FooterButton(QWidget* parent);

    void setSymbol(Symbol symbol);
    void setText(const QString& text);
    std::optional<Symbol> symbol() const { return m_symbol; }

protected:
    void paintLabel(QPainter& painter, const Palette& palette) override;

private:
    std::optional<Symbol> m_symbol;
    QString m_text;
};

// The small text over the lower-left corner of the listing area.
class StatusLine final : public QWidget {
    Q_OBJECT
public:
    explicit StatusLine(QWidget* parent);

    void setText(const QString& text);
    const QString& text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

// The line shown in place of an empty list.
class Footnote final : public QWidget {
    Q_OBJECT
public:
    explicit Footnote(QWidget* parent);

    void setText(const QString& text);
    const QString& text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

// What every row of one render shares.
struct RowContext {
    PanelView::Listing listing = PanelView::Listing::activities;
    bool paused = false;
    const std::optional<std::string>* activeKey = nullptr;
    const std::optional<std::string>* hoveredRow = nullptr;
    // A past day's or week's seconds by activity, shown in place of today's.
    const std::unordered_map<const Activity*, double>* pastSeconds = nullptr;
};

// The rows of one list listing, or its footnote when empty. Only the rows in view exist as
// widgets; a row stays with its activity while it is in view and is reused once it scrolls out.
class RowList final : public QScrollArea {
    Q_OBJECT
public:
    RowList(PanelView& panel, PanelView::Listing listing, QWidget* parent);

    void refresh(const Tracker::ActivityList& items, const RowContext& context, const QString& footnote);
    // Row of the activity with the key, if in view.
    ActivityRow* row(const std::string& key) const;
    std::size_t rowCount() const { return m_items.size(); }
    const QString& footnote() const;
    void scrollToTop();

private:
    void layoutRows();

    PanelView& m_panel;
    PanelView::Listing m_listing;
    QWidget* m_content;
    Footnote* m_footnote;
    Tracker::ActivityList m_items;
    RowContext m_context;
    std::vector<ActivityRow*> m_rows;
    std::unordered_map<const Activity*, ActivityRow*> m_bound;
};

// The middle band: reports the pointer entering and leaving it, whatever it shows.
class ListingArea final : public QWidget {
    Q_OBJECT
public:
    ListingArea(PanelView& panel, QWidget* parent);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    PanelView& m_panel;
};

} // namespace balcora
