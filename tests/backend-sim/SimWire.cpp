/*
 * Supplies the raw HTTP side of the simulator tests and the fixture that runs the simulator. Text
 * is turned into GBK bytes and percent-encoded before it is sent, and a reply keeps its raw bytes
 * until text() decodes them. SetUpTestSuite writes kTestData to a temporary folder and starts one
 * process on it, SetUp resets that process before each test, and TearDownTestSuite ends it. The
 * process and the folder are static members, so they must be created and released in a fixed
 * order.
 */
#include "SimWire.h"

#include "platform/CodePage.h"

#include <QFile>

namespace pxn::test {

// The tests depend on exact values, on the order of areas and lines and on what is left out: bob
// has no "text" and so shows the default wording. The C++ raw string leaves JSON escapes alone, so
// zone\\{user} reaches the simulator as written and means one backslash.
const char* const kTestData = R"json({
  "directory": { "bypassAddress": "198.51.100.9", "version": "6.8", "updateMode": "3",
                 "downloadUrl": "http://{selfservice}/get.htm", "lineChange": "1" },
  "registration": { "open": true, "days": 2, "computers": 1 },
  "accounts": [
    { "user": "alice", "password": "alice-pw1", "days": 30, "computers": 1,
      "text": { "zh": "剩余{days}天", "en": "{days} days", "tw": "剩餘{days}天" } },
    { "user": "bob", "password": "bob-pw1", "days": 3 },
    { "user": "carol", "password": "carol-pw1", "state": "expire", "days": 0 },
    { "user": "dave", "password": "dave-pw1", "state": "useup", "days": 0 },
    { "user": "erin", "password": "erin-pw1", "state": "error", "days": 8 },
    { "user": "busy", "password": "busy-pw1", "days": 5, "computers": 1, "otherComputersOnline": 1 },
    { "user": "李四", "password": "lisi-pw1", "days": 9, "computers": 2 }
  ],
  "cards": [
    { "id": "CARD00000000000001", "password": "cardpass0001", "days": 10 },
    { "id": "CARD00000000000002", "password": "cardpass0002", "days": 10, "state": "expired" },
    { "id": "CARD00000000000003", "password": "cardpass0003", "days": 10, "state": "used" }
  ],
  "areas": [
    { "name": { "zh": "华东", "en": "East China", "tw": "華東" },
      "lines": [
        { "name": "上海01", "address": "127.0.0.51", "rate": "10%", "l2tp": 1, "type": "1" },
        { "name": { "zh": "上海02", "en": "Shanghai 02" }, "address": "127.0.0.52", "rate": "20%",
          "l2tp": 0, "type": "2",
          "dial": { "form": "handed", "user": "sh02user", "password": "Sh02-Secret!" } }
      ] },
    { "name": "Test",
      "lines": [
        { "name": "T1", "address": "192.0.2.77", "rate": "1%", "l2tp": 0, "type": "8",
          "dial": { "form": "own" } },
        { "name": "T2", "address": "198.51.100.78", "rate": "2%", "l2tp": 1, "type": "0",
          "dial": { "form": "realm", "user": "zone\\{user}" } },
        { "name": "T3", "address": "vpn3.example", "rate": "3%", "l2tp": 1, "type": "4",
          "extra": "x9" }
      ] }
  ]
})json";

QString WireReply::text() const
{
    return CodePage("GBK").decode(body);
}

// Letters, digits and - . _ ~ stay as they are; other bytes become %XX, so a space is sent as %20
// and not as a plus sign. 李四 is C0 EE CB C4 in GBK and gives "%C0%EE%CB%C4".
std::string gbkPercent(const QString& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : CodePage("GBK").encode(text)) {
        // GBK bytes above 0x7F are negative where char is signed, and shifting such a value would
        // index outside the hex table.
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
            u == '-' || u == '.' || u == '_' || u == '~') {
            out += c;
        } else {
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 15];
        }
    }
    return out;
}

std::string gbkForm(std::initializer_list<std::pair<QString, QString>> fields)
{
    std::string out;
    for (const auto& [name, value] : fields) {
        if (!out.empty())
            out += '&';
        out += gbkPercent(name) + '=' + gbkPercent(value);
    }
    return out;
}

namespace {

httplib::Client client(const QString& node, int timeoutMs)
{
    const qsizetype colon = node.lastIndexOf(QLatin1Char(':'));
    httplib::Client c(node.left(colon).toStdString(), node.mid(colon + 1).toInt());
    c.set_url_encode(false); // the target goes out exactly as built
    c.set_connection_timeout(5);
    // The library takes seconds and microseconds: 1500 ms becomes 1 s and 500000 µs.
    c.set_read_timeout(timeoutMs / 1000, (timeoutMs % 1000) * 1000);
    return c;
}

// Without a response the result must not be dereferenced, so status stays 0 and only the error is
// set. A 404 counts as arrived.
WireReply toReply(const httplib::Result& result)
{
    WireReply r;
    r.error = result.error();
    if (result) {
        r.arrived = true;
        r.status = result->status;
        r.body = QByteArray::fromStdString(result->body);
    }
    return r;
}

} // namespace

WireReply wirePost(const QString& node, const std::string& path, const std::string& body,
                   int timeoutMs)
{
    httplib::Client c = client(node, timeoutMs);
    return toReply(c.Post(path, body, "application/x-www-form-urlencoded"));
}

WireReply wireGet(const QString& node, const std::string& target, int timeoutMs)
{
    httplib::Client c = client(node, timeoutMs);
    return toReply(c.Get(target));
}

ServiceSettings sourceServiceSettings()
{
    // This is the same path that SetUpTestSuite passes to the simulator, so both sides work with
    // equal salts and markers.
    return ServiceSettings::load(QStringLiteral(PXN_SIM_SOURCE_DIR "/data/service.ini"));
}

QString SimFixture::writeFile(const QString& name, const QByteArray& content)
{
    const QString path = s_dir->filePath(name);
    QFile file(path);
    // A short write counts as a failure too; callers recognise either by the empty path. The
    // suite's folder must already exist.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(content) != content.size())
        return {};
    return path;
}

void SimFixture::SetUpTestSuite()
{
    s_dir = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(s_dir->isValid());
    ASSERT_FALSE(writeFile(QStringLiteral("data.json"), kTestData).isEmpty());
    // The data file has to be on disk before the process starts, and its name must match the one
    // dataFile() returns.
    s_sim = std::make_unique<BackendSimProcess>(QStringList{
        QStringLiteral("--data"), dataFile(), QStringLiteral("--journal"), journalFile(),
        QStringLiteral("--service-config"), QStringLiteral(PXN_SIM_SOURCE_DIR "/data/service.ini")});
    QString error;
    ASSERT_TRUE(s_sim->start(&error)) << error.toStdString();
}

void SimFixture::TearDownTestSuite()
{
    // The process goes first, because its journal lies in the folder that the next line deletes.
    s_sim.reset();
    s_dir.reset();
}

void SimFixture::SetUp()
{
    // A failed ASSERT in SetUpTestSuite only leaves that function, so s_sim may be unset here.
    // Checking it first keeps sim() from dereferencing null.
    ASSERT_TRUE(s_sim && !s_sim->serviceNode().isEmpty()) << "the simulator did not start";
    ASSERT_TRUE(s_sim->reset());
}

} // namespace pxn::test
