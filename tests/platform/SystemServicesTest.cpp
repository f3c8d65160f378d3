/*
 * Runs LinuxSystemServices against real child processes and, for starting a unit, against a fake
 * systemd manager on a private bus. The children are copies of the shell under a chosen name that
 * block on a pipe, so the process walk has known names and command lines to find. An entry taken
 * from that walk goes to terminate(), and the child's wait status then tells whether it was
 * killed. A child carries its chosen name only after its exec, so the tests that search by name
 * poll first.
 */
#include "platform/linux/LinuxSystemServices.h"
#include "support/PrivateBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace pxn;
using namespace std::chrono_literals;

namespace {

// A child in a process group of its own, running a copy of the shell under a
// name of the test's choosing, blocked on a read of a pipe the test holds.
// Whatever happens, the group is killed and reaped when the test ends.
class NamedProcess
{
public:
    // A failed copy, pipe or fork leaves m_pid at -1 without throwing, so a test has to check
    // pid() before it relies on the child.
    NamedProcess(const QString& dir, const QString& name, const QList<QByteArray>& arguments)
    {
        m_path = dir + QLatin1Char('/') + name;
        // Two children of one name in one folder share the copy: QFile::copy does not overwrite,
        // so the second has to use the file already there.
        if (!QFileInfo::exists(m_path) &&
            (!QFile::copy(QFileInfo(QStringLiteral("/bin/sh")).canonicalFilePath(), m_path) ||
             !QFile::setPermissions(m_path, QFile::ReadOwner | QFile::ExeOwner)))
            return;
        int input[2];
        if (::pipe(input) != 0)
            return;
        const QByteArray program = QFile::encodeName(m_path);
        QList<QByteArray> argv = {name.toUtf8()};
        argv += arguments;
        std::vector<char*> raw;
        for (QByteArray& a : argv)
            raw.push_back(a.data());
        raw.push_back(nullptr);
        m_pid = ::fork();
        // Parent and child both call setpgid, so the group exists whichever of them runs first.
        // The child drops its write end, or it would keep its own input open. If exec fails, _exit
        // leaves without running the test program's exit handlers.
        if (m_pid == 0) {
            ::setpgid(0, 0);
            ::dup2(input[0], 0);
            ::close(input[0]);
            ::close(input[1]);
            ::execv(program.constData(), raw.data());
            ::_exit(127);
        }
        ::setpgid(m_pid, m_pid);
        ::close(input[0]);
        // Held open for the child's lifetime: closing it would give the shell's read an end of
        // file and let it exit by itself.
        m_input = input[1];
    }
    ~NamedProcess()
    {
        // The guard matters once waitForSignal() has reaped the child: with m_pid at -1, -m_pid
        // would be 1, the init process.
        if (m_pid > 0) {
            ::kill(-m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_input >= 0)
            ::close(m_input);
    }
    pid_t pid() const { return m_pid; }
    // How the process ended: the signal that ended it, or -1 when it has not ended in time.
    int waitForSignal()
    {
        // Gives 0 for a child that exited by itself. Once reaped, the pid may be given to another
        // process, so m_pid goes back to -1 and the destructor leaves it alone.
        for (auto waited = 0ms; waited < 5s; waited += 10ms) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }

private:
    QString m_path;
    pid_t m_pid = -1;
    int m_input = -1;
};

// The walk the L2TP preparation makes: first process of that name whose command line holds the
// fragment.
std::optional<ProcessEntry> findProcess(SystemServices& services, const QString& name,
                                        const QString& fragment)
{
    // Only the process's name is lowered, so the name passed in must already be in lower case.
    // Command lines are read just for processes whose name matches.
    for (const ProcessEntry& p : services.processes())
        if (p.executableName.toLower() == name && services.commandLine(p.pid).contains(fragment))
            return p;
    return std::nullopt;
}

TEST(LinuxSystemServices, TheWalkFindsAStartedProcessByNameAndCommandLineAndEndsIt)
{
    QTemporaryDir dir;
    const QString name = QStringLiteral("pxnw%1").arg(::getpid()); // within the kernel's 15 bytes
    const QByteArray marker = "pxn-marker-" + QByteArray::number(::getpid());
    // a decoy of the same name without the marker
    NamedProcess decoy(dir.path(), name, {"-c", "read line", "other"});
    // The word after a -c script becomes the shell's $0 and has no effect on "read line". It
    // serves only to put the marker on the command line, the one thing that tells target from
    // decoy.
    NamedProcess target(dir.path(), name, {"-c", "read line", marker});
    ASSERT_GT(decoy.pid(), 0);
    ASSERT_GT(target.pid(), 0);

    LinuxSystemServices services;
    // until both children have replaced the forked test program by the shell copy
    const auto bothStarted = [&] {
        int started = 0;
        // Before its exec a child already has its pid but still the test program's name, so both
        // are compared.
        for (const ProcessEntry& p : services.processes())
            started += (p.pid == decoy.pid() || p.pid == target.pid()) && p.executableName == name;
        return started == 2;
    };
    for (auto waited = 0ms; waited < 5s && !bothStarted(); waited += 20ms)
        std::this_thread::sleep_for(20ms);
    const std::optional<ProcessEntry> found =
        findProcess(services, name, QString::fromLatin1(marker));
    ASSERT_TRUE(found) << "the walk did not find " << name.toStdString();
    EXPECT_EQ(found->pid, target.pid());
    EXPECT_EQ(found->executableName, name);
    // Arguments come back joined by single spaces, so the script "read line", one argument, reads
    // like two words.
    EXPECT_EQ(services.commandLine(found->pid),
              name + QStringLiteral(" -c read line ") + QString::fromLatin1(marker));

    QString why;
    ASSERT_TRUE(services.terminate(*found, &why)) << why.toStdString();
    EXPECT_EQ(target.waitForSignal(), SIGKILL);
    EXPECT_EQ(::kill(decoy.pid(), 0), 0) << "the decoy must live on";
    // Uses the pid kept in the entry, as target.pid() is -1 after the reaping above. That reaping
    // also removed the process from /proc, so there is no command line left to read.
    EXPECT_TRUE(services.commandLine(found->pid).isEmpty());
}

// The processes of /proc, of which only the test's own children are listed, so
// an xl2tpd the machine may run is never touched.
class OnlyTheseProcesses : public LinuxSystemServices
{
public:
    QList<qint64> pids;
    // Being an override, it also filters for code that holds only a SystemServices reference.
    // commandLine() and terminate() are inherited as they are, and an empty pids list hides every
    // process.
    QList<ProcessEntry> processes(QString* why = nullptr) override
    {
        QList<ProcessEntry> mine;
        for (const ProcessEntry& p : LinuxSystemServices::processes(why))
            if (pids.contains(p.pid))
                mine.append(p);
        return mine;
    }
};

TEST(LinuxSystemServices, TheL2tpPreparationEndsTheSystemsDaemonNeverADialsOwnInstance)
{
    QTemporaryDir dir;
    const QByteArray dialFolder = QFile::encodeName(dir.path()) + "/l2tp/dial-1f";
    // started first, so it comes first in the walk: an instance one dial runs
    NamedProcess dialInstance(dir.path(), QStringLiteral("xl2tpd"),
                              {"-c", "read line", "xl2tpd", "-D", "-c", dialFolder + "/xl2tpd.conf",
                               "-C", dialFolder + "/control", "-p", dialFolder + "/xl2tpd.pid"});
    NamedProcess daemon(dir.path(), QStringLiteral("xl2tpd"), {"-c", "read line", "xl2tpd", "-D"});
    ASSERT_GT(dialInstance.pid(), 0);
    ASSERT_GT(daemon.pid(), 0);

    OnlyTheseProcesses services;
    services.pids = {dialInstance.pid(), daemon.pid()};
    const auto bothStarted = [&] {
        int started = 0;
        for (const ProcessEntry& p : services.processes())
            started += p.executableName == QLatin1String("xl2tpd");
        return started == 2;
    };
    for (auto waited = 0ms; waited < 5s && !bothStarted(); waited += 20ms)
        std::this_thread::sleep_for(20ms);
    // Checked again because the loop also ends when its five seconds run out.
    ASSERT_TRUE(bothStarted());

    const L2tpServiceSettings settings = linuxL2tpServiceSettings();
    EXPECT_EQ(settings.services, QStringList{QStringLiteral("xl2tpd.service")});
    const std::optional<ProcessEntry> found = findL2tpServiceProcess(services, settings);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->pid, daemon.pid());
    QString why;
    ASSERT_TRUE(services.terminate(*found, &why)) << why.toStdString();
    // Reaping the daemon takes it out of the walk, which the last search below depends on.
    EXPECT_EQ(daemon.waitForSignal(), SIGKILL);
    EXPECT_EQ(::kill(dialInstance.pid(), 0), 0) << "the dial's own xl2tpd must live on";

