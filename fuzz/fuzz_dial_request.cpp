// The dial service's request path takes any bytes from any local user. The
// parser never fails on them, and a message it accepts encodes to one it reads
// back the same; answer() serves them (a dialer that never starts a process, an
// in-memory route table, a resolver file of its own) and what it changes stays
// in scope: a resolver file holds the lines asked for and the original's, routes
// go through the caller's link only, and all of it is undone when the server
// goes. Each wire validator keeps its promise on the same bytes, and a quoted
// word reads back unchanged through pppd's word reader.
#include "dial-service/DialServer.h"
#include "dial-protocol/NetMessages.h"
#include "dial-service/WireValues.h"
#include "platform/linux/PppPeerFile.h"
#include "platform/linux/ResolvConfDns.h"
#include "platform/memory/MemoryIpHelper.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <cstdint>
#include <cstdlib>

namespace {

using namespace pxn;
using namespace pxn::dial;

constexpr gid_t kGroup = 4242;
constexpr uid_t kLinkUser = 1000; // has a link up on "lo"
const QByteArray kOriginal = "# the machine's own\nnameserver 192.0.2.1\nsearch example.org\n";

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// pppd's reading of one word of an options file: quotes, and a backslash with
// an octal number (up to three digits), a letter for a control character or
// any other character for itself.
std::optional<QByteArray> readPppdWord(const QByteArray& text)
{
    QByteArray word;
    char quote = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            if (++i >= text.size())
                return std::nullopt;
            const char e = text[i];
            if (e >= '0' && e <= '7') {
                int value = 0;
                int digits = 0;
                for (; digits < 3 && i < text.size() && text[i] >= '0' && text[i] <= '7';
                     ++digits, ++i)
                    value = value * 8 + (text[i] - '0');
                --i;
                word += char(value);
            } else {
                static const QByteArray letters = "abfnrtv";
                static const QByteArray controls = "\a\b\f\n\r\t\v";
                const qsizetype at = letters.indexOf(e);
                word += at >= 0 ? controls[at] : e;
            }
        } else if (quote && c == quote) {
            quote = 0;
        } else if (!quote && (c == '"' || c == '\'')) {
            quote = c;
        } else if (!quote && (c == ' ' || c == '\t' || c == '\n')) {
            return std::nullopt; // a second word
        } else {
            word += c;
        }
    }
    return quote ? std::nullopt : std::optional<QByteArray>(word);
}

void checkValidators(const QByteArray& bytes)
{
    const QByteArray quoted = PppPeerFile::quotedWord(bytes);
    check(readPppdWord(quoted) == bytes);
    if (isCleanText(bytes)) {
        for (const char c : bytes)
            check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
    }
    if (const std::optional<in_addr> a = canonicalIpv4(bytes)) {
        char back[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &*a, back, sizeof back);
        check(QByteArray(back) == bytes);
        check(isCanonicalAddress(bytes));
    }
    if (isCanonicalAddress(bytes))
        check(!bytes.contains('\0') && !bytes.contains('\n') && bytes.size() < INET6_ADDRSTRLEN);
    if (isInterfaceName(bytes))
        check(bytes.size() >= 1 && bytes.size() <= 15 && !bytes.contains('/') &&
              isCleanText(bytes));
    if (bytes.size() >= 4) {
        quint32 mask;
        std::memcpy(&mask, bytes.constData(), 4);
        const int prefix = prefixLength(mask);
        if (prefix >= 0)
            check(mask == (prefix == 0 ? 0u : htonl(~0u << (32 - prefix))));
    }
}

Peer peerOf(unsigned char choice)
{
    switch (choice % 4) {
    case 0:
        return Peer{1, 0, 0, {}};
    case 1:
        return Peer{2, kLinkUser, kGroup, {}};
    case 2:
        return Peer{3, 2000, 2000, {kGroup}};
    default:
        return Peer{4, 3000, 3000, {}};
    }
}

struct World
{
    QTemporaryDir dir;
    QString resolverPath = dir.filePath(QStringLiteral("resolv.conf"));

