/*
 * Builds a network namespace whose hosts exist only as entries in a map and answers their packets
 * from a TUN device. The constructor runs setUp, which adds the namespace, claims a slot,
 * configures the veth link and starts the reader thread before routing the subnet to it; if a step
 * fails, its message is kept and tearDown undoes what was done. The reader passes packets through
 * answer to answerEcho or answerTcp, which build a reply and choose its delay, and holds the reply
 * in a queue until it is due. Hosts, counters and the last request are shared between the reader
 * and the calling threads, so m_mutex guards them.
 */
#include "support/DelayedHostNamespace.h"

#include "platform/linux/SystemError.h"
#include "support/IpCommand.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <linux/if_tun.h>
#include <net/if.h>
#include <poll.h>
#include <pthread.h>
#include <queue>
#include <sched.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

namespace pxn::test {

using namespace Qt::StringLiterals;

namespace {

// 10.213.<slot>.0/30 joins the namespaces, 10.214.<slot>.0/24 holds the hosts. The slot is
// claimed by creating the veth "pxt<slot>", so concurrent test processes never share addresses.
constexpr int kSlots = 256;
// Both networks are in host byte order, so a slot is put in with slot << 8. Slot 88 gives
// 0x0AD55800, which is 10.213.88.0.
constexpr uint32_t kLinkNet = 0x0AD50000; // 10.213.0.0
constexpr uint32_t kHostNet = 0x0AD60000; // 10.214.0.0
const QString kNamespacePrefix = QStringLiteral("pxn-test-");

// Takes the address in host byte order, as the constants and map keys are; parseDotted is the
// inverse.
QString dotted(uint32_t address)
{
    const in_addr a{htonl(address)};
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return QString::fromLatin1(text);
}

std::optional<uint32_t> parseDotted(const QString& text)
{
    in_addr a{};
    // inet_pton returns 1 only for a complete dotted address, so other text, the empty string
    // included, gives nullopt.
    if (::inet_pton(AF_INET, text.toLatin1().constData(), &a) != 1)
        return std::nullopt;
    return ntohl(a.s_addr);
}

uint32_t readAddress(const uint8_t* p)
{
    // Widening each byte before the shift keeps a first byte of 128 or more from overflowing a
    // signed int. TCP sequence numbers are read with this too, being 32-bit big-endian words as
    // well.
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The Internet checksum: the one's complement of the one's complement sum of big-endian 16-bit
// words. The bytes ff ff 00 02 sum to 0x10001, fold to 0x0002 and give 0xfffd.
uint16_t checksum(const uint8_t* data, size_t size)
{
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < size; i += 2)
        sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
    // An odd last byte counts as the high half of a word whose low half is zero.
    if (size % 2 != 0)
        sum += static_cast<uint32_t>(data[size - 1] << 8);
    // Carries go back into the low 16 bits. It has to loop, since adding them can carry once more.
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

void putChecksum(uint8_t* at, const uint8_t* data, size_t size)
{
    // The field counts as zero in its own sum, so it is cleared first. That works only where at
    // lies inside data; otherwise the caller's data must already hold zeros in that place.
    at[0] = at[1] = 0;
    const uint16_t sum = checksum(data, size);
    at[0] = static_cast<uint8_t>(sum >> 8);
    at[1] = static_cast<uint8_t>(sum);
}

// The monotonic clock is used so that a change of the wall clock cannot move a reply's due time.
int64_t monotonicNs()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Runs `ip`; empty on success, else what went wrong.
QString runIp(const QStringList& arguments)
{
    QString error;
    return runIpCommand(arguments, nullptr, &error) ? QString() : error;
}

QString runIpInside(const QString& ns, const QStringList& arguments)
{
    return runIp(QStringList{u"-n"_s, ns} << arguments);
}

// Namespaces left behind by test processes that were killed.
void deleteStaleNamespaces()
{
    static const QRegularExpression pattern(QStringLiteral("^pxn-test-(\\d+)-\\d+$"));
    const QStringList names = QDir(QStringLiteral("/run/netns")).entryList(QDir::Files);
    for (const QString& name : names) {
        const QRegularExpressionMatch match = pattern.match(name);
        if (!match.hasMatch())
            continue;
        // toInt gives 0 when the digits do not fit an int. The check for pid > 0 matters because
        // kill with pid 0 addresses the caller's own process group.
        const pid_t pid = match.captured(1).toInt();
        // Signal 0 sends nothing and only tests for existence. Only ESRCH proves that the process
        // is gone; EPERM would mean that it runs under another user.
        if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH)
            runIp(ipWords("netns delete") << name);
    }
}

bool writeProcFile(const char* path, const QByteArray& value, QString* error)
{
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::WriteOnly) || file.write(value) != value.size()) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2")
                         .arg(QString::fromLatin1(path), file.errorString());
        return false;
    }
    return true;
}

