/*
 * Sends one IPv4 echo request and waits for the matching reply, looking the host name up first.
 * echo checks its arguments, resolves the host, opens a datagram or raw ICMP socket, sends, and
 * then reads packets until one matches, the deadline passes or the cancel comes. resolveBy drives
 * a c-ares channel through serviceChannel until lookupDone records the answer. One monotonic
 * deadline bounds lookup and wait together; the wall clock serves only for the stamp in the packet
 * and for comparison with the kernel's arrival stamp. Calls share the process identifier, the
 * sequence counter and the one-time library set-up.
 */
#include "platform/linux/LinuxIcmpEcho.h"

#include "platform/EchoCancel.h"
#include "platform/linux/SystemError.h"

#include <QByteArray>
#include <QUrl>
#include <algorithm>
#include <ares.h>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <linux/filter.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace pxn {

namespace {

constexpr int kIcmpHeaderBytes = 8;
// The largest IPv4 packet less a plain 20-byte header and the ICMP header leaves 65507 bytes.
constexpr int kMaxDataSize = 65535 - 20 - kIcmpHeaderBytes;
// The header length field has four bits and counts 4-byte words, so 15 * 4 is the most.
constexpr int kMaxIpHeaderBytes = 60;
// The send time at the start of the data, like ping's, when the data is large enough.
constexpr int kStampBytes = 16;

using Status = EchoResult::Status;

// Raw sockets see every echo reply on the host, so the identifier tells ours from those of
// other programs; the sequence number, unique within the process, tells our own calls apart.
uint16_t processIdentifier()
{
    // The static is set once, even when several threads come first together, and then stays the
    // same for the life of the process.
    static const uint16_t identifier = [] {
        std::random_device random;
        return static_cast<uint16_t>(random());
    }();
    return identifier;
}

uint16_t nextSequence()
{
    // Wraps from 65535 to 0. Relaxed order is enough, since only distinct numbers matter and no
    // other data is passed along with them.
    static std::atomic<uint16_t> sequence{0};
    return sequence.fetch_add(1, std::memory_order_relaxed);
}

// Adds big-endian 16-bit words; an odd last byte counts as the high half, so 01 02 03 gives 0x0102
// + 0x0300 = 0x0402. A sum can be carried on over a second range if that starts at an even offset
// of the packet. The largest message here has 32758 words, whose sum stays below 2^32.
uint32_t addWords(const uint8_t* data, size_t size, uint32_t sum = 0)
{
    for (size_t i = 0; i + 1 < size; i += 2)
        sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
    if (size % 2 != 0)
        sum += static_cast<uint32_t>(data[size - 1] << 8);
    return sum;
}

uint16_t foldChecksum(uint32_t sum)
{
    // Adding the carry can make a new one, hence the loop: 0x1ffff becomes 0x10000 and then 1.
    // Over a message that includes its correct checksum the folded sum is 0xffff, so the result is
    // 0.
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

int64_t nanoseconds(const timespec& t)
{
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

int64_t clockNanoseconds(clockid_t clock)
{
    timespec t{};
    ::clock_gettime(clock, &t);
    return nanoseconds(t);
}

double milliseconds(int64_t ns)
{
    return static_cast<double>(ns) / 1e6;
}

// RFC 6761: names under .invalid never resolve, so no resolver is asked.
bool isReservedInvalidName(const QString& name)
{
    QString n = name.toLower();
    // "Foo.Invalid." is compared as "foo.invalid". The dot in the suffix keeps a name such as
    // notinvalid out.
    if (n.endsWith(u'.'))
        n.chop(1);
    return n == QLatin1String("invalid") || n.endsWith(QLatin1String(".invalid"));
}

timespec timespecOf(int64_t ns)
{
    return {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

void initialiseResolverLibrary()
{
    // Several objects may be constructed at once on different threads, yet the library must be
    // initialised by one of them alone.
    static std::once_flag once;
    std::call_once(once, [] { ::ares_library_init(ARES_LIB_INIT_ALL); });
}

// Filled by lookupDone and read by resolveBy. done means that no further answer is to be taken,
// either because one came or because the wait was given up.
struct Lookup
{
    bool done = false;
    int status = ARES_ENOTFOUND;
    bool found = false;
    in_addr address{};
};

// c-ares calls this from inside ares_getaddrinfo, ares_process_fd or ares_destroy, so arg must
// stay valid until the channel is destroyed.
void lookupDone(void* arg, int status, int /*timeouts*/, ares_addrinfo* result)
{
    auto* lookup = static_cast<Lookup*>(arg);
    if (lookup->done)
        return;
    lookup->done = true;
    lookup->status = status;
    if (status == ARES_SUCCESS && result) {
        // The first IPv4 address is taken and the rest are ignored.
        for (const ares_addrinfo_node* node = result->nodes; node; node = node->ai_next) {
            if (node->ai_family == AF_INET) {
                lookup->address = reinterpret_cast<const sockaddr_in*>(node->ai_addr)->sin_addr;
                lookup->found = true;
                break;
            }
        }
    }
    // The result belongs to the callback, which has to free it on success and failure alike.
    if (result)
        ::ares_freeaddrinfo(result);
}

// Waits for the channel's sockets, its next retry and the cancel together; false when the
// cancel came first.
bool serviceChannel(ares_channel channel, int64_t deadlineNs, const EchoCancel* cancel)
{
    ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
    // The bit mask tells for each slot whether c-ares wants to read or write; slots with neither
    // are left out of the poll.
    const int bits = ::ares_getsock(channel, sockets, ARES_GETSOCK_MAXNUM);
    std::vector<pollfd> fds;
    for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
        short events = 0;
        if (ARES_GETSOCK_READABLE(bits, i))
            events |= POLLIN;
        if (ARES_GETSOCK_WRITABLE(bits, i))
            events |= POLLOUT;
        if (events != 0)
            fds.push_back({sockets[i], events, 0});
    }
    // The cancel descriptor goes in behind this count, so the loop over the c-ares sockets below
    // never reaches it.
    const size_t socketCount = fds.size();
    if (cancel && cancel->descriptor() >= 0)
        fds.push_back({cancel->descriptor(), POLLIN, 0});

    const int64_t leftNs = std::max<int64_t>(0, deadlineNs - clockNanoseconds(CLOCK_MONOTONIC));
    timeval most{static_cast<time_t>(leftNs / 1'000'000'000),
                 static_cast<suseconds_t>(leftNs % 1'000'000'000 / 1000)};
    timeval next{};
    // Gives the sooner of the channel's next retry and the time left, so the wait cannot run past
    // the deadline. With 1500000000 ns left, most is 1 s and 500000 us.
    const timeval* wait = ::ares_timeout(channel, &most, &next);
    const timespec limit{wait->tv_sec, static_cast<long>(wait->tv_usec) * 1000};
    const int ready = ::ppoll(fds.data(), fds.size(), &limit, nullptr);
    // A signal may have ended the wait; the caller's loop goes on and checks the deadline again
    // unless the cancel was set.
    if (ready < 0)
        return !(cancel && cancel->cancelled());
    // Looked at before the sockets, so a cancel wins over an answer that arrives in the same
    // wake-up.
    if (fds.size() > socketCount && (fds.back().revents & POLLIN) != 0)
        return false;
    if (ready == 0) {
        ::ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD); // retries and time-outs
        return true;
    }
    for (size_t i = 0; i < socketCount; ++i) {
        const short revents = fds[i].revents;
        if (revents == 0)
            continue;
        // Errors and hang-ups are passed on as readable so that c-ares reads the socket and
        // notices them; ignored, they would make each following poll return at once.
        const bool readable = (revents & (POLLIN | POLLERR | POLLHUP)) != 0;
        const bool writable = (revents & POLLOUT) != 0;
        ::ares_process_fd(channel, readable ? fds[i].fd : ARES_SOCKET_BAD,
                          writable ? fds[i].fd : ARES_SOCKET_BAD);
    }
    return true;
}

bool isRefusal(int error)
{
    return error == EPERM || error == EACCES;
}

// refused: every socket tried was refused for want of permission.
int openSocket(LinuxIcmpEcho::SocketKind kind, QString& error, bool& refused)
{
    using Kind = LinuxIcmpEcho::SocketKind;
    // Starts true and is narrowed by each failure. If the datagram socket fails with EACCES and
    // the raw one with EMFILE, it ends false, and echo reports Error instead of NotPermitted.
    refused = true;
    if (kind != Kind::Raw) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (fd >= 0)
            return fd;
        refused = isRefusal(errno);
        error =
            systemError(QStringLiteral("ICMP datagram socket (net.ipv4.ping_group_range)"), errno);
        // Datagram stops here; a kind that is neither Raw nor Datagram falls through to the raw
        // socket.
        if (kind == Kind::Datagram)
            return fd;
    }
    const int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) {
        refused = refused && isRefusal(errno);
        const QString raw = systemError(QStringLiteral("raw ICMP socket (CAP_NET_RAW)"), errno);
        // Keeps the datagram socket's failure in front, so that the message tells of both
        // attempts.
        error = error.isEmpty() ? raw : error + QStringLiteral("; ") + raw;
    }
    return fd;
}

bool isRawSocket(int fd)
{
    int type = 0;
    socklen_t size = sizeof type;
    // The socket itself is asked, because openSocket may have fallen back from one type to the
    // other.
    return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_RAW;
}

// Without it every raw ICMP socket would be woken for every echo reply on the host.
bool attachReplyFilter(int fd, in_addr source, uint16_t identifier, uint16_t sequence)
{
    // The last number in each jump is how many instructions to skip on a mismatch, and all four
    // land on the final return of 0. An instruction added or taken out between them changes these
    // counts. Loads give host-order numbers, so the address is converted while identifier and
    // sequence are compared as they are.
    sock_filter code[] = {
        BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0), // X := length of the IP header
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 12), // source address
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ntohl(source.s_addr), 0, 7),
        BPF_STMT(BPF_LD | BPF_B | BPF_IND, 0), // ICMP type
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ICMP_ECHOREPLY, 0, 5),
        BPF_STMT(BPF_LD | BPF_H | BPF_IND, 4), // identifier
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, identifier, 0, 3),
        BPF_STMT(BPF_LD | BPF_H | BPF_IND, 6), // sequence number
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, sequence, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0xffffffff),
        BPF_STMT(BPF_RET | BPF_K, 0),
    };
    // The kernel copies the program during setsockopt, so the array may be local.
    const sock_fprog program{static_cast<unsigned short>(std::size(code)), code};
    return ::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) == 0;
}