    World()
    {
        QDir().mkpath(dir.filePath(QStringLiteral("run")));
        resetResolver();
    }
    void resetResolver() const
    {
        QFile f(resolverPath);
        check(f.open(QIODevice::WriteOnly) && f.write(kOriginal) == kOriginal.size());
    }
    QByteArray resolver() const
    {
        QFile f(resolverPath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    DialServerConfig config(MemoryIpHelper* routes, ResolvConfDns* dns) const
    {
        DialServerConfig c;
        c.group = DialGroup{QStringLiteral("fuzzers"), kGroup};
        c.stateDir = dir.filePath(QStringLiteral("state"));
        c.runtimeDir = dir.filePath(QStringLiteral("run"));
        c.dialer.pppdProgram = dir.filePath(QStringLiteral("no-pppd"));
        c.dialer.pptpProgram = QStringLiteral("/bin/true");
        c.hostRoutes = false;
        c.graceMs = 0;
        c.ipHelper = routes;
        c.dns = dns;
        c.dnsOneList = true;
        c.resolve = [](const QByteArray&, QString* why) -> std::optional<in_addr> {
            *why = QStringLiteral("no names here");
            return std::nullopt;
        };
        c.linksOf = [](uid_t uid) {
            HostRoute path;
            ::inet_pton(AF_INET, "198.51.100.7", &path.destination);
            ::inet_pton(AF_INET, "127.0.0.2", &path.gateway);
            path.interfaceIndex = 1;
            return uid == kLinkUser ? QList<UserLink>{{0x100, QStringLiteral("lo"), path, {}}}
                                    : QList<UserLink>{};
        };
        return c;
    }
};

// The resolver file holds the original's lines and nameserver lines in their canonical form.
void checkResolver(const QByteArray& text, const std::optional<QStringList>& asked)
{
    const QList<QByteArray> original = kOriginal.split('\n');
    QStringList servers;
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith("nameserver ") && !original.contains(line)) {
            check(isCanonicalAddress(line.mid(11)));
            servers << QString::fromLatin1(line.mid(11));
        } else if (!line.startsWith("# nameservers set by")) {
            check(original.contains(line));
        }
    }
    if (asked)
        check(servers == *asked);
}

void serve(DialServer& server, MemoryIpHelper& routes, const World& world, quint64 session,
           const Peer& peer, const Message& request)
{
    const Message a = server.answer(session, peer, request);
    if (a.verb.isEmpty()) {
        check(request.verb == "dial"); // only a dial answers later
        return;
    }
    check(a.verb == "ok" || a.verb == "error");
    if (a.verb == "error")
        check(a.number("code").has_value() && !a.value("why").isEmpty());
    if (peer.uid == 3000 && request.verb != "version")
        check(a.verb == "error" && a.value("code") == "5");
    const bool setServers =
        a.verb == "ok" && request.verb == "dns-set" && !request.value("servers").isEmpty();
    checkResolver(world.resolver(),
                  setServers ? std::optional<QStringList>(request.text("servers").split(u','))
                             : std::nullopt);
    for (const RouteRow& r : routes.routes) {
        check(prefixLength(r.mask) > 0 && (r.destination & ~r.mask) == 0);
        check(r.interfaceIndex == 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World world;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    checkValidators(bytes.left(512));

    // the bytes as one frame's payload, and as a stream of frames
    FrameReader reader;
    reader.append(bytes.constData(), bytes.size());
    QByteArray payload = bytes;
    QList<Message> requests;
    for (int frames = 0; frames < 64; ++frames) {
        QString why;
        const std::optional<Message> m = parse(payload, &why);
        if (m) {
            RasEntryProperties properties;
            (void)takeProperties(*m, &properties, &why);
            (void)takeCredentials(*m);
            (void)takePhonebook(*m);
            RouteRow row;
            (void)takeRoute(*m, "route", &row);
            (void)m->number("handle");
            const std::optional<Message> again = parse(encode(*m), &why);
            check(again && again->verb == m->verb && again->fields == m->fields);
            for (const auto& [key, value] : m->fields)
                checkValidators(value);
            requests << *m;
        } else {
            check(!why.isEmpty()); // a refusal always says why
        }
        if (reader.next(&payload) != FrameReader::Result::Payload)
            break;
    }
    if (requests.isEmpty())
        return 0;
    MemoryIpHelper routes;
    ResolvConfDns dns(world.resolverPath, world.dir.filePath(QStringLiteral("run/resolv.saved")));
    auto server = std::make_unique<DialServer>(world.config(&routes, &dns));
    const unsigned char first = size > 0 ? data[0] : 0;
    for (qsizetype i = 0; i < requests.size(); ++i) {
        const auto choice = static_cast<unsigned char>(first + i * 7);
        serve(*server, routes, world, 1 + choice % 3,
              peerOf(static_cast<unsigned char>(choice >> 2)), requests[i]);
    }
    server.reset();
    // everything the requests changed went with the server
    check(routes.routes.isEmpty());
    check(world.resolver() == kOriginal);
    return 0;
}
