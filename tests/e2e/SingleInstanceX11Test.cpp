// The real program started twice on a private X server: a second start on the
// same settings brings the running client to the front and ends; other
// settings, or a first client that died, do not hold a new start back.
#include "support/X11TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <xcb/xcb.h>

namespace {

// The stacking position (0 = bottom) of the highest viewable top-level window
// of process pid, or -1; with window set, of that window instead.
class Stacking
{
public:
    // A connection of its own to the server named by DISPLAY. As a fixture member it is made
    // before SetUp can skip the test. Without a server xcb still returns an object, whose requests
    // yield null replies; hence the null checks in this class.
    Stacking() : m_connection(xcb_connect(nullptr, nullptr))
    {
        const char name[] = "_NET_WM_PID";
        // The length leaves out the terminating zero: sizeof is 12, the name 11. The 0 before it
        // has the server create the atom if no client has used it yet.
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, sizeof name - 1, name), nullptr);
        m_pidAtom = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(atom);
    }
    ~Stacking() { xcb_disconnect(m_connection); }

    // The server lists the root's children from bottom to top, so the index is the stacking
    // position and the last match the highest. If a process owns children 0 and 2 of three, the
    // result is 2. With window set, pid is ignored.
    int topOf(qint64 pid, xcb_window_t window = XCB_WINDOW_NONE)
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, root), nullptr);
        if (!tree)
            return -1;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        int top = -1;
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            const bool wanted =
                window != XCB_WINDOW_NONE ? children[i] == window : pidOf(children[i]) == pid;
            if (wanted && viewable(children[i]))
                top = i;
        }
        // children points into this reply, so it is freed only after the loop.
        free(tree);
        return top;
    }

private:
    qint64 pidOf(xcb_window_t w)
    {
        // The length of 1 counts 32-bit units, which is the 4 bytes checked below. A window
        // without the property has length 0 and yields -1, matching no process.
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, w, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1),
            nullptr);
        qint64 pid = -1;
        if (reply && xcb_get_property_value_length(reply) == 4)
            pid = *static_cast<const quint32*>(xcb_get_property_value(reply));
        free(reply);
        return pid;
    }
    // An unmapped window keeps its place in the stacking order, so position alone does not show
    // that it can be seen. A window destroyed since the tree was read gives a null reply and
    // counts as not viewable.
    bool viewable(xcb_window_t w)
    {
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, w), nullptr);
        const bool result = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        free(attributes);
        return result;
    }

    xcb_connection_t* m_connection;
    xcb_atom_t m_pidAtom = XCB_ATOM_NONE;
};

