/*
 * Records what each dial changes on the system and reverses it when the dial ends, or at the next
 * start if the service died first. A dial goes through prepare(), which sets the route and notes
 * the old default, then started(), which adds the process, then ended(), which undoes and forgets
 * it. Each of these rewrites the whole file from m_links, so undoLeftovers() has to run before the
 * first dial or the old records are lost. m_mutex guards m_links and m_resolved.
 */
#include "dial-service/LinkLedger.h"

#include "platform/linux/SystemError.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QtDebug>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <sys/stat.h>
#include <thread>

namespace pxn::dial {

namespace {

QByteArray addressText(in_addr a)
{
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return QByteArray(text);
}

// Takes only a complete dotted IPv4 address, so host names and the file's '-' placeholder are both
// refused.
bool parseAddress(const QByteArray& text, in_addr* a)
{
    return ::inet_pton(AF_INET, text.constData(), a) == 1;
}

} // namespace

// The caller holds m_mutex. An empty result has two meanings, told apart by *code: text with a
// colon is no IPv4 matter and leaves the code alone, while an unresolved name sets Unreachable.
std::optional<in_addr> LinkLedger::serverAddress(const QString& server, quint32* code,
                                                 QString* why) const
{
    const QByteArray bytes = server.toUtf8();
    in_addr a{};
    // inet_pton stops at the first NUL, so text with one inside could pass on its leading part
    // alone.
    if (!bytes.contains('\0') && parseAddress(bytes, &a))
        return a;
    if (server.contains(u':'))
        return std::nullopt;
    // names are resolved before the dial, away from the serving thread
    const auto resolved = m_resolved.find(bytes);
    if (resolved != m_resolved.end())
        return resolved->second;
    *code = RasError::Unreachable;
    *why = QStringLiteral("the server %1 was not resolved").arg(server);
    return std::nullopt;
}

// The key is compared byte for byte with the server's UTF-8 text in serverAddress(), so the name
// must be given in the same spelling.
void LinkLedger::provideAddress(const QByteArray& name, in_addr address)
{
    std::lock_guard lock(m_mutex);
    m_resolved[name] = address;
}

void LinkLedger::forgetAddresses()
{
    std::lock_guard lock(m_mutex);
    m_resolved.clear();
}

std::optional<HostRoute> LinkLedger::serverPath(RasHandle handle) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_links.find(handle);
    return it == m_links.end() ? std::nullopt : it->second.path;
}

// Uses path rather than route, so a server reached directly or by a route that already existed is
// listed too. Dials made without host routes have no path and are left out.
std::vector<std::pair<RasHandle, in_addr>> LinkLedger::servers() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::pair<RasHandle, in_addr>> found;
    for (const auto& [handle, link] : m_links) {
        if (link.path)
            found.emplace_back(handle, link.path->destination);
    }
    return found;
}

// Stored without taking m_mutex, so it has to be set before another thread can reach ended() or
// learnedDns().
void LinkLedger::setEndedHook(std::function<void()> hook)
{
    m_endedHook = std::move(hook);
}

namespace {

// A start time of 0 is refused because processStartTime() also answers 0 for a process that is
// gone. The pid must be positive since the caller negates it for kill(), where 0 would signal the
// service's own group.
bool processRuns(pid_t pid, quint64 startTime)
{
    return pid > 0 && startTime != 0 && processStartTime(pid) == startTime;
}

// Whether a process of the group runs yet (zombies do not count: they have ended).
bool groupRuns(pid_t group)
{
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& name : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        name.toInt(&isPid);
        if (!isPid)
            continue;
        QFile stat(proc.filePath(name) + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // after the command name: state, parent, group
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2 && fields[0] != "Z" && fields[2].toInt() == group)
            return true;
    }
    return false;
}

} // namespace

// The cut removes fields 1 and 2, so field 22 is at index 22 - 3 = 19. A zombie counts as gone.
quint64 processStartTime(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // the command name may hold spaces and brackets: the fields start after the last ')'
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // field 3 is the state, field 22 the start time
    if (fields.size() < 20 || fields[0] == "Z")
        return 0;
    return fields[19].toULongLong();
}

