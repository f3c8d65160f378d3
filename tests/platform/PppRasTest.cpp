/*
 * Runs the dialer PppRas against fake pppd and xl2tpd programs inside a temporary folder. A test
 * writes an entry, sets a scenario in the environment and dials; the fake plays the scenario's log
 * lines, which the dialer turns into states for the recorder, and writes a report of the options,
 * environment and descriptors it was given. The scenario must be set before the dial, since the
 * child takes it from its environment. After a hang-up the tests look for what may be left: the
 * handle, the process, open descriptors and the dial's folder. The L2TP tests extend the same
 * fixture with a second process.
 */
#include "platform/linux/PppRas.h"

#include "platform/CodePage.h"
#include "support/RasRecorder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace pxn;
using namespace std::chrono_literals;

namespace {

// Holds a blank, both kinds of quotes, a backslash, a '#', a line break, a tab and non-ASCII
// letters, so a gap in the escaping or in the code page conversion changes the password that the
// fake reports.
const QString kPassword = QStringLiteral("pa ss\"wo\\rd#1\n\t'密码'");

using pxn::test::eventually;
using Recorder = pxn::test::RasRecorder;
using Notification = Recorder::Item;

// The entries are links, many of them to pipes or sockets; QDir::System includes those, which
// QDir::Files alone would leave out. Only the difference between two counts is meaningful, as the
// test program has descriptors of its own.
int openDescriptorCount()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

// A process that is neither running nor a zombie: /proc has no entry for it.
bool processGone(pid_t pid)
{
    return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
}

// Steps are separated by '|' and the sleeps are in milliseconds. The string ends after the last
// address line with no closing step, so a test adds what comes next, such as "|wait" to keep the
// fake running as a connected pppd would.
const char* kConnectLog = "log:pppd 2.4.9 started by root, uid 0|sleep:5"
                          "|log:Using interface ppp7|log:Connect: ppp7 <--> /dev/pts/3|sleep:5"
                          "|log:MS-CHAP-v2 authentication succeeded|sleep:5"
                          "|log:local  IP address 10.8.0.6|log:remote IP address 10.8.0.1";

// Everything the dialer reads or writes is directed into m_dir, so the tests need neither root nor
// a real pppd and leave the user's phonebook alone.
class PppRasTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir().mkpath(path("my tools")));
        // The folder name has a blank in it, so the path has to be quoted in the pty command. The
        // script only needs to be there and executable.
        m_pptp = path("my tools/pptp");
        QFile pptp(m_pptp);
        ASSERT_TRUE(pptp.open(QIODevice::WriteOnly));
        pptp.write("#!/bin/sh\nexit 1\n");
        pptp.close();
        pptp.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The sent counter is 2^32 + 5, already past what 32 bits can hold, so the wrap shows at
        // the first reading.
        setCounters("ppp7", "4294967301", "1234");
        m_report = path("report.txt");
        qputenv("PXN_FAKE_PPPD_REPORT", QFile::encodeName(m_report));
        // The default scenario connects and then stays up until the dialer ends it.
        setScenario(kConnectLog + std::string("|wait"));
    }
    void TearDown() override
    {
        // The environment belongs to the whole test program, so values left behind would reach
        // later tests.
        qunsetenv("PXN_FAKE_PPPD_REPORT");
        qunsetenv("PXN_FAKE_PPPD_SCENARIO");
    }

    QString path(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }

    PppRasConfig config() const
    {
        // Starts from the defaults and replaces the folders and programs. killAfterMs is the time
        // between SIGTERM and SIGKILL, kept short for the tests. The variables in passEnvironment
        // have to be named, since pppd does not inherit the rest of the environment.
        PppRasConfig c;
        c.userPeersDir = path("user/peers");
        c.allUsersPeersDir = path("all/peers");
        c.pppdProgram = QStringLiteral(PXN_FAKE_PPPD_PATH);
        c.pptpProgram = m_pptp;
        c.sysfsNetRoot = path("sys");
        c.killAfterMs = 100;
        c.passEnvironment = {"PXN_FAKE_PPPD_REPORT", "PXN_FAKE_PPPD_SCENARIO"};
        return c;
    }

    // Builds the layout of /sys/class/net below sysfsNetRoot: one file per counter, holding a
    // decimal number and a line break. Opening with WriteOnly truncates, so a second call replaces
    // the old values.
    void setCounters(const char* interface, const char* tx, const char* rx)
    {
        const QString dir =
            path("sys") + QStringLiteral("/%1/statistics").arg(QLatin1String(interface));
        QDir().mkpath(dir);
        for (const auto& [name, value] : {std::pair{"tx_bytes", tx}, std::pair{"rx_bytes", rx}}) {
            QFile f(dir + u'/' + QLatin1String(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(value);
            f.write("\n");
        }
    }

    // Takes effect for programs started after this call; a fake that is already running keeps the
    // environment it was started with.
    static void setScenario(const std::string& steps)
    {
        qputenv("PXN_FAKE_PPPD_SCENARIO", QByteArray::fromStdString(steps));
    }

    // An entry that dials through pptp with 128-bit encryption. Tests change single fields of the
    // copy they get.
    static RasEntryProperties vpnEntry(const char* server = "vpn.example.net")
    {
        RasEntryProperties p;
        p.type = RasEntryType::Vpn;
        p.localPhoneNumber = QString::fromUtf8(server);
        p.deviceType = QStringLiteral("vpn");
        p.deviceName = QStringLiteral("WAN Miniport (PPTP)");
        p.vpnStrategy = RasVpnStrategy::PptpOnly;
        p.encryption = RasEncryption::StrongestRequired;
        p.tcpIp = true;
        return p;
    }

    // The fake's report, once it wrote one: "key=value" lines, a key may repeat.
    QMultiMap<QString, QString> report(const QString& file = {}) const
    {
        QMultiMap<QString, QString> values;
        const QString reportPath = file.isEmpty() ? m_report : file;
        // The dialer returns before the child has written its report, so the file is waited for.
        // If it does not come, the map is empty and the checks of the caller fail on missing
        // values.
        if (!eventually([&] { return QFileInfo::exists(reportPath); }))
            return values;
        QFile f(reportPath);
        if (!f.open(QIODevice::ReadOnly))
            return values;
        QList<QByteArray> lines = f.readAll().split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast(); // after the last line break
        // the password may hold a line break: a line without '=' continues the one before
        QStringList joined;
        // A value with a line break arrives as two lines, and the second has no '=' of its own.
        // For kPassword the part after the break starts with a tab and is joined to the password
        // option again, with the break put back.
        for (const QByteArray& line : lines) {
            // the credentials arrive in the code page the server takes
            const QString text = CodePage().decode(line);
            if (!text.contains(u'=') && !joined.isEmpty())
                joined.last() += u'\n' + text;
            else
                joined << text;
        }
        for (const QString& line : joined) {
            // Cuts at the first '=', so a value may contain more of them. A line that starts with
            // '=' has no key and is dropped.
            const qsizetype eq = line.indexOf(u'=');
            if (eq > 0)
                values.insert(line.left(eq), line.mid(eq + 1));
        }
        return values;
    }

    // Gives 0 when there is no report or no number in it. The tests therefore assert a pid above 0
    // before they use it, or processGone() would pass for a process that was never seen.
    pid_t fakePid() const { return pid_t(report().value(QStringLiteral("pid")).toInt()); }

    RasHandle
    dialEntry(PppRas& ras, Recorder& recorder, const QString& entry = QStringLiteral("Line 1"),
              const RasCredentials& credentials = {QStringLiteral("alice"), kPassword, {}})
    {
        // Removes the report of an earlier dial; otherwise report() would find the old file at
        // once and return the old process's pid and options.
        QFile::remove(m_report);
        RasHandle handle = 0;
        QString why;
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. After a failed dial the handle is 0 and the caller fails on it soon
        // after.
        EXPECT_EQ(ras.dial(RasPhonebook::CurrentUser, entry, credentials, recorder.notifier(),
                           &handle, &why),
                  0u)
            << why.toStdString();
        EXPECT_NE(handle, 0u);
        return handle;
    }

    // The fatal assertion leaves only this helper; the calling test goes on and fails at its dial.
    void addEntry(PppRas& ras, const QString& entry = QStringLiteral("Line 1"),
                  const RasEntryProperties& properties = vpnEntry())
    {
        QString why;
        ASSERT_EQ(ras.setEntryProperties(RasPhonebook::CurrentUser, entry, properties, &why), 0u)
            << why.toStdString();
    }

    QTemporaryDir m_dir;
    QString m_pptp;
    QString m_report;
};

TEST_F(PppRasTest, PeerFilesHoldTheEntryForTheUserAlone)
{
    PppRas ras(config());
    RasEntryProperties p = vpnEntry("10.1.2.3");
    p.deviceName = QStringLiteral("WAN 微型端口 (PPTP)");
    // The same name goes into both phonebooks, to show that each keeps its own file in its own
    // folder.
    for (const RasPhonebook book : {RasPhonebook::CurrentUser, RasPhonebook::AllUsers}) {
        QString why;
        ASSERT_EQ(ras.setEntryProperties(book, QStringLiteral("Line 1"), p, &why), 0u)
            << why.toStdString();
        RasEntryProperties read;
        ASSERT_EQ(ras.entryProperties(book, QStringLiteral("Line 1"), &read), 0u);
        EXPECT_EQ(read, p);
        struct stat st
        {
        };
        ASSERT_EQ(
            ::stat(QFile::encodeName(ras.peerFilePath(book, QStringLiteral("Line 1"))).constData(),
                   &st),
            0);
        // Readable and writable for the owner alone, whatever the umask of the test run is.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    EXPECT_TRUE(QFileInfo::exists(path("user/peers/Line 1")));
    EXPECT_TRUE(QFileInfo::exists(path("all/peers/Line 1")));

    // a replaced entry keeps nothing of the old one, and the folder holds no leftovers
    p.encryption = RasEncryption::Optional;
    // Two properties differ from the stored entry, so the comparison below would fail if the
    // second write merged with the first or was ignored.
    p.remoteDefaultGateway = true;
    ASSERT_EQ(ras.setEntryProperties(RasPhonebook::CurrentUser, QStringLiteral("Line 1"), p), 0u);
    RasEntryProperties read;
    ASSERT_EQ(ras.entryProperties(RasPhonebook::CurrentUser, QStringLiteral("Line 1"), &read), 0u);
    EXPECT_EQ(read, p);
    // Listing hidden files too would uncover a temporary file left from replacing the entry, even
    // one with a leading dot.
    EXPECT_EQ(QDir(path("user/peers")).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("Line 1")});
}

TEST_F(PppRasTest, NamesThatWouldLeaveTheFolderAreRefused)
{
    PppRas ras(config());
    // The name becomes a file name in the phonebook folder, so separators, "." and "..", the empty
    // name and a leading dot are all invalid. Writing, validating and asking for the path have to
    // agree on that; the path is empty for such a name.
    for (const char* name : {"..", ".", "../escape", "a/b", "", ".hidden", "a\\b"}) {
        const QString entry = QString::fromUtf8(name);
        EXPECT_EQ(ras.setEntryProperties(RasPhonebook::CurrentUser, entry, vpnEntry()),
                  RasError::InvalidName)
            << name;
        EXPECT_EQ(ras.validateEntryName(RasPhonebook::CurrentUser, entry), RasError::InvalidName)
            << name;
        EXPECT_TRUE(ras.peerFilePath(RasPhonebook::CurrentUser, entry).isEmpty()) << name;
    }
    // "../escape" would have landed one level above the peers folder and "a/b" in a new subfolder.
    EXPECT_FALSE(QFileInfo::exists(path("user/escape")));
    EXPECT_FALSE(QFileInfo::exists(path("user/peers/a")));
}

TEST_F(PppRasTest, EntriesAndTheirCredentials)
{
    PppRas ras(config());
    const QString entry = QStringLiteral("Line 1");
    EXPECT_EQ(ras.validateEntryName(RasPhonebook::CurrentUser, entry), 0u);
    RasCredentials credentials;
    // Credentials belong to an entry: without one they can be neither read nor set.
    EXPECT_EQ(ras.credentials(RasPhonebook::CurrentUser, entry, &credentials),
              RasError::EntryNotFound);
    EXPECT_EQ(ras.setCredentials(RasPhonebook::CurrentUser, entry, {}), RasError::EntryNotFound);
    addEntry(ras, entry);
    QString why;
    // validateEntryName() answers whether a name is free for a new entry, so 0 before and
    // AlreadyExists after adding it, and still 0 in the other phonebook.
    EXPECT_EQ(ras.validateEntryName(RasPhonebook::CurrentUser, entry, &why),
              RasError::AlreadyExists);
    EXPECT_FALSE(why.isEmpty());
    EXPECT_EQ(ras.validateEntryName(RasPhonebook::AllUsers, entry), 0u);

    ASSERT_EQ(ras.credentials(RasPhonebook::CurrentUser, entry, &credentials), 0u);
    // An entry without stored credentials is no error: the call succeeds and yields empty ones.
    EXPECT_EQ(credentials, RasCredentials{});
    const RasCredentials stored{QStringLiteral("alice"), kPassword, QStringLiteral("CORP")};
    ASSERT_EQ(ras.setCredentials(RasPhonebook::CurrentUser, entry, stored), 0u);
    ASSERT_EQ(ras.credentials(RasPhonebook::CurrentUser, entry, &credentials), 0u);
    EXPECT_EQ(credentials, stored);
    // the other phonebook's entry of that name has none
    EXPECT_EQ(ras.credentials(RasPhonebook::AllUsers, entry, &credentials),
              RasError::EntryNotFound);

    // kept in memory only: nothing under the phonebook folders holds the password
    for (const QString& folder : {path("user"), path("all")}) {
        // Hidden files and subfolders are searched as well, so a copy in a temporary file would be
        // found.
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray content = f.readAll();
            EXPECT_FALSE(content.contains(kPassword.toUtf8())) << f.fileName().toStdString();
            EXPECT_FALSE(content.contains("alice")) << f.fileName().toStdString();
        }
    }

    ASSERT_EQ(ras.deleteEntry(RasPhonebook::CurrentUser, entry), 0u);
    EXPECT_FALSE(QFileInfo::exists(path("user/peers/Line 1")));
    EXPECT_EQ(ras.deleteEntry(RasPhonebook::CurrentUser, entry), RasError::EntryNotFound);
    EXPECT_EQ(ras.entryProperties(RasPhonebook::CurrentUser, entry, nullptr),
              RasError::EntryNotFound);
    // The same name is added again: deleting must have dropped the credentials too, or the new
    // entry would inherit the password of the old one.
    addEntry(ras, entry);
    ASSERT_EQ(ras.credentials(RasPhonebook::CurrentUser, entry, &credentials), 0u);
    EXPECT_EQ(credentials, RasCredentials{}) << "the deleted entry's credentials came back";
}