// Clients of one test share the runtime directory and the service file; only the hive directory
// passed to start() tells them apart.
class SingleInstanceX11 : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!x11SkipReason().isEmpty())
            GTEST_SKIP() << x11SkipReason().toStdString();
        ASSERT_TRUE(m_home.isValid());
        ASSERT_TRUE(QDir().mkpath(m_home.filePath(QStringLiteral("runtime"))));
        QFile::setPermissions(m_home.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                  QFileDevice::ExeOwner);
        // every node on a closed loopback port: the login shows, nothing leaves the machine
        QFile shipped(QStringLiteral(PXN_SOURCE_DIR "/data/service.ini"));
        ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
        QString ini = QString::fromUtf8(shipped.readAll());
        // The optional port is matched along with the host, so an entry that has one does not end
        // up with two.
        ini.replace(QRegularExpression(QStringLiteral("[a-z0-9.]*pxnvpn\\.example(:[0-9]+)?")),
                    QStringLiteral("127.0.0.1:9"));
        // A copy in the temporary directory; it is closed, and so written out, when SetUp returns,
        // before a client reads it.
        QFile local(m_home.filePath(QStringLiteral("service.ini")));
        ASSERT_TRUE(local.open(QIODevice::WriteOnly));
        local.write(ini.toUtf8());
    }

    // Waits for each client to be gone, as their files lie in m_home, which is removed afterwards.
    // After a skip the list is empty.
    void TearDown() override
    {
        for (const auto& client : m_clients) {
            client->kill();
            client->waitForFinished(5000);
        }
    }

    QProcess* start(const QString& settings)
    {
        auto client = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Forces X11, since Stacking can find only windows on the X server.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        client->setProcessEnvironment(env);
        // Lets a test find a message with one readAll(), whichever stream it was written to.
        client->setProcessChannelMode(QProcess::MergedChannels);
        client->start(QStringLiteral(PXN_CLIENT_PATH),
                      {QStringLiteral("--dialer"), QStringLiteral("sim"),
                       QStringLiteral("--service-config"),
                       m_home.filePath(QStringLiteral("service.ini")), QStringLiteral("--hive-dir"),
                       m_home.filePath(settings)});
        EXPECT_TRUE(client->waitForStarted(5000));
        // The fixture keeps ownership, so the returned pointer stays valid to the end of the test
        // even as the vector grows.
        m_clients.push_back(std::move(client));
        return m_clients.back().get();
    }

    bool showsWindow(QProcess* client)
    {
        return pxn::test::waitFor([&] { return m_stacking.topOf(client->processId()) >= 0; },
                                  15000);
    }

    // A window of the test's own over the whole screen.
    std::unique_ptr<QWidget> coverScreen()
    {
        auto cover = std::make_unique<QWidget>();
        cover->setGeometry(0, 0, 800, 600);
        cover->show();
        cover->raise();
        return cover;
    }

    QTemporaryDir m_home;
    Stacking m_stacking;
    std::vector<std::unique_ptr<QProcess>> m_clients;
};

TEST_F(SingleInstanceX11, SecondStartBringsTheRunningClientToTheFrontAndEnds)
{
    QProcess* first = start(QStringLiteral("settings"));
    ASSERT_TRUE(showsWindow(first)) << first->readAll().constData();

    const auto cover = coverScreen();
    // The cover belongs to the test process, so it is looked up by window id; the pid of 0 passed
    // with it plays no part.
    const xcb_window_t coverWindow = xcb_window_t(cover->winId());
    // The cover must be seen above the client first; otherwise the check after the second start
    // could pass without anything having been raised.
    ASSERT_TRUE(pxn::test::waitFor(
        [&] { return m_stacking.topOf(0, coverWindow) > m_stacking.topOf(first->processId()); }));

    QProcess* second = start(QStringLiteral("settings"));
    ASSERT_TRUE(second->waitForFinished(15000));
    // The exit code means something only after a normal exit.
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(second->readAll().contains("already running"));

    EXPECT_TRUE(pxn::test::waitFor([&] {
        return m_stacking.topOf(first->processId()) > m_stacking.topOf(0, coverWindow);
    })) << "the running client stayed behind";
    EXPECT_EQ(first->state(), QProcess::Running);
}

// Both use the same runtime directory, so the settings alone must keep them apart.
TEST_F(SingleInstanceX11, ClientsOnOtherSettingsRunSideBySide)
{
    QProcess* first = start(QStringLiteral("settings"));
    ASSERT_TRUE(showsWindow(first));
    QProcess* other = start(QStringLiteral("other-settings"));
    EXPECT_TRUE(showsWindow(other)) << other->readAll().constData();
    EXPECT_EQ(first->state(), QProcess::Running);
}

TEST_F(SingleInstanceX11, ClientThatDiedHoldsNoLaterStartBack)
{
    QProcess* first = start(QStringLiteral("settings"));
    ASSERT_TRUE(showsWindow(first));
    // SIGKILL: the lock and the socket stay behind as after a crash
    ::kill(pid_t(first->processId()), SIGKILL);
    // Also reaps the killed process, so the next start meets only what it left behind.
    ASSERT_TRUE(first->waitForFinished(5000));

    QProcess* next = start(QStringLiteral("settings"));
    EXPECT_TRUE(showsWindow(next)) << next->readAll().constData();
    EXPECT_EQ(next->state(), QProcess::Running);
}

} // namespace
