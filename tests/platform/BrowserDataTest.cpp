/*
 * Runs the deletion of Firefox and Chromium cookies and caches on a throwaway home directory and
 * compares the files there before and after each call. FakeHome lays out stores, lock links and
 * files that have to survive, while LockHolder keeps a file lock in a child process. OwnUser takes
 * away the sudo and pkexec variables, which would make the calls refuse, and so comes first in
 * each test. Beside the files, the tests check the result and the reason text, which has to name
 * what was left alone.
 */
#include "platform/linux/LinuxBrowserData.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pxn;

namespace {

// A pid that no process has: a child that ended and was reaped.
pid_t deadPid()
{
    // The wait matters: an ended child that nobody has waited for stays as a zombie, and its pid
    // would still count as existing.
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

QString hostName()
{
    // Filled with zeros, and gethostname gets one byte less than the size, so the text is
    // terminated even if the name fills the buffer.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return QString::fromLatin1(host);
}

// Holds a write lock on a file from another process, as a running Firefox
// holds its .parentlock (a lock of the test's own process would not show).
class LockHolder
{
public:
    // Returns only after the child has reported, so the lock is already in place when locked()
    // says yes. If a pipe cannot be made, m_locked stays false and the caller's assertion stops
    // the test. O_CREAT makes the file where the profile has none.
    explicit LockHolder(const QString& path)
    {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(m_release) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(m_release[1]); // so the read below ends when the test lets go
            // Left open on purpose: a process loses its fcntl lock on a file as soon as it closes
            // any descriptor of that file. The lock lasts until the child exits.
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT, 0600);
            // A zero l_len reaches to the end of the file however long it is, so with a zero start
            // the whole file is locked.
            struct flock lock = {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            // F_SETLK does not wait. If another process holds the lock the child reports 'n' at
            // once instead of blocking the test.
            const char ok = fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
            (void)::write(ready[1], &ok, 1);
            // Nothing is ever written to this pipe. The read ends when the destructor closes the
            // last write end, and then the child exits.
            char c;
            (void)::read(m_release[0], &c, 1);
            ::_exit(0);
        }
        // Starts as 'n', so a read that brings nothing counts as not locked.
        char ok = 'n';
        (void)::read(ready[0], &ok, 1);
        m_locked = ok == 'y';
        ::close(ready[0]);
        ::close(ready[1]);
    }
    // The write end has to be closed before the wait, because the child exits only when its read
    // ends; the other way round both would wait for ever. After the wait the lock is gone and no
    // zombie is left.
    ~LockHolder()
    {
        ::close(m_release[1]);
        ::close(m_release[0]);
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
    }
    bool locked() const { return m_locked; }

private:
    // With -1 the destructor's close calls just fail if construction stopped early, and do not hit
    // a descriptor that belongs to someone else.
    int m_release[2] = {-1, -1};
    pid_t m_pid = -1;
    bool m_locked = false;
};

// A home with Firefox and Chromium profiles, a running browser of each kind,
// and data next to the stores that must survive. Paths are relative to the home.
class FakeHome
{
public:
    FakeHome()
    {
        // The test's own pid stands for a running browser, as it is sure to exist during the test.
        const QString self = QString::number(::getpid());
        for (const char* file : {
                 // Firefox: an idle profile, one in use, one with a stale lock
                 ".mozilla/firefox/a.default/cookies.sqlite",
                 ".mozilla/firefox/a.default/cookies.sqlite-wal",
                 ".mozilla/firefox/a.default/cookies.sqlite-shm",
                 ".mozilla/firefox/a.default/places.sqlite",
                 ".mozilla/firefox/a.default/prefs.js",
                 ".mozilla/firefox/b.running/cookies.sqlite",
                 ".mozilla/firefox/c.stale/cookies.sqlite",
                 ".mozilla/firefox/d.locked/cookies.sqlite",
                 ".mozilla/firefox/profiles.ini",
                 ".cache/mozilla/firefox/a.default/cache2/entries/3F2A",
                 ".cache/mozilla/firefox/a.default/cache2/index",
                 ".cache/mozilla/firefox/a.default/startupCache/startupCache.8.little",
                 ".cache/mozilla/firefox/b.running/cache2/entries/77AB",
                 ".cache/mozilla/firefox/c.stale/cache2/entries/0001",
                 ".cache/mozilla/firefox/d.locked/cache2/entries/0002",
                 // Chromium: two profiles; Chrome is running
                 ".config/chromium/Default/Cookies",
                 ".config/chromium/Default/Cookies-journal",
                 ".config/chromium/Default/History",
                 ".config/chromium/Default/Network/Cookies",
                 ".config/chromium/Default/Network/TransportSecurity",
                 ".config/chromium/Profile 1/Network/Cookies",
                 ".config/chromium/Local State",
                 ".cache/chromium/Default/Cache/Cache_Data/data_0",
                 ".cache/chromium/Default/Code Cache/js/index",
                 ".cache/chromium/Profile 1/Cache/Cache_Data/f_000001",
                 ".cache/chromium/Default/Other/keep",
                 ".config/google-chrome/Default/Cookies",
                 ".cache/google-chrome/Default/Cache/Cache_Data/data_1",
                 // a store name in a folder that is no profile, and unrelated files
                 ".config/chromium/Crashpad/Cookies",
                 "Documents/cookies.sqlite",
                 ".cache/thumbnails/normal/a.png",
             })
            write(QString::fromLatin1(file));
        // A Firefox lock link carries the pid after "+" in its target. This one names a live
        // process, the next a dead one, so only the profile b.running counts as in use.
        link(QStringLiteral("127.0.0.1:+") + self,
             QStringLiteral(".mozilla/firefox/b.running/lock"));
        link(QStringLiteral("127.0.0.1:+%1").arg(deadPid()),
             QStringLiteral(".mozilla/firefox/c.stale/lock"));
        // The Chromium form is the host name, a dash and the pid. It covers the whole browser
        // folder, so Chrome is skipped with all its profiles while Chromium, with a dead pid, is
        // not.
        link(hostName() + QLatin1Char('-') + self,
             QStringLiteral(".config/google-chrome/SingletonLock"));
        link(hostName() + QStringLiteral("-%1").arg(deadPid()),
             QStringLiteral(".config/chromium/SingletonLock"));
    }

