/*
 * Gives the X11 tests a private X server instead of the user's display. main starts Xvfb, which
 * writes its display number to a pipe, and sets the environment from it before QApplication picks
 * its platform. If that fails, the program still runs, on the offscreen platform, and the stored
 * reason lets tests skip.
 */
#include <QApplication>
#include <QFile>
#include <QStandardPaths>
#include <csignal>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QString g_skipReason;

// An X server of the test program's own, on a display it picks itself.
class XvfbServer
{
public:
    bool start()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            return fail(QStringLiteral("Xvfb is not installed"));
        int pipeFds[2];
        if (::pipe(pipeFds) != 0)
            return fail(QStringLiteral("no pipe for Xvfb"));
        const QByteArray program = QFile::encodeName(xvfb);
        const QByteArray fd = QByteArray::number(pipeFds[1]);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(pipeFds[0]);
            ::execl(program.constData(), "Xvfb", "-displayfd", fd.constData(), "-nolisten", "tcp",
                    "-screen", "0", "800x600x24", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        QByteArray display;
        pollfd readable{pipeFds[0], POLLIN, 0};
        // The newline marks a complete number: "12\n" becomes DISPLAY ":12", while a lone "1"
        // could be half of it. The 10 seconds apply to each byte. If the child exits early, its
        // pipe end closes and read returns 0, which ends the loop.
        while (!display.endsWith('\n') && ::poll(&readable, 1, 10000) > 0) {
            char c;
            if (::read(pipeFds[0], &c, 1) != 1)
                break;
            display.append(c);
        }
        ::close(pipeFds[0]);
        if (!display.endsWith('\n'))
            return fail(QStringLiteral("Xvfb did not start"));
        qputenv("DISPLAY", ":" + display.trimmed());
        qputenv("QT_QPA_PLATFORM", "xcb");
        return true;
    }
    ~XvfbServer()
    {
        // kill with -1 would signal every process it may, so a failed or absent fork must not get
        // here.
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

private:
    bool fail(const QString& reason)
    {
        g_skipReason = reason;
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return false;
    }
    pid_t m_pid = -1;
};

} // namespace

// Why the X11 tests cannot run here; empty when they can.
QString x11SkipReason()
{
    return g_skipReason;
}

int main(int argc, char** argv)
{
    bool listing = false;
    // Listing runs no test, so it needs no server.
    for (int i = 1; i < argc; ++i)
        listing = listing || QByteArray(argv[i]).startsWith("--gtest_list_tests");
    XvfbServer server;
    if (listing)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    else
        server.start();
    int result = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