struct PendingReply
{
    int64_t dueNs;
    std::vector<uint8_t> packet;
    // std::greater in the reader's queue uses this to keep the earliest due reply on top, where
    // priority_queue would otherwise put the latest.
    bool operator>(const PendingReply& other) const { return dueNs > other.dueNs; }
};

} // namespace

DelayedHostNamespace::DelayedHostNamespace()
{
    static std::atomic<int> counter{0};
    // The counter tells apart several instances in one process; the pid in the name tells apart
    // processes and lets deleteStaleNamespaces find the owner.
    m_index = counter++;
    m_name = kNamespacePrefix + QStringLiteral("%1-%2").arg(::getpid()).arg(m_index);
    // A failure does not throw: the object stays usable for asking available() and the reason,
    // with the partly built setup already removed.
    m_unavailable = setUp();
    if (!m_unavailable.isEmpty())
        tearDown();
}

DelayedHostNamespace::~DelayedHostNamespace()
{
    tearDown();
}

// Returns an empty string on success, else the reason. The order of steps matters, since each one
// uses what the earlier ones created.
QString DelayedHostNamespace::setUp()
{
    if (::geteuid() != 0)
        return QStringLiteral("needs root to create a network namespace");
    if (::access("/dev/net/tun", R_OK | W_OK) != 0)
        return systemError(QStringLiteral("/dev/net/tun"), errno);
    deleteStaleNamespaces();
    if (QString error = runIp(ipWords("netns add") << m_name); !error.isEmpty())
        return error;
    // Set as soon as the namespace exists, so that tearDown deletes it even if the next step
    // fails.
    m_namespaceAdded = true;
    m_namespaceFd = ::open(QFile::encodeName(QStringLiteral("/run/netns/") + m_name).constData(),
                           O_RDONLY | O_CLOEXEC);
    if (m_namespaceFd < 0)
        return systemError(QStringLiteral("open /run/netns/") + m_name, errno);

    if (QString error = claimSlot(); !error.isEmpty())
        return error;

    const QString link = QStringLiteral("pxt%1").arg(m_slot);
    const uint32_t linkNet = kLinkNet | uint32_t(m_slot) << 8;
    const QString outside = dotted(linkNet | 1) + QStringLiteral("/30");
    const QString inside = dotted(linkNet | 2);
    const QString subnet = dotted(kHostNet | uint32_t(m_slot) << 8) + QStringLiteral("/24");
    for (const QStringList& command :
         {ipWords("addr add") << outside << u"dev"_s << link, ipWords("link set") << link << u"up"_s}) {
        if (QString error = runIp(command); !error.isEmpty())
            return error;
    }
    // veth0 is the peer that claimSlot placed in the namespace, so its address and state can only
    // be set from inside.
    for (const QStringList& command :
         {ipWords("addr add") << inside + u"/30"_s << u"dev"_s << u"veth0"_s,
          ipWords("link set veth0 up"), ipWords("link set lo up")}) {
        if (QString error = runIpInside(m_name, command); !error.isEmpty())
            return error;
    }

    // The reader must have created tun0 before the commands below can bring it up and route the
    // subnet into it.
    if (QString error = startReader(); !error.isEmpty())
        return error;

    if (QString error = runIpInside(m_name, ipWords("link set tun0 up")); !error.isEmpty())
        return error;
    if (QString error = runIpInside(m_name, ipWords("route add") << subnet << u"dev"_s << u"tun0"_s);
        !error.isEmpty())
        return error;
    // The root namespace reaches the hosts through the inside end of the link. This route needs
    // the link up with its address, or the gateway would be unreachable.
    return runIp(ipWords("route add") << subnet << u"via"_s << inside << u"dev"_s << link);
}