TEST_F(PppRasTest, ServerAddressesThatCouldReachTheShellAreRefused)
{
    PppRas ras(config());
    // The address check also guards the way in: a refused server stops the entry from being
    // stored, and no file appears. The third one would otherwise add a pppd option on a line of
    // its own.
    for (const char* server :
         {"1.2.3.4; rm -rf /", "vpn\"; reboot; \"", "vpn.example.net\nplugin x.so", "a b", "$(id)",
          "--nolaunchpppd", "'x'"}) {
        QString why;
        EXPECT_EQ(ras.setEntryProperties(RasPhonebook::CurrentUser, QStringLiteral("Bad"),
                                         vpnEntry(server), &why),
                  RasError::InvalidParameter)
            << server;
        EXPECT_FALSE(why.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(path("user/peers/Bad"))) << server;
    }
}

TEST_F(PppRasTest, ADialRunsThroughItsStatesToConnected)
{
    PppRas ras(config());
    addEntry(ras);
    // Taken before the dial, so the pipes opened for pppd are not in it. The test ends by checking
    // that the count is back to this value.
    const int descriptorsBefore = openDescriptorCount();
    Recorder recorder;
    const RasHandle handle = dialEntry(ras, recorder);

    RasProjection projection;
    ASSERT_TRUE(recorder.waitForState(RasState::Connected));
    // The complete sequence in order, with no repeats. ConnectDevice needs no log line; the
    // Connect line brings DeviceConnected and Authenticate; Projected and Connected follow once
    // the addresses are known.
    const std::vector<quint16> expected{RasState::ConnectDevice, RasState::DeviceConnected,
                                        RasState::Authenticate,  RasState::Authenticated,
                                        RasState::Projected,     RasState::Connected};
    EXPECT_EQ(recorder.states(), expected);
    for (const Notification& n : recorder.items()) {
        EXPECT_EQ(n.handle, handle);
        EXPECT_EQ(n.error, 0u);
    }

    RasConnectionStatus status;
    ASSERT_EQ(ras.connectionStatus(handle, &status), 0u);
    EXPECT_EQ(status.state, RasState::Connected);
    EXPECT_EQ(status.error, 0u);
    ASSERT_EQ(ras.projection(handle, &projection), 0u);
    EXPECT_EQ(projection.clientAddress, QStringLiteral("10.8.0.6"));
    EXPECT_EQ(projection.serverAddress, QStringLiteral("10.8.0.1"));

    // the kernel's 64-bit counters wrap like the 32-bit ones of the original service
    RasStatistics first;
    ASSERT_EQ(ras.statistics(handle, &first), 0u);
    // 4294967301 - 4294967296 = 5.
    EXPECT_EQ(first.bytesSent, 5u);
    EXPECT_EQ(first.bytesReceived, 1234u);
    std::this_thread::sleep_for(20ms);
    // Five bytes more than before on the sending side: 4294967306 wraps to 10. The pause above
    // lets connectedMs grow by at least 20.
    setCounters("ppp7", "4294967306", "2000");
    RasStatistics second;
    ASSERT_EQ(ras.statistics(handle, &second), 0u);
    EXPECT_EQ(second.bytesSent, 10u);
    EXPECT_EQ(second.bytesReceived, 2000u);
    EXPECT_GE(second.connectedMs, first.connectedMs + 20);

    QList<RasActiveConnection> active;
    ASSERT_EQ(ras.activeConnections(&active), 0u);
    ASSERT_EQ(active.size(), 1);
    EXPECT_EQ(active[0].handle, handle);
    EXPECT_EQ(active[0].entryName, QStringLiteral("Line 1"));
    EXPECT_EQ(active[0].deviceName, QStringLiteral("WAN Miniport (PPTP)"));

    // pppd got the peer file and the credentials, and nothing else to inherit
    const QMultiMap<QString, QString> got = report();
    EXPECT_EQ(got.value(QStringLiteral("error")), QString());
    // The three standard descriptors and 3, through which pppd reads its options with the
    // credentials. A further number would mean that a descriptor of the client leaked into the
    // child.
    EXPECT_EQ(got.value(QStringLiteral("fds")), QStringLiteral("0,1,2,3"));
    QStringList environment = got.values(QStringLiteral("env"));
    // Sorted because a multi-map returns the values of one key in its own order and not in that of
    // the report.
    environment.sort();
    EXPECT_EQ(environment, (QStringList{QStringLiteral("LANG"), QStringLiteral("PATH"),
                                        QStringLiteral("PXN_FAKE_PPPD_REPORT"),
                                        QStringLiteral("PXN_FAKE_PPPD_SCENARIO")}));
    const QStringList options = got.values(QStringLiteral("option"));
    EXPECT_TRUE(
        options.contains(QStringLiteral("pty '%1' vpn.example.net --nolaunchpppd").arg(m_pptp)))
        << options.join(u'|').toStdString();
    EXPECT_TRUE(options.contains(QStringLiteral("require-mppe-128")));
    EXPECT_TRUE(options.contains(QStringLiteral("nodetach")));
    EXPECT_TRUE(options.contains(QStringLiteral("user alice")));
    EXPECT_TRUE(options.contains(QStringLiteral("password ") + kPassword))
        << options.join(u'|').toStdString();
    // a peer name no secrets file lists: pppd never looks one up there
    EXPECT_TRUE(options.contains(QStringLiteral("remotename pxn-dial-server")));

    // The pid has to be read while the connection is up, for the check after the hang-up.
    const pid_t pid = fakePid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(ras.hangUp(handle), 0u);
    // hangUp() can return before pppd has ended; the handle turns invalid once it has. By then the
    // process must also have been reaped, since a zombie still has a folder in /proc. That is why
    // processGone() is checked once, without waiting.
    ASSERT_TRUE(eventually(
        [&] { return ras.connectionStatus(handle, &status) == RasError::InvalidHandle; }));
    EXPECT_TRUE(processGone(pid));
    EXPECT_EQ(ras.statistics(handle, &second), RasError::InvalidHandle);
    EXPECT_EQ(ras.projection(handle, &projection), RasError::InvalidHandle);
    // A second hang-up finds no handle any more and says so.
    EXPECT_EQ(ras.hangUp(handle), RasError::InvalidHandle);
    ASSERT_EQ(ras.activeConnections(&active), 0u);
    EXPECT_TRUE(active.isEmpty());
    // The client asked for the end itself, so the hang-up adds no state to the six already seen.
    EXPECT_EQ(recorder.items().size(), expected.size()) << "a notification after the hang-up";
    EXPECT_EQ(openDescriptorCount(), descriptorsBefore);
}