// icmp points into the caller's receive buffer and holds only until the next packet is read there.
// ttl stays -1 when the packet came without one.
struct Reply
{
    const uint8_t* icmp = nullptr;
    size_t icmpSize = 0;
    in_addr source{};
    int ttl = -1;
};

// A raw socket delivers the IP header; a datagram socket only the ICMP message, with the time to
// live in a control message.
bool parseReply(bool raw, const uint8_t* data, size_t size, msghdr& message, Reply& reply)
{
    if (raw) {
        if (size < 20 || (data[0] >> 4) != 4)
            return false;
        // The low four bits count 4-byte words: a first byte of 0x45 means 5 * 4 = 20 bytes, and
        // larger values mean that options follow.
        const size_t headerSize = (data[0] & 0x0f) * 4u;
        if (headerSize < 20 || size < headerSize + kIcmpHeaderBytes || data[9] != IPPROTO_ICMP)
            return false;
        std::memcpy(&reply.source, data + 12, sizeof reply.source);
        // In the IP header the time to live is byte 8, the protocol byte 9, and the source address
        // begins at byte 12.
        reply.ttl = data[8];
        reply.icmp = data + headerSize;
        reply.icmpSize = size - headerSize;
        // the kernel checks the ICMP checksum only after raw sockets had their copy
        return foldChecksum(addWords(reply.icmp, reply.icmpSize)) == 0;
    }
    // The sender's address is read from msg_name, so it must have been filled in full.
    if (size < kIcmpHeaderBytes || message.msg_namelen < sizeof(sockaddr_in))
        return false;
    reply.source = static_cast<const sockaddr_in*>(message.msg_name)->sin_addr;
    reply.icmp = data;
    reply.icmpSize = size;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        // Comes only because echo sets IP_RECVTTL on datagram sockets.
        if (c->cmsg_level == SOL_IP && c->cmsg_type == IP_TTL)
            std::memcpy(&reply.ttl, CMSG_DATA(c), sizeof reply.ttl);
    }
    return true;
}

