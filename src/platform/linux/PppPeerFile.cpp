/*
 * Turns a phonebook entry into the text of a pppd options file and back. text() writes a marker
 * line, then the properties as comment lines that pppd skips, then the options derived from them;
 * parse() reads the marker and the comment lines and ignores the options. The pty command passes
 * two readers, first pppd's option parser and then a shell, so shellWord() quotes for the shell
 * and quotedWord() wraps the result for pppd. isSafeServerAddress() has to accept the entry's
 * address before text() puts it into that command.
 */
#include "platform/linux/PppPeerFile.h"

#include "platform/RasPropertyFields.h"

#include <QList>
#include <arpa/inet.h>
#include <utility>

namespace pxn::PppPeerFile {

namespace {

const QByteArray kHeader = QByteArrayLiteral("# pxn-peer 1");
const QByteArray kPropertyPrefix = QByteArrayLiteral("# pxn-property ");

// ASCII ranges are compared by hand because QChar's letter tests would also accept letters of
// other scripts. An empty label fails, which is how isHostName() refuses two dots in a row.
bool isHostNameLabel(QStringView label)
{
    if (label.isEmpty() || label.size() > 63 || label.startsWith(u'-') || label.endsWith(u'-'))
        return false;
    for (const QChar c : label) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') ||
                        (u >= u'0' && u <= u'9') || u == u'-';
        if (!ok)
            return false;
    }
    return true;
}

bool isIpv6Literal(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') ||
                        (u >= u'A' && u <= u'F') || u == u':' || u == u'.';
        if (!ok)
            return false;
    }
    // The characters are plain ASCII by now, so toLatin1() loses nothing; inet_pton() then judges
    // the structure, and the binary form is thrown away.
    unsigned char address[16];
    return ::inet_pton(AF_INET6, text.toLatin1().constData(), address) == 1;
}

bool isHostName(const QString& text)
{
    // One trailing dot marks a full name and is not counted, so "vpn." is checked as "vpn", while
    // a lone dot leaves nothing and is refused.
    QStringView name(text);
    if (name.endsWith(u'.'))
        name.chop(1);
    if (name.isEmpty() || name.size() > 253)
        return false;
    for (const QStringView label : name.split(u'.')) {
        if (!isHostNameLabel(label))
            return false;
    }
    return true;
}

// The pptp path comes from the configuration, not from outside, but may hold spaces.
QByteArray shellWord(const QString& word)
{
    const QByteArray bytes = word.toLocal8Bit();
    bool plain = !bytes.isEmpty();
    for (const char c : bytes) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || QByteArrayView("/._+-").contains(c);
        plain = plain && ok;
    }
    if (plain)
        return bytes;
    // Inside single quotes a shell takes everything literally except the quote itself, so each one
    // closes the quoting, adds an escaped quote and opens it again: it's becomes 'it'\''s'. An
    // empty word becomes '' and so stays a word.
    QByteArray quoted = "'";
    for (const char c : bytes) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + '\'';
}

void option(QByteArray& out, const char* name)
{
    out += name;
    out += '\n';
}

void authenticationOptions(QByteArray& out, const RasEntryProperties& p)
{
    // An entry with custom security but no method named falls through to the second branch. With
    // MS-CHAP v2 alone named, the lines refuse PAP, CHAP, MS-CHAP and EAP, which leaves one method
    // to agree on.
    const bool chosen = p.requirePap || p.requireChap || p.requireMsChap || p.requireMsChap2;
    if (p.customSecurity && chosen) {
        // exactly the methods the entry names
        if (!p.requirePap)
            option(out, "refuse-pap");
        if (!p.requireChap)
            option(out, "refuse-chap");
        if (!p.requireMsChap)
            option(out, "refuse-mschap");
        if (!p.requireMsChap2)
            option(out, "refuse-mschap-v2");
        option(out, "refuse-eap");
    } else if (p.requireEncryptedPassword) {
        option(out, "refuse-pap");
    }
}

void encryptionOptions(QByteArray& out, RasEncryption encryption)
{
    switch (encryption) {
    case RasEncryption::None:
        option(out, "nomppe");
        break;
    case RasEncryption::Required:
        option(out, "require-mppe");
        break;
    case RasEncryption::StrongestRequired:
        option(out, "require-mppe-128");
        break;
    // Nothing is written, so pppd's own default decides.
    case RasEncryption::Optional:
        break;
    }
}