TEST_F(PppRasTest, CredentialsNeverReachTheCommandLine)
{
    PppRas ras(config());
    addEntry(ras);
    // The stored user has a domain, which is sent to pppd in front of the name with a backslash:
    // CORP\bob.
    ASSERT_EQ(ras.setCredentials(RasPhonebook::CurrentUser, QStringLiteral("Line 1"),
                                 {QStringLiteral("bob"), kPassword, QStringLiteral("CORP")}),
              0u);
    Recorder recorder;
    // an empty dial takes the stored credentials
    const RasHandle handle = dialEntry(ras, recorder, QStringLiteral("Line 1"), {});
    ASSERT_TRUE(recorder.waitForState(RasState::Connected));
    const pid_t pid = fakePid();
    ASSERT_GT(pid, 0);
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly));
    // /proc separates the arguments with zero bytes. A QByteArray keeps them, so contains()
    // searches the whole command line and not just the first argument.
    const QByteArray arguments = cmdline.readAll();
    // pppd is told to read its options from descriptor 3, the only trace of the credentials in its
    // arguments.
    EXPECT_TRUE(arguments.contains("/dev/fd/3")) << arguments.toStdString();
    EXPECT_FALSE(arguments.contains(kPassword.toUtf8()));
    // The first part of the password is looked for by itself, as an escaped form of the whole
    // would not match the check before.
    EXPECT_FALSE(arguments.contains("pa ss"));
    EXPECT_FALSE(arguments.contains("bob"));

    const QStringList options = report().values(QStringLiteral("option"));
    EXPECT_TRUE(options.contains(QStringLiteral("user CORP\\bob")))
        << options.join(u'|').toStdString();
    EXPECT_TRUE(options.contains(QStringLiteral("password ") + kPassword));
    QDirIterator it(path("user"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_FALSE(f.readAll().contains(kPassword.toUtf8())) << f.fileName().toStdString();
    }
    EXPECT_EQ(ras.hangUp(handle), 0u);
}

