/*
 * Talks to systemd-resolved over D-Bus to read, set and put back the DNS servers of single links.
 * A call opens a short-lived ResolvedBus and, under m_mutex, loads the record file anew, so the
 * file rather than memory says which links were changed. A link enters the record before its first
 * change and leaves it once it is put back or the change was refused, which lets restoreLeftovers
 * finish the work after a crash. Entries are matched by index and name together.
 */
#include "platform/linux/ResolvedDns.h"

#include "platform/FailReason.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <net/if.h>
#include <optional>

namespace pxn {

// The order of the fields is the wire format: an int and a byte array give the D-Bus structure
// (iay). The reading operator has to take them in the same order.
QDBusArgument& operator<<(QDBusArgument& out, const ResolvedServer& server)
{
    out.beginStructure();
    out << server.family << server.address;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, ResolvedServer& server)
{
    in.beginStructure();
    in >> server.family >> server.address;
    in.endStructure();
    return in;
}

// The form with the link index in front, (iiay), is what the manager's DNS property lists;
// SetLinkDNS takes the shorter one, because there the link is an argument of its own.
QDBusArgument& operator<<(QDBusArgument& out, const ResolvedLinkServer& server)
{
    out.beginStructure();
    out << server.link << server.family << server.address;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, ResolvedLinkServer& server)
{
    in.beginStructure();
    in >> server.link >> server.family >> server.address;
    in.endStructure();
    return in;
}

// Travels as (sb), so the name has to come before the flag.
QDBusArgument& operator<<(QDBusArgument& out, const ResolvedDomain& domain)
{
    out.beginStructure();
    out << domain.name << domain.routingOnly;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, ResolvedDomain& domain)
{
    in.beginStructure();
    in >> domain.name >> domain.routingOnly;
    in.endStructure();
    return in;
}

void registerResolvedTypes()
{
    // The initialiser of a static local runs once, even when several threads arrive together. The
    // list types are registered besides their elements because calls carry whole lists inside a
    // QVariant.
    static const bool registered = [] {
        qDBusRegisterMetaType<ResolvedServer>();
        qDBusRegisterMetaType<QList<ResolvedServer>>();
        qDBusRegisterMetaType<ResolvedLinkServer>();
        qDBusRegisterMetaType<QList<ResolvedLinkServer>>();
        qDBusRegisterMetaType<ResolvedDomain>();
        qDBusRegisterMetaType<QList<ResolvedDomain>>();
        return true;
    }();
    Q_UNUSED(registered);
}

namespace {

const QString kService = QStringLiteral("org.freedesktop.resolve1");
const QString kPath = QStringLiteral("/org/freedesktop/resolve1");
const QString kManager = QStringLiteral("org.freedesktop.resolve1.Manager");
// Bounds each blocking call on its own, so takeAllLookups with its two calls can wait up to 20
// seconds. Most of these calls run with ResolvedDns::m_mutex held, so other callers wait as long.
constexpr int kBusTimeoutMs = 10000;

// Gives the address in network byte order, 4 bytes for IPv4 and 16 for IPv6, the form serverText
// turns back into text. Host names give nullopt. The byte array copies the local buffer, so it
// outlives this function.
std::optional<ResolvedServer> parseServer(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    unsigned char address[16];
    if (::inet_pton(AF_INET, bytes.constData(), address) == 1)
        return ResolvedServer{AF_INET, QByteArray(reinterpret_cast<const char*>(address), 4)};
    if (::inet_pton(AF_INET6, bytes.constData(), address) == 1)
        return ResolvedServer{AF_INET6, QByteArray(reinterpret_cast<const char*>(address), 16)};
    return std::nullopt;
}

QString serverText(int family, const QByteArray& address)
{
    char text[INET6_ADDRSTRLEN] = {};
    // inet_ntop reads 4 or 16 bytes by family alone, so the length is checked first; a mismatch
    // gives an empty text, which ResolvedBus::servers leaves out.
    const bool fits =
        (family == AF_INET && address.size() == 4) || (family == AF_INET6 && address.size() == 16);
    if (!fits || !::inet_ntop(family, address.constData(), text, sizeof text))
        return {};
    return QString::fromLatin1(text);
}

// if_nametoindex gives 0 for a name that does not exist, so callers treat 0 and below as no
// adapter.
int linkIndex(const QString& adapter)
{
    return static_cast<int>(::if_nametoindex(QFile::encodeName(adapter).constData()));
}

// A connection of its own per call, so calls from several threads and a
// private bus given for tests work as they are.
class ResolvedBus
{
public:
    explicit ResolvedBus(const QString& address)
        : m_name(QStringLiteral("pxn-resolved-%1").arg(s_next++)),
          m_bus(address.isEmpty()
                    ? QDBusConnection::connectToBus(QDBusConnection::SystemBus, m_name)
                    : QDBusConnection::connectToBus(address, m_name))
    {
        // Has to happen before the first call, as Qt cannot marshal the server and domain lists
        // until their types are registered.
        registerResolvedTypes();
    }
    // Qt keeps named connections in a table of its own; without this each call would leave one
    // open there.
    ~ResolvedBus() { QDBusConnection::disconnectFromBus(m_name); }
    ResolvedBus(const ResolvedBus&) = delete;
    ResolvedBus& operator=(const ResolvedBus&) = delete;

