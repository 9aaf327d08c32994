#pragma once

#include "browser/Browser.h"
#include "setup/Setup.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <string>

class QAbstractButton;
class QPushButton;

namespace balcora {

class ElidedText;

// One browser: its name, its permission control while site reading is on, and the switch.
class BrowserRow final : public QWidget {
    Q_OBJECT
public:
    BrowserRow(const Browser& browser, QWidget* parent);

    const std::string& entryID() const { return m_id; }
    void setName(const QString& name);
    // Shows the switch's position and, while on, the control for the permission state (none: not running).
    void setState(bool sitesEnabled, std::optional<Setup::State> permission, bool requesting);

    QString label() const;
    QAbstractButton& sitesSwitch() const { return *m_switch; }
    // The control shown ("permitted", "openSettings", "permit"), or empty when none is.
    QString shownControl() const;

Q_SIGNALS:
    void sitesToggled(bool enabled);
    void permitClicked();
    void openSettingsClicked();

private:
    std::string m_id;
    ElidedText* m_label = nullptr;
    QWidget* m_permitted = nullptr;
    QPushButton* m_openSettings = nullptr;
    QPushButton* m_permit = nullptr;
    QAbstractButton* m_switch = nullptr;
};

} // namespace balcora
