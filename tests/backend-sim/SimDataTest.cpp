/*
 * Checks what the simulator accepts as data and how it reads form text. Addresses are tried one by
 * one with isHarmlessAddress, then whole JSON documents go through SimData::parse, which must
 * throw a SimDataError naming the offending place. The default data from the source tree is loaded
 * as a real example that has to pass. The last test covers parseUrlEncoded and fieldValue, which
 * turn raw bytes into ordered name and value pairs through a code page.
 */
#include "SimData.h"

#include "UrlEncoded.h"

#include <gtest/gtest.h>

namespace pxn::sim {
namespace {

using namespace Qt::StringLiterals;

TEST(SimData, OnlyHarmlessAddressesCount)
{
    const struct
    {
        QString address;
        bool harmless;
    } cases[] = {
        {u"127.0.0.1"_s, true},         {u"127.255.255.254"_s, true}, {u"192.0.2.5"_s, true},
        {u"198.51.100.1"_s, true},      {u"203.0.113.255"_s, true},   {u"vpn1.example"_s, true},
        {u"a.b.test"_s, true},          {u"localhost"_s, true},       {u"8.8.8.8"_s, false},
        {u"10.0.0.1"_s, false},         {u"192.0.3.1"_s, false},      {u"198.51.101.1"_s, false},
        {u"127.0.0.256"_s, false},      {u"example.com"_s, false},    {u"vpn.example.com"_s, false},
        {u"127.0.0.1.nip.io"_s, false}, {QString(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isHarmlessAddress(c.address), c.harmless) << c.address.toStdString();
}

TEST(SimData, RefusesDataThatWouldPointAClientElsewhere)
{
    const struct
    {
        const char* json;
        // The path expected somewhere in the exception text, with indexes from 0. In the accounts
        // case "a" and "A" count as the same user and the second is blamed, hence accounts[1].
        const char* names;
    } cases[] = {
        {R"({"areas": [{"name": "A", "lines": [{"name": "L", "address": "8.8.8.8"}]}]})",
         "areas[0].lines[0].address"},
        {R"({"directory": {"bypassAddress": "1.1.1.1"}})", "directory.bypassAddress"},
        {R"({"areas": [{"name": "A", "lines": [{"name": "L=1", "address": "127.0.0.1"}]}]})",
         "areas[0].lines[0].name"},
        {R"({"areas": [{"name": "A", "lines": [{"name": "L", "address": "127.0.0.1",
             "rate": "9,5%"}]}]})",
         "areas[0].lines[0]"},
        {R"({"accounts": [{"user": "a", "password": "p"}, {"user": "A", "password": "q"}]})",
         "accounts[1].user"},
        {R"({"accounts": [{"user": "a", "password": "p", "state": "sleepy"}]})",
         "accounts[0].state"},
        {R"({"areas": [{"name": "A", "lines": [{"name": "L", "address": "127.0.0.1",
             "dial": {"form": "handed", "user": "u"}}]}]})",
         "areas[0].lines[0].dial.password"},
        {R"([1, 2])", "the document"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        try {
            SimData::parse(c.json, u"test.json"_s);
            // Reached only when parse() did not throw. An exception of another type is not caught
            // here and fails the test as well.
            ADD_FAILURE() << "accepted";
        } catch (const SimDataError& e) {
            EXPECT_NE(std::string(e.what()).find(c.names), std::string::npos) << e.what();
        }
    }
}

TEST(SimData, ShippedDefaultDataLoads)
{
    // The source directory is a string literal set at build time and joined to the path by the
    // preprocessor's neighbour literals, so the test doesn't depend on the working directory.
    const SimData data =
        SimData::load(QStringLiteral(PXN_SIM_SOURCE_DIR "/tools/backend-sim/default-data.json"));
    qsizetype lines = 0;
    for (const SimArea& area : data.areas)
        lines += area.lines.size();
    // Lower bounds, so areas and lines can be added to the data without touching the test.
    EXPECT_GE(data.areas.size(), 3);
    EXPECT_GE(lines, 8);
    const auto demo = std::find_if(data.accounts.begin(), data.accounts.end(),
                                   [](const SimAccount& a) { return a.user == "demo"_L1; });
    // Has to be an ASSERT: the next lines dereference the iterator.
    ASSERT_NE(demo, data.accounts.end());
    EXPECT_EQ(demo->password, u"demo123"_s);
    EXPECT_EQ(demo->state, AccountState::Active);
}

TEST(UrlEncoded, SplitsLikeAPhpPage)
{
    const CodePage gbk("GBK");
    // Splitting comes before decoding, so %26 ends up as an ampersand inside b. The empty piece in
    // && yields no field, c has no value, =v has no name, and the broken escapes in e stay as
    // written. The four bytes in d are two GBK characters.
    const Fields fields = parseUrlEncoded("a=1&&b=x+y%2B%26&c&=v&d=%D5%C5%C8%FD&e=%zz%4", gbk);
    const QList<std::pair<QString, QString>> expected{{u"a"_s, u"1"_s},    {u"b"_s, u"x y+&"_s},
                                                      {u"c"_s, {}},        {{}, u"v"_s},
                                                      {u"d"_s, u"张三"_s}, {u"e"_s, u"%zz%4"_s}};
    ASSERT_EQ(fields.size(), expected.size());
    for (qsizetype i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(fields[i].name, expected[i].first);
        EXPECT_EQ(fields[i].value, expected[i].second);
    }
    // With a repeated name the last value wins, as in PHP.
    EXPECT_EQ(fieldValue(parseUrlEncoded("u=1&u=2", gbk), u"u"_s), u"2"_s);
}

} // namespace
} // namespace pxn::sim