    QString path() const { return m_dir.path(); }
    QString filePath(const QString& relative) const { return m_dir.filePath(relative); }

    // Returns nothing because ASSERT_TRUE needs a void function. The parent folders are made
    // first, as opening a file does not create them.
    void write(const QString& relative)
    {
        const QString full = m_dir.filePath(relative);
        QDir().mkpath(QFileInfo(full).path());
        QFile file(full);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("data");
    }
    // The target is stored as plain text and need not exist, which is what the lock links rely on:
    // theirs name a process and not a file.
    void link(const QString& target, const QString& relative)
    {
        const QString full = m_dir.filePath(relative);
        QDir().mkpath(QFileInfo(full).path());
        ASSERT_EQ(
            ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(full).constData()),
            0);
    }
    // Every entry below the home, links as themselves.
    QSet<QString> entries() const
    {
        QSet<QString> found;
        // QDir::System is needed for links whose target does not exist, such as the lock links.
        // Links to folders are listed but not entered, as following them is not asked for.
        QDirIterator it(m_dir.path(),
                        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString full = it.next();
            // isDir looks through a link, so the second test keeps links to folders in the set.
            // Real folders are left out, which is why an emptied cache folder makes no difference
            // to it.
            if (!QFileInfo(full).isDir() || QFileInfo(full).isSymLink())
                found.insert(QDir(m_dir.path()).relativeFilePath(full));
        }
        return found;
    }

private:
    QTemporaryDir m_dir;
};

// The tests act as the user they run as, also when started through sudo.
class OwnUser
{
public:
    // Saves the values in the order of kVariables, which the destructor relies on to put each back
    // under its name.
    OwnUser()
    {
        for (const char* variable : kVariables) {
            m_saved.append(qgetenv(variable));
            qunsetenv(variable);
        }
    }
    ~OwnUser()
    {
        // The bound is the length of kVariables. A variable that was not set was saved as empty
        // and stays unset.
        for (int i = 0; i < 2; ++i)
            if (!m_saved[i].isEmpty())
                qputenv(kVariables[i], m_saved[i]);
    }

private:
    static constexpr const char* kVariables[2] = {"SUDO_UID", "PKEXEC_UID"};
    QList<QByteArray> m_saved;
};

