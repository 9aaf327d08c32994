#include "platform/linux/browser/ConsentDialog.h"

#include "platform/linux/browser/Texts.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QThread>

namespace balcora {

namespace {

QString text(std::string_view value) { return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())); }

bool showDialog(const std::string& browserName)
{
    QMessageBox box;
    box.setObjectName(QStringLiteral("browserConsentDialog"));
    box.setIcon(QMessageBox::Question);
    box.setWindowTitle(text(texts::consentTitle));
    box.setText(text(texts::consentText).arg(QString::fromStdString(browserName)));
    box.setInformativeText(text(texts::consentDetail));
    auto* allow = box.addButton(text(texts::consentAllow), QMessageBox::AcceptRole);
    allow->setObjectName(QStringLiteral("allowButton"));
    auto* deny = box.addButton(text(texts::consentDeny), QMessageBox::RejectRole);
    deny->setObjectName(QStringLiteral("denyButton"));
    box.setDefaultButton(deny);
    box.exec();
    return box.clickedButton() == allow;
}

} // namespace

bool askConsentWithDialog(const std::string& browserName)
{
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!application)
        return false;
    if (QThread::currentThread() == application->thread())
        return showDialog(browserName);
    bool answer = false;
    QMetaObject::invokeMethod(application, [&] { answer = showDialog(browserName); }, Qt::BlockingQueuedConnection);
    return answer;
}

} // namespace balcora
