/*
 * Checks how JSON text becomes a set of dial scenarios, and how text that does not fit is refused.
 * A parsed script is asked for the scenario of an entry name and a server address, which shows
 * what is inherited from the default block and which group wins. Refused scripts run through a
 * table in which each row must yield no script and a reason that contains the offending name. The
 * last test loads the demo script from the source tree, so an edit to that data file can make it
 * fail.
 */
#include "platform/sim/SimRasScript.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace pxn {
namespace {

TEST(SimRasScript, scenariosStartFromTheDefaultAndOverrideWhatTheyName)
{
    const auto script = SimRasScript::fromJson(R"({
        "about": "two lines",
        "default": { "dialMs": 2500, "sentPerSecond": 4000, "hangUpMs": -1 },
        "servers": { "127.0.0.12": { "dropAfterMs": 60000, "lingerMs": 0 },
                     "192.0.2.13": { "result": 800, "stall": false } },
        "entries": { "office": { "result": 691, "clientAddress": "10.1.2.3",
                                 "serverAddress": "10.1.2.1", "startError": 0,
                                 "dropError": 628, "receivedPerSecond": 9,
                                 "sentStart": 4294967295, "receivedStart": 7 } } })");
    ASSERT_TRUE(script);
    EXPECT_EQ(script->defaults.dialMs, 2500);
    EXPECT_EQ(script->defaults.hangUpMs, -1);

    // No entry is called x, so the server's block decides: its 60000 and 0 replace the default's
    // values, while 2500 and 4000 are inherited.
    const SimRasScenario drop =
        script->scenarioFor(QStringLiteral("x"), QStringLiteral("127.0.0.12"));
    EXPECT_EQ(drop.dropAfterMs, 60000);
    EXPECT_EQ(drop.lingerMs, 0);
    EXPECT_EQ(drop.dialMs, 2500);
    EXPECT_EQ(drop.sentPerSecond, 4000u);
    EXPECT_EQ(drop.result, 0u);

    // Both the entry and the server have a block here. The entry's wins outright: dropAfterMs is
    // -1, not the server's 60000, so the two blocks are not layered on each other.
    const SimRasScenario office =
        script->scenarioFor(QStringLiteral("office"), QStringLiteral("127.0.0.12"));
    EXPECT_EQ(office.result, 691u);
    EXPECT_EQ(office.dropAfterMs, -1);
    EXPECT_EQ(office.clientAddress, QStringLiteral("10.1.2.3"));
    EXPECT_EQ(office.serverAddress, QStringLiteral("10.1.2.1"));
    EXPECT_EQ(office.dropError, 628u);
    // 4294967295 is the largest value 32 bits hold; one more is refused in the table below.
    EXPECT_EQ(office.sentStart, 4294967295u);
    EXPECT_EQ(office.receivedStart, 7u);
    EXPECT_EQ(office.receivedPerSecond, 9u);

    EXPECT_EQ(script->scenarioFor(QStringLiteral("y"), QStringLiteral("192.0.2.13")).result, 800u);
    EXPECT_EQ(script->scenarioFor(QStringLiteral("y"), QStringLiteral("127.0.0.1")),
              script->defaults);
}

struct BadScript
{
    const char* name;
    const char* json;
    const char* mentioned; // the reason names what is wrong
};

// googletest finds this by its name and argument type and uses it to print a failing parameter;
// otherwise it would fall back to dumping the struct's bytes.
void PrintTo(const BadScript& c, std::ostream* os)
{
    *os << c.name;
}

class SimRasScriptErrors : public ::testing::TestWithParam<BadScript>
{
};

TEST_P(SimRasScriptErrors, areRefusedWithTheReason)
{
    QString why;
    // The null check and the reason go together: a refusal must leave its explanation in the
    // string passed by address.
    EXPECT_FALSE(SimRasScript::fromJson(GetParam().json, &why));
    EXPECT_TRUE(why.contains(QLatin1String(GetParam().mentioned))) << why.toStdString();
}

// Limits differ by field: -1 is refused for dialMs, though hangUpMs takes it above. A fault inside
// a named block must be reported with its dotted path, such as servers.a.
INSTANTIATE_TEST_SUITE_P(
    Table, SimRasScriptErrors,
    ::testing::Values(
        BadScript{"notJson", "{ \"default\": ", "offset"}, BadScript{"array", "[]", "top level"},
        BadScript{"unknownTopKey", R"({"defaults": {}})", "defaults"},
        BadScript{"unknownField", R"({"default": {"dropAfterSecs": 5}})", "dropAfterSecs"},
        BadScript{"negativeTime", R"({"default": {"dialMs": -1}})", "dialMs"},
        BadScript{"belowNever", R"({"servers": {"a": {"dropAfterMs": -2}}})", "servers.a"},
        BadScript{"fraction", R"({"default": {"hangUpMs": 1.5}})", "hangUpMs"},
        BadScript{"codeTooLarge", R"({"default": {"result": 70000}})", "result"},
        BadScript{"counterTooLarge", R"({"default": {"sentStart": 4294967296}})", "sentStart"},
        BadScript{"numberAsText", R"({"default": {"result": "691"}})", "result"},
        BadScript{"stallNotBool", R"({"default": {"stall": 1}})", "stall"},
        BadScript{"addressNotText", R"({"default": {"clientAddress": 10}})", "clientAddress"},
        BadScript{"groupNotObject", R"({"servers": []})", "servers"},
        BadScript{"scenarioNotObject", R"({"entries": {"e": 5}})", "entries.e"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimRasScript, loadNamesTheFileItCouldNotUse)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString why;
    const QString missing = dir.filePath(QStringLiteral("missing.json"));
    EXPECT_FALSE(SimRasScript::load(missing, &why));
    EXPECT_TRUE(why.contains(missing));

    const QString broken = dir.filePath(QStringLiteral("broken.json"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // This is well-formed JSON, so the refusal has to come from the check of the field's type, and
    // the reason must carry both the path and the field.
    file.write(R"({"default": {"result": true}})");
    file.close();
    EXPECT_FALSE(SimRasScript::load(broken, &why));
    EXPECT_TRUE(why.contains(broken));
    EXPECT_TRUE(why.contains(QStringLiteral("result")));
}

TEST(SimRasScript, theShippedDemoScriptLoadsAndDropsOneDemoLine)
{
    QString why;
    const auto script =
        SimRasScript::load(QStringLiteral(PXN_SOURCE_DIR "/data/sim-dialer.json"), &why);
    ASSERT_TRUE(script) << why.toStdString();
    EXPECT_EQ(script->defaults.result, 0u);
    EXPECT_EQ(script->defaults.dropAfterMs, -1);
    // No entry name is given, so the server's address picks the scenario.
    const SimRasScenario hk02 = script->scenarioFor({}, QStringLiteral("127.0.0.12"));
    EXPECT_EQ(hk02.result, 0u);
    EXPECT_EQ(hk02.dropAfterMs, 60000);
}

} // namespace
} // namespace pxn