// A datagram socket's identifier is the kernel's, which only hands it replies that carry it.
bool isReplyTo(const std::vector<uint8_t>& request, bool raw, in_addr destination,
               const Reply& reply)
{
    // parseReply has made sure of the 8 header bytes read here.
    const uint8_t* icmp = reply.icmp;
    const bool sameIdentifier = !raw || (icmp[4] == request[4] && icmp[5] == request[5]);
    // The sizes are compared before the data, so std::equal cannot read past the reply. The data
    // includes the send stamp, which also tells apart requests that happen to share a sequence
    // number after it wrapped.
    return icmp[0] == ICMP_ECHOREPLY && icmp[1] == 0 && sameIdentifier && icmp[6] == request[6] &&
           icmp[7] == request[7] && reply.source.s_addr == destination.s_addr &&
           reply.icmpSize == request.size() &&
           std::equal(request.begin() + kIcmpHeaderBytes, request.end(), icmp + kIcmpHeaderBytes);
}

bool kernelStamp(msghdr& message, int64_t& stampNs)
{
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
            timespec stamp{};
            std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
            stampNs = nanoseconds(stamp);
            // A stamp of zero counts as none, and echo then keeps its own measurement.
            return stampNs != 0;
        }
    }
    return false;
}

} // namespace

LinuxIcmpEcho::LinuxIcmpEcho(SocketKind kind, QString nameServers)
    : m_kind(kind), m_nameServers(std::move(nameServers))
{
    initialiseResolverLibrary();
    // The kernel stamps arriving packets only while some socket asks for stamps, and switches
    // that on with a delay; holding one such socket keeps every reply stamped on arrival.
    m_stampKeeper = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    // Should this socket be missing, echo still works, because it checks each stamp against its
    // own clock.
    if (m_stampKeeper >= 0)
        ::setsockopt(m_stampKeeper, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
}

LinuxIcmpEcho::~LinuxIcmpEcho()
{
    if (m_stampKeeper >= 0)
        ::close(m_stampKeeper);
}

HostAddress LinuxIcmpEcho::resolve(const QString& host, int timeoutMs, const EchoCancel* cancel)
{
    // A negative time-out counts as zero. The widening comes before the multiplication, since 3000
    // ms are already 3000000000 ns, too many for a 32-bit int.
    return resolveBy(
        host, clockNanoseconds(CLOCK_MONOTONIC) + int64_t{std::max(timeoutMs, 0)} * 1'000'000,
        cancel);
}

HostAddress LinuxIcmpEcho::resolveBy(const QString& host, int64_t deadlineNs,
                                     const EchoCancel* cancel)
{
    HostAddress result;
    const QString name = host.trimmed();
    if (name.isEmpty()) {
        result.error = QStringLiteral("no host name");
        return result;
    }
    in_addr numeric{};
    // An address in dotted form needs no lookup and succeeds whatever the deadline.
    if (::inet_pton(AF_INET, name.toLatin1().constData(), &numeric) == 1) {
        result.address = name;
        return result;
    }
    if (isReservedInvalidName(name)) {
        result.error = QStringLiteral("%1 is a reserved name that never resolves").arg(name);
        return result;
    }
    // Turns international names into the ASCII form DNS uses; an empty result means the name is
    // not valid.
    const QByteArray ace = QUrl::toAce(name);
    if (ace.isEmpty()) {
        result.error = QStringLiteral("%1 is not a valid host name").arg(name);
        return result;
    }

    ares_channel channel = nullptr;
    ares_options options{};
    int rc = ::ares_init_options(&channel, &options, 0);
    if (rc != ARES_SUCCESS) {
        result.error = QStringLiteral("cannot resolve %1: %2")
                           .arg(name, QString::fromUtf8(::ares_strerror(rc)));
        return result;
    }
    // Left empty, the channel keeps the servers of the system's configuration.
    if (!m_nameServers.isEmpty()) {
        rc = ::ares_set_servers_ports_csv(channel, m_nameServers.toLatin1().constData());
        if (rc != ARES_SUCCESS) {
            ::ares_destroy(channel);
            result.error = QStringLiteral("name servers %1: %2")
                               .arg(m_nameServers, QString::fromUtf8(::ares_strerror(rc)));
            return result;
        }
    }
    Lookup lookup;
    ares_addrinfo_hints hints{};
    hints.ai_family = AF_INET;
    ::ares_getaddrinfo(channel, ace.constData(), nullptr, &hints, lookupDone, &lookup);
    bool cancelled = false;
    // The callback may already have run inside ares_getaddrinfo, for instance for a name in the
    // hosts file, and then there is no wait at all.
    while (!lookup.done && !cancelled && clockNanoseconds(CLOCK_MONOTONIC) < deadlineNs)
        cancelled = !serviceChannel(channel, deadlineNs, cancel);
    // Copied before done is forced to true below, because a false done is how a lookup without an
    // answer is recognised.
    const Lookup outcome = lookup;
    // ends the lookup if it is still out; its callback sees done already set
    lookup.done = true;
    ::ares_destroy(channel);

    if (outcome.found) {
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &outcome.address, text, sizeof text);
        result.address = QString::fromLatin1(text);
    } else if (cancelled) {
        result.cancelled = true;
        result.error = QStringLiteral("lookup of %1 cancelled").arg(name);
    } else if (!outcome.done) {
        result.error = QStringLiteral("cannot resolve %1: no answer in time").arg(name);
    } else {
        result.error = QStringLiteral("cannot resolve %1: %2")
                           .arg(name, QString::fromUtf8(::ares_strerror(outcome.status)));
    }
    return result;
}

