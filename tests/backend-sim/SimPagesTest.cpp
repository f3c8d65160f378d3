/*
 * Runs a backend simulator as a separate process and checks the answers of its pages over real
 * HTTP. The fixture tests share one simulator per suite, started on kTestData and reset before
 * each test, so expected values come straight from that data and state builds up only within one
 * test. Requests are built by hand as GBK forms or raw query strings, and answers are taken apart
 * with the client's own split and decode functions. Salts, separators and markers come from the
 * same service.ini that the simulator is given. The last tests start their own process, because
 * they need other data, the shipped defaults or a start that fails.
 */
#include "SimWire.h"
#include "platform/CodePage.h"
#include "shell/Decoders.h"
#include "shell/HttpClient.h"
#include "shell/SplitRule.h"
#include "shell/TextFunctions.h"

#include <QFile>
#include <QStringList>

namespace pxn::test {
namespace {

using namespace Qt::StringLiterals;

// Plain concatenation, so a query string may follow the page name: "vpnlistpxn67.php?viewstr="
// becomes "/sysadmin/useradmin/vpnlistpxn67.php?viewstr=". Nothing is escaped here; callers must
// encode non-ASCII values first.
std::string userAdmin(const std::string& file)
{
    return "/sysadmin/useradmin/" + file;
}

// Derives the view string from the login in three MD5 rounds. The rounds hash hex text, not raw
// digest bytes, so both sides must agree on the letter case of the digits.
QString viewStrOf(const QString& user, const QString& password)
{
    const QString h1 = Md5Hex(user + password);
    // Only the second digest loses its first ten characters, and only the third is cut to eight.
    // Moving either cut changes the result, and the catalogue page then answers with an empty
    // body.
    const QString h2 = Md5Hex(h1).mid(10);
    return Md5Hex(h2).left(8);
}

// Computes the check code that the dial account page demands. User and password are each hashed,
// salted and hashed again; the two results form key1, and key1 forms key2.
QString checkCodeOf(const QString& user, const QString& password, const ServiceSettings& s)
{
    const QString userHash = Md5Hex(Md5Hex(user) + s.userHashSalt);
    const QString passwordHash = Md5Hex(Md5Hex(password) + s.passwordHashSalt);
    const QString key1 = Md5Hex(userHash + passwordHash + s.checkKey1Salt);
    const QString key2 = Md5Hex(key1 + s.checkKey2Salt);
    // The salt sits between the two keys here, while in the steps above it comes last. The order
    // of the parts matters as much as their values.
    return Md5Hex(key1 + s.checkCodeSalt + key2);
}

// One name=record entry together with the [area] section it stood under. The record stays unsplit,
// so a test can check the raw comma-separated fields itself.
struct CatalogueLine
{
    QString area;
    QString name;
    QString record;
};

// The catalogue read the way the client reads its INI text.
QList<CatalogueLine> parseCatalogue(const QString& text)
{
    QList<CatalogueLine> lines;
    QString area;
    for (const QString& raw : text.split(u'\n')) {
        // Trimming also removes the carriage return that splitting on line feeds leaves behind
        // when the text has CRLF line ends.
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            // Cuts off both brackets: "[Test]" has six characters, so mid(1, 4) gives "Test". The
            // area holds for the entries that follow until the next section line.
            area = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        // The first equals sign ends the name; further ones stay in the record, so an encoded
        // value may contain them.
        const qsizetype eq = line.indexOf(u'=');
        // An entry before the first section, or under an empty "[]", is dropped, as is a line
        // without an equals sign. A refused page with an empty body therefore gives an empty list.
        if (eq >= 0 && !area.isEmpty())
            lines.append({area, line.left(eq).trimmed(), line.mid(eq + 1).trimmed()});
    }
    return lines;
}

class SimPages : public SimFixture
{
protected:
    // Posts the two login fields to the given page and returns the decoded answer. The expiry
    // check tests use it too, since those pages are sent the same two fields.
    QString login(const std::string& file, const QString& user, const QString& password)
    {
        return wirePost(sim().serviceNode(), userAdmin(file),
                        gbkForm({{u"UserID"_s, user}, {u"Upassword"_s, password}}))
            .text();
    }
};

TEST_F(SimPages, DirectoryAnswerHoldsTheFieldsInTheOrderTheClientSplitsThem)
{
    // Both nodes must give the same answer, so the client can use either of them for the directory
    // lookup.
    for (const QString& node : {sim().directoryNode(), sim().fallbackNode()}) {
        SCOPED_TRACE(node.toStdString());
        const WireReply reply = wireGet(node, userAdmin("netcheckpxn67.php"));
        ASSERT_EQ(reply.status, 200);
        // The slots are read from 1, so parts[1] is the first field. The same numbering holds for
        // the other splitSlots calls in these tests.
        const auto parts = splitSlots<5>(reply.text(), u"|"_s);
        EXPECT_EQ(parts[1], u"127.0.0.1-198.51.100.9"_s);
        // Two values of the test data share this slot, joined by a hyphen: version "6.8" and
        // updateMode "3" give "6.8-3". The bypass address likewise follows a hyphen in the first
        // slot.
        EXPECT_EQ(parts[2], u"6.8-3"_s);
        EXPECT_EQ(parts[3], sim().serviceNode());
        EXPECT_EQ(parts[4], u"(http://"_s + sim().selfServiceNode() + u"/get.htm)"_s);
        EXPECT_EQ(parts[5], u"1"_s);
    }
}

TEST_F(SimPages, LoginAnswersTheAccountTextOrExactlyOneRefusalWord)
{
    const struct
    {
        std::string file;
        QString user;
        QString password;
        // alice has texts of her own, so "剩余{days}天" with 30 days gives "剩余30天". bob and 李四 have
        // none and get the default wording of the page's language. erin's password is right, but
        // her account state is "error", so her answer equals that for a wrong password.
        QString answer;
    } cases[] = {
        {"usercheckpxn67.php", u"alice"_s, u"alice-pw1"_s, u"剩余30天"_s},
        {"usercheckpxn67_en.php", u"alice"_s, u"alice-pw1"_s, u"30 days"_s},
        {"usercheckpxn67_tw.php", u"alice"_s, u"alice-pw1"_s, u"剩餘30天"_s},
        {"usercheckpxn67.php", u"bob"_s, u"bob-pw1"_s, u"剩余天数:3"_s},
        {"usercheckpxn67_en.php", u"bob"_s, u"bob-pw1"_s, u"remaind day:3"_s},
        {"usercheckpxn67.php", u"李四"_s, u"lisi-pw1"_s, u"剩余天数:9"_s},
        {"usercheckpxn67.php", u"alice"_s, u"alice-pw2"_s, u"error"_s},
        {"usercheckpxn67.php", u"nobody"_s, u"alice-pw1"_s, u"error"_s},
        {"usercheckpxn67.php", u""_s, u""_s, u"error"_s},
        {"usercheckpxn67.php", u"carol"_s, u"carol-pw1"_s, u"expire"_s},
        {"usercheckpxn67_tw.php", u"dave"_s, u"dave-pw1"_s, u"useup"_s},
        {"usercheckpxn67.php", u"erin"_s, u"erin-pw1"_s, u"error"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + " " + c.user.toStdString());
        // The whole answer is compared, so a stray space, line break or second word would fail the
        // case.
        EXPECT_EQ(login(c.file, c.user, c.password), c.answer);
    }
}

TEST_F(SimPages, AnswersTravelInGbk)
{
    const WireReply reply =
        wirePost(sim().serviceNode(), userAdmin("usercheckpxn67.php"),
                 gbkForm({{u"UserID"_s, u"alice"_s}, {u"Upassword"_s, u"alice-pw1"_s}}));
    // Compares raw bytes instead of decoded text, which pins the encoding on the wire: the same
    // words sent as UTF-8 would have other bytes.
    EXPECT_EQ(reply.body, CodePage("GBK").encode(u"剩余30天"_s));
}

TEST_F(SimPages, CatalogueDecodesBackToTheRealAddresses)
{
    const ServiceSettings settings = sourceServiceSettings();
    // The doubled ampersand is part of the request form under test; the exchange through
    // HttpClient further down sends it as well.
    const WireReply reply =
        wireGet(sim().serviceNode(), userAdmin("vpnlistpxn67.php?viewstr=") +
                                         viewStrOf(u"alice"_s, u"alice-pw1"_s).toStdString() +
                                         "&&viewuser=alice");
    ASSERT_EQ(reply.status, 200);
    const QList<CatalogueLine> lines = parseCatalogue(reply.text());

    const struct
    {
        // The rows stand in the order of the areas and lines in kTestData, since the loop pairs
        // them by index. An empty extra means that the line has no "extra" value in the data.
        QString area, name, address, rate, l2tp, type, extra;
    } expected[] = {
        {u"华东"_s, u"上海01"_s, u"127.0.0.51"_s, u"10%"_s, u"1"_s, u"1"_s, {}},
        {u"华东"_s, u"上海02"_s, u"127.0.0.52"_s, u"20%"_s, u"0"_s, u"2"_s, {}},
        {u"Test"_s, u"T1"_s, u"192.0.2.77"_s, u"1%"_s, u"0"_s, u"8"_s, {}},
        {u"Test"_s, u"T2"_s, u"198.51.100.78"_s, u"2%"_s, u"1"_s, u"0"_s, {}},
        {u"Test"_s, u"T3"_s, u"vpn3.example"_s, u"3%"_s, u"1"_s, u"4"_s, u"x9"_s},
    };
    // Must stop the test on a mismatch, because the loop runs over the received lines and would
    // read past the end of expected if there were more of them.
    ASSERT_EQ(lines.size(), std::size(expected));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const auto& e = expected[i];
        SCOPED_TRACE(e.name.toStdString());
        EXPECT_EQ(lines[i].area, e.area);
        EXPECT_EQ(lines[i].name, e.name);
        const auto parts = splitSlots<5>(lines[i].record, u","_s);
        EXPECT_NE(parts[1], e.address) << "the address must not travel in the clear";
        // Decoding with the client's function and the shared decoder settings must give back the
        // address from the data. Together with the check above, this shows that the field is
        // encoded and still readable for the client.
        EXPECT_EQ(DecodeShuffled(parts[1], settings.decoder), e.address);
        EXPECT_EQ(parts[2], e.rate);
        EXPECT_EQ(parts[3], e.l2tp);
        EXPECT_EQ(parts[4], e.type);
        EXPECT_EQ(parts[5], e.extra);
    }
}

TEST_F(SimPages, CatalogueOnlyForAViewStrThatFitsTheUserOrTheViewToken)
{
    const ServiceSettings settings = sourceServiceSettings();
    const std::string alice = viewStrOf(u"alice"_s, u"alice-pw1"_s).toStdString();
    const std::string lisi = viewStrOf(u"李四"_s, u"lisi-pw1"_s).toStdString();
    // The view string must fit the named user's current password, while the view token works
    // without any user name. The refused rows cover another user's name, a wrong password, an
    // empty or absent view string and an unknown user.
    const struct
    {
        std::string target;
        bool served;
    } cases[] = {
        {"vpnlistpxn67.php?viewstr=" + alice + "&&viewuser=alice", true},
        {"vpnlistpxn67_en.php?viewstr=" + alice + "&&viewuser=alice", true},
        {"flushvpnlistpxn67.php?viewstr=" + alice + "&&viewuser=alice", true},
        {"flushvpnlistpxn67_tw.php?viewstr=" + alice + "&&viewuser=alice", true},
        {"vpnlistpxn67.php?viewstr=" + lisi + "&&viewuser=" + gbkPercent(u"李四"_s), true},
        {"vpnlistpxn67.php?viewstr=" + settings.viewToken.toStdString(), true},
        {"vpnlistpxn67.php?viewstr=" + alice + "&&viewuser=bob", false},
        {"vpnlistpxn67.php?viewstr=" + viewStrOf(u"alice"_s, u"alice-pw2"_s).toStdString() +
             "&&viewuser=alice",
         false},
        {"vpnlistpxn67.php?viewstr=&&viewuser=alice", false},
        {"vpnlistpxn67.php?viewuser=alice", false},
        {"vpnlistpxn67.php?viewstr=" + alice + "&&viewuser=nobody", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const WireReply reply = wireGet(sim().serviceNode(), userAdmin(c.target));
        // A refusal also comes with status 200, so only the body tells the two outcomes apart: it
        // holds catalogue lines or nothing at all.
        ASSERT_EQ(reply.status, 200);
        EXPECT_EQ(!parseCatalogue(reply.text()).isEmpty(), c.served);
        if (!c.served) {
            EXPECT_TRUE(reply.body.isEmpty());
        }
    }
}

TEST_F(SimPages, CatalogueNamesFollowTheLanguageOfThePage)
{
    // The view token opens the catalogue without a login, which leaves the page name as the only
    // difference between the two requests.
    const std::string query = "?viewstr=" + sourceServiceSettings().viewToken.toStdString();
    const QList<CatalogueLine> en = parseCatalogue(
        wireGet(sim().serviceNode(), userAdmin("vpnlistpxn67_en.php" + query)).text());
    const QList<CatalogueLine> tw = parseCatalogue(
        wireGet(sim().serviceNode(), userAdmin("vpnlistpxn67_tw.php" + query)).text());
    // The checks below index up to en[1] and tw[0], so a short list has to end the test here.
    ASSERT_GE(en.size(), 2);
    ASSERT_GE(tw.size(), 2);
    EXPECT_EQ(en[1].area, u"East China"_s);
    EXPECT_EQ(en[1].name, u"Shanghai 02"_s);
    // This line's name is a single string in the test data, not a set of translations, so the
    // English page shows it unchanged while its area is still translated.
    EXPECT_EQ(en[0].name, u"上海01"_s) << "a missing translation falls back to the Simplified name";
    EXPECT_EQ(tw[0].area, u"華東"_s);
}

// Repeats a login and a catalogue request through the client's HttpClient instead of the
// hand-built helpers. The user name is non-ASCII on purpose, so both form and query encoding must
// match what the simulator reads.
TEST_F(SimPages, TheClientsHttpExchangeUnderstandsTheSimulator)
{
    const HttpClient http;
    const HttpReply login =
        http.postForm(serviceUrl(sim().serviceNode(), u"/sysadmin/useradmin/usercheckpxn67.php"_s),
                      {{u"UserID"_s, u"李四"_s}, {u"Upassword"_s, u"lisi-pw1"_s}});
    ASSERT_TRUE(login.ok) << login.error.toStdString();
    EXPECT_EQ(login.body, u"剩余天数:9"_s);

    const QString catalogue = http.fetchText(
        serviceUrl(sim().serviceNode(), u"/sysadmin/useradmin/vpnlistpxn67.php?viewstr="_s +
                                            viewStrOf(u"李四"_s, u"lisi-pw1"_s) + u"&&viewuser="_s +
                                            percentEncodeQuery(u"李四"_s, http.codePage())));
    // Five lines are expected: two under the first area of the test data and three under "Test".
    EXPECT_EQ(parseCatalogue(catalogue).size(), 5);
}

class SimDialAccount : public SimPages
{
protected:
    // Sends the check code exactly as given, so that a test can pass one that is wrong or empty.
    QString ask(const QString& server, const QString& user, const QString& password,
                const QString& checkcode)
    {
        return wirePost(sim().serviceNode(), userAdmin("ipcheckpxn67.php"),
                        gbkForm({{u"serverip"_s, server},
                                 {u"username"_s, user},
                                 {u"Upassword"_s, password},
                                 {u"checkcode"_s, checkcode}}))
            .text();
    }

    // Computes the matching check code for the given login, so that the answer depends on the
    // server address and the account. With only an address it asks as alice.
    QString ask(const QString& server, const QString& user = u"alice"_s,
                const QString& password = u"alice-pw1"_s)
    {
        return ask(server, user, password, checkCodeOf(user, password, m_settings));
    }

    // Loaded from the same service.ini that the simulator gets through --service-config. With
    // another file the salts, separators and markers would not match.
    const ServiceSettings m_settings = sourceServiceSettings();
};

TEST_F(SimDialAccount, HandedOutAccountDecodesWithBase64TwiceAndTheLayeredDecoder)
{
    const QString answer = ask(u"127.0.0.52"_s);
    // Exactly two pieces must come out: the user name, then the password. They are encoded
    // differently, so swapping them would fail the decoding below.
    const QStringList fields = splitPieces(answer, m_settings.separatorA);
    ASSERT_EQ(fields.size(), 2) << answer.toStdString();
    EXPECT_EQ(DecodeBase64(DecodeBase64(fields[0])), u"sh02user"_s);
    EXPECT_EQ(DecodeLayered(fields[1], m_settings.decoder), u"Sh02-Secret!"_s);
    // The readable password must not appear anywhere in the answer, not just be missing from its
    // own field.
    EXPECT_FALSE(answer.contains(u"Sh02-Secret!"_s));
}

TEST_F(SimDialAccount, OwnAccountLineAnswersTheMarker)
{
    EXPECT_EQ(ask(u"192.0.2.77"_s), m_settings.ownAccountMarker);
}

// The client's reading is followed here: an empty second slot under separator A means that it has
// to split the same answer again by separator B. An answer that filled slot 2 under A would be
// taken for the handed-out form.
TEST_F(SimDialAccount, RealmLineFallsThroughSeparatorAToSeparatorB)
{
    const QString answer = ask(u"198.51.100.78"_s);
    const auto byA = splitSlots<5>(answer, m_settings.separatorA);
    EXPECT_TRUE(byA[2].isEmpty()) << answer.toStdString();
    const auto byB = splitSlots<5>(answer, m_settings.separatorB);
    // The data holds the pattern zone\{user}; for alice it becomes zone\alice with one backslash,
    // which the literal writes as two.
    EXPECT_EQ(DecodeBase64(DecodeBase64(byB[2])), u"zone\\alice"_s);
}

TEST_F(SimDialAccount, RefusesWhatTheBackEndCannotTrust)
{
    const QString good = checkCodeOf(u"alice"_s, u"alice-pw1"_s, m_settings);
    const struct
    {
        const char* why;
        // Each row spoils one thing and keeps the rest valid. The wrong password comes with a
        // check code computed from that same password, so the code fits and the password itself
        // must cause the refusal; hashing the good code once more gives one that cannot fit.
        QString server, user, password, checkcode;
    } cases[] = {
        {"check code of other salts", u"127.0.0.52"_s, u"alice"_s, u"alice-pw1"_s, Md5Hex(good)},
        {"empty check code", u"127.0.0.52"_s, u"alice"_s, u"alice-pw1"_s, {}},
        {"wrong password", u"127.0.0.52"_s, u"alice"_s, u"alice-pw2"_s,
         checkCodeOf(u"alice"_s, u"alice-pw2"_s, m_settings)},
        {"expired account", u"127.0.0.52"_s, u"carol"_s, u"carol-pw1"_s,
         checkCodeOf(u"carol"_s, u"carol-pw1"_s, m_settings)},
        {"unknown server", u"192.0.2.200"_s, u"alice"_s, u"alice-pw1"_s, good},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const QString answer = ask(c.server, c.user, c.password, c.checkcode);
        EXPECT_EQ(answer, u"error"_s);
        // and the client finds no user name in it
        EXPECT_TRUE(splitSlots<5>(answer, m_settings.separatorA)[2].isEmpty());
        // The word "error" holds neither separator, so slot 2 stays empty under both readings, and
        // decoding an empty slot must give an empty name.
        EXPECT_TRUE(
            DecodeBase64(DecodeBase64(splitSlots<5>(answer, m_settings.separatorB)[2])).isEmpty());
    }
}

class SimHeartbeat : public SimPages
{
protected:
    // Sends one status report. Only the user and the unique id vary between calls, so they alone
    // decide how many computers the simulator counts for an account.
    QString report(const QString& user, const QString& uniqueId)
    {
        return wirePost(sim().serviceNode(), userAdmin("statuscheckpxn67.php"),
                        gbkForm({{u"serverip"_s, u"127.0.0.52"_s},
                                 {u"userpeerip"_s, u"127.0.0.1"_s},
                                 {u"clientip"_s, u"127.0.0.99"_s},
                                 {u"uniqueid"_s, uniqueId},
                                 {u"username"_s, user},
                                 {u"xmitdata"_s, u"1000"_s},
                                 {u"recvdata"_s, u"2000"_s},
                                 {u"onlinetime"_s, u"218000"_s}}))
            .text();
    }
    const QString m_marker = sourceServiceSettings().heartbeatMarker;
};

TEST_F(SimHeartbeat, MarkerOnlyWhenMoreComputersReportThanTheAccountAllows)
{
    // alice may use one computer. The first report of pc-1 fits, its repetition must not count
    // twice, and pc-2 makes two against a limit of one.
    EXPECT_NE(report(u"alice"_s, u"pc-1"_s), m_marker);
    EXPECT_NE(report(u"alice"_s, u"pc-1"_s), m_marker) << "the same connection again";
    EXPECT_EQ(report(u"alice"_s, u"pc-2"_s), m_marker) << "a second computer, one allowed";

    // 李四 may use two computers, so only the third id goes over the limit. The reports made for
    // alice must not count here, although they used the same ids.
    EXPECT_NE(report(u"李四"_s, u"pc-1"_s), m_marker);
    EXPECT_NE(report(u"李四"_s, u"pc-2"_s), m_marker) << "two allowed";
    EXPECT_EQ(report(u"李四"_s, u"pc-3"_s), m_marker);
}

TEST_F(SimHeartbeat, AccountOnlineElsewhereGetsTheMarkerAtOnce)
{
    // The data gives this account a limit of one and already one other computer online, so the
    // first report makes two.
    EXPECT_EQ(report(u"busy"_s, u"pc-1"_s), m_marker);
}

TEST_F(SimHeartbeat, ResetForgetsTheSessions)
{
    EXPECT_NE(report(u"alice"_s, u"pc-1"_s), m_marker);
    ASSERT_TRUE(sim().reset());
    // Without the reset, pc-2 would be a second computer for alice and get the marker, as the
    // first heartbeat test shows.
    EXPECT_NE(report(u"alice"_s, u"pc-2"_s), m_marker);
}

TEST_F(SimPages, ExpiryCheckAnswersPerLanguage)
{
    const struct
    {
        std::string file;
        QString user, password, answer;
    } cases[] = {
        {"datecheckpxn67.php", u"alice"_s, u"alice-pw1"_s, u"剩余天数:30"_s},
        {"datecheckpxn67_en.php", u"alice"_s, u"alice-pw1"_s, u"remaind day:30"_s},
        {"datecheckpxn67_tw.php", u"alice"_s, u"alice-pw1"_s, u"剩餘天數:30"_s},
        {"datecheckpxn67_en.php", u"bob"_s, u"bob-pw1"_s, u"remaind day:3"_s},
        {"datecheckpxn67.php", u"carol"_s, u"carol-pw1"_s, u"expire"_s},
        {"datecheckpxn67_en.php", u"dave"_s, u"dave-pw1"_s, u"useup"_s},
        {"datecheckpxn67.php", u"erin"_s, u"erin-pw1"_s, u"error"_s},
        {"datecheckpxn67.php", u"alice"_s, u"alice-pw2"_s, u"error"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + " " + c.user.toStdString());
        EXPECT_EQ(login(c.file, c.user, c.password), c.answer);
    }
}

// Adds the three pages that change stored data. Registration and top-up go to the self-service
// node, the password change to the service node, yet a later login at the service node must see
// the effect of each.
class SimSelfService : public SimPages
{
protected:
    QString registerAccount(const QString& user, const QString& password,
                            const QString& confirmation)
    {
        return wirePost(sim().selfServiceNode(), userAdmin("user_self_new_savepxn67.php"),
                        gbkForm({{u"UserID"_s, user},
                                 {u"Upassword"_s, password},
                                 {u"Upassword2"_s, confirmation},
                                 {u"User_True"_s, {}},
                                 {u"User_Mobile"_s, u"13800000000"_s},
                                 {u"Email_Address"_s, {}},
                                 {u"User_QQ"_s, {}},
                                 {u"User_Address"_s, {}},
                                 {u"usersid"_s, u"S-1-22-1-1000"_s}}))
            .text();
    }
    QString topUp(const QString& user, const QString& password, const QString& card,
                  const QString& cardPassword)
    {
        return wirePost(sim().selfServiceNode(), userAdmin("reckon_new_savepxn67.php"),
                        gbkForm({{u"UserID"_s, user},
                                 {u"Upassword"_s, password},
                                 {u"mycardid"_s, card},
                                 {u"mycardpass"_s, cardPassword}}))
            .text();
    }
    // The old password travels as Upassword and the new one as Upassword1, with its confirmation
    // in Upassword2. Registration differs: there Upassword is the new password itself.
    QString changePassword(const QString& user, const QString& old, const QString& fresh,
                           const QString& confirmation)
    {
        return wirePost(sim().serviceNode(), userAdmin("mypass_savepxn67.php"),
                        gbkForm({{u"UserID"_s, user},
                                 {u"Upassword"_s, old},
                                 {u"Upassword1"_s, fresh},
                                 {u"Upassword2"_s, confirmation}}))
            .text();
    }
};

TEST_F(SimSelfService, RegistrationCreatesAnAccountThatCanLogIn)
{
    // Shows that the name is unknown beforehand, so the later success must come from the
    // registration. The two days it reports are the "days" value of the registration block.
    EXPECT_EQ(login("usercheckpxn67.php", u"newbie"_s, u"secret1"_s), u"error"_s);
    EXPECT_EQ(registerAccount(u"newbie"_s, u"secret1"_s, u"secret1"_s), u"ok"_s);
    EXPECT_EQ(login("usercheckpxn67.php", u"newbie"_s, u"secret1"_s), u"剩余天数:2"_s);

    // "2" means that the name is taken, and the ALICE row shows that letter case does not make a
    // name different. A space in the name or a confirmation that differs gives "error" instead.
    EXPECT_EQ(registerAccount(u"newbie"_s, u"secret2"_s, u"secret2"_s), u"2"_s);
    EXPECT_EQ(registerAccount(u"ALICE"_s, u"secret2"_s, u"secret2"_s), u"2"_s);
    EXPECT_EQ(registerAccount(u"new bie"_s, u"secret1"_s, u"secret1"_s), u"error"_s);
    EXPECT_EQ(registerAccount(u"newbie2"_s, u"secret1"_s, u"secret9"_s), u"error"_s);

    ASSERT_TRUE(sim().reset());
    EXPECT_EQ(login("usercheckpxn67.php", u"newbie"_s, u"secret1"_s), u"error"_s)
        << "a reset returns to the data as loaded";
}

TEST_F(SimSelfService, TopUpCreditsTheCardOnceAndRevivesAnExpiredAccount)
{
    const struct
    {
        const char* why;
        // The order of the rows matters, because no reset happens between them. The failed
        // attempts with the first card come before the good one and must leave it unused; the last
        // row then finds it spent, even for another account.
        QString user, password, card, cardPassword, answer;
    } cases[] = {
        {"wrong account password", u"carol"_s, u"carol-pw2"_s, u"CARD00000000000001"_s,
         u"cardpass0001"_s, u"1"_s},
        {"unknown account", u"nobody"_s, u"x"_s, u"CARD00000000000001"_s, u"cardpass0001"_s,
         u"1"_s},
        {"wrong card password", u"carol"_s, u"carol-pw1"_s, u"CARD00000000000001"_s,
         u"cardpass0009"_s, u"2"_s},
        {"unknown card", u"carol"_s, u"carol-pw1"_s, u"CARD00000000000009"_s, u"cardpass0001"_s,
         u"2"_s},
        {"expired card", u"carol"_s, u"carol-pw1"_s, u"CARD00000000000002"_s, u"cardpass0002"_s,
         u"3"_s},
        {"used card", u"carol"_s, u"carol-pw1"_s, u"CARD00000000000003"_s, u"cardpass0003"_s,
         u"2"_s},
        {"good card", u"carol"_s, u"carol-pw1"_s, u"CARD00000000000001"_s, u"cardpass0001"_s,
         u"ok"_s},
        {"the same card again", u"alice"_s, u"alice-pw1"_s, u"CARD00000000000001"_s,
         u"cardpass0001"_s, u"2"_s},
    };
    EXPECT_EQ(login("usercheckpxn67.php", u"carol"_s, u"carol-pw1"_s), u"expire"_s);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(topUp(c.user, c.password, c.card, c.cardPassword), c.answer);
    }
    // carol started with 0 days in state "expire"; the card's 10 days must both lift that state
    // and be credited exactly once.
    EXPECT_EQ(login("usercheckpxn67.php", u"carol"_s, u"carol-pw1"_s), u"剩余天数:10"_s);
}

TEST_F(SimSelfService, PasswordChangeTakesEffectAtOnce)
{
    // A wrong old password answers "1", a mismatched confirmation "error". Neither may change
    // anything, since the third call still has to succeed with the original password.
    EXPECT_EQ(changePassword(u"alice"_s, u"wrong-old"_s, u"alice-new1"_s, u"alice-new1"_s), u"1"_s);
    EXPECT_EQ(changePassword(u"alice"_s, u"alice-pw1"_s, u"alice-new1"_s, u"alice-new2"_s),
              u"error"_s);
    EXPECT_EQ(changePassword(u"alice"_s, u"alice-pw1"_s, u"alice-new1"_s, u"alice-new1"_s),
              u"ok"_s);
    EXPECT_EQ(login("usercheckpxn67.php", u"alice"_s, u"alice-pw1"_s), u"error"_s);
    EXPECT_EQ(login("usercheckpxn67.php", u"alice"_s, u"alice-new1"_s), u"剩余30天"_s);

    // the catalogue's view string follows the new password
    const WireReply old =
        wireGet(sim().serviceNode(), userAdmin("vpnlistpxn67.php?viewstr=") +
                                         viewStrOf(u"alice"_s, u"alice-pw1"_s).toStdString() +
                                         "&&viewuser=alice");
    // The old password gives an old view string, which must no longer fit once the change is made.
    EXPECT_TRUE(old.body.isEmpty());
}

TEST_F(SimPages, BannerPagesAreHtmlWithAnImageAndALink)
{
    for (const char* name : {"top.htm", "maintop.htm", "news.htm"}) {
        SCOPED_TRACE(name);
        const WireReply reply = wireGet(sim().directoryNode(), std::string("/pxnclient67/") + name);
        ASSERT_EQ(reply.status, 200);
        const QString html = reply.text();
        EXPECT_TRUE(html.contains(u"<img src=\"logo.png\""_s));
        EXPECT_TRUE(html.contains(u"<a href="_s));
        // text() decodes as GBK, and bytes that are not valid there would turn into replacement
        // characters. Their absence shows that the page is sent in the encoding the client
        // expects.
        EXPECT_FALSE(html.contains(QChar::ReplacementCharacter));
    }
    const WireReply logo = wireGet(sim().directoryNode(), "/pxnclient67/logo.png");
    ASSERT_EQ(logo.status, 200);
    // These are the eight bytes that start each PNG file; they show that the image arrives as
    // binary data and has not passed through a text conversion.
    EXPECT_TRUE(logo.body.startsWith("\x89PNG\r\n\x1a\n"));

    EXPECT_EQ(wireGet(sim().serviceNode(), "/pxnclient67/other.htm").status, 404);
    EXPECT_EQ(wireGet(sim().serviceNode(), userAdmin("ipcheckpxn67_en.php")).status, 404)
        << "only the pages with language variants have them";
}

TEST(SimRegistrationClosed, AnswersOne)
{
    // Declared before the simulator, so it is destroyed after it: the folder with the data file
    // outlives the process that was given its path.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile data(dir.filePath(u"closed.json"_s));
    ASSERT_TRUE(data.open(QIODevice::WriteOnly));
    data.write(R"({"registration": {"open": false}})");
    // Closing flushes the buffered text to disk; the simulator started next opens the file by name
    // and must find it complete.
    data.close();
    BackendSimProcess sim({u"--data"_s, data.fileName()});
    QString error;
    ASSERT_TRUE(sim.start(&error)) << error.toStdString();
    const WireReply reply =
        wirePost(sim.selfServiceNode(), userAdmin("user_self_new_savepxn67.php"),
                 gbkForm({{u"UserID"_s, u"newbie"_s},
                          {u"Upassword"_s, u"secret1"_s},
                          {u"Upassword2"_s, u"secret1"_s}}));
    // The same name and password are accepted in the registration test above, so the closed
    // registration is what decides here.
    EXPECT_EQ(reply.text(), u"1"_s);
}

// What the demo runs: no --data, no --service-config.
TEST(SimDefaults, ShippedDataServesTheDemoLoginAndCatalogue)
{
    BackendSimProcess sim;
    QString error;
    ASSERT_TRUE(sim.start(&error)) << error.toStdString();
    const WireReply login = wirePost(sim.serviceNode(), userAdmin("usercheckpxn67.php"),
                                     "UserID=demo&Upassword=demo123");
    ASSERT_EQ(login.status, 200);
    // The shipped wording may change, so the test only rules out the refusal words. The empty
    // string in the list catches a page that answers nothing.
    EXPECT_FALSE(
        QStringList({u"error"_s, u"expire"_s, u"useup"_s, QString()}).contains(login.text()));

    const ServiceSettings settings = sourceServiceSettings();
    const WireReply catalogue =
        wireGet(sim.serviceNode(), userAdmin("vpnlistpxn67.php?viewstr=") +
                                       viewStrOf(u"demo"_s, u"demo123"_s).toStdString() +
                                       "&&viewuser=demo");
    const QList<CatalogueLine> lines = parseCatalogue(catalogue.text());
    // Besides the size of the demo catalogue, this keeps the loop below from passing on an empty
    // list.
    EXPECT_GE(lines.size(), 8);
    for (const CatalogueLine& line : lines) {
        SCOPED_TRACE(line.name.toStdString());
        const QString address =
            DecodeShuffled(splitSlots<5>(line.record, u","_s)[1], settings.decoder);
        // Allows only loopback and the three IPv4 ranges reserved for documentation, so the
        // shipped demo data cannot point a client at a real host.
        EXPECT_TRUE(address.startsWith(u"127."_s) || address.startsWith(u"192.0.2."_s) ||
                    address.startsWith(u"198.51.100."_s) || address.startsWith(u"203.0.113."_s))
            << address.toStdString();
    }
}

TEST(SimCommandLine, RefusesANonLoopbackBindAddress)
{
    BackendSimProcess sim({u"--bind"_s, u"0.0.0.0"_s});
    QString error;
    EXPECT_FALSE(sim.start(&error));
    EXPECT_TRUE(error.contains(u"loopback"_s)) << error.toStdString();
}

} // namespace
} // namespace pxn::test