    bool connected(QString* why) const
    {
        if (m_bus.isConnected())
            return true;
        return fail(why, QStringLiteral("no system bus to reach systemd-resolved: %1")
                             .arg(m_bus.lastError().message()));
    }

    // The property covers every link, so the answer is filtered by index here. The order resolved
    // gave is kept, and out is left untouched when the call fails.
    bool servers(int link, QStringList* out, QString* why)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"));
        call << kManager << QStringLiteral("DNS");
        const QDBusMessage reply = m_bus.call(call, QDBus::Block, kBusTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return fail(why, refusal(reply, QStringLiteral("read")));
        // The reply is wrapped twice: Get returns a D-Bus variant, and the QVariant inside it
        // holds a still encoded QDBusArgument, which the operators above decode into the list.
        const QVariant value = reply.arguments().constFirst().value<QDBusVariant>().variant();
        QList<ResolvedLinkServer> all;
        value.value<QDBusArgument>() >> all;
        out->clear();
        for (const ResolvedLinkServer& server : all) {
            const QString text = serverText(server.family, server.address);
            if (server.link == link && !text.isEmpty())
                *out << text;
        }
        return true;
    }

    // Every server must parse already, since the optional is dereferenced unchecked. setServers
    // refuses bad text beforehand and loadRecord drops it from the record.
    bool set(int link, const QStringList& servers, QString* why)
    {
        QList<ResolvedServer> addresses;
        for (const QString& server : servers)
            addresses << *parseServer(server);
        QDBusMessage call =
            QDBusMessage::createMethodCall(kService, kPath, kManager, QStringLiteral("SetLinkDNS"));
        call << link << QVariant::fromValue(addresses);
        return done(m_bus.call(call, QDBus::Block, kBusTimeoutMs),
                    QStringLiteral("set-dns-servers"), why);
    }

    // Every lookup to this link: the routing domain "." matches all names better than
    // no domain, and the default route covers what other links' domains do not.
    bool takeAllLookups(int link, QString* why)
    {
        QDBusMessage domains = QDBusMessage::createMethodCall(kService, kPath, kManager,
                                                              QStringLiteral("SetLinkDomains"));
        domains << link << QVariant::fromValue(QList<ResolvedDomain>{{QStringLiteral("."), true}});
        QDBusMessage route = QDBusMessage::createMethodCall(kService, kPath, kManager,
                                                            QStringLiteral("SetLinkDefaultRoute"));
        route << link << true;
        // The route is asked for only when the domains were accepted. If the second call fails,
        // the domains stay changed, and the allLookups flag stored beforehand makes restoreLink
        // revert them.
        return done(m_bus.call(domains, QDBus::Block, kBusTimeoutMs), QStringLiteral("set-domains"),
                    why) &&
               done(m_bus.call(route, QDBus::Block, kBusTimeoutMs),
                    QStringLiteral("set-default-route"), why);
    }

    // Drops all that was set on the link over D-Bus, servers as well as domains and default route,
    // so servers to be kept have to be set again afterwards.
    bool revert(int link, QString* why)
    {
        QDBusMessage call =
            QDBusMessage::createMethodCall(kService, kPath, kManager, QStringLiteral("RevertLink"));
        call << link;
        return done(m_bus.call(call, QDBus::Block, kBusTimeoutMs), QStringLiteral("revert"), why);
    }

private:
    // right is the last part of the polkit action, used only for the message: "set-domains" is
    // reported as org.freedesktop.resolve1.set-domains.
    static bool done(const QDBusMessage& reply, const QString& right, QString* why)
    {
        return reply.type() == QDBusMessage::ReplyMessage || fail(why, refusal(reply, right));
    }

