/*
 * Checks the text that becomes pppd's options file, and the reading of pppd's log and exit status.
 * An entry's properties go through PppPeerFile::text(), which yields option lines for pppd along
 * with what PppPeerFile::parse() needs to rebuild an equal entry. The server address and the pptp
 * path end up in a pty command that a shell runs, so the address check and the quoting have tests
 * of their own. The log tests feed single lines to parsePppLogLine() and a wait status to
 * pppExitOutcome(); no process is started here.
 */
#include "platform/linux/PppPeerFile.h"

#include "platform/linux/PppLog.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <sys/wait.h>

using namespace pxn;

namespace {

// Keeps what pppd would act on. Lines that start with '#' are comments to pppd, and the entry's
// own "# pxn-property" lines are among them, so they must not count as options.
QStringList optionLines(const QByteArray& text)
{
    QStringList options;
    for (const QByteArray& line : text.split('\n')) {
        if (!line.isEmpty() && !line.startsWith('#'))
            options << QString::fromUtf8(line);
    }
    return options;
}

// The common starting point of the cases. Fields not set here keep their defaults, and the rows
// whose change does nothing test those: for instance, the default encryption writes no MPPE option
// at all.
RasEntryProperties vpnEntry()
{
    RasEntryProperties p;
    p.type = RasEntryType::Vpn;
    p.localPhoneNumber = QStringLiteral("vpn.example.net");
    p.deviceType = QStringLiteral("vpn");
    p.deviceName = QStringLiteral("WAN Miniport (PPTP)");
    p.vpnStrategy = RasVpnStrategy::PptpOnly;
    p.tcpIp = true;
    return p;
}

TEST(PppPeerFile, OptionsFollowTheProperties)
{
    // present and absent are matched against whole lines, so a file with require-mppe-128 does not
    // count as having require-mppe. Each row can therefore demand one and forbid the other.
    struct Case
    {
        const char* name;
        // A plain function pointer is enough, as the lambdas capture nothing and work on the entry
        // passed to them.
        void (*change)(RasEntryProperties&);
        QStringList present;
        QStringList absent;
    } cases[] = {
        {"128-bit encryption",
         [](RasEntryProperties& p) { p.encryption = RasEncryption::StrongestRequired; },
         {QStringLiteral("require-mppe-128")},
         {QStringLiteral("require-mppe"), QStringLiteral("nomppe")}},
        {"encryption required",
         [](RasEntryProperties& p) { p.encryption = RasEncryption::Required; },
         {QStringLiteral("require-mppe")},
         {QStringLiteral("require-mppe-128"), QStringLiteral("nomppe")}},
        {"no encryption",
         [](RasEntryProperties& p) { p.encryption = RasEncryption::None; },
         {QStringLiteral("nomppe")},
         {QStringLiteral("require-mppe"), QStringLiteral("require-mppe-128")}},
        {"optional encryption",
         [](RasEntryProperties&) {},
         {},
         {QStringLiteral("require-mppe"), QStringLiteral("require-mppe-128"),
          QStringLiteral("nomppe")}},
        {"custom security names MS-CHAP v2 alone",
         [](RasEntryProperties& p) {
             // With customSecurity set, the require flags say what is allowed, and a method
             // without its flag gets a refuse option. MS-CHAP v2 alone thus refuses PAP, CHAP,
             // MS-CHAP and EAP. The same flag without customSecurity refuses nothing, as a later
             // row shows.
             p.customSecurity = true;
             p.requireMsChap2 = true;
         },
         {QStringLiteral("refuse-pap"), QStringLiteral("refuse-chap"),
          QStringLiteral("refuse-mschap"), QStringLiteral("refuse-eap")},
         {QStringLiteral("refuse-mschap-v2")}},
        {"custom security allows PAP and CHAP",
         [](RasEntryProperties& p) {
             // All four flags are set, so their four methods stay open and only EAP is still
             // refused.
             p.customSecurity = true;
             p.requirePap = p.requireChap = p.requireMsChap = p.requireMsChap2 = true;
         },
         {QStringLiteral("refuse-eap")},
         {QStringLiteral("refuse-pap"), QStringLiteral("refuse-chap"),
          QStringLiteral("refuse-mschap"), QStringLiteral("refuse-mschap-v2")}},
        {"encrypted password without custom security",
         [](RasEntryProperties& p) { p.requireEncryptedPassword = true; },
         {QStringLiteral("refuse-pap")},
         {QStringLiteral("refuse-chap"), QStringLiteral("refuse-mschap-v2")}},
        {"flags without custom security do not narrow the methods",
         [](RasEntryProperties& p) { p.requireMsChap2 = true; },
         {},
         {QStringLiteral("refuse-pap"), QStringLiteral("refuse-chap")}},
        {"default gateway",
         [](RasEntryProperties& p) { p.remoteDefaultGateway = true; },
         {QStringLiteral("defaultroute"), QStringLiteral("replacedefaultroute")},
         {}},
        {"no default gateway",
         [](RasEntryProperties&) {},
         {QStringLiteral("lcp-echo-interval 10"), QStringLiteral("lcp-echo-failure 3")},
         {QStringLiteral("defaultroute"), QStringLiteral("replacedefaultroute")}},
        {"compression off",
         [](RasEntryProperties&) {},
         {QStringLiteral("nodeflate"), QStringLiteral("nobsdcomp"), QStringLiteral("novj")},
         {}},
        {"compression on",
         [](RasEntryProperties& p) { p.softwareCompression = p.ipHeaderCompression = true; },
         {},
         {QStringLiteral("nodeflate"), QStringLiteral("nobsdcomp"), QStringLiteral("novj")}},
        {"no TCP/IP", [](RasEntryProperties& p) { p.tcpIp = false; }, {QStringLiteral("noip")}, {}},
        {"always",
         [](RasEntryProperties&) {},
         {QStringLiteral("noipdefault"), QStringLiteral("usepeerdns"), QStringLiteral("noauth"),
          QStringLiteral("pty \"/usr/sbin/pptp vpn.example.net --nolaunchpppd\"")},
         {QStringLiteral("noip")}},
        {"L2TP only has no pptp",
         [](RasEntryProperties& p) { p.vpnStrategy = RasVpnStrategy::L2tpOnly; },
         {},
         {QStringLiteral("pty \"/usr/sbin/pptp vpn.example.net --nolaunchpppd\"")}},
        {"L2TP first falls back to pptp",
         [](RasEntryProperties& p) { p.vpnStrategy = RasVpnStrategy::L2tpFirst; },
         {QStringLiteral("pty \"/usr/sbin/pptp vpn.example.net --nolaunchpppd\"")},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new entry for each row, so no change carries over into the next one.
        RasEntryProperties p = vpnEntry();
        c.change(p);
        const QStringList options =
            optionLines(PppPeerFile::text(p, QStringLiteral("/usr/sbin/pptp")));
        for (const QString& o : c.present)
            EXPECT_TRUE(options.contains(o)) << o.toStdString();
        for (const QString& o : c.absent)
            EXPECT_FALSE(options.contains(o)) << o.toStdString();
    }
}

TEST(PppPeerFile, ThePptpPathIsQuotedForTheShell)
{
    // The path is quoted twice. For the shell it goes in single quotes, where the apostrophe of
    // it's becomes '\'' (close, escaped quote, reopen). For pppd the whole command is one
    // double-quoted word, in which the backslash is doubled, giving '\\''. A path without such
    // characters, like /usr/sbin/pptp in the table above, stays bare.
    const QStringList options =
        optionLines(PppPeerFile::text(vpnEntry(), QStringLiteral("/opt/my tools/it's/pptp")));
    EXPECT_TRUE(options.contains(
        QStringLiteral(R"(pty "'/opt/my tools/it'\\''s/pptp' vpn.example.net --nolaunchpppd")")))
        << options.join(u'\n').toStdString();
}

TEST(PppPeerFile, ReadsBackWhatItWrote)
{
    RasEntryProperties everything = vpnEntry();
    everything.encryption = RasEncryption::StrongestRequired;
    everything.vpnStrategy = RasVpnStrategy::L2tpFirst;
    // The line break is followed by text that looks like a property line. Written as it stands it
    // would add a line of its own to the file, so the round trip only works if the break is
    // encoded.
    everything.deviceName = QStringLiteral("WAN 微型端口 (PPTP)\n# pxn-property type=phone");
    // A percent sign, spaces and an equals sign: characters that could be mistaken for an escape
    // or for the separator between name and value.
    everything.deviceType = QStringLiteral("100% = vpn");
    // Walks the bool members through pointers to members and turns each one on, so a flag that is
    // not written or not read back makes the comparison fail. A new bool property has to be added
    // to this list to be covered.
    for (bool RasEntryProperties::*flag :
         {&RasEntryProperties::requireDataEncryption, &RasEntryProperties::ipHeaderCompression,
          &RasEntryProperties::softwareCompression, &RasEntryProperties::requireEncryptedPassword,
          &RasEntryProperties::requirePap, &RasEntryProperties::requireChap,
          &RasEntryProperties::requireMsChap, &RasEntryProperties::requireMsChap2,
          &RasEntryProperties::remoteDefaultGateway, &RasEntryProperties::tcpIp,
          &RasEntryProperties::promoteAlternates, &RasEntryProperties::customSecurity,
          &RasEntryProperties::previewUserPassword, &RasEntryProperties::previewPhoneNumber})
        everything.*flag = true;

    // An entry that is not set up as a VPN, with a phone number full of spaces and a plus sign. It
    // must survive the round trip too, even though this number could not serve as a server
    // address.
    RasEntryProperties phone;
    phone.localPhoneNumber = QStringLiteral("+86 10 1234 5678");
    phone.encryption = RasEncryption::None;

    RasEntryProperties l2tp = vpnEntry();
    l2tp.vpnStrategy = RasVpnStrategy::L2tpOnly;
    l2tp.encryption = RasEncryption::Required;
    l2tp.localPhoneNumber = QStringLiteral("2001:db8::7");

    for (const RasEntryProperties& p : {vpnEntry(), everything, phone, l2tp}) {
        QString why;
        // The pptp path is no part of the properties, so what is given here does not affect the
        // comparison.
        const auto read = PppPeerFile::parse(PppPeerFile::text(p, QStringLiteral("/x/pptp")), &why);
        ASSERT_TRUE(read) << why.toStdString();
        EXPECT_EQ(*read, p) << p.deviceName.toStdString();
    }
}

TEST(PppPeerFile, RefusesFilesItDidNotWrite)
{
    // Refused are a file of plain pppd options without the header line, an empty file, and files
    // with a correct header but a value outside the known set. An unknown value is an error and is
    // not replaced by a default.
    for (const QByteArray& text :
         {QByteArray("pty \"pptp x --nolaunchpppd\"\nnoauth\n"), QByteArray(),
          QByteArray("# pxn-peer 1\n# pxn-property encryption=extreme\n"),
          QByteArray("# pxn-peer 1\n# pxn-property tcp-ip=yes\n")}) {
        QString why;
        EXPECT_FALSE(PppPeerFile::parse(text, &why)) << text.toStdString();
        EXPECT_FALSE(why.isEmpty());
    }
}

TEST(PppPeerFile, ServerAddressesThatCouldReachTheShellAreRefused)
{
    // Besides quotes, blanks and shell characters, the list has names with a leading dash, which
    // pptp would take for an option, and line breaks, which would start a new line in the options
    // file. A break at the very end counts as well, and so does the empty string. Brackets, an
    // interface suffix after '%', an empty label and non-ASCII letters are refused too.
    const char* refused[] = {
        "1.2.3.4; rm -rf /",
        "1.2.3.4 && reboot",
        "$(reboot)",
        "`id`",
        "host\"name",
        "host'name",
        "vpn example.net",
        "vpn.example.net\n",
        "vpn.example.net\nnoauth",
        "",
        "-oProxyCommand=x",
        "--help",
        "vpn|tee",
        "a..b",
        "fe80::1%eth0",
        "::1;id",
        "[::1]",
        "über.example",
        "a\\b",
        "vpn.example.net#",
        "-vpn.example.net",
    };
    for (const char* server : refused) {
        QString why;
        EXPECT_FALSE(PppPeerFile::isSafeServerAddress(QString::fromUtf8(server), &why)) << server;
        EXPECT_FALSE(why.isEmpty()) << server;
    }
    // Upper case, digits, inner hyphens and the trailing dot of a fully qualified name are
    // allowed, as are IPv6 addresses without brackets, including the form with an IPv4 tail.
    const char* accepted[] = {"vpn.example.net", "10.0.0.1", "2001:db8::1",
                              "::ffff:10.0.0.1", "a-b.c9",   "VPN7.Example.NET."};
    for (const char* server : accepted)
        EXPECT_TRUE(PppPeerFile::isSafeServerAddress(QString::fromUtf8(server))) << server;
}

TEST(PppPeerFile, QuotedWordsEscapeWhatEndsAWordOrALine)
{
    EXPECT_EQ(PppPeerFile::quotedWord("plain"), QByteArray("\"plain\""));
    // Inside the double quotes a quote and a backslash each get a backslash in front, while blanks
    // stay as they are.
    EXPECT_EQ(PppPeerFile::quotedWord("a \"b\" \\c"), QByteArray(R"("a \"b\" \\c")"));
    // an escape is three digits, so a digit after it stays a digit
    EXPECT_EQ(PppPeerFile::quotedWord("x\n1\t#"), QByteArray("\"x\\0121\\011#\""));
}

TEST(PppLog, LinesBecomeEvents)
{
    using Kind = PppLogEvent::Kind;
    // An event of {} means that the line changes nothing. A line has to match from its start to
    // its end: a trailing carriage return is tolerated, but extra words, a second line or an
    // interface name with a slash turn it into no event. Addresses must parse as addresses. The
    // double and triple blanks are part of pppd's wording.
    const struct
    {
        const char* line;
        PppLogEvent event;
    } cases[] = {
        {"Using interface ppp0", {Kind::Interface, QStringLiteral("ppp0")}},
        {"Connect: ppp3 <--> /dev/pts/4", {Kind::DeviceConnected, QStringLiteral("ppp3")}},
        // what a server sends is logged after a prefix and never counts as a state
        {"Remote message: local  IP address 10.9.9.9", {}},
        {"Remote message: MS-CHAP authentication succeeded", {}},
        {"Connect: ppp1 <--> /dev/pts/2 remote message", {}},
        {"CHAP authentication succeeded", {Kind::AuthSucceeded, QStringLiteral("CHAP")}},
        {"PAP authentication failed", {Kind::AuthFailed, QStringLiteral("PAP")}},
        {"MS-CHAP authentication failed: E=691 Authentication failure",
         {Kind::AuthFailed, QStringLiteral("MS-CHAP")}},
        {"local  IP address 10.8.0.6", {Kind::LocalAddress, QStringLiteral("10.8.0.6")}},
        {"remote IP address 10.8.0.1\r", {Kind::RemoteAddress, QStringLiteral("10.8.0.1")}},
        {"local  IP address not-an-address", {}},
        {"Using interface ../../etc", {}},
        {"Using interface ppp0/../x", {}},
        {"primary   DNS address 10.8.0.1", {Kind::DnsAddress, QStringLiteral("10.8.0.1")}},
        {"secondary DNS address 10.8.0.2", {Kind::DnsAddress, QStringLiteral("10.8.0.2")}},
        {"primary   DNS address 10.8.0.1\nsearch evil", {}},
        {"Remote message: primary   DNS address 10.9.9.9", {}},
        {"secondary DNS address 10.8.0.2 options", {}},
        {"pppd 2.4.9 started by root, uid 0", {}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parsePppLogLine(c.line), c.event) << c.line;
}

TEST(PppLog, SignalsEndTheLinkWithoutAnExitStatus)
{
    // A wait status carries the ending signal in its low seven bits, so the bare number 9 already
    // reads as killed by signal 9. There is no exit status to translate then, and the reason names
    // the signal.
    const PppExitOutcome killed = pppExitOutcome(SIGKILL); // as waitpid() reports a kill
    ASSERT_TRUE(WIFSIGNALED(SIGKILL));
    EXPECT_EQ(killed.error, RasError::PortDisconnected);
    EXPECT_TRUE(killed.why.contains(QStringLiteral("SIGKILL"))) << killed.why.toStdString();
}

} // namespace