TEST_F(PppRasTest, CredentialsPppdCannotTakeAreRefused)
{
    PppRas ras(config());
    addEntry(ras);
    Recorder recorder;
    // Too long are a password of 300 and a user name of 256 characters; a zero character inside
    // the password would cut it short. The last case has a user name without a password.
    for (const RasCredentials& c :
         {RasCredentials{QStringLiteral("a"), QString(300, u'x'), {}},
          RasCredentials{QString(256, u'u'), QStringLiteral("p"), {}},
          RasCredentials{
              QStringLiteral("a"), QStringLiteral("p") + QChar(0) + QStringLiteral("q"), {}},
          // pppd would take a password for "root" from /etc/ppp/*-secrets
          RasCredentials{QStringLiteral("root"), {}, {}}}) {
        // Starts as 1, so that the 0 checked below must have been set by the failed dial.
        RasHandle handle = 1;
        QString why;
        EXPECT_EQ(ras.dial(RasPhonebook::CurrentUser, QStringLiteral("Line 1"), c,
                           recorder.notifier(), &handle, &why),
                  RasError::InvalidParameter);
        EXPECT_EQ(handle, 0u);
        // The reason may be shown or logged, so it must not quote the password it complains about.
        EXPECT_FALSE(why.contains(QStringLiteral("xxx")));
    }
}

TEST_F(PppRasTest, ExitStatusesBecomeDialErrors)
{
    // One row per exit status from 0 to 21, plus 99, which is outside that run and comes out as
    // VpnFailed. The error depends on the status; connectLine decides which state the dial had
    // reached when it failed.
    const struct
    {
        int status;
        bool connectLine; // pppd got as far as the link
        quint32 error;
    } cases[] = {
        {0, false, RasError::PortDisconnected}, {1, false, RasError::VpnFailed},
        {2, false, RasError::NotPermitted},     {3, false, RasError::PortNotAvailable},
        {4, false, RasError::PortNotAvailable}, {5, false, RasError::PortDisconnected},
        {6, false, RasError::PortNotAvailable}, {7, false, RasError::PortNotAvailable},
        {8, false, RasError::VpnFailed},        {9, false, RasError::VpnFailed},
        {10, true, RasError::PppNoProtocols},   {11, true, RasError::VpnFailed},
        {12, true, RasError::PortDisconnected}, {13, true, RasError::PortDisconnected},
        {14, true, RasError::VpnFailed},        {15, true, RasError::PppNoResponse},
        {16, true, RasError::PortDisconnected}, {17, true, RasError::PppNoProtocols},
        {18, false, RasError::VpnFailed},       {19, true, RasError::AuthenticationFailure},
        {20, true, RasError::PortDisconnected}, {21, true, RasError::VpnFailed},
        {99, false, RasError::VpnFailed},
    };
    PppRas ras(config());
    addEntry(ras);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        std::string steps = "log:pppd 2.4.9 started by root, uid 0";
        if (c.connectLine)
            steps += "|log:Connect: ppp7 <--> /dev/pts/3|sleep:2";
        // The log line that reports the failed login comes before the exit. Whichever of the two
        // the dialer acts on, the error has to be AuthenticationFailure.
        if (c.status == 19)
            steps += "|log:MS-CHAP-v2 authentication failed: E=691";
        setScenario(steps + "|exit:" + std::to_string(c.status));
        // A new recorder for each round, so back() and the number of notifications refer to this
        // dial alone.
        Recorder recorder;
        const RasHandle handle = dialEntry(ras, recorder);
        ASSERT_TRUE(recorder.waitForError());
        // Without the Connect line the dial is still at ConnectDevice; with it the state has moved
        // on to Authenticate. The failure keeps that state and adds the error to it.
        const quint16 reached = c.connectLine ? RasState::Authenticate : RasState::ConnectDevice;
        const std::vector<Notification> seen = recorder.items();
        EXPECT_EQ(seen.back().error, c.error);
        EXPECT_EQ(seen.back().state, reached);
        RasConnectionStatus status;
        ASSERT_EQ(ras.connectionStatus(handle, &status), 0u);
        EXPECT_EQ(status.state, reached);
        EXPECT_EQ(status.error, c.error);
        // what pppd's exit means, for the user to read
        EXPECT_TRUE(status.reason.contains(QStringLiteral("exit status %1").arg(c.status)))
            << status.reason.toStdString();
        if (c.status == 4) {
            EXPECT_EQ(status.reason,
                      QStringLiteral("the kernel lacks PPP support (pppd exit status 4)"));
        }
        RasProjection projection;
        // The handle is still valid, so the answer is that there are no addresses yet, and not
        // InvalidHandle.
        EXPECT_EQ(ras.projection(handle, &projection), RasError::ProjectionNotComplete);
        // a failed dial is no active connection, yet keeps its handle until the hang-up
        QList<RasActiveConnection> active;
        ras.activeConnections(&active);
        EXPECT_TRUE(active.isEmpty());
        ASSERT_EQ(ras.hangUp(handle), 0u);
        // The process is already gone here, so the handle is invalid as soon as hangUp() returns
        // and no waiting is needed.
        EXPECT_EQ(ras.connectionStatus(handle, &status), RasError::InvalidHandle);
        EXPECT_EQ(recorder.items().size(), seen.size()) << "notified more than once";
    }
}