QString DelayedHostNamespace::claimSlot()
{
    // The start is spread by pid and index to make collisions rare: pid 1000 with index 0 starts
    // at 7000 % 256 = 88. The loop then tries each slot once, wrapping after 255.
    const int first = (static_cast<int>(::getpid()) * 7 + m_index) % kSlots;
    for (int i = 0; i < kSlots; ++i) {
        const int slot = (first + i) % kSlots;
        const QString link = QStringLiteral("pxt%1").arg(slot);
        // A link that exists already marks the slot as taken, which saves running ip for it.
        if (::if_nametoindex(link.toLatin1().constData()) != 0)
            continue;
        const QString error =
            runIp(ipWords("link add") << link << ipWords("type veth peer name veth0 netns") << m_name);
        if (error.isEmpty()) {
            m_slot = slot;
            return {};
        }
        // If the link exists now, another process created it after the check above and the next
        // slot is tried. If it still does not exist, the command failed for a reason that other
        // slots would share.
        if (::if_nametoindex(link.toLatin1().constData()) == 0)
            return error; // not a race lost for the slot
    }
    return QStringLiteral("no free test subnet");
}

// Waits until the reader has either opened the device or failed, and returns its error. Each path
// through the thread sets the promise once; a path that did not would leave result.get() waiting.
QString DelayedHostNamespace::startReader()
{
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0)
        return systemError(QStringLiteral("eventfd"), errno);

    // The TUN device is created by a thread inside the namespace, so it lives there; the thread
    // then stays on as its reader.
    std::promise<QString> started;
    std::future<QString> result = started.get_future();
    m_reader = std::thread([this, &started] {
        QString error;
        if (!enter(&error)) {
            started.set_value(error);
            return;
        }
        ifreq request{};
        std::strncpy(request.ifr_name, "tun0", IFNAMSIZ - 1);
        // IFF_NO_PI leaves out the extra header before each packet, so the buffer starts with the
        // IP header that answer expects.
        request.ifr_flags = IFF_TUN | IFF_NO_PI;
        // Non-blocking, because readRequests reads until nothing is left and must then return to
        // its poll.
        const int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0 || ::ioctl(fd, TUNSETIFF, &request) != 0) {
            // The message is made before close, which could overwrite errno.
            error = systemError(QStringLiteral("TUN device"), errno);
            if (fd >= 0)
                ::close(fd);
            started.set_value(error);
            return;
        }
        // Stored before the promise is set, so tearDown sees the descriptor and closes it even
        // when a later step here fails.
        m_tunFd = fd;
        // Forwarding lets packets that arrive on veth0 pass on to tun0. The thread is already
        // inside, so it can write this file directly.
        if (!writeProcFile("/proc/sys/net/ipv4/ip_forward", QByteArrayLiteral("1"), &error) ||
            !allowDatagramSockets(true, &error)) {
            started.set_value(error);
            return;
        }
        started.set_value(QString());
        readRequests();
    });
    return result.get();
}

// Undoes whatever part of setUp was reached, and also runs after a failed setup and again from the
// destructor. The descriptors and the namespace flag are reset so that none is closed or deleted
// twice.
void DelayedHostNamespace::tearDown()
{
    if (m_reader.joinable()) {
        // The write makes the reader's poll return. The join must come before the descriptors are
        // closed, because the reader uses both until it ends.
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
        m_reader.join();
    }
    if (m_tunFd >= 0)
        ::close(m_tunFd);
    m_tunFd = -1;
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
    m_wakeFd = -1;
    // Deleting the link takes both ends at once; the namespace's own teardown would be deferred.
    if (m_slot >= 0)
        runIp(ipWords("link delete") << QStringLiteral("pxt%1").arg(m_slot));
    // An open descriptor keeps a namespace alive, so it is closed before the name is deleted.
    if (m_namespaceFd >= 0)
        ::close(m_namespaceFd);
    m_namespaceFd = -1;
    if (m_namespaceAdded)
        runIp({QStringLiteral("netns"), QStringLiteral("delete"), m_name});
    m_namespaceAdded = false;
}

QString DelayedHostNamespace::addHost(const Host& host)
{
    std::lock_guard lock(m_mutex);
    // Host numbers run from 1 to 254, leaving out the network and broadcast addresses of the /24.
    // Without a slot, or once the numbers are used up, the result is empty.
    if (m_slot < 0 || m_nextHost > 254)
        return {};
    const uint32_t address = kHostNet | uint32_t(m_slot) << 8 | uint32_t(m_nextHost++);
    m_hosts[address] = host;
    return dotted(address);
}