EchoResult LinuxIcmpEcho::echo(const QString& host, int dataSize, int ttl, int timeoutMs,
                               const EchoCancel* cancel)
{
    if (dataSize < 0 || dataSize > kMaxDataSize)
        return EchoResult::failure(Status::Error,
                                   QStringLiteral("data size %1 out of range").arg(dataSize));
    if (ttl < 1 || ttl > 255)
        return EchoResult::failure(Status::Error,
                                   QStringLiteral("time to live %1 out of range").arg(ttl));
    if (timeoutMs < 0)
        return EchoResult::failure(Status::Error, QStringLiteral("negative time-out"));

    if (cancel && cancel->cancelled())
        return EchoResult::failure(Status::Cancelled, QStringLiteral("cancelled"));
    // the lookup counts against the time-out
    const int64_t startNs = clockNanoseconds(CLOCK_MONOTONIC);
    // The deadline is fixed once; each later wait uses only what is left of it.
    const int64_t deadlineNs = startNs + int64_t{timeoutMs} * 1'000'000;
    const HostAddress target = resolveBy(host, deadlineNs, cancel);
    if (target.cancelled)
        return EchoResult::failure(Status::Cancelled, target.error);
    if (!target.resolved())
        return EchoResult::failure(Status::ResolveFailed, target.error);
    const QString address = target.address;
    in_addr destination{};
    ::inet_pton(AF_INET, address.toLatin1().constData(), &destination);

    QString error;
    bool refused = false;
    // Owns the descriptor, so each return below closes the socket.
    const FileDescriptor socket(openSocket(m_kind, error, refused));
    const int fd = socket.get();
    if (fd < 0)
        return EchoResult::failure(refused ? Status::NotPermitted : Status::Error, error, address);
    const bool raw = isRawSocket(fd);
    const int on = 1;
    if (::setsockopt(fd, SOL_IP, IP_TTL, &ttl, sizeof ttl) != 0)
        return EchoResult::failure(Status::Error, systemError(QStringLiteral("IP_TTL"), errno),
                                   address);
    if (::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0)
        return EchoResult::failure(Status::Error,
                                   systemError(QStringLiteral("SO_TIMESTAMPNS"), errno), address);
    // A raw socket needs no such option, since parseReply takes the value from the IP header.
    if (!raw && ::setsockopt(fd, SOL_IP, IP_RECVTTL, &on, sizeof on) != 0)
        return EchoResult::failure(Status::Error, systemError(QStringLiteral("IP_RECVTTL"), errno),
                                   address);

    // On a datagram socket the kernel puts in its own identifier, so the field stays 0 here and
    // isReplyTo does not compare it.
    const uint16_t identifier = raw ? processIdentifier() : 0;
    const uint16_t sequence = nextSequence();
    if (raw) {
        if (!attachReplyFilter(fd, destination, identifier, sequence))
            return EchoResult::failure(
                Status::Error, systemError(QStringLiteral("SO_ATTACH_FILTER"), errno), address);
        // Until the filter was in place the socket took in every ICMP packet of the host; left
        // there, they could fill its buffer so that the kernel drops our reply.
        char discard;
        // Each call takes one queued packet, whatever its length, until the empty queue gives an
        // error. The filter is already attached, so nothing foreign follows, and the request is
        // not yet sent, so its reply cannot be thrown away.
        while (::recv(fd, &discard, sizeof discard, MSG_DONTWAIT | MSG_TRUNC) >= 0) {
        }
    }

    // The vector starts zeroed, which gives code 0 and the zero checksum field that the summing
    // below needs.
    std::vector<uint8_t> request(kIcmpHeaderBytes + static_cast<size_t>(dataSize));
    request[0] = ICMP_ECHO;
    request[4] = static_cast<uint8_t>(identifier >> 8);
    request[5] = static_cast<uint8_t>(identifier);
    request[6] = static_cast<uint8_t>(sequence >> 8);
    request[7] = static_cast<uint8_t>(sequence);
    for (int i = 0; i < dataSize; ++i)
        request[kIcmpHeaderBytes + i] = static_cast<uint8_t>(i);
    // With less than 16 bytes of data only the beginning of the stamp is sent. An odd size is then
    // also the end of the packet, where addWords pads correctly.
    const auto stampSize = static_cast<size_t>(std::min(kStampBytes, dataSize));
    uint8_t* const stampField = request.data() + kIcmpHeaderBytes;
    std::fill_n(stampField, stampSize, uint8_t{0});
    // Summed now with the stamp field zero, so that only the stamp's words remain to be added
    // between reading the clock and sending.
    const uint32_t partialSum = addWords(request.data(), request.size());

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = destination;

    // Read before the wall clock, so the interval on this clock is the longer one and can serve as
    // the upper bound for the stamped time.
    const int64_t sendMonoNs = clockNanoseconds(CLOCK_MONOTONIC);
    timespec sendReal{};
    ::clock_gettime(CLOCK_REALTIME, &sendReal);
    const int64_t stamp[2] = {sendReal.tv_sec, sendReal.tv_nsec};
    std::memcpy(stampField, stamp, stampSize);
    // The stamp starts at offset 8, an even one, so its words line up with those already summed.
    const uint16_t checksum = foldChecksum(addWords(stampField, stampSize, partialSum));
    request[2] = static_cast<uint8_t>(checksum >> 8);
    request[3] = static_cast<uint8_t>(checksum);
    if (::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                 sizeof to) < 0)
        return EchoResult::failure(Status::Error, systemError(QStringLiteral("sendto"), errno),
                                   address);

    // Room for the longest IP header and a reply of the request's size. The spare byte lets a
    // slightly longer message show up as a wrong size instead of looking like a match.
    std::vector<uint8_t> buffer(kMaxIpHeaderBytes + request.size() + 1);
    // The CMSG macros read headers in place, which needs their alignment.
    alignas(cmsghdr) char control[256];
    for (;;) {
        const int64_t nowNs = clockNanoseconds(CLOCK_MONOTONIC);
        // Checked on each round, so wake-ups for packets that do not match do not lengthen the
        // time-out.
        if (nowNs >= deadlineNs) {
            EchoResult result = EchoResult::failure(
                Status::TimedOut, QStringLiteral("no reply within %1 ms").arg(timeoutMs), address);
            // Counted from before the lookup, like the deadline, and not from the sending.
            result.roundTripMs = milliseconds(nowNs - startNs);
            return result;
        }
        const timespec remaining = timespecOf(deadlineNs - nowNs);
        // ppoll ignores a negative descriptor, so the array keeps its shape without a cancel.
        pollfd fds[2] = {{fd, POLLIN, 0}, {cancel ? cancel->descriptor() : -1, POLLIN, 0}};
        const int ready = ::ppoll(fds, 2, &remaining, nullptr);
        if (ready < 0 && errno != EINTR)
            return EchoResult::failure(Status::Error, systemError(QStringLiteral("poll"), errno),
                                       address);
        // Comes before any reading, so a cancel wins over a reply that is already waiting. The
        // flag is asked as well for the case that a signal ended the poll.
        if ((fds[1].revents & POLLIN) != 0 || (cancel && cancel->cancelled()))
            return EchoResult::failure(Status::Cancelled, QStringLiteral("cancelled"), address);
        if (ready <= 0 || fds[0].revents == 0)
            continue;

        // Empties the queue, since a packet that does not match may lie in front of the reply.
        for (;;) {
            sockaddr_in from{};
            iovec data{buffer.data(), buffer.size()};
            // Built anew for each packet, because recvmsg overwrites the name and control lengths
            // with what it received.
            msghdr message{};
            message.msg_name = &from;
            message.msg_namelen = sizeof from;
            message.msg_iov = &data;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            const ssize_t size = ::recvmsg(fd, &message, MSG_DONTWAIT);
            if (size < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    break;
                return EchoResult::failure(Status::Error,
                                           systemError(QStringLiteral("recvmsg"), errno), address);
            }
            // Taken before parsing and comparing, so that their time does not count as travel
            // time.
            const int64_t receivedMonoNs = clockNanoseconds(CLOCK_MONOTONIC);
            Reply reply;
            // A reply of the right size fits the buffer, so a truncated packet cannot be ours.
            if ((message.msg_flags & MSG_TRUNC) != 0 ||
                !parseReply(raw, buffer.data(), static_cast<size_t>(size), message, reply))
                continue;
            if (!isReplyTo(request, raw, destination, reply))
                continue;

            // Both clocks advance alike, so the kernel stamp can lie outside the monotonic
            // interval only when the wall clock was set meanwhile.
            const double monotonicMs = milliseconds(receivedMonoNs - sendMonoNs);
            double roundTripMs = monotonicMs;
            int64_t stampNs = 0;
            if (kernelStamp(message, stampNs)) {
                const double stampedMs = milliseconds(stampNs - nanoseconds(sendReal));
                // If the monotonic interval is 12.4 ms, a stamped 12.1 ms is used, being free of
                // the delay until this thread ran. A stamped 9000 ms or a negative value is
                // dropped and 12.4 stays. The extra 1.0 allows for small differences between the
                // clocks.
                if (stampedMs >= 0 && stampedMs <= monotonicMs + 1.0)
                    roundTripMs = stampedMs;
            }
            EchoResult result;
            result.status = Status::Reply;
            result.roundTripMs = roundTripMs;
            result.address = address;
            result.replyTtl = reply.ttl;
            return result;
        }
    }
}

} // namespace pxn
