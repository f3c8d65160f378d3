/*
 * Checks how planned answers replace the simulator's normal ones. A test installs an override,
 * through sim() or by a post to the control port, then sends a login or another request and looks
 * at the raw reply. Overrides are matched by node and by page or file name, the newest match wins,
 * and they stay until they are used up, removed, cleared or reset. The normal login answer serves
 * as the sign that no override applies.
 */
#include "SimWire.h"
#include "platform/CodePage.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>

namespace pxn::test {
namespace {

using namespace Qt::StringLiterals;

const std::string kLoginPath = "/sysadmin/useradmin/usercheckpxn67.php";
const std::string kLoginBody = "UserID=alice&Upassword=alice-pw1";
// What the login above gets when nothing is overridden. It is compared as text, so the reply has
// to be decoded first.
const QString kNormalLogin = u"剩余30天"_s;

class SimOverrides : public SimFixture
{
protected:
    // An empty node means the service node. The timeout is the client's own wait, which the delay
    // test makes shorter than the delay.
    WireReply login(const QString& node = {}, int timeoutMs = 5000,
                    const std::string& path = kLoginPath)
    {
        return wirePost(node.isEmpty() ? sim().serviceNode() : node, path, kLoginBody, timeoutMs);
    }
};

TEST_F(SimOverrides, EachKindShapesTheAnswer)
{
    const struct
    {
        const char* why;
        SimOverride override;
        // When false, no reply may come at all; status and checkBody are then not looked at, which
        // is why checkBody can be null.
        bool arrives;
        int status;
        std::function<void(const QByteArray&)> checkBody;
    } cases[] = {
        {"refusal word with a line break",
         {.page = u"usercheck"_s, .kind = u"body"_s, .body = u"expire\n"_s},
         true,
         200,
         [](const QByteArray& b) {
             // The line break must survive, as a client may get the word with it.
             EXPECT_EQ(b, QByteArray("expire\n"));
         }},
        {"Chinese text in the code page",
         {.page = u"usercheck"_s, .kind = u"body"_s, .body = u"剩余天数:1"_s},
         true,
         200,
         [](const QByteArray& b) {
             EXPECT_EQ(b, CodePage("GBK").encode(u"剩余天数:1"_s));
         }},
        {"error status",
         {.page = u"usercheck"_s, .kind = u"status"_s, .body = u"boom"_s, .status = 503},
         true,
         503,
         [](const QByteArray& b) {
             EXPECT_EQ(b, QByteArray("boom"));
         }},
        {"empty body",
         {.page = u"usercheck"_s, .kind = u"empty"_s},
         true,
         200,
         [](const QByteArray& b) {
             EXPECT_TRUE(b.isEmpty());
         }},
        {"oversized body",
         {.page = u"usercheck"_s, .kind = u"oversize"_s},
         true,
         200,
         [](const QByteArray& b) {
             // The size when the override gives none: 8 * 1024 * 1024 = 8388608 bytes.
             EXPECT_EQ(b.size(), 8 * 1024 * 1024);
         }},
        {"small oversized body",
         {.page = u"usercheck"_s, .kind = u"oversize"_s, .size = 5000},
         true,
         200,
         [](const QByteArray& b) {
             EXPECT_EQ(b.size(), 5000);
         }},
        {"bytes outside the code page",
         {.page = u"usercheck"_s, .kind = u"invalid"_s},
         true,
         200,
         [](const QByteArray& b) {
             const QString text = CodePage("GBK").decode(b);
             // Without this an empty text would pass, since it equals a string of zero replacement
             // characters.
             ASSERT_FALSE(text.isEmpty());
             EXPECT_EQ(text, QString(text.size(), QChar::ReplacementCharacter));
         }},
        {"random bytes, none of them ASCII",
         {.page = u"usercheck"_s, .kind = u"random"_s, .size = 300},
         true,
         200,
         [](const QByteArray& b) {
             ASSERT_EQ(b.size(), 300);
             for (const char c : b)
                 ASSERT_GE(quint8(c), 0x80);
         }},
        {"the normal answer in the wrong code page",
         {.page = u"usercheck"_s, .kind = u"recoded"_s},
         true,
         200,
         [](const QByteArray& b) {
             // The same text as normally, but in UTF-8 where the client expects GBK.
             EXPECT_EQ(b, kNormalLogin.toUtf8());
         }},
        {"dropped connection", {.page = u"usercheck"_s, .kind = u"drop"_s}, false, 0, nullptr},
        {"dropped mid-body", {.page = u"usercheck"_s, .kind = u"cut"_s}, false, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Removes the override of the case before, so that each case meets only its own.
        ASSERT_TRUE(sim().reset());
        ASSERT_GT(sim().override(c.override), 0);
        const WireReply reply = login();
        ASSERT_EQ(reply.arrived, c.arrives) << httplib::to_string(reply.error);
        if (!c.arrives)
            continue;
        EXPECT_EQ(reply.status, c.status);
        // A failed ASSERT in a checkBody leaves only that lambda; the loop goes on with the next
        // case.
        c.checkBody(reply.body);
    }
}

TEST_F(SimOverrides, DelayLongerThanTheClientWaitsGivesNoAnswer)
{
    ASSERT_GT(sim().override({.page = u"usercheck"_s, .kind = u"delay"_s, .delayMs = 3000}), 0);
    // The client gives up after 500 ms while the answer is held back for 3000 ms, so the wait for
    // the reply ends in a read error.
    const WireReply reply = login({}, 500);
    EXPECT_FALSE(reply.arrived);
    EXPECT_EQ(reply.error, httplib::Error::Read);
    EXPECT_EQ(sim().journal(u"usercheck"_s).size(), 1) << "the request is recorded before the wait";
}

TEST_F(SimOverrides, ShortDelayThenTheNormalAnswer)
{
    ASSERT_GT(sim().override({.page = u"usercheck"_s, .kind = u"delay"_s, .delayMs = 300}), 0);
    QElapsedTimer timer;
    // Started before the request, so the measured time holds the whole delay plus the transfer.
    timer.start();
    const WireReply reply = login();
    EXPECT_GE(timer.elapsed(), 300);
    EXPECT_EQ(reply.text(), kNormalLogin);
}

TEST_F(SimOverrides, CountLapsesAndTheNormalAnswerReturns)
{
    // Each answered request uses up one of the two; the third login finds none left.
    ASSERT_GT(
        sim().override({.page = u"usercheck"_s, .kind = u"body"_s, .body = u"useup"_s, .count = 2}),
        0);
    EXPECT_EQ(login().text(), u"useup"_s);
    EXPECT_EQ(login().text(), u"useup"_s);
    EXPECT_EQ(login().text(), kNormalLogin);
}

TEST_F(SimOverrides, OnceInQueryParametersAsWithCurl)
{
    httplib::Client control("127.0.0.1", sim().port(u"control"_s));
    // The settings travel in the query and the body is empty. once=true lasts for a single answer,
    // like a count of 1.
    const auto result = control.Post("/override?page=usercheck&kind=body&body=expire&once=true", "",
                                     "application/x-www-form-urlencoded");
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200) << result->body;
    EXPECT_EQ(login().text(), u"expire"_s);
    EXPECT_EQ(login().text(), kNormalLogin);
}

TEST_F(SimOverrides, NodePageAndFileNarrowWhatIsOverridden)
{
    ASSERT_GT(sim().override({.page = u"usercheck"_s, .kind = u"drop"_s, .node = u"service"_s}), 0);
    EXPECT_FALSE(login().arrived);
    EXPECT_EQ(login(sim().fallbackNode()).text(), kNormalLogin) << "the fallback node is untouched";

    // The drop on the service node has to go first: login() asks that node, and the file override
    // below doesn't match its path, so the drop would still apply.
    ASSERT_TRUE(sim().clearOverrides());
    ASSERT_GT(sim().override(
                  {.page = u"usercheckpxn67_en.php"_s, .kind = u"body"_s, .body = u"expire"_s}),
              0);
    EXPECT_EQ(login().text(), kNormalLogin);
    EXPECT_EQ(login({}, 5000, "/sysadmin/useradmin/usercheckpxn67_en.php").text(), u"expire"_s);

    ASSERT_TRUE(sim().clearOverrides());
    // The star matches any page, shown here with a script and with a plain .htm file.
    ASSERT_GT(sim().override({.page = u"*"_s, .kind = u"status"_s, .status = 500}), 0);
    EXPECT_EQ(wireGet(sim().directoryNode(), "/sysadmin/useradmin/netcheckpxn67.php").status, 500);
    EXPECT_EQ(wireGet(sim().directoryNode(), "/pxnclient67/top.htm").status, 500);
}

TEST_F(SimOverrides, NewestWinsAndRemovingItUncoversTheOlder)
{
    const int older =
        sim().override({.page = u"usercheck"_s, .kind = u"body"_s, .body = u"expire"_s});
    const int newer =
        sim().override({.page = u"usercheck"_s, .kind = u"body"_s, .body = u"useup"_s});
    ASSERT_GT(older, 0);
    // Ids grow, so the larger one belongs to the newer override.
    ASSERT_GT(newer, older);
    EXPECT_EQ(login().text(), u"useup"_s);
    ASSERT_TRUE(sim().removeOverride(newer));
    // Removing the same id twice reports false and must leave the older override in place, as the
    // next login shows.
    EXPECT_FALSE(sim().removeOverride(newer));
    EXPECT_EQ(login().text(), u"expire"_s);
    ASSERT_TRUE(sim().reset());
    EXPECT_EQ(login().text(), kNormalLogin);
}

TEST_F(SimOverrides, MalformedOverridesAreRefused)
{
    // One thing is wrong in each: no page, an unknown kind, a status kind without a status, a
    // delay without a time, an unknown node, and 42, which is no HTTP status.
    const SimOverride cases[] = {
        {.kind = u"body"_s, .body = u"x"_s},
        {.page = u"usercheck"_s, .kind = u"explode"_s},
        {.page = u"usercheck"_s, .kind = u"status"_s},
        {.page = u"usercheck"_s, .kind = u"delay"_s},
        {.page = u"usercheck"_s, .kind = u"body"_s, .body = u"x"_s, .node = u"elsewhere"_s},
        {.page = u"usercheck"_s, .kind = u"status"_s, .status = 42},
    };
    for (const SimOverride& c : cases) {
        SCOPED_TRACE(QJsonDocument(c.toJson()).toJson().toStdString());
        EXPECT_EQ(sim().override(c), -1);
    }
    // A refused override must not have taken effect in part.
    EXPECT_EQ(login().text(), kNormalLogin);
}

} // namespace
} // namespace pxn::test