QString DelayedHostNamespace::outsideAddress() const
{
    return m_slot < 0 ? QString() : dotted(kLinkNet | uint32_t(m_slot) << 8 | 1);
}

bool DelayedHostNamespace::enter(QString* error) const
{
    // setns changes the network namespace of the calling thread only; other threads of the process
    // stay where they are.
    if (m_namespaceFd < 0 || ::setns(m_namespaceFd, CLONE_NEWNET) != 0) {
        if (error)
            *error = m_namespaceFd < 0 ? QStringLiteral("no namespace")
                                       : systemError(QStringLiteral("setns"), errno);
        return false;
    }
    return true;
}

bool DelayedHostNamespace::runInside(const std::function<void()>& fn, QString* error) const
{
    bool entered = false;
    // The extra thread keeps the caller in its own namespace. Joining it makes the captured
    // references and *error valid to use, and an exception must not leave fn, since it would end
    // the process.
    std::thread thread([&] {
        entered = enter(error);
        if (entered)
            fn();
    });
    thread.join();
    return entered;
}

bool DelayedHostNamespace::allowDatagramSockets(bool allowed, QString* error) const
{
    // "1 0" is an empty range, its low end above its high end, so no group may open ICMP datagram
    // sockets.
    const QByteArray range = allowed ? QByteArrayLiteral("0 2147483647") : QByteArrayLiteral("1 0");
    bool written = false;
    // /proc/sys/net shows the namespace of the thread that opens it
    const bool entered = runInside(
        [&] { written = writeProcFile("/proc/sys/net/ipv4/ping_group_range", range, error); },
        error);
    return entered && written;
}

std::optional<DelayedHostNamespace::Request> DelayedHostNamespace::lastRequest() const
{
    std::lock_guard lock(m_mutex);
    return m_lastRequest;
}

int DelayedHostNamespace::requestCount(const QString& destination) const
{
    return countFor(m_requestCounts, destination);
}

int DelayedHostNamespace::vpnPortAttempts(const QString& destination) const
{
    return countFor(m_vpnPortAttempts, destination);
}

int DelayedHostNamespace::tcpDataBytes(const QString& destination) const
{
    return countFor(m_tcpDataBytes, destination);
}

int DelayedHostNamespace::countFor(const std::map<uint32_t, int>& counts,
                                   const QString& destination) const
{
    // Text that is no address and addresses never seen both count as 0.
    const std::optional<uint32_t> address = parseDotted(destination);
    std::lock_guard lock(m_mutex);
    const auto it = address ? counts.find(*address) : counts.end();
    return it == counts.end() ? 0 : it->second;
}

