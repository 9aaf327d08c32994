#pragma once

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <functional>
#include <optional>

namespace balcora {

// Where the popover goes for an item at the anchor: centred under it (over it when the tray is at
// the bottom of the screen), clear of the panels that reserve room, and inside the screen.
QPoint popoverPosition(const QRect& anchor, const QRect& screen, const QRect& available, QSize size);

// The panel's window: frameless, above other windows, out of the taskbar, 320 × 352. It takes no
// pointer grab; the shell closes it when the user turns to another application.
class Popover final : public QWidget {
    Q_OBJECT
public:
    static constexpr int contentWidth = 320;
    static constexpr int contentHeight = 352;
    static constexpr int gap = 4;

    explicit Popover(QWidget* parent = nullptr);
    ~Popover() override;

    // Shows the popover for an item at the anchor rectangle (global coordinates). Unanchored,
    // the anchor is only the program's guess, and the desktop's own place for it comes first.
    void open(const QRect& anchor);
    void open(const QRect& anchor, bool anchored);

    // Where the popover wants to be, for a desktop on which a window cannot place itself
    // (Wayland): told before the window shows, and with none once it is hidden.
    struct Placement {
        QString title;
        QSize size;
        std::optional<QRect> anchor;
    };
    void setPlacementHook(std::function<void(const std::optional<Placement>&)> hook);

    // Puts the content in; the popover owns it until clearContent().
    void setContent(QWidget* content);
    void clearContent();
    QWidget* content() const { return m_content; }

    bool isShown() const { return isVisible(); }

Q_SIGNALS:
    void didShow();
    void didClose();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void clearFocusWidget();

    QPointer<QWidget> m_content;
    std::function<void(const std::optional<Placement>&)> m_placementHook;
};

} // namespace balcora
