/*
 * Checks the simulator's record of the requests it received. The tests send raw requests with
 * wirePost and wireGet to one of the nodes, then read the entries back through sim().journal() or
 * from the journal file. Form and query fields are compared as ordered lists after fieldsOf() has
 * unpacked them. The requests must be finished before the journal is read, and the entry counts
 * rely on a journal that starts out empty.
 */
#include "SimWire.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace pxn::test {
namespace {

using namespace Qt::StringLiterals;

using FieldList = QList<std::pair<QString, QString>>;

// Keeps order and repeated names, which a map would lose. A value that is missing or no array
// gives an empty list, so a test can ask for a field list that the entry doesn't have.
FieldList fieldsOf(const QJsonValue& value)
{
    FieldList out;
    for (const QJsonValue& f : value.toArray())
        out.append({f[u"name"_s].toString(), f[u"value"_s].toString()});
    return out;
}

class SimJournal : public SimFixture
{
};

TEST_F(SimJournal, FormFieldsInOrderWithChineseValuesReadFromGbk)
{
    // The address holds a space, an ampersand and an equals sign, and the mail a plus: each would
    // come back changed if the body were split or decoded in the wrong order. Two fields are empty
    // and must still be listed.
    const FieldList sent{{u"UserID"_s, u"newbie"_s},
                         {u"Upassword"_s, u"secret1"_s},
                         {u"Upassword2"_s, u"secret1"_s},
                         {u"User_True"_s, {}},
                         {u"User_Mobile"_s, {}},
                         {u"Email_Address"_s, u"a+b@mail.example"_s},
                         {u"User_QQ"_s, u"12345"_s},
                         {u"User_Address"_s, u"北京市 海淀区&中关村=1号"_s},
                         {u"usersid"_s, u"S-1-22-1-1000"_s}};
    std::string body;
    // Name and value are escaped separately, before the separators are put in; escaping the joined
    // text would hide the separators too.
    for (const auto& [name, value] : sent)
        body += (body.empty() ? "" : "&") + gbkPercent(name) + '=' + gbkPercent(value);
    ASSERT_EQ(
        wirePost(sim().selfServiceNode(), "/sysadmin/useradmin/user_self_new_savepxn67.php", body)
            .text(),
        u"ok"_s);

    const QJsonArray entries = sim().journal();
    ASSERT_EQ(entries.size(), 1);
    const QJsonObject e = entries[0].toObject();
    EXPECT_EQ(e[u"node"_s].toString(), u"selfservice"_s);
    EXPECT_EQ(e[u"method"_s].toString(), u"POST"_s);
    // The page is the file name without its pxn67.php ending, while the path keeps it in full.
    EXPECT_EQ(e[u"page"_s].toString(), u"user_self_new_save"_s);
    EXPECT_EQ(e[u"path"_s].toString(), u"/sysadmin/useradmin/user_self_new_savepxn67.php"_s);
    EXPECT_EQ(e[u"contentType"_s].toString(), u"application/x-www-form-urlencoded"_s);
    // Counts the bytes as sent, still percent-encoded, not the decoded characters.
    EXPECT_EQ(e[u"bodySize"_s].toInteger(), qint64(body.size()));
    EXPECT_EQ(fieldsOf(e[u"form"_s]), sent);
}

TEST_F(SimJournal, QueryWithDoubleAmpersandAndGbkUserName)
{
    const std::string target =
        "/sysadmin/useradmin/vpnlistpxn67.php?viewstr=abcd1234&&viewuser=" + gbkPercent(u"李四"_s);
    wireGet(sim().serviceNode(), target);
    // Asks only for entries of this page.
    const QJsonArray entries = sim().journal(u"vpnlist"_s);
    ASSERT_EQ(entries.size(), 1);
    const QJsonObject e = entries[0].toObject();
    // The target is kept as it was sent, double ampersand and escapes included; only the query
    // list is split and decoded, and the empty piece leaves no field there.
    EXPECT_EQ(e[u"target"_s].toString(), QString::fromStdString(target));
    EXPECT_EQ(fieldsOf(e[u"query"_s]),
              (FieldList{{u"viewstr"_s, u"abcd1234"_s}, {u"viewuser"_s, u"李四"_s}}));
    EXPECT_TRUE(fieldsOf(e[u"form"_s]).isEmpty());
}

TEST_F(SimJournal, RecordsEveryNodeUnknownPathsAndOverriddenAnswers)
{
    // A positive number is the id of the installed override; a refused one gives -1. It is tied to
    // the directory node, so the same page on the fallback node must be answered normally.
    ASSERT_GT(sim().override({.page = u"netcheck"_s, .kind = u"drop"_s, .node = u"directory"_s}),
              0);
    wireGet(sim().directoryNode(), "/sysadmin/useradmin/netcheckpxn67.php");
    wireGet(sim().fallbackNode(), "/sysadmin/useradmin/netcheckpxn67.php");
    wireGet(sim().serviceNode(), "/nothing/here.php");

    const QJsonArray entries = sim().journal();
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0][u"node"_s].toString(), u"directory"_s);
    // A dropped connection still leaves an entry, and the entry tells which kind of override was
    // applied.
    EXPECT_EQ(entries[0][u"override"_s].toString(), u"drop"_s);
    EXPECT_EQ(entries[1][u"node"_s].toString(), u"fallback"_s);
    EXPECT_FALSE(entries[1].toObject().contains(u"override"_s));
    EXPECT_EQ(entries[2][u"path"_s].toString(), u"/nothing/here.php"_s);
    // An unknown path is recorded too, with no page name.
    EXPECT_TRUE(entries[2][u"page"_s].toString().isEmpty());
    EXPECT_LT(entries[0][u"seq"_s].toInteger(), entries[1][u"seq"_s].toInteger());

    ASSERT_TRUE(sim().reset());
    EXPECT_TRUE(sim().journal().isEmpty());
}

TEST_F(SimJournal, JournalFileGetsOneJsonLinePerRequest)
{
    // The file may hold lines from other requests, so a value taken from the clock marks the one
    // to look for.
    const QString marker = u"heartbeat-%1"_s.arg(QDateTime::currentMSecsSinceEpoch());
    wirePost(sim().serviceNode(), "/sysadmin/useradmin/statuscheckpxn67.php",
             gbkForm({{u"serverip"_s, u"127.0.0.52"_s},
                      {u"uniqueid"_s, marker},
                      {u"username"_s, u"alice"_s}}));

    QFile file(journalFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    int found = 0;
    for (const QByteArray& line : lines) {
        // The text after the last line break is an empty piece and no JSON.
        if (line.isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        ASSERT_TRUE(doc.isObject())
            << error.errorString().toStdString() << ": " << line.toStdString();
        const FieldList form = fieldsOf(doc[u"form"_s]);
        // The size is checked first because form[1] would be out of range on a shorter form;
        // uniqueid was sent second.
        if (form.size() == 3 && form[1].second == marker)
            ++found;
    }
    EXPECT_EQ(found, 1);
}

} // namespace
} // namespace pxn::test