    // The reason, naming the right that is missing when resolved refused.
    static QString refusal(const QDBusMessage& reply, const QString& right)
    {
        const QString name = reply.errorName();
        if (name == QLatin1String("org.freedesktop.DBus.Error.AccessDenied") ||
            name == QLatin1String("org.freedesktop.DBus.Error.InteractiveAuthorizationRequired"))
            return QStringLiteral("needs CAP_NET_ADMIN or the polkit right "
                                  "org.freedesktop.resolve1.%1 (%2)")
                .arg(right, reply.errorMessage());
        return QStringLiteral("systemd-resolved: %1 (%2)").arg(reply.errorMessage(), name);
    }

    // Shared by all threads. The number makes each connection name unique; connectToBus with a
    // name in use would hand back the existing connection, and the first destructor would then
    // close it for both.
    static inline std::atomic<quint64> s_next{0};
    // Declared before m_bus because the constructor passes it to connectToBus, and members are
    // initialised in order of declaration.
    QString m_name;
    QDBusConnection m_bus;
};

// Puts one link back as it was; a link gone since (or its index now another
// adapter's) has nothing left to put back.
bool restoreLink(ResolvedBus& bus, const ResolvedDns::LinkRecord& link, QString* why)
{
    // With eth0 recorded as 5 but now numbered 7, or gone and so 0, this reports success and the
    // caller drops the entry.
    if (linkIndex(link.name) != link.index)
        return true;
    // the domains and default route before ours are not known: the link's own come back
    if (link.allLookups && !bus.revert(link.index, why))
        return false;
    // No servers recorded means the link goes back by a revert, which the step above has already
    // done when allLookups is set. With servers recorded, they are set last, because a revert
    // before them clears the list.
    if (link.servers.isEmpty())
        return link.allLookups || bus.revert(link.index, why);
    return bus.set(link.index, link.servers, why);
}

} // namespace

ResolvedDns::ResolvedDns(QString recordPath, QString busAddress)
    : m_recordPath(std::move(recordPath)), m_busAddress(std::move(busAddress))
{
}

bool ResolvedDns::ownsResolverFile(const QString& resolverPath)
{
    // The canonical path follows links, so a resolver file that is a link into this directory
    // counts as resolved's. A file that does not exist gives an empty path and so false.
    return QFileInfo(resolverPath)
        .canonicalFilePath()
        .startsWith(QStringLiteral("/run/systemd/resolve/"));
}

// Reads one link per line: index, name, an optional "~." and the servers. "3 eth0 ~. A B" has its
// servers from the fourth word on, and without the mark from the third. An unreadable file counts
// as an empty record. Takes no lock itself; callers hold m_mutex, as for storeRecord.
QList<ResolvedDns::LinkRecord> ResolvedDns::loadRecord() const
{
    QList<LinkRecord> links;
    QFile file(m_recordPath);
    if (!file.open(QIODevice::ReadOnly))
        return links;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QStringList words =
            QString::fromUtf8(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        bool ok = false;
        const int index = words.value(0).toInt(&ok);
        // Also passes over the empty piece after the last newline, whose missing first word does
        // not convert to a number.
        if (!ok || index <= 0 || words.size() < 2)
            continue;
        const bool allLookups = words.value(2) == QLatin1String("~.");
        QStringList servers = words.mid(allLookups ? 3 : 2);
        // ResolvedBus::set relies on every server being parseable, so text that is not an address
        // is removed here.
        servers.removeIf([](const QString& s) { return !parseServer(s); });
        links << LinkRecord{index, words.at(1), servers, allLookups};
    }
    return links;
}

// Rewrites the whole record, so links must hold every entry that is to stay. An empty list removes
// the file; otherwise QSaveFile swaps in the new content only once it is complete, and a failure
// leaves the old record.
bool ResolvedDns::storeRecord(const QList<LinkRecord>& links, QString* why) const
{
    if (links.isEmpty()) {
        if (QFile::exists(m_recordPath) && !QFile::remove(m_recordPath))
            return fail(why, QStringLiteral("%1: cannot be removed").arg(m_recordPath));
        return true;
    }
    QByteArray content;
    for (const LinkRecord& link : links) {
        content += QByteArray::number(link.index) + ' ' + QFile::encodeName(link.name);
        if (link.allLookups)
            content += " ~.";
        for (const QString& server : link.servers)
            content += ' ' + server.toLatin1();
        content += '\n';
    }
    QSaveFile file(m_recordPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        return fail(why, QStringLiteral("%1: %2").arg(m_recordPath, file.errorString()));
    return true;
}

bool ResolvedDns::read(const QString& adapter, AdapterDnsServers* servers, QString* why)
{
    const int index = linkIndex(adapter);
    if (index <= 0)
        return fail(why, QStringLiteral("no adapter named %1").arg(adapter));
    // The bus is asked before the lock is taken, so a slow answer here does not hold up other
    // callers.
    ResolvedBus bus(m_busAddress);
    QStringList current;
    if (!bus.connected(why) || !bus.servers(index, &current, why))
        return false;
    std::lock_guard lock(m_mutex);
    AdapterDnsServers found;
    // Without a record entry the current servers are the link's own. With one they are the
    // client's, and the recorded ones are given as dhcp.
    found.dhcp = current;
    for (const LinkRecord& link : loadRecord()) {
        if (link.index == index && link.name == adapter) {
            found.manual = current;
            found.dhcp = link.servers;
        }
    }
    *servers = found;
    return true;
}

bool ResolvedDns::setServers(const QString& adapter, const QStringList& servers, QString* why)
{
    // All servers are checked before anything is recorded or sent, so one bad address leaves the
    // link as it was.
    for (const QString& server : servers) {
        if (!parseServer(server))
            return fail(why, QStringLiteral("not a server address: %1").arg(server));
    }
    const int index = linkIndex(adapter);
    if (index <= 0)
        return fail(why, QStringLiteral("no adapter named %1").arg(adapter));
    ResolvedBus bus(m_busAddress);
    if (!bus.connected(why))
        return false;

    std::lock_guard lock(m_mutex);
    QList<LinkRecord> links = loadRecord();
    const auto recorded = std::find_if(links.begin(), links.end(), [&](const LinkRecord& link) {
        return link.index == index && link.name == adapter;
    });
    if (servers.isEmpty()) {
        if (recorded == links.end())
            return true; // the link has its own servers already
        // On failure the entry stays in the record, so the restore can be tried again.
        if (!restoreLink(bus, *recorded, why))
            return false;
        links.erase(recorded);
        return storeRecord(links, why);
    }
    // A recorded link keeps its first entry: with A in place, setting B and then C still leaves A
    // to be put back.
    if (recorded != links.end())
        return bus.set(index, servers, why);

    // the record comes first: a crash after it still finds what was there
    LinkRecord before{index, adapter, {}};
    // The servers are read first and stored together with the entries of the other links; if
    // either step fails, the link has not been touched.
    if (!bus.servers(index, &before.servers, why) || !storeRecord(links + QList{before}, why))
        return false;
    if (bus.set(index, servers, why))
        return true;
    // refused: nothing changed, so nothing is left to put back
    storeRecord(links, nullptr);
    return false;
}

bool ResolvedDns::takeAllLookups(const QString& adapter, QString* why)
{
    const int index = linkIndex(adapter);
    ResolvedBus bus(m_busAddress);
    if (!bus.connected(why))
        return false;
    std::lock_guard lock(m_mutex);
    QList<LinkRecord> links = loadRecord();
    const auto recorded = std::find_if(links.begin(), links.end(), [&](const LinkRecord& link) {
        return link.index == index && link.name == adapter;
    });
    // only a link whose servers are ours: its record is what puts it back
    if (index <= 0 || recorded == links.end())
        return fail(why, QStringLiteral("the servers of %1 were not set here").arg(adapter));
    // The flag is on disk before the bus is asked, so a crash in between still leads to a revert.
    // A repeated call sends the settings again without rewriting the record.
    if (!recorded->allLookups) {
        recorded->allLookups = true;
        if (!storeRecord(links, why))
            return false;
    }
    return bus.takeAllLookups(index, why);
}

bool ResolvedDns::restoreLeftovers(QString* why)
{
    std::lock_guard lock(m_mutex);
    const QList<LinkRecord> links = loadRecord();
    // Returns before a bus is opened, so a machine without systemd-resolved succeeds when nothing
    // was recorded.
    if (links.isEmpty())
        return true;
    ResolvedBus bus(m_busAddress);
    if (!bus.connected(why))
        return false;
    QList<LinkRecord> left;
    // Goes on after a failure so that one link does not hold back the others. Failed links stay
    // recorded, and why then tells of the last failure.
    for (const LinkRecord& link : links) {
        if (!restoreLink(bus, link, why))
            left << link;
    }
    return storeRecord(left, why) && left.isEmpty();
}

} // namespace pxn
