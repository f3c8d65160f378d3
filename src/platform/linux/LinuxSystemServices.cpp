/*
 * Lists processes from a proc directory, ends one with SIGKILL and starts systemd units over
 * D-Bus. Each entry from processes pairs a pid with its start time, and terminate reads the start
 * time again before it signals, because a pid alone may have passed to another process.
 * startService turns the name into a unit name through systemdUnitName before it connects.
 * Failures are told through why, except that commandLine just returns an empty string.
 */
#include "platform/linux/LinuxSystemServices.h"

#include "platform/FailReason.h"
#include "platform/linux/L2tpDial.h"
#include "platform/linux/SystemError.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <optional>
#include <sys/syscall.h>
#include <unistd.h>

namespace pxn {

namespace {

const QString kSystemdService = QStringLiteral("org.freedesktop.systemd1");
const QString kSystemdPath = QStringLiteral("/org/freedesktop/systemd1");
const QString kSystemdManager = QStringLiteral("org.freedesktop.systemd1.Manager");
constexpr int kBusTimeoutMs = 10000;

// A file that cannot be opened gives the same empty array as an empty one; for a process that has
// just ended, callers need no separate case.
QByteArray readSmallFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Field 22 of /proc/<pid>/stat: clock ticks from boot to the start of the process.
// The name in field 2 may hold blanks and parentheses, so fields count from its last ')'.
std::optional<quint64> startTimeOf(const QString& procDir, qint64 pid)
{
    const QByteArray stat =
        readSmallFile(procDir + QLatin1Char('/') + QString::number(pid) + QStringLiteral("/stat"));
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    // Skips the ")" and the blank after it. Index n then holds field n + 3, so field 22 is at
    // index 19, and at least 20 entries are needed before it may be read.
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    // fields[0] is field 3 (the state)
    if (fields.size() < 20)
        return std::nullopt;
    bool ok = false;
    const quint64 start = fields[19].toULongLong(&ok);
    return ok ? std::optional(start) : std::nullopt;
}

QString executableNameOf(const QString& procDir, qint64 pid)
{
    const QString dir = procDir + QLatin1Char('/') + QString::number(pid);
    // The file the process runs, as the original platform names it; the short
    // name the kernel keeps (cut at 15 bytes) where the link cannot be read.
    QString target = QFile::symLinkTarget(dir + QStringLiteral("/exe"));
    if (!target.isEmpty()) {
        // The kernel adds this mark to the link once the file has been unlinked, as when a package
        // is updated under a running program: "/usr/bin/foo (deleted)" must still give "foo".
        target.remove(QRegularExpression(QStringLiteral(" \\(deleted\\)$")));
        return QFileInfo(target).fileName();
    }
    // comm ends in a line feed, which trimmed takes off.
    return QString::fromUtf8(readSmallFile(dir + QStringLiteral("/comm"))).trimmed();
}

} // namespace

LinuxSystemServices::LinuxSystemServices(QString procDir, QString busAddress)
    : m_procDir(std::move(procDir)), m_busAddress(std::move(busAddress))
{
}

QList<ProcessEntry> LinuxSystemServices::processes(QString* why)
{
    QDir proc(m_procDir);
    // A missing directory would also give an empty entry list, so it is told apart here as a
    // failure with a reason.
    if (!proc.exists()) {
        fail(why, QStringLiteral("%1 cannot be read").arg(m_procDir));
        return {};
    }
    QList<ProcessEntry> list;
    for (const QString& name : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = name.toLongLong(&numeric);
        // The directory also holds entries that are no processes, such as "self" or "sys"; only
        // positive numbers are pids.
        if (!numeric || pid <= 0)
            continue;
        const std::optional<quint64> start = startTimeOf(m_procDir, pid);
        if (!start)
            continue; // ended while we looked
        list.append({pid, executableNameOf(m_procDir, pid), *start});
    }
    // The directory comes sorted by name, which puts "10" before "9"; this puts the pids in
    // numeric order.
    std::sort(list.begin(), list.end(),
              [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
    return list;
}

QString LinuxSystemServices::commandLine(qint64 pid)
{
    if (pid <= 0)
        return {};
    QByteArray raw = readSmallFile(m_procDir + QLatin1Char('/') + QString::number(pid) +
                                   QStringLiteral("/cmdline"));
    // Each argument ends in a NUL. The last ones go first, so that no blank trails: "ls", NUL,
    // "-l", NUL becomes "ls -l". An argument that holds blanks itself can no longer be told apart
    // afterwards.
    while (raw.endsWith('\0'))
        raw.chop(1);
    raw.replace('\0', ' ');
    return QString::fromUtf8(raw);
}

bool LinuxSystemServices::terminate(const ProcessEntry& process, QString* why)
{
    // 0 and negative ids would signal whole process groups, 1 is init
    if (process.pid <= 1)
        return fail(why, QStringLiteral("process %1 cannot be ended").arg(process.pid));
    if (process.pid == ::getpid())
        return fail(why, QStringLiteral("a process does not end itself this way"));

    // Held open, the pidfd pins the process we checked, so the signal cannot
    // reach one that took over its id meanwhile.
    FileDescriptor pidFd(int(::syscall(SYS_pidfd_open, pid_t(process.pid), 0)));
    // ENOSYS means a kernel without pidfd_open; only then does the work go on without a pidfd, and
    // kill takes the id below. Any other error, such as a process already gone, ends the call.
    if (pidFd.get() < 0 && errno != ENOSYS)
        return fail(why, systemError(QStringLiteral("process %1").arg(process.pid), errno));
    // Read only after the pidfd is open: the other way round, the id could change hands between
    // the check and the opening.
    const std::optional<quint64> start = startTimeOf(m_procDir, process.pid);
    if (!start)
        return fail(why, QStringLiteral("process %1 has ended").arg(process.pid));
    if (*start != process.startTime)
        return fail(why, QStringLiteral("process %1 is no longer the one seen in the snapshot")
                             .arg(process.pid));
    const int rc = pidFd.get() >= 0
                       ? int(::syscall(SYS_pidfd_send_signal, pidFd.get(), SIGKILL, nullptr, 0))
                       : ::kill(pid_t(process.pid), SIGKILL);
    // Success means that the signal was sent; the process may still be on its way out when this
    // returns.
    if (rc != 0)
        return fail(why, systemError(QStringLiteral("ending process %1").arg(process.pid), errno));
    return true;
}

bool LinuxSystemServices::startService(const QString& name, QString* why)
{
    const QString unit = systemdUnitName(name);
    if (unit.isEmpty())
        return fail(why, QStringLiteral("\"%1\" is not a service name").arg(name));

    // A connection of our own, so a private bus given for tests is used as is.
    const QString connectionName = QStringLiteral("pxn-systemd-%1").arg(quintptr(this), 0, 16);
    QDBusConnection bus =
        m_busAddress.isEmpty()
            ? QDBusConnection::connectToBus(QDBusConnection::SystemBus, connectionName)
            : QDBusConnection::connectToBus(m_busAddress, connectionName);
    // Set up before the connection is tested, so every return below drops the name, a failed
    // connection included. Otherwise the next call would get the old connection back under the
    // same name.
    const auto disconnect =
        qScopeGuard([&] { QDBusConnection::disconnectFromBus(connectionName); });
    if (!bus.isConnected())
        return fail(
            why,
            QStringLiteral("no system bus to reach systemd: %1").arg(bus.lastError().message()));

    QDBusMessage call = QDBusMessage::createMethodCall(
        kSystemdService, kSystemdPath, kSystemdManager, QStringLiteral("StartUnit"));
    // With "replace", a conflicting job already queued for the unit gives way to this one.
    call << unit << QStringLiteral("replace");
    const QDBusMessage reply = bus.call(call, QDBus::Block, kBusTimeoutMs);
    // An error from systemd and a call that ran out of time both arrive as a message of another
    // type. A proper reply means that the start job was queued, not that the unit is up.
    if (reply.type() != QDBusMessage::ReplyMessage)
        return fail(why, QStringLiteral("systemd did not start %1: %2 (%3)")
                             .arg(unit, reply.errorMessage(), reply.errorName()));
    return true;
}

L2tpServiceSettings linuxL2tpServiceSettings()
{
    // only the system's own daemon: never an instance a dialer runs for one dial
    return {QStringLiteral("xl2tpd"),
            QString(),
            {QStringLiteral("xl2tpd.service")},
            isDialXl2tpdCommandLine};
}

QString systemdUnitName(const QString& name)
{
    // Slashes, blanks and an empty name fail here. The limit of 200 applies before the suffix is
    // added, so a result may have 208 characters.
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9:_.\\\\@-]{1,200}$"));
    if (!valid.match(name).hasMatch() || name.startsWith(QLatin1Char('.')))
        return {};
    static const QRegularExpression suffix(
        QStringLiteral("\\.(service|socket|target|timer|path|mount|device|swap|slice|scope)$"));
    // Only a known unit type counts as a suffix: "foo.timer" stays as it is, while "xl2tpd" and
    // "my.app" become "xl2tpd.service" and "my.app.service".
    return suffix.match(name).hasMatch() ? name : name + QStringLiteral(".service");
}

} // namespace pxn