TEST_F(PppRasTest, ASignalEndsTheDialAsADisconnection)
{
    PppRas ras(config());
    addEntry(ras);
    // The fake ends itself with signal 9, so there is no exit status. This is the same outcome as
    // for a pppd killed from outside.
    setScenario("signal:9");
    Recorder recorder;
    const RasHandle handle = dialEntry(ras, recorder);
    ASSERT_TRUE(recorder.waitForError());
    EXPECT_EQ(recorder.items().back().error, RasError::PortDisconnected);
    EXPECT_EQ(ras.hangUp(handle), 0u);
}

TEST_F(PppRasTest, HangUpWhileDiallingEndsPppdAndItsHandle)
{
    PppRas ras(config());
    addEntry(ras);
    // it would go on to connect 60 ms later if nothing stopped it
    setScenario("log:Using interface ppp7|log:Connect: ppp7 <--> /dev/pts/3|sleep:60"
                "|log:local  IP address 10.8.0.6|log:remote IP address 10.8.0.1|wait");
    Recorder recorder;
    const RasHandle handle = dialEntry(ras, recorder);
    ASSERT_TRUE(recorder.waitForState(RasState::Authenticate));
    const pid_t pid = fakePid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(ras.hangUp(handle), 0u);
    // Counted after hangUp() has returned; from that moment on the notifier must not be called
    // again.
    const std::size_t notified = recorder.items().size();
    QList<RasActiveConnection> active;
    // The connection leaves the active list at once, while its handle may last until the process
    // has ended.
    ras.activeConnections(&active);
    EXPECT_TRUE(active.isEmpty());
    RasConnectionStatus status;
    ASSERT_TRUE(eventually(
        [&] { return ras.connectionStatus(handle, &status) == RasError::InvalidHandle; }));
    EXPECT_TRUE(processGone(pid));
    // -1 means that this process has no such child any more: the dialer has already collected it.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
    // Longer than the 60 ms after which the scenario would have written its address lines, so a
    // late Connected would be seen.
    std::this_thread::sleep_for(80ms);
    EXPECT_EQ(recorder.items().size(), notified) << "a notification after the hang-up returned";
}

TEST_F(PppRasTest, APppdThatIgnoresSigtermIsKilled)
{
    PppRas ras(config());
    addEntry(ras);
    // ignoring first: a SIGTERM that came before would already have ended the wait
    setScenario(std::string("ignoreterm|") + kConnectLog + "|wait");
    Recorder recorder;
    const RasHandle handle = dialEntry(ras, recorder);
    ASSERT_TRUE(recorder.waitForState(RasState::Connected));
    const pid_t pid = fakePid();
    // Measured from before the hang-up, so the span covers the whole wait between the two signals.
    // A steady clock keeps it free of changes to the system time.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(ras.hangUp(handle), 0u);
    RasConnectionStatus status;
    ASSERT_TRUE(eventually(
        [&] { return ras.connectionStatus(handle, &status) == RasError::InvalidHandle; }));
    // not before the SIGTERM had its time (100 ms here)
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
    EXPECT_TRUE(processGone(pid));
}

TEST_F(PppRasTest, DestroyingTheDialerEndsItsPppds)
{
    // Zeroed, so a pid that was not filled in fails the check below and does not pass as a process
    // that is gone.
    pid_t pids[2] = {};
    {
        PppRas ras(config());
        addEntry(ras, QStringLiteral("Line 1"));
        addEntry(ras, QStringLiteral("Line 2"));
        Recorder first;
        dialEntry(ras, first, QStringLiteral("Line 1"));
        ASSERT_TRUE(first.waitForState(RasState::Connected));
        pids[0] = fakePid();
        // Changes the scenario for the second dial only; the first fake is already connected. The
        // destructor thus has to end one established connection and one that is still
        // authenticating.
        setScenario("log:Connect: ppp8 <--> /dev/pts/4|wait");
        Recorder second;
        dialEntry(ras, second, QStringLiteral("Line 2"));
        ASSERT_TRUE(second.waitForState(RasState::Authenticate));
        pids[1] = fakePid();
    }
    // Checked right after the scope without any waiting: the destructor must not return before its
    // processes are gone and reaped.
    for (const pid_t pid : pids) {
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(processGone(pid)) << pid;
    }
}