    // with only the dial's instance left there is nothing to end
    EXPECT_FALSE(findL2tpServiceProcess(services, settings));
}

TEST(LinuxSystemServices, ADialsOwnXl2tpdIsKnownByItsSettingsFolder)
{
    // The second path has a space in it, which looks the same as the gap between two arguments in
    // a joined command line. The last has a dial- folder, but no l2tp folder above it and a file
    // name that goes on after xl2tpd.conf, so it is not a dial's own.
    const struct
    {
        const char* commandLine;
        bool own;
    } cases[] = {
        {"/usr/sbin/xl2tpd -D -c /run/pxn-dial-service/l2tp/dial-a3/xl2tpd.conf -C "
         "/run/pxn-dial-service/l2tp/dial-a3/control -p "
         "/run/pxn-dial-service/l2tp/dial-a3/xl2tpd.pid",
         true},
        {"/usr/sbin/xl2tpd -D -c /run/user/1001/pxn client/l2tp/dial-7/xl2tpd.conf -C x -p y",
         true},
        {"/usr/sbin/xl2tpd -D", false},
        {"/usr/sbin/xl2tpd", false},
        {"/usr/sbin/xl2tpd -c /etc/xl2tpd/xl2tpd.conf -C /var/run/xl2tpd/l2tp-control", false},
        {"/usr/sbin/xl2tpd -c /etc/dial-1/xl2tpd.conf.bak", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(linuxL2tpServiceSettings().isOwnInstance(QString::fromLatin1(c.commandLine)),
                  c.own)
            << c.commandLine;
}

TEST(LinuxSystemServices, TerminateRefusesWhatIsNotTheProcessOfTheSnapshot)
{
    QTemporaryDir dir;
    NamedProcess child(dir.path(), QStringLiteral("pxnr%1").arg(::getpid()), {"-c", "read line"});
    ASSERT_GT(child.pid(), 0);
    LinuxSystemServices services;
    std::optional<ProcessEntry> entry;
    for (const ProcessEntry& p : services.processes())
        if (p.pid == child.pid())
            entry = p;
    ASSERT_TRUE(entry);

    ProcessEntry successor = *entry; // the id taken over by a later process
    // Pid and name still match the live child, so only the start time can give the refusal: an
    // entry from tick 500 becomes one from 501.
    successor.startTime += 1;
    // The zero start time is only a starting value. The loop puts in the real entry, so the
    // refusal comes from the pid being the caller's own and not from a stale start time.
    ProcessEntry self{::getpid(), QStringLiteral("self"), 0};
    for (const ProcessEntry& p : services.processes())
        if (p.pid == ::getpid())
            self = p;

    struct Case
    {
        const char* label;
        ProcessEntry entry;
        const char* reason;
    };
    for (const Case& c :
         {Case{"successor", successor, "no longer"}, Case{"itself", self, "itself"}}) {
        QString why;
        EXPECT_FALSE(services.terminate(c.entry, &why)) << c.label;
        EXPECT_TRUE(why.contains(QLatin1String(c.reason))) << c.label << ": " << why.toStdString();
    }
    EXPECT_EQ(::kill(child.pid(), 0), 0) << "the refused calls must not signal";

    // once the process has ended and been reaped, its entry is refused
    ASSERT_TRUE(services.terminate(*entry));
    // Until it is reaped, a killed child stays in the process table as a zombie under the same
    // pid, so this has to come before the second terminate().
    EXPECT_EQ(child.waitForSignal(), SIGKILL);
    QString why;
    EXPECT_FALSE(services.terminate(*entry, &why));
    EXPECT_FALSE(why.isEmpty());
}

// Plays systemd's manager on a private bus: records the units it is asked to
// start and knows only xl2tpd.service.
class FakeSystemdManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.systemd1.Manager")

public:
    QStringList requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

public Q_SLOTS:
    // Qt fills in the trailing QDBusMessage itself; callers on the bus see a method with two
    // string arguments. Runs on the manager's thread while requests() is called from the test's,
    // hence the mutex.
    QDBusObjectPath StartUnit(const QString& unit, const QString& mode, const QDBusMessage& call)
    {
        {
            std::lock_guard lock(m_mutex);
            m_requests.append(unit + QLatin1Char(' ') + mode);
        }
        if (unit != QLatin1String("xl2tpd.service")) {
            // Without this Qt would also send the returned path as a normal reply, next to the
            // error. The empty value returned below is then ignored.
            call.setDelayedReply(true);
            QDBusConnection(m_connection)
                .send(call.createErrorReply(QStringLiteral("org.freedesktop.systemd1.NoSuchUnit"),
                                            QStringLiteral("Unit %1 not found.").arg(unit)));
            return {};
        }
        return QDBusObjectPath(QStringLiteral("/org/freedesktop/systemd1/job/7"));
    }

public:
    // Read on the manager's thread without the lock, so it must be set before the object is
    // registered and left alone afterwards.
    QString m_connection;

private:
    mutable std::mutex m_mutex;
    QStringList m_requests;
};

TEST(LinuxSystemServices, StartServiceAsksSystemdToStartTheUnit)
{
    test::PrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << bus.why().toStdString();
    const QString address = bus.address();

    // The manager answers on a thread of its own, so the blocking call made
    // from this thread gets its reply.
    QThread managerThread;
    FakeSystemdManager manager;
    manager.m_connection = QStringLiteral("fake-systemd");
    manager.moveToThread(&managerThread);
    managerThread.start();
    // Also runs when an ASSERT returns early. Being declared after the thread and the manager, it
    // goes first: the bus is disconnected, then the event loop ends and is waited for, since
    // destroying a QThread that still runs aborts the program.
    const auto stopThread = qScopeGuard([&] {
        QDBusConnection::disconnectFromBus(manager.m_connection);
        managerThread.quit();
        managerThread.wait();
    });
    QDBusConnection connection = QDBusConnection::connectToBus(address, manager.m_connection);
    ASSERT_TRUE(connection.isConnected());
    ASSERT_TRUE(connection.registerObject(QStringLiteral("/org/freedesktop/systemd1"), &manager,
                                          QDBusConnection::ExportAllSlots));
    // The name is claimed after the object is registered, so whoever finds the name also finds the
    // object.
    ASSERT_TRUE(connection.registerService(QStringLiteral("org.freedesktop.systemd1")));

    LinuxSystemServices services(QStringLiteral("/proc"), address);
    struct Case
    {
        QString name;
        bool started;
        const char* reason;
    };
    // A bare name gets ".service" added and a full one stays as it is, so the first two cases make
    // the same request. RasMan is a valid name that the manager itself turns down; the last two
    // are refused earlier. Five calls thus leave three requests.
    for (const Case& c : {Case{QStringLiteral("xl2tpd"), true, ""},
                          Case{QStringLiteral("xl2tpd.service"), true, ""},
                          Case{QStringLiteral("RasMan"), false, "NoSuchUnit"},
                          Case{QStringLiteral("x; reboot"), false, "not a service name"},
                          Case{QStringLiteral("../x"), false, "not a service name"}}) {
        QString why;
        EXPECT_EQ(services.startService(c.name, &why), c.started) << c.name.toStdString();
        EXPECT_TRUE(why.contains(QLatin1String(c.reason)))
            << c.name.toStdString() << ": " << why.toStdString();
    }
    // names that are no unit never reach the bus
    EXPECT_EQ(manager.requests(), QStringList({QStringLiteral("xl2tpd.service replace"),
                                               QStringLiteral("xl2tpd.service replace"),
                                               QStringLiteral("RasMan.service replace")}));

    QString why;
    LinuxSystemServices noBus(QStringLiteral("/proc"),
                              QStringLiteral("unix:path=/nonexistent/pxn-bus"));
    EXPECT_FALSE(noBus.startService(QStringLiteral("xl2tpd"), &why));
    EXPECT_TRUE(why.contains(QLatin1String("bus"))) << why.toStdString();
}

} // namespace

#include "SystemServicesTest.moc"
