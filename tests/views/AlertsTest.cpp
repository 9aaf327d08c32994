// The confirmations as dialogs of the window that asks.

#include "ViewsFixture.h"

#include "views/Alerts.h"

#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

namespace balcora::test {
namespace {

TEST(AlertPlacement, CentredOnTheOwnerInsideTheScreen)
{
    const QRect screen(0, 0, 1024, 768);
    const struct {
        const char* name;
        QRect owner;
        QPoint expected;
    } cases[] = {
        { "room around the panel", { 352, 30, 320, 352 }, { 352 + 160 - 200, 30 + 176 - 60 } },
        { "panel at the right edge: kept on screen", { 704, 30, 320, 352 }, { 1024 - 400, 30 + 176 - 60 } },
        { "panel at the bottom left", { 0, 416, 320, 352 }, { 0, 416 + 176 - 60 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MessageBoxAlerts::centredOn(c.owner, QSize(400, 120), screen), c.expected);
    }
}

TEST(MessageBoxAlertsTest, ADialogOfThePanelWithoutMinimiseOrMaximise)
{
    application();
    QWidget window;
    window.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    window.setGeometry(400, 40, 320, 352);
    auto* panel = new QWidget(&window);
    panel->setGeometry(0, 0, 320, 352);
    window.show();

    MessageBoxAlerts alerts;
    std::optional<AlertAnswer> answer;
    alerts.present(*panel, Alert { "resetConfirmation", "Zerar o tempo acumulado?", "Texto.", "Cancelar", "Zerar" },
                   [&](AlertAnswer given) { answer = given; });
    auto* box = window.findChild<QMessageBox*>("resetConfirmation");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());

    // Transient for the panel's window and modal to it.
    EXPECT_EQ(box->parentWidget(), &window);
    ASSERT_NE(box->windowHandle(), nullptr);
    EXPECT_EQ(box->windowHandle()->transientParent(), window.windowHandle());
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(box->isModal());

    // A dialog with a title and a close button, nothing else.
    const auto flags = box->windowFlags();
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowStaysOnBottomHint);

    // Centred on the panel (inside the screen).
    const auto expected = MessageBoxAlerts::centredOn(window.frameGeometry(), box->frameGeometry().size(),
                                                      window.screen()->availableGeometry());
    EXPECT_EQ(box->frameGeometry().topLeft(), expected);
    EXPECT_LE(std::abs(box->frameGeometry().center().x() - window.frameGeometry().center().x()), 1);

    // Escape answers cancel, once.
    box->findChild<QPushButton*>("cancel")->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(answer, AlertAnswer::cancel);
}

} // namespace
} // namespace balcora::test
