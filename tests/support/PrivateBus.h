#pragma once

#include <QProcess>
#include <QString>

namespace pxn::test {

// A dbus-daemon of the test's own, so D-Bus peers (systemd, the notification
// service) can be played without touching the machine's buses. address() is
// empty when it could not start; why() says so.
class PrivateBus
{
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const QString& address() const { return m_address; }
    const QString& why() const { return m_why; }

private:
    QProcess m_daemon;
    QString m_address;
    QString m_why;
};

} // namespace pxn::test
