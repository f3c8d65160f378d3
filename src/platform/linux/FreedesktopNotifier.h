#pragma once

#include "platform/DesktopNotifier.h"

namespace pxn {

// The desktop's notification service (org.freedesktop.Notifications) on the
// session bus; busAddress empty means the session bus, tests hand in a private
// one.
class FreedesktopNotifier final : public DesktopNotifier
{
public:
    explicit FreedesktopNotifier(QString appName, QString busAddress = {});
    ~FreedesktopNotifier() override;

    bool notify(const QString& title, const QString& text, int timeoutMs,
                QString* why = nullptr) override;

private:
    QString m_appName;
    QString m_busAddress;
    QString m_connectionName;
};

} // namespace pxn