LinkLedger::LinkLedger(QString path, int killAfterMs, bool hostRoutes)
    : m_path(std::move(path)), m_killAfterMs(killAfterMs), m_hostRoutes(hostRoutes)
{
}

// Works in two passes: first every recorded process that still runs is ended, then the routes are
// undone. A pppd that ends normally has thus had its chance to restore the default route before
// undo() looks for one.
QStringList LinkLedger::undoLeftovers()
{
    QFile file(m_path);
    QStringList undone;
    if (!file.open(QIODevice::ReadOnly))
        return undone;
    // "link PID STARTTIME DESTINATION GATEWAY INTERFACE DEFAULT-GATEWAY DEFAULT-INTERFACE
    // DEFAULT-PROTOCOL",
    // '-' for what a link did not make
    std::vector<Link> left;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> w = line.split(' ');
        // A link that changed no routes reads "link 812 45100 - - - - - -", nine words; lines of
        // another length are passed over.
        if (w.size() != 9 || w[0] != "link")
            continue;
        Link link;
        link.pid = pid_t(w[1].toInt());
        link.startTime = w[2].toULongLong();
        HostRoute route;
        if (parseAddress(w[3], &route.destination) && parseAddress(w[4], &route.gateway)) {
            route.interfaceIndex = w[5].toInt();
            link.route = route;
        }
        HostRoute oldDefault;
        if (parseAddress(w[6], &oldDefault.gateway)) {
            oldDefault.interfaceIndex = w[7].toInt();
            oldDefault.protocol = w[8].toInt();
            link.oldDefault = oldDefault;
        }
        left.push_back(link);
    }
    file.close();
    for (const Link& link : left) {
        if (!processRuns(link.pid, link.startTime))
            continue;
        // its link ends as at a hang-up: pppd puts the default route back itself. The
        // whole group, as the process may be an xl2tpd that cannot pass it on to its
        // pppd any more (its output had gone to the service that died).
        ::kill(-link.pid, SIGTERM);
        const auto end =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(m_killAfterMs);
        // Waits for the group and not just its leader, since a child may outlive it. The limit
        // applies to each link in turn, so several stubborn ones add up.
        while (groupRuns(link.pid) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (groupRuns(link.pid))
            ::kill(-link.pid, SIGKILL);
        undone << QStringLiteral("ended pppd %1").arg(link.pid);
    }
    for (const Link& link : left)
        undo(link, {}, &undone);
    // Removed last: if the service dies during the undoing, the next start finds the records
    // again. Repeating is harmless, as a route already gone counts as deleted.
    QFile::remove(m_path);
    return undone;
}

void LinkLedger::undo(const Link& link, const LogSubject& whose, QStringList* undone)
{
    QString why;
    if (link.route && link.route->remove(&why))
        *undone << QStringLiteral("removed the route %1").arg(link.route->text());
    else if (link.route)
        qCWarning(lcDialService).noquote() << whose << why;
    // Only fills a gap: a default route that pppd restored, or that a new network brought since,
    // is left alone.
    if (link.oldDefault && !HostRoute::currentDefault()) {
        if (link.oldDefault->restoreAsDefault(&why))
            *undone << QStringLiteral("put the default route through %1 back")
                           .arg(link.oldDefault->text());
        else
            qCWarning(lcDialService).noquote() << whose << why;
    }
}

// Counts a dial from prepare() until ended(), including one that added no route.
int LinkLedger::openLinks() const
{
    std::lock_guard lock(m_mutex);
    return int(m_links.size());
}