TEST(LinuxBrowserData, RemovesExactlyTheStoresOfProfilesNotInUse)
{
    OwnUser own;
    struct Case
    {
        const char* label;
        // A pointer to the member function lets both deletions go through the same setup and
        // checks.
        BrowserDataResult (LinuxBrowserData::*call)(QString*);
        QSet<QString> removed;
    };
    // The sets list just what may go. Files missing from them have to stay: places.sqlite, History
    // and TransportSecurity, Firefox's startupCache, the Other folder in the Chromium cache, and
    // the Cookies file in Crashpad, which is no profile.
    const Case cases[] = {
        {"cookies",
         &LinuxBrowserData::deleteCookies,
         {QStringLiteral(".mozilla/firefox/a.default/cookies.sqlite"),
          QStringLiteral(".mozilla/firefox/a.default/cookies.sqlite-wal"),
          QStringLiteral(".mozilla/firefox/a.default/cookies.sqlite-shm"),
          QStringLiteral(".mozilla/firefox/c.stale/cookies.sqlite"),
          QStringLiteral(".config/chromium/Default/Cookies"),
          QStringLiteral(".config/chromium/Default/Cookies-journal"),
          QStringLiteral(".config/chromium/Default/Network/Cookies"),
          QStringLiteral(".config/chromium/Profile 1/Network/Cookies")}},
        {"cache",
         &LinuxBrowserData::deleteCache,
         {QStringLiteral(".cache/mozilla/firefox/a.default/cache2/entries/3F2A"),
          QStringLiteral(".cache/mozilla/firefox/a.default/cache2/index"),
          QStringLiteral(".cache/mozilla/firefox/c.stale/cache2/entries/0001"),
          QStringLiteral(".cache/chromium/Default/Cache/Cache_Data/data_0"),
          QStringLiteral(".cache/chromium/Default/Code Cache/js/index"),
          QStringLiteral(".cache/chromium/Profile 1/Cache/Cache_Data/f_000001")}},
    };
    for (const Case& c : cases) {
        // A new home for each case, so the files deleted in one cannot hide a mistake in the next.
        FakeHome home;
        // a profile without the lock link, whose .parentlock another process holds
        LockHolder parentLock(
            home.filePath(QStringLiteral(".mozilla/firefox/d.locked/.parentlock")));
        ASSERT_TRUE(parentLock.locked());
        // Taken after LockHolder has created .parentlock. Earlier, that file would look like one
        // added by the call.
        const QSet<QString> before = home.entries();
        LinuxBrowserData data(home.path());
        QString why;
        // The result tells of the skipped profiles even though the idle ones were cleaned, so it
        // does not mean that nothing was deleted.
        EXPECT_EQ((data.*c.call)(&why), BrowserDataResult::SkippedRunning) << c.label;
        EXPECT_TRUE(why.contains(QLatin1String("b.running"))) << why.toStdString();
        EXPECT_TRUE(why.contains(QLatin1String("d.locked"))) << why.toStdString();
        EXPECT_TRUE(why.contains(QLatin1String("google-chrome"))) << why.toStdString();
        EXPECT_FALSE(why.contains(QLatin1String("c.stale"))) << why.toStdString();
        // Comparing the difference with the exact set fails both when a file too many goes and
        // when one too few does.
        EXPECT_EQ(before - home.entries(), c.removed) << c.label;
        // The other direction: the call must not leave new files behind.
        EXPECT_TRUE(home.entries().subtract(before).isEmpty()) << c.label;
        // the cache folders themselves stay, emptied
        EXPECT_TRUE(
            QFileInfo(home.filePath(QStringLiteral(".cache/mozilla/firefox/a.default/cache2")))
                .isDir());
    }
}

