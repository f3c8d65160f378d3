/*
 * Starts a dbus-daemon as a child process, reads its address from the first line it prints, and
 * ends it on destruction.
 */
#include "support/PrivateBus.h"

#include <QStandardPaths>

namespace pxn::test {

PrivateBus::PrivateBus()
{
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
        m_why = QStringLiteral("dbus-daemon is not installed");
        return;
    }
    // With --nofork the daemon stays this QProcess's own child, so terminate() reaches it;
    // --print-address=1 writes the address to standard output.
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"),
                    QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForReadyRead(5000)) {
        m_why = QStringLiteral("the private bus did not start");
        return;
    }
    m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
}

PrivateBus::~PrivateBus()
{
    if (m_daemon.state() == QProcess::NotRunning)
        return;
    m_daemon.terminate();
    m_daemon.waitForFinished(3000);
}

} // namespace pxn::test
