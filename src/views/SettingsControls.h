#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

class QVBoxLayout;

namespace balcora {

// An on/off switch in the switch style; its label is only its accessible name.
class SettingsSwitch final : public QAbstractButton {
    Q_OBJECT
public:
    explicit SettingsSwitch(const QString& label, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A text in the desktop's secondary text colour, at the caption size or the body size.
class SecondaryLabel final : public QLabel {
    Q_OBJECT
public:
    enum class Size { caption, body };

    SecondaryLabel(const QString& text, Size size, QWidget* parent = nullptr);
};

// One line of text, cut with an ellipsis where it does not fit; the whole text is its
// accessible name and tooltip.
class ElidedText final : public QWidget {
    Q_OBJECT
public:
    ElidedText(const QString& text, Qt::TextElideMode mode, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return m_text; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    Qt::TextElideMode m_mode;
};

// The rows of a grouped form section or a list, with a hairline between visible rows.
class SettingsRows final : public QWidget {
    Q_OBJECT
public:
    enum class Frame { roundedBox, none };

    explicit SettingsRows(Frame frame, QWidget* parent = nullptr);

    // Adds the row at the position (at the end when negative) in a cell with the row margins;
    // the cell is shown and hidden with the row.
    void insertRow(int index, QWidget* row);
    void addRow(QWidget* row) { insertRow(-1, row); }
    QVBoxLayout& rowLayout() { return *m_layout; }

    // The margins inside each row.
    static QMargins rowMargins();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Frame m_frame;
    QVBoxLayout* m_layout;
};

// A section of the grouped form: a header text over a rounded box of rows.
class SettingsSection final : public QWidget {
    Q_OBJECT
public:
    SettingsSection(const QString& header, QWidget* parent = nullptr);

    SettingsRows& rows() { return *m_rows; }

private:
    SettingsRows* m_rows;
};

// The font of caption texts and small controls, from a widget's font.
QFont captionFont(const QWidget& widget);

} // namespace balcora