// The entry is stored only once nothing can fail any more, so a refused dial leaves none behind.
// For a server given with a colon it succeeds without touching *dialAddress or any route.
quint32 LinkLedger::prepare(RasHandle handle, const QString& server, QString* dialAddress,
                            QString* why)
{
    quint32 code = RasError::Success;
    QString reason;
    std::optional<in_addr> address;
    {
        // The lock covers only the name lookup; the routing calls below run without it, so other
        // threads are not held up by them.
        std::lock_guard lock(m_mutex);
        address = serverAddress(server, &code, &reason);
    }
    if (code != RasError::Success)
        return rasFailure(code, reason, why);
    Link link;
    if (address)
        *dialAddress = QString::fromLatin1(addressText(*address));
    if (address && m_hostRoutes) {
        // the tunnel becomes the default route: the server stays behind the old gateway
        std::optional<HostRoute> route = HostRoute::lookup(*address, &reason);
        if (!route)
            return rasFailure(RasError::Unreachable, reason, why);
        link.path = route;
        bool existed = false;
        // An existing route lets the dial go on without being recorded as ours. Any other failure
        // refuses the dial, because the server's own packets would otherwise follow the new
        // default route into the tunnel.
        if (route->gateway.s_addr != 0 && !route->add(&existed, &reason) && !existed)
            return rasFailure(RasError::Unreachable, reason, why);
        // a route that was there before is not ours to remove
        if (route->gateway.s_addr != 0 && !existed)
            link.route = route;
        // Has to be read before pppd starts and replaces it.
        const std::optional<HostRoute> oldDefault = HostRoute::currentDefault();
        if (oldDefault && oldDefault->gateway.s_addr != 0)
            link.oldDefault = oldDefault;
    }
    std::lock_guard lock(m_mutex);
    // Saved with pid 0 until started() runs. If the service dies in between, undoLeftovers()
    // signals no process but still removes the route.
    m_links[handle] = link;
    save();
    return RasError::Success;
}

// If the process has already ended, the start time is 0 and a later service will not signal that
// pid.
void LinkLedger::started(RasHandle handle, pid_t pid)
{
    std::lock_guard lock(m_mutex);
    Link& link = m_links[handle];
    link.pid = pid;
    link.startTime = processStartTime(pid);
    save();
}

// An unknown handle is ignored, so a second call does nothing. The file is rewritten only after
// the undoing, so a crash midway still leaves the record.
void LinkLedger::ended(RasHandle handle)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_links.find(handle);
    if (it == m_links.end())
        return;
    QStringList undone;
    undo(it->second, {{}, {}, handle}, &undone);
    m_links.erase(it);
    save();
    // Runs with m_mutex held, and std::mutex is not recursive: the hook must not call back into a
    // ledger method that locks.
    if (m_endedHook)
        m_endedHook();
}

void LinkLedger::learnedDns(RasHandle)
{
    std::lock_guard lock(m_mutex);
    if (m_endedHook)
        m_endedHook();
}

// The caller holds m_mutex. The three dashes stand in for a missing route so that each line keeps
// the nine words undoLeftovers() expects. Handles and path are not written, as they mean nothing
// to a later service.
void LinkLedger::save() const
{
    QByteArray text;
    for (const auto& [handle, link] : m_links) {
        text += "link " + QByteArray::number(link.pid) + ' ' + QByteArray::number(link.startTime);
        if (link.route)
            text += ' ' + addressText(link.route->destination) + ' ' +
                    addressText(link.route->gateway) + ' ' +
                    QByteArray::number(link.route->interfaceIndex);
        else
            text += " - - -";
        if (link.oldDefault)
            text += ' ' + addressText(link.oldDefault->gateway) + ' ' +
                    QByteArray::number(link.oldDefault->interfaceIndex) + ' ' +
                    QByteArray::number(link.oldDefault->protocol) + '\n';
        else
            text += " - - -\n";
    }
    QSaveFile file(m_path);
    // The mode is set before the text is written, so the contents are at no time readable by other
    // users. A failure is only logged and the dial carries on.
    if (!file.open(QIODevice::WriteOnly) || ::fchmod(file.handle(), 0600) != 0 ||
        file.write(text) < 0 || !file.commit())
        qCWarning(lcDialService).noquote()
            << "cannot record the links in" << m_path << file.errorString();
}

} // namespace pxn::dial
