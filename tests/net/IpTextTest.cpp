/*
 * Checks the conversion between dotted text and 32-bit addresses, and the text listings of routes,
 * ARP entries and adapters built on it. The listings read a MemoryIpHelper whose tables each test
 * fills, so the machine's own network settings play no part. A listing line is later cut at its
 * bars into numbered fields, so the separators, widths and blanks belong to the expected result.
 */
#include "net/IpListings.h"
#include "net/IpText.h"
#include "platform/memory/MemoryIpHelper.h"
#include "shell/SplitRule.h"

#include <gtest/gtest.h>

namespace pxn {
namespace {

quint32 bytes(quint8 a, quint8 b, quint8 c, quint8 d)
{
    // The first number goes into the lowest byte: bytes(10, 0, 0, 1) is 0x0100000a. Each part is
    // widened to unsigned before its shift, so a high last number cannot run into a sign bit.
    return quint32{a} | quint32{b} << 8 | quint32{c} << 16 | quint32{d} << 24;
}

TEST(IpText, TextToIpTakesFourPiecesLowestFirst)
{
    const struct
    {
        const char* text;
        quint32 value;
    } cases[] = {
        {"10.0.0.1", bytes(10, 0, 0, 1)},
        {"192.168.1.254", bytes(192, 168, 1, 254)},
        {"10.0.0", 0},                  // too few numbers
        {"10.0.x.1", bytes(0, 0, 0, 1)}, // the bad piece clears what came before
        {"256.1.1.1", bytes(0, 1, 1, 1)}, // only the low 8 bits count
        {" 8. 8.4.4", bytes(8, 8, 4, 4)}, // blanks before a number pass
        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextToIp(QString::fromLatin1(c.text)), c.value) << c.text;
}

TEST(IpText, IpToTextRightAlignsEachGroup)
{
    EXPECT_EQ(IpToText(bytes(8, 8, 4, 4)), QStringLiteral("  8.  8.  4.  4"));
    EXPECT_EQ(IpToText(bytes(192, 168, 1, 1)), QStringLiteral("192.168.  1.  1"));
    // Four groups of three places and three dots make 15 characters for any address.
    EXPECT_EQ(IpToText(bytes(192, 168, 1, 1)).size(), 15);
    // The padded text can be read back because TextToIp passes over blanks before a number.
    EXPECT_EQ(TextToIp(IpToText(bytes(10, 215, 0, 254))), bytes(10, 215, 0, 254));
}

TEST(IpListings, RouteLinesCarryTheNextHopInField3)
{
    MemoryIpHelper helper;
    // The rows are entered in the opposite order to the listing. Interface 12 is printed as eight
    // hex digits, 0000000c, and the metric with at least two digits, so 5 becomes 05.
    RouteRow other{bytes(10, 1, 0, 0), bytes(255, 255, 0, 0), 0, 0, 12, 7, 40, 0, 0, 5};
    RouteRow fallback{0, 0, 0, bytes(192, 168, 1, 1), 11, 4, 3, 0, 0, 100};
    helper.routes = {other, fallback};
    QStringList lines{QStringLiteral("stale")};
    ListRouteTable(helper, lines);
    ASSERT_EQ(lines.size(), 2);
    // sorted by destination; type 7 and protocol 40 are shown as 0
    EXPECT_EQ(lines.at(0), QStringLiteral("  0.  0.  0.  0|  0.  0.  0.  0|192.168.  1.  1|"
                                          "0000000b|  indir|   00000|       mgmt|        100"));
    EXPECT_EQ(lines.at(1), QStringLiteral( " 10.  1.  0.  0|255.255.  0.  0|  0.  0.  0.  0|"
                                          "0000000c|  other|   00000|        ???|        05"));
    // Slots are numbered from 1, so this is the third field. It keeps the padding of the address.
    EXPECT_EQ(splitSlots<10>(lines.at(0), QStringLiteral("|"))[3],
              QStringLiteral("192.168.  1.  1"));

    helper.routes.clear();
    ListRouteTable(helper, lines);
    EXPECT_EQ(lines, QStringList{QStringLiteral("no entries.")});
    // A failed read puts its error text in place of the rows, which sets it apart from an empty
    // table.
    helper.refuseReads = QStringLiteral("route table: Operation not permitted");
    ListRouteTable(helper, lines);
    EXPECT_EQ(lines, QStringList{helper.refuseReads});
}

TEST(IpListings, ArpLinesAndAnEmptyCache)
{
    MemoryIpHelper helper;
    QStringList lines;
    ListArpTable(helper, lines);
    EXPECT_EQ(lines, QStringList{QStringLiteral(" ARP-cache empty.")});

    // The interface index 0x1b is printed in hex as 1B. Type 3 reads as dynamic and type 4 as
    // static, and an entry without a hardware address shows six zero bytes.
    helper.arp = {{0x1b, QByteArray::fromHex("0a1b2c3d4e5f"), bytes(192, 168, 1, 1), 3},
                  {2, {}, bytes(10, 0, 0, 9), 4}};
    ListArpTable(helper, lines);
    EXPECT_EQ(lines, (QStringList{
                         QStringLiteral("      1B | 0A-1B-2C-3D-4E-5F |  192.168.  1.  1|    dynamic"),
                         QStringLiteral("       2 | 00-00-00-00-00-00 |   10.  0.  0.  9|     static"),
                     }));
}

TEST(IpListings, AdapterLinesInTheirFixedLayout)
{
    MemoryIpHelper helper;
    AdapterInfo lan;
    lan.name = QStringLiteral("eth0");
    lan.description = QStringLiteral("wired");
    lan.friendlyName = QStringLiteral("LAN");
    lan.macAddress = QStringLiteral("0A-1B-2C-3D-4E-5F");
    lan.index = 2;
    lan.type = 6;
    lan.dhcpEnabled = 1;
    // The detail line has room for the first gateway only; the second does not appear in it.
    lan.gateways = {QStringLiteral("192.168.1.1"), QStringLiteral("192.168.1.2")};
    lan.dnsServers = {QStringLiteral("192.168.1.53")};
    lan.operStatus = 1;
    // Addresses and masks are paired by position, and the address line starts with their count.
    lan.addresses = {QStringLiteral("192.168.1.20"), QStringLiteral("192.168.1.21")};
    lan.masks = {QStringLiteral("255.255.255.0"), QStringLiteral("255.255.255.0")};
    // An adapter without addresses, gateways or servers keeps its blank fields at full width, so
    // the field numbers stay the same; only the address line is left out.
    AdapterInfo bare;
    bare.name = QStringLiteral("tun9");
    bare.index = 9;
    bare.type = 131;
    bare.operStatus = 2;
    helper.adapterList = {lan, bare};

    QStringList lines;
    ListAdapters(helper, nullptr, lines);
    const QStringList expected{
        QStringLiteral("eth0|wired|LAN"),
        QStringLiteral("00000002|ETHER |0A-1B-2C-3D-4E-5F| 1|     192.168.1.1|                |"
                       "                |    192.168.1.53|UP                            "),
        QStringLiteral("2 IP Addresse(s): 192.168.1.20/255.255.255.0 | 192.168.1.21/255.255.255.0 | "),
        QStringLiteral("  "),
        QStringLiteral("tun9||"),
        QStringLiteral("00000009|TUNNEL|                | 0|                |                |"
                       "                |                |DOWN                          "),
        QStringLiteral("  "), // no address line
    };
    EXPECT_EQ(lines, expected);
    const TextSlots<5> detail = splitSlots<5>(lines.at(1), QStringLiteral("|"));
    // The gateway is field 5, right-aligned to 16 places, so it has to be trimmed before use.
    EXPECT_EQ(detail[5].trimmed(), QStringLiteral("192.168.1.1"));
}

} // namespace
} // namespace pxn