void options(QByteArray& out, const RasEntryProperties& p)
{
    // the client's own peer needs no proof of identity from the server
    option(out, "noauth");
    authenticationOptions(out, p);
    encryptionOptions(out, p.encryption);
    if (p.remoteDefaultGateway) {
        // a desktop has a default route already: the tunnel takes its place until it ends
        option(out, "defaultroute");
        option(out, "replacedefaultroute");
    }
    if (!p.tcpIp)
        option(out, "noip");
    option(out, "noipdefault");
    // Makes pppd ask for name servers and report them in its log, where PppRas picks them up as
    // DnsAddress events.
    option(out, "usepeerdns");
    if (!p.softwareCompression) {
        option(out, "nodeflate");
        option(out, "nobsdcomp");
    }
    if (!p.ipHeaderCompression)
        option(out, "novj");
    // a dead link is noticed within half a minute
    option(out, "lcp-echo-interval 10");
    option(out, "lcp-echo-failure 3");
}

} // namespace

bool isSafeServerAddress(const QString& server, QString* why)
{
    const auto refuse = [why](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (server.isEmpty())
        return refuse(QStringLiteral("a VPN entry needs a server address"));
    // A colon cannot occur in a host name, so it alone selects the IPv6 check. An IPv4 literal
    // goes the other way: its digit groups pass as host name labels.
    if (server.contains(u':')) {
        if (!isIpv6Literal(server))
            return refuse(QStringLiteral("the server address is not an IPv6 address "
                                         "(zone suffixes and other characters are refused)"));
        return true;
    }
    if (!isHostName(server))
        return refuse(QStringLiteral("the server address must be an IP address or a host name of "
                                     "letters, digits, '-' and '.'; it was refused because pppd "
                                     "hands it to a shell"));
    return true;
}

QByteArray quotedWord(const QByteArray& word)
{
    QByteArray out = "\"";
    for (const char c : word) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7f) {
            // always three digits, so a digit that follows is not taken into the escape
            out += '\\';
            // Octal, the top two bits and then three and three: a line feed, 0x0a, becomes \012
            // and 0x7f becomes \177.
            out += char('0' + (u >> 6));
            out += char('0' + ((u >> 3) & 7));
            out += char('0' + (u & 7));
        } else {
            out += c;
        }
    }
    return out + '"';
}

bool usesPptp(const RasEntryProperties& properties)
{
    return properties.type == RasEntryType::Vpn &&
           properties.vpnStrategy != RasVpnStrategy::L2tpOnly;
}

QByteArray text(const RasEntryProperties& p, const QString& pptpProgram, const QString& dialAddress)
{
    // parse() insists on this as the first line.
    QByteArray out = kHeader + '\n';
    out += "# Written by pxnclient from the entry's properties; changes here are replaced.\n";
    for (const auto& [key, value] : RasPropertyFields::fields(p))
        out += kPropertyPrefix + key + '=' + value + '\n';

    if (usesPptp(p)) {
        const QString server = dialAddress.isEmpty() ? p.localPhoneNumber : dialAddress;
        const QByteArray command =
            shellWord(pptpProgram) + ' ' + server.toLatin1() + " --nolaunchpppd";
        out += "pty " + quotedWord(command) + '\n';
    }
    options(out, p);
    return out;
}

std::optional<RasEntryProperties> parse(const QByteArray& text, QString* why)
{
    const auto damaged = [why](const QString& reason) {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    const QList<QByteArray> lines = text.split('\n');
    // An empty file fails here too, since splitting it gives one empty line.
    if (lines.isEmpty() || lines.first() != kHeader)
        return damaged(QStringLiteral("the peer file was not written by this client"));
    RasEntryProperties p;
    for (const QByteArray& line : lines) {
        // Option lines are passed over, so an edit to them does not change the entry that is read;
        // a property without a line keeps its default.
        if (!line.startsWith(kPropertyPrefix))
            continue;
        const QByteArray setting = line.mid(kPropertyPrefix.size());
        // The first equals sign splits the line, so a value may hold more of them.
        const qsizetype equals = setting.indexOf('=');
        if (equals < 0)
            return damaged(QStringLiteral("a property line has no value"));
        const QByteArray key = setting.left(equals);
        const QByteArray value = setting.mid(equals + 1);
        const bool known = RasPropertyFields::apply(p, key, value);
        if (!known)
            return damaged(QStringLiteral("the property %1 has the unknown value %2")
                               .arg(QString::fromLatin1(key), QString::fromLatin1(value)));
    }
    return p;
}

} // namespace pxn::PppPeerFile