TEST(LinuxBrowserData, NeverFollowsALinkOutOfTheStores)
{
    OwnUser own;
    FakeHome home;
    QTemporaryDir outside;
    // The last path copies the layout of a browser folder, so the link to "config" below looks
    // like a browser with a Default profile.
    for (const char* file : {"precious.txt", "folder/inner.txt", "config/Default/Cookies"}) {
        QDir().mkpath(QFileInfo(outside.filePath(QString::fromLatin1(file))).path());
        QFile f(outside.filePath(QString::fromLatin1(file)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString cache2 = QStringLiteral(".cache/mozilla/firefox/a.default/cache2/");
    home.link(outside.filePath(QStringLiteral("precious.txt")), cache2 + QStringLiteral("to-file"));
    home.link(outside.filePath(QStringLiteral("folder")), cache2 + QStringLiteral("to-folder"));
    home.link(outside.filePath(QStringLiteral("folder")),
              QStringLiteral(".cache/chromium/Default/Code Cache/js/to-folder"));
    // a whole browser folder that is a link, and a cookie file that is one
    home.link(outside.filePath(QStringLiteral("config")), QStringLiteral(".config/vivaldi"));
    // symlink fails if the name is taken, so the real cookie file has to go first.
    QFile::remove(home.filePath(QStringLiteral(".config/chromium/Default/Cookies")));
    home.link(outside.filePath(QStringLiteral("precious.txt")),
              QStringLiteral(".config/chromium/Default/Cookies"));

    LinuxBrowserData data(home.path());
    // the linked browser folder is not entered, and says so
    for (auto call : {&LinuxBrowserData::deleteCache, &LinuxBrowserData::deleteCookies}) {
        QString why;
        // This home also has profiles in use, which alone would give SkippedRunning. A failure
        // takes precedence over that.
        EXPECT_EQ((data.*call)(&why), BrowserDataResult::Failed);
        EXPECT_TRUE(why.contains(QLatin1String(".config/vivaldi"))) << why.toStdString();
    }

    for (const char* file : {"precious.txt", "folder/inner.txt", "config/Default/Cookies"})
        EXPECT_TRUE(QFileInfo::exists(outside.filePath(QString::fromLatin1(file)))) << file;
    // links inside a store are removed as links
    EXPECT_FALSE(QFileInfo(home.filePath(cache2 + QStringLiteral("to-file"))).isSymLink());
    // isSymLink looks at the entry itself and not at its target, so false means that the link is
    // gone while the check above shows the target untouched.
    EXPECT_FALSE(QFileInfo(home.filePath(cache2 + QStringLiteral("to-folder"))).isSymLink());
    EXPECT_FALSE(
        QFileInfo(home.filePath(QStringLiteral(".config/chromium/Default/Cookies"))).isSymLink());
}

TEST(LinuxBrowserData, LeavesEverythingAloneWhenActingForAnotherUser)
{
    // Both the chown below and acting on behalf of another user need root, so other users skip the
    // test.
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to act for another user";
    OwnUser own;
    FakeHome home;
    // a store file of another user stays, and the call says why
    const QString foreign = QStringLiteral(".cache/mozilla/firefox/a.default/cache2/entries/3F2A");
    ASSERT_EQ(::chown(QFile::encodeName(home.filePath(foreign)).constData(), 65534, 65534), 0);
    {
        LinuxBrowserData data(home.path());
        QString why;
        EXPECT_EQ(data.deleteCache(&why), BrowserDataResult::Failed);
        EXPECT_TRUE(why.contains(QLatin1String("another user"))) << why.toStdString();
        EXPECT_TRUE(QFileInfo::exists(home.filePath(foreign)));
    }

    // Taken after the call above, which may already have removed other cache files. From here on
    // nothing may change.
    const QSet<QString> before = home.entries();
    for (const char* variable : {"SUDO_UID", "PKEXEC_UID"}) {
        qputenv(variable, "1000");
        // Built after the variable is set, so the test holds whether the user id is read on
        // construction or on the call.
        LinuxBrowserData data(home.path());
        for (auto call : {&LinuxBrowserData::endBrowserSession, &LinuxBrowserData::deleteCookies,
                          &LinuxBrowserData::deleteCache}) {
            QString why;
            // Refused differs from Failed above: the call declines as a whole, and the reason
            // names the user id it found.
            EXPECT_EQ((data.*call)(&why), BrowserDataResult::Refused) << variable;
            EXPECT_TRUE(why.contains(QLatin1String("1000"))) << why.toStdString();
        }
        // Unset before the next round, so that PKEXEC_UID is shown to cause a refusal by itself.
        qunsetenv(variable);
    }
    EXPECT_EQ(home.entries(), before);
}

} // namespace