void DelayedHostNamespace::readRequests()
{
    // The delays are the point of this reader: a busy machine must not stretch them, and the
    // default timer slack would blur them by 50 µs. Without the right to real-time scheduling
    // the reader still runs, only less exactly.
    const sched_param priority{::sched_get_priority_min(SCHED_FIFO)};
    ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &priority);
    ::prctl(PR_SET_TIMERSLACK, 1UL);
    // Replies wait here rather than in a sleep, so a slow host does not hold up a faster one: a 10
    // ms reply overtakes a 500 ms reply that was queued first.
    std::priority_queue<PendingReply, std::vector<PendingReply>, std::greater<>> pending;
    std::vector<uint8_t> buffer(65536);
    for (;;) {
        int64_t now = monotonicNs();
        while (!pending.empty() && pending.top().dueNs <= now) {
            // This refers into the queue, so the packet must be written before pop destroys it.
            const std::vector<uint8_t>& packet = pending.top().packet;
            // a full queue drops the reply, as a lossy link would
            [[maybe_unused]] const ssize_t written = ::write(m_tunFd, packet.data(), packet.size());
            pending.pop();
            // Read again so that replies which fell due during the write go out in the same pass.
            // When the loop ends, the next due time lies after now and the wait below is positive.
            now = monotonicNs();
        }
        timespec wait{};
        if (!pending.empty()) {
            // 1,250,000,000 ns remaining becomes 1 s and 250,000,000 ns.
            const int64_t remaining = pending.top().dueNs - now;
            wait = {static_cast<time_t>(remaining / 1'000'000'000),
                    static_cast<long>(remaining % 1'000'000'000)};
        }
        pollfd fds[2] = {{m_tunFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        // With nothing pending the null timeout waits until a packet or the wake-up arrives. An
        // interrupted poll leaves revents at zero and just goes round again.
        if (::ppoll(fds, 2, pending.empty() ? nullptr : &wait, nullptr) < 0 && errno != EINTR)
            return;
        // A wake-up ends the reader at once and drops replies still pending, so tearDown does not
        // wait for long delays.
        if (fds[1].revents != 0)
            return;
        if ((fds[0].revents & POLLIN) == 0)
            continue;
        for (;;) {
            const ssize_t size = ::read(m_tunFd, buffer.data(), buffer.size());
            if (size <= 0)
                break;
            // The delay counts from here, so time spent building the reply is not added to it.
            const int64_t receivedNs = monotonicNs();
            PendingReply reply{};
            std::chrono::milliseconds delay{};
            if (answer(buffer.data(), static_cast<size_t>(size), reply.packet, delay)) {
                reply.dueNs = receivedNs +
                              std::chrono::duration_cast<std::chrono::nanoseconds>(delay).count();
                pending.push(std::move(reply));
            }
        }
    }
}

bool DelayedHostNamespace::answer(const uint8_t* packet, size_t size, std::vector<uint8_t>& reply,
                                  std::chrono::milliseconds& delay)
{
    // Checks the sizes before the protocol handlers index into the packet. Packets other than
    // IPv4, such as IPv6 ones, are ignored.
    if (size < 20 || (packet[0] >> 4) != 4)
        return false;
    // The length field counts 32-bit words: a first byte of 0x45 means 5 * 4 = 20 bytes.
    const size_t headerSize = (packet[0] & 0x0f) * 4u;
    const size_t totalSize = packet[2] << 8 | packet[3];
    // The mask covers the more-fragments bit and the fragment offset but not don't-fragment
    // (0x4000), so ordinary unfragmented packets pass.
    const bool fragment = ((packet[6] << 8 | packet[7]) & 0x3fff) != 0;
    if (headerSize < 20 || totalSize > size || totalSize < headerSize + 8 || fragment)
        return false;
    if (packet[9] == IPPROTO_ICMP)
        return answerEcho(packet, headerSize, totalSize, reply, delay);
    if (packet[9] == IPPROTO_TCP)
        return answerTcp(packet, headerSize, totalSize, reply, delay);
    return false;
}

bool DelayedHostNamespace::answerEcho(const uint8_t* packet, size_t headerSize, size_t totalSize,
                                      std::vector<uint8_t>& reply, std::chrono::milliseconds& delay)
{
    // Only an echo request, type 8 with code 0, goes on.
    if (packet[headerSize] != 8 || packet[headerSize + 1] != 0)
        return false;
    const uint32_t source = readAddress(packet + 12);
    const uint32_t destination = readAddress(packet + 16);
    {
        std::lock_guard lock(m_mutex);
        // Recorded before the host is looked up, so dropped requests and those to unknown
        // addresses are seen too. An 84-byte packet with a 20-byte header has 84 - 20 - 8 = 56
        // data bytes.
        m_lastRequest = Request{dotted(source), dotted(destination), packet[8],
                                static_cast<int>(totalSize - headerSize - 8)};
        const int count = ++m_requestCounts[destination];
        const auto host = m_hosts.find(destination);
        if (host == m_hosts.end() || !host->second.echo)
            return false;
        if (host->second.dropEveryOtherEcho && count % 2 == 0)
            return false;
        delay = *host->second.echo;
    }

    // Starting from a copy keeps the identifier, sequence number and data, by which the sender
    // matches the reply.
    reply.assign(packet, packet + totalSize);
    std::memcpy(reply.data() + 12, packet + 16, 4);
    std::memcpy(reply.data() + 16, packet + 12, 4);
    reply[8] = kReplyTtl;
    putChecksum(reply.data() + 10, reply.data(), headerSize);
    uint8_t* icmp = reply.data() + headerSize;
    icmp[0] = 0; // echo reply
    // Computed after the type has changed, since the sum covers the whole ICMP message.
    putChecksum(icmp + 2, icmp, totalSize - headerSize);
    return true;
}

// Plays the server side of a TCP connection to the VPN port: a SYN-ACK after the host's delay
// (or a reset where it refuses), and a reset when the client ends the connection.
bool DelayedHostNamespace::answerTcp(const uint8_t* packet, size_t headerSize, size_t totalSize,
                                     std::vector<uint8_t>& reply, std::chrono::milliseconds& delay)
{
    constexpr uint8_t kFin = 0x01, kSyn = 0x02, kRst = 0x04, kAck = 0x10;
    if (totalSize < headerSize + 20)
        return false;
    const uint8_t* tcp = packet + headerSize;
    const size_t tcpHeaderSize = (tcp[12] >> 4) * 4u;
    if (tcpHeaderSize < 20 || totalSize < headerSize + tcpHeaderSize)
        return false;
    const uint32_t destination = readAddress(packet + 16);
    const uint16_t destinationPort = static_cast<uint16_t>(tcp[2] << 8 | tcp[3]);
    const uint8_t flags = tcp[13];
    const uint32_t sequence = readAddress(tcp + 4);
    const uint32_t acknowledged = readAddress(tcp + 8);

    uint32_t replySequence = 0;
    uint32_t replyAcknowledged = 0;
    uint8_t replyFlags = 0;
    {
        std::lock_guard lock(m_mutex);
        // Counted before the filters below, so data to other ports or to unknown addresses is
        // included. A 60-byte SYN with 20 bytes of IP and 40 of TCP header adds 0.
        m_tcpDataBytes[destination] += static_cast<int>(totalSize - headerSize - tcpHeaderSize);
        const auto host = m_hosts.find(destination);
        if (host == m_hosts.end() || destinationPort != kVpnPort || (flags & kRst) != 0)
            return false;
        // SYN without ACK is a client opening a connection. A retransmitted SYN counts as another
        // attempt.
        if ((flags & kSyn) != 0 && (flags & kAck) == 0) {
            ++m_vpnPortAttempts[destination];
            if (host->second.refuseVpnPort) {
                // A client still connecting accepts a reset only if it acknowledges its SYN, hence
                // the ACK flag. The reset waits for the vpnPort delay if one is set, else it goes
                // out at once.
                replyFlags = kRst | kAck;
                delay = host->second.vpnPort.value_or(std::chrono::milliseconds(0));
            } else if (host->second.vpnPort) {
                replyFlags = kSyn | kAck;
                replySequence = 0x50584e00; // our initial sequence number
                delay = *host->second.vpnPort;
            } else {
                return false;
            }
            // A SYN takes up one sequence number, so sequence 1000 is acknowledged with 1001; the
            // unsigned sum wraps after 0xffffffff as TCP requires.
            replyAcknowledged = sequence + 1;
        } else if ((flags & kFin) != 0) {
            replyFlags = kRst;
            // A reset must carry the sequence number that the client expects next, which is the
            // one it last acknowledged.
            replySequence = acknowledged;
            delay = std::chrono::milliseconds(0);
        } else {
            return false; // the handshake's last ACK
        }
    }

    // 20 bytes of IP header and 20 of TCP header, without options or data. The buffer starts
    // zeroed, so fields not set below, the checksums among them, are zero.
    constexpr size_t kReplySize = 40;
    reply.assign(kReplySize, 0);
    uint8_t* ip = reply.data();
    ip[0] = 0x45;
    ip[3] = kReplySize;
    ip[6] = 0x40; // don't fragment
    ip[8] = kReplyTtl;
    ip[9] = IPPROTO_TCP;
    std::memcpy(ip + 12, packet + 16, 4);
    std::memcpy(ip + 16, packet + 12, 4);
    putChecksum(ip + 10, ip, 20);
    uint8_t* out = ip + 20;
    std::memcpy(out, tcp + 2, 2); // ports swapped
    std::memcpy(out + 2, tcp, 2);
    const auto putWord = [](uint8_t* at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            at[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    };
    putWord(out + 4, replySequence);
    putWord(out + 8, replyAcknowledged);
    out[12] = 5 << 4;
    out[13] = replyFlags;
    out[14] = out[15] = 0xff; // window
    // the checksum covers a pseudo header of addresses, protocol and length
    std::vector<uint8_t> summed(12 + 20);
    std::memcpy(summed.data(), ip + 12, 8);
    summed[9] = IPPROTO_TCP;
    summed[11] = 20;
    std::memcpy(summed.data() + 12, out, 20);
    putChecksum(out + 16, summed.data(), summed.size());
    return true;
}

} // namespace pxn::test