TEST_F(PppRasTest, DialsThatCannotStartSayWhy)
{
    // changeConfig breaks one part of the setup, or the properties ask for something that cannot
    // be dialled. All of it ends as PortNotAvailable, and only the text tells the causes apart, so
    // each row names a word it must contain.
    const struct
    {
        const char* name;
        void (*changeConfig)(PppRasConfig&);
        RasEntryProperties properties;
        quint32 error;
        const char* why;
    } cases[] = {
        {"no pppd", [](PppRasConfig& c) { c.pppdProgram = QStringLiteral("/nonexistent/pppd"); },
         vpnEntry(), RasError::PortNotAvailable, "/nonexistent/pppd"},
        {"no pptp", [](PppRasConfig& c) { c.pptpProgram = QStringLiteral("/nonexistent/pptp"); },
         vpnEntry(), RasError::PortNotAvailable, "/nonexistent/pptp"},
        {"L2TP only", [](PppRasConfig&) {},
         [] {
             // Called on the spot, since the table needs a value and vpnEntry() has no parameter
             // for the strategy.
             RasEntryProperties p = vpnEntry();
             p.vpnStrategy = RasVpnStrategy::L2tpOnly;
             return p;
         }(),
         RasError::PortNotAvailable, "xl2tpd"},
        {"not a VPN entry", [](PppRasConfig&) {},
         [] {
             // type is left at its default, so this is a plain phone number, which pppd with pptp
             // cannot serve.
             RasEntryProperties p;
             p.localPhoneNumber = QStringLiteral("12345");
             return p;
         }(),
         RasError::PortNotAvailable, "VPN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PppRasConfig changed = config();
        c.changeConfig(changed);
        PppRas ras(changed);
        addEntry(ras, QStringLiteral("Line 1"), c.properties);
        // With the old report gone, a file that exists after the dial would prove that pppd was
        // started after all.
        QFile::remove(m_report);
        Recorder recorder;
        RasHandle handle = 1;
        QString why;
        EXPECT_EQ(ras.dial(RasPhonebook::CurrentUser, QStringLiteral("Line 1"),
                           {QStringLiteral("alice"), kPassword, {}}, recorder.notifier(), &handle,
                           &why),
                  c.error);
        EXPECT_EQ(handle, 0u);
        EXPECT_TRUE(why.contains(QLatin1String(c.why))) << why.toStdString();
        EXPECT_FALSE(why.contains(kPassword));
        EXPECT_FALSE(QFileInfo::exists(m_report)) << "pppd ran";
        QList<RasActiveConnection> active;
        ras.activeConnections(&active);
        EXPECT_TRUE(active.isEmpty());
    }
    // nothing to dial
    PppRas ras(config());
    Recorder recorder;
    RasHandle handle = 1;
    // An unknown entry has an error of its own, reported before the empty credentials matter, and
    // the handle is set to 0 as in the other refusals.
    EXPECT_EQ(ras.dial(RasPhonebook::CurrentUser, QStringLiteral("Nope"), {}, recorder.notifier(),
                       &handle),
              RasError::EntryNotFound);
    EXPECT_EQ(handle, 0u);
}

TEST_F(PppRasTest, PppdReadsTheOptionsThePropertiesGiveNow)
{
    {
        // The entry is written by a dialer that is gone before the file is changed, so the next
        // one has only the file to go by.
        PppRas before(config());
        addEntry(before);
    }
    // an option edited into the file would reach pppd (the stand-in refuses it)
    QFile peer(path("user/peers/Line 1"));
    // Appends an option that no property stands for. The dial must build pppd's options from the
    // properties it reads and not pass the file on as it is.
    ASSERT_TRUE(peer.open(QIODevice::Append));
    peer.write("show-password\n");
    peer.close();
    // and pptp has moved since the entry was written
    const QString moved = path("pptp-moved");
    // The copy keeps the permissions of the script, so it is executable as well.
    ASSERT_TRUE(QFile::copy(m_pptp, moved));
    PppRasConfig changed = config();
    changed.pptpProgram = moved;
    PppRas ras(changed);
    Recorder recorder;
    const RasHandle handle = dialEntry(ras, recorder);
    ASSERT_TRUE(recorder.waitForState(RasState::Connected));
    const QMultiMap<QString, QString> got = report();
    // The fake puts its refusal under "error", so an empty value shows that the added option did
    // not arrive.
    EXPECT_EQ(got.value(QStringLiteral("error")), QString());
    // The new path comes from the configuration at the time of the dial, not from the line stored
    // in the file. It has no blank in it and therefore appears without single quotes.
    EXPECT_TRUE(got.values(QStringLiteral("option"))
                    .contains(QStringLiteral("pty %1 vpn.example.net --nolaunchpppd").arg(moved)));
    struct stat st
    {
    };
    // Whatever the dial did to the peer file, it must still be private to its owner.
    ASSERT_EQ(::stat(QFile::encodeName(peer.fileName()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(ras.hangUp(handle), 0u);
}

TEST_F(PppRasTest, L2tpFirstFallsBackToPptp)
{
    PppRas ras(config());
    RasEntryProperties p = vpnEntry();
    // L2TP is the first choice here, yet the dial must connect through the pptp command. An entry
    // with L2tpOnly gets no such way out and is refused, as the table of failed dials shows.
    p.vpnStrategy = RasVpnStrategy::L2tpFirst;
    addEntry(ras, QStringLiteral("Line 1"), p);
    Recorder recorder;
    const RasHandle handle = dialEntry(ras, recorder);
    ASSERT_TRUE(recorder.waitForState(RasState::Connected));
    EXPECT_TRUE(
        report()
            .values(QStringLiteral("option"))
            .contains(QStringLiteral("pty '%1' vpn.example.net --nolaunchpppd").arg(m_pptp)));
    EXPECT_EQ(ras.hangUp(handle), 0u);
}

TEST(PppRasConfig, ThePhonebooksNeverShareAFolder)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    // A plain file: no folder can be created below it, not even by root, so it stands for a place
    // that cannot be used.
    QFile file(root + QStringLiteral("/a-file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // config, machine and fallback go into forFolders(), and allUsers is the folder expected for
    // the shared phonebook. The order of choice is the machine folder, then the fallback, then a
    // folder beside the user's. In the last row the machine folder is usable but is the user's
    // own, so the shared entries get a separate name to keep them apart.
    const struct
    {
        QString config;
        QString machine;
        QString fallback;
        QString allUsers;
    } cases[] = {
        {root + QStringLiteral("/home"), root + QStringLiteral("/var"),
         root + QStringLiteral("/state"), root + QStringLiteral("/var/peers")},
        // a machine folder that cannot be made: the user's state folder
        {root + QStringLiteral("/home"), root + QStringLiteral("/a-file/var"),
         root + QStringLiteral("/state"), root + QStringLiteral("/state/peers")},
        // ... or, without one, beside the user's
        {root + QStringLiteral("/home"), root + QStringLiteral("/a-file/var"), QString(),
         root + QStringLiteral("/home/pxnclient/all-users-peers")},
        {root + QStringLiteral("/home"), root + QStringLiteral("/a-file/var"),
         root + QStringLiteral("/a-file/state"),
         root + QStringLiteral("/home/pxnclient/all-users-peers")},
        // the hive folder given on the command line serves both
        {root + QStringLiteral("/hives"), root + QStringLiteral("/hives/pxnclient"), QString(),
         root + QStringLiteral("/hives/pxnclient/all-users-peers")},
    };
    for (const auto& c : cases) {
        const PppRasConfig config = PppRasConfig::forFolders(c.config, c.machine, c.fallback);
        // The user's folder depends on the first argument alone, in every row.
        EXPECT_EQ(config.userPeersDir, c.config + QStringLiteral("/pxnclient/peers"));
        EXPECT_EQ(config.allUsersPeersDir, c.allUsers) << c.machine.toStdString();
    }
}

} // namespace

namespace {

// L2TP dials: the stand-in xl2tpd starts the stand-in pppd.
class PppRasL2tpTest : public PppRasTest
{
protected:
    void SetUp() override
    {
        // First, because the base creates m_dir's contents and the pppd settings that this setup
        // builds on.
        PppRasTest::SetUp();
        m_xl2tpdReport = path("xl2tpd.txt");
        qputenv("PXN_FAKE_XL2TPD_REPORT", QFile::encodeName(m_xl2tpdReport));
        // Tells the fake xl2tpd which pppd to start, as it and not the dialer launches pppd for
        // L2TP.
        qputenv("PXN_FAKE_XL2TPD_PPPD", PXN_FAKE_PPPD_PATH);
        // An existing folder at modulePath counts as the kernel module being loaded, so the dials
        // here need no modprobe.
        QDir().mkpath(path("module"));
    }
    void TearDown() override
    {
        // Also clears the scenario, which single tests set, before the base removes its own
        // variables.
        for (const char* name :
             {"PXN_FAKE_XL2TPD_REPORT", "PXN_FAKE_XL2TPD_PPPD", "PXN_FAKE_XL2TPD_SCENARIO"})
            qunsetenv(name);
        PppRasTest::TearDown();
    }

    // Hides the base version and is not virtual, so the L2TP settings are only in effect where
    // config() is called from this class or its tests. The fake's variables have to be passed on
    // by name here as well.
    PppRasConfig config() const
    {
        PppRasConfig c = PppRasTest::config();
        c.passEnvironment << "PXN_FAKE_XL2TPD_REPORT"
                          << "PXN_FAKE_XL2TPD_PPPD"
                          << "PXN_FAKE_XL2TPD_SCENARIO";
        c.l2tp.xl2tpdProgram = QStringLiteral(PXN_FAKE_XL2TPD_PATH);
        c.l2tp.runtimeDir = path("run/l2tp");
        c.l2tp.modulePath = path("module");
        // A loader that fails each time: a dial that needed it would be refused.
        c.l2tp.modprobeProgram = QStringLiteral("/bin/false");
        return c;
    }

    // L2tpOnly and not L2tpFirst, so a broken L2TP dial cannot succeed by falling back to pptp.
    static RasEntryProperties l2tpEntry()
    {
        RasEntryProperties p = vpnEntry();
        p.vpnStrategy = RasVpnStrategy::L2tpOnly;
        p.deviceName = QStringLiteral("WAN Miniport (L2TP)");
        return p;
    }

    // Each dial has a folder of its own here for its configuration, control pipe and log pipe. An
    // empty list means that everything was cleaned up.
    QStringList dialFolders() const
    {
        return QDir(path("run/l2tp")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }

    QString m_xl2tpdReport;
};

TEST_F(PppRasL2tpTest, ADialRunsItsOwnXl2tpdAndPppdReadsTheCredentialsFromAPipe)
{
    PppRas ras(config());
    addEntry(ras, QStringLiteral("Line 1"), l2tpEntry());
    Recorder recorder;
    const RasHandle handle = dialEntry(ras, recorder);
    ASSERT_TRUE(recorder.waitForState(RasState::Connected));
    for (const Notification& n : recorder.items())
        EXPECT_EQ(n.error, 0u);

    const QMultiMap<QString, QString> xl2tpd = report(m_xl2tpdReport);
    // xl2tpd has to stay in the foreground; if it detached, the dialer would lose track of the
    // process it must end later.
    EXPECT_EQ(xl2tpd.value(QStringLiteral("foreground")), QStringLiteral("1"));
    ASSERT_EQ(dialFolders().size(), 1);
    const QString folder = path("run/l2tp") + u'/' + dialFolders().first();
    EXPECT_EQ(xl2tpd.value(QStringLiteral("flag-c")), folder + QStringLiteral("/xl2tpd.conf"));
    EXPECT_EQ(xl2tpd.value(QStringLiteral("flag-C")), folder + QStringLiteral("/control"));
    // Read while the connection is up, because the folder disappears with the hang-up.
    QFile conf(folder + QStringLiteral("/xl2tpd.conf"));
    ASSERT_TRUE(conf.open(QIODevice::ReadOnly));
    const QByteArray confText = conf.readAll();
    // autodial makes xl2tpd call as soon as it starts, and without redial a failed tunnel stays
    // failed and can be reported.
    for (const char* line : {"lns = vpn.example.net\n", "redial = no\n", "autodial = yes\n"})
        EXPECT_TRUE(confText.contains(line)) << line;
    EXPECT_TRUE(
        confText.contains(QByteArray("pppoptfile = " + QFile::encodeName(folder) + "/options\n")));

    // pppd got the entry's options, its log pipe and the credentials, and no pty
    const QMultiMap<QString, QString> pppd = report();
    EXPECT_EQ(pppd.value(QStringLiteral("error")), QString());
    const QStringList options = pppd.values(QStringLiteral("option"));
    EXPECT_TRUE(options.contains(QStringLiteral("user alice")));
    EXPECT_TRUE(options.contains(QStringLiteral("password ") + kPassword));
    EXPECT_TRUE(options.contains(QStringLiteral("logfile ") + folder + QStringLiteral("/log")));
    EXPECT_TRUE(options.contains(QStringLiteral("nodetach")));
    // With L2TP the link to the server comes from xl2tpd, so a pty command would be a second,
    // conflicting transport.
    EXPECT_FALSE(std::any_of(options.begin(), options.end(),
                             [](const QString& o) { return o.startsWith(QLatin1String("pty ")); }));

    // root's alone, and nothing of the credentials in any file there
    struct stat st
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Encoded as pppd receives it; a search for the UTF-8 form would miss the non-ASCII part.
    const QByteArray secret = CodePage().encode(kPassword);
    for (QDirIterator it(m_dir.path(), QDir::AllEntries | QDir::System | QDir::Hidden,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString file = it.next();
        // The fake's own report lists the password on purpose and is left out. lstat() and the
        // test for regular files skip the named pipes, where opening for reading would block.
        if (file == m_report || ::lstat(QFile::encodeName(file).constData(), &st) != 0 ||
            !S_ISREG(st.st_mode))
            continue;
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
        // The first eight bytes are enough, so a copy that was cut short would be found too.
        EXPECT_FALSE(f.readAll().contains(secret.left(8))) << file.toStdString();
    }

    RasStatistics statistics;
    ASSERT_EQ(ras.statistics(handle, &statistics), 0u);
    // The counters of ppp7 from SetUp(): the interface name from the log leads to them in the same
    // way as with pptp.
    EXPECT_EQ(statistics.bytesReceived, 1234u);
    RasProjection projection;
    ASSERT_EQ(ras.projection(handle, &projection), 0u);
    EXPECT_EQ(projection.clientAddress, QStringLiteral("10.8.0.6"));

    // Both pids are read before the hang-up, since two processes have to be gone afterwards.
    const pid_t xl2tpdPid = pid_t(xl2tpd.value(QStringLiteral("pid")).toInt());
    const pid_t pppdPid = fakePid();
    ASSERT_EQ(ras.hangUp(handle), 0u);
    RasConnectionStatus status;
    ASSERT_TRUE(eventually(
        [&] { return ras.connectionStatus(handle, &status) == RasError::InvalidHandle; }));
    // Waited for, because pppd was started by xl2tpd and not by the dialer, so the end of the
    // handle need not coincide with the end of both processes.
    EXPECT_TRUE(eventually([&] { return processGone(xl2tpdPid) && processGone(pppdPid); }));
    EXPECT_TRUE(dialFolders().isEmpty());
}

TEST_F(PppRasL2tpTest, TunnelAndXl2tpdFailuresEndTheDialWithAnError)
{
    // In the first case the tunnel does not come up, in the second xl2tpd itself dies. Either way
    // no pppd reports an exit status that could be translated, so the error has to come from
    // watching xl2tpd.
    const struct
    {
        const char* scenario;
        quint32 error;
    } cases[] = {
        {"tunnel-fails", RasError::VpnFailed},
        {"die", RasError::VpnFailed},
    };
    PppRas ras(config());
    addEntry(ras, QStringLiteral("Line 1"), l2tpEntry());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        // Set anew for each round and read by the xl2tpd of that round.
        qputenv("PXN_FAKE_XL2TPD_SCENARIO", c.scenario);
        Recorder recorder;
        const RasHandle handle = dialEntry(ras, recorder);
        ASSERT_TRUE(recorder.waitForError());
        EXPECT_EQ(recorder.items().back().error, c.error);
        ASSERT_EQ(ras.hangUp(handle), 0u);
        // A failed dial is cleaned up as well; its folder may go slightly after hangUp() returns.
        EXPECT_TRUE(eventually([&] { return dialFolders().isEmpty(); }));
    }
}

TEST_F(PppRasL2tpTest, AnXl2tpdThatIgnoresSigtermIsKilledWithItsPppd)
{
    PppRas ras(config());
    addEntry(ras, QStringLiteral("Line 1"), l2tpEntry());
    // Both processes ignore SIGTERM, so neither ends by itself and the kill has to reach pppd as
    // well as xl2tpd.
    qputenv("PXN_FAKE_XL2TPD_SCENARIO", "ignoreterm");
    setScenario(std::string("ignoreterm|") + kConnectLog + "|wait");
    Recorder recorder;
    const RasHandle handle = dialEntry(ras, recorder);
    ASSERT_TRUE(recorder.waitForState(RasState::Connected));
    const pid_t xl2tpdPid = pid_t(report(m_xl2tpdReport).value(QStringLiteral("pid")).toInt());
    const pid_t pppdPid = fakePid();
    ASSERT_EQ(ras.hangUp(handle), 0u);
    EXPECT_TRUE(eventually([&] { return processGone(xl2tpdPid) && processGone(pppdPid); }));
    // Cleaning up must also work after a kill, when xl2tpd had no chance to remove its own files.
    EXPECT_TRUE(eventually([&] { return dialFolders().isEmpty(); }));
}

TEST_F(PppRasL2tpTest, L2tpIsRefusedWhereItCannotWorkAndTheModuleIsLoadedOnce)
{
    // a loader that makes the module appear, and notes how it was asked
    const QString loader = path("modprobe");
    QFile script(loader);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // Appends its arguments to "loads", so each call leaves a line, and creates the folder that a
    // case uses as modulePath. To the dialer this looks like a module that has just been loaded.
    script.write("#!/bin/sh\necho \"$@\" >> '" + QFile::encodeName(path("loads")) + "'\nmkdir '" +
                 QFile::encodeName(path("loaded")) + "'\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::ExeOwner);

    // The row in which the module loads has to stay last: its loader creates the folder "loaded",
    // and the row before it relies on that folder being absent.
    const struct
    {
        const char* name;
        void (*change)(PppRasConfig&, const QString& loader, const QString& loaded);
        const char* why; // empty: available
    } cases[] = {
        {"no xl2tpd",
         [](PppRasConfig& c, const QString&, const QString&) {
             c.l2tp.xl2tpdProgram = QStringLiteral("/nonexistent/xl2tpd");
         },
         "/nonexistent/xl2tpd"},
        {"none set up",
         [](PppRasConfig& c, const QString&, const QString&) { c.l2tp.xl2tpdProgram.clear(); },
         "xl2tpd"},
        {"no module, no loader",
         [](PppRasConfig& c, const QString&, const QString& loaded) { c.l2tp.modulePath = loaded; },
         "l2tp_ppp"},
        {"the module loads",
         [](PppRasConfig& c, const QString& loader, const QString& loaded) {
             // The module is missing at first and the working loader is in place, so
             // l2tpAvailable() has to run it and then look again.
             c.l2tp.modulePath = loaded;
             c.l2tp.modprobeProgram = loader;
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PppRasConfig changed = config();
        c.change(changed, loader, path("loaded"));
        PppRas ras(changed);
        QString why;
        // *c.why == 0 is true for the empty string, the one row in which L2TP is expected to be
        // available.
        EXPECT_EQ(ras.l2tpAvailable(&why), *c.why == 0) << why.toStdString();
        // Each text contains the empty string, so this check says nothing in the row where L2TP is
        // available.
        EXPECT_TRUE(why.contains(QLatin1String(c.why))) << why.toStdString();
        if (*c.why == 0)
            continue;
        addEntry(ras, QStringLiteral("Line 1"), l2tpEntry());
        Recorder recorder;
        RasHandle handle = 1;
        // The dial has to come to the same verdict as l2tpAvailable(), and no handle is given out.
        EXPECT_EQ(ras.dial(RasPhonebook::CurrentUser, QStringLiteral("Line 1"), {},
                           recorder.notifier(), &handle),
                  RasError::PortNotAvailable);
        EXPECT_EQ(handle, 0u);
    }
    QFile loads(path("loads"));
    ASSERT_TRUE(loads.open(QIODevice::ReadOnly));
    // A single line proves a single call: -q keeps modprobe quiet about a missing module, and
    // l2tp_ppp is the module's name. A second load would have appended the line again.
    EXPECT_EQ(loads.readAll(), QByteArray("-q l2tp_ppp\n"));
}

} // namespace
