/*
 * Deletes the cookie or cache files of Firefox and Chromium-family profiles below a home folder.
 * Both delete methods go through sweep, which first asks actingForAnotherUser, then opens the home
 * folder and works down from it by folder descriptors, leaving the opening and removing to
 * NoFollowTree. Before it touches a profile it looks for the browser's lock and passes over what
 * is in use. Failures and skipped profiles are gathered in one Sweep, and the result is chosen
 * from them at the end, so one bad profile does not stop the others.
 */
#include "platform/linux/LinuxBrowserData.h"

#include "platform/linux/NoFollowTree.h"

#include <QFile>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pxn {

namespace {

// Relative to the home folder, as is the cache path below; a profile has the same folder name
// under both.
const char* const kFirefoxProfiles = ".mozilla/firefox";
const char* const kFirefoxCache = ".cache/mozilla/firefox";
// SQLite keeps recent changes in side files next to the database, so cookies could survive in them
// if only the main file went.
const QStringList kFirefoxCookieFiles = {
    QStringLiteral("cookies.sqlite"), QStringLiteral("cookies.sqlite-wal"),
    QStringLiteral("cookies.sqlite-shm"), QStringLiteral("cookies.sqlite-journal")};

// Chromium-family browsers: user-data folder below ~/.config, cache folder below ~/.cache.
const QStringList kChromiumFolders = {QStringLiteral("chromium"),
                                      QStringLiteral("google-chrome"),
                                      QStringLiteral("google-chrome-beta"),
                                      QStringLiteral("google-chrome-unstable"),
                                      QStringLiteral("BraveSoftware/Brave-Browser"),
                                      QStringLiteral("microsoft-edge"),
                                      QStringLiteral("vivaldi")};
// The cookie database may lie in the profile itself or in its Network subfolder, so both places
// are tried. sweep splits these names at the last slash.
const QStringList kChromiumCookieFiles = {
    QStringLiteral("Cookies"), QStringLiteral("Cookies-journal"), QStringLiteral("Network/Cookies"),
    QStringLiteral("Network/Cookies-journal")};
const QStringList kChromiumCacheFolders = {QStringLiteral("Cache"), QStringLiteral("Code Cache")};

// NoFollowTree is given the address of failures, so a Sweep must outlive the tree that reports
// into it; sweep fills skipped itself.
struct Sweep
{
    QStringList failures;
    QStringList skipped;
};

QStringList subfolders(int folder)
{
    QStringList names;
    // fdopendir takes over the descriptor it gets and closedir closes it, so a duplicate keeps the
    // caller's folder open. Both share one read position: listing the same descriptor a second
    // time would start at the end.
    const int listFd = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        // When fdopendir fails, the duplicate still belongs to this function.
        if (listFd >= 0)
            ::close(listFd);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat st;
        // Some file systems give no entry type, and then the entry itself is examined. A symbolic
        // link to a folder does not count as a folder in either case.
        const bool isFolder = entry->d_type == DT_DIR ||
                              (entry->d_type == DT_UNKNOWN &&
                               ::fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                               S_ISDIR(st.st_mode));
        if (isFolder)
            names.append(QFile::decodeName(name));
    }
    ::closedir(dir);
    return names;
}

QByteArray linkTarget(int folder, const char* name)
{
    char buffer[512];
    const ssize_t n = ::readlinkat(folder, name, buffer, sizeof buffer);
    // readlinkat writes no terminating zero, so the length must come from n. A missing link gives
    // an empty array, which both callers read as no lock.
    return n > 0 ? QByteArray(buffer, n) : QByteArray();
}

bool processAlive(const QByteArray& pidText)
{
    bool ok = false;
    const long pid = pidText.toLong(&ok);
    // Signal 0 sends nothing and only tests for the process; EPERM means that it exists but
    // belongs to someone else. Zero and negative numbers are kept out because kill takes them for
    // process groups.
    return ok && pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

// Firefox keeps a link "lock" -> "address:+pid" and holds a write lock on
// .parentlock while the profile is open.
bool firefoxRunning(int profile)
{
    const QByteArray lock = linkTarget(profile, "lock");
    const qsizetype plus = lock.lastIndexOf(":+");
    if (plus >= 0 && processAlive(lock.mid(plus + 2)))
        return true;
    // A link that is missing or names a dead process does not settle it, so the file lock is asked
    // as well. O_NONBLOCK keeps the open from waiting should the name be a pipe.
    FileDescriptor parentLock(
        ::openat(profile, ".parentlock", O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (parentLock.get() < 0)
        return false;
    // F_GETLK takes no lock: it asks whether a write lock on the whole file (start and length are
    // zero) would meet another, and sets l_type to F_UNLCK when none is in the way.
    struct flock probe = {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    return ::fcntl(parentLock.get(), F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

// Chromium keeps a link "SingletonLock" -> "hostname-pid" in its user-data folder.
// A lock taken on another host (a shared home) cannot be checked: count it as running.
bool chromiumRunning(int userData)
{
    const QByteArray lock = linkTarget(userData, "SingletonLock");
    // The last dash counts, since host names may hold dashes too: "my-pc-4242" is host "my-pc" and
    // process 4242.
    const qsizetype dash = lock.lastIndexOf('-');
    if (dash < 0)
        return false;
    // One byte is held back and the array zeroed, so the name stays terminated even when
    // gethostname cuts it.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    // The process number is looked up only when the host is this one; on another host it would say
    // nothing.
    return lock.left(dash) != QByteArray(host) || processAlive(lock.mid(dash + 1));
}

bool isChromiumProfile(const QString& name)
{
    return name == QLatin1String("Default") || name.startsWith(QLatin1String("Profile ")) ||
           name == QLatin1String("Guest Profile");
}

// Why the process must not touch browser data, or empty when it may.
QString actingForAnotherUser()
{
    if (::geteuid() != ::getuid())
        return QStringLiteral("the program runs set-user-id; browser data is left alone");
    if (::getuid() == 0) {
        // sudo and pkexec leave the calling user's id in these variables. Root acting for itself
        // has neither, or "0", and may go on.
        for (const char* variable : {"SUDO_UID", "PKEXEC_UID"}) {
            const QByteArray uid = qgetenv(variable);
            if (!uid.isEmpty() && uid != "0")
                return QStringLiteral("the program runs as root for user %1; browser data is "
                                      "cleared only in that user's own session")
                    .arg(QString::fromLatin1(uid));
        }
    }
    return {};
}

QString realUserHome()
{
    // The user database is asked rather than HOME, which need not belong to the real user.
    const passwd* user = ::getpwuid(::getuid());
    return user && user->pw_dir ? QFile::decodeName(user->pw_dir) : QString();
}

} // namespace

LinuxBrowserData::LinuxBrowserData(QString home) : m_home(std::move(home)) {}

bool LinuxBrowserData::available(QString* why) const
{
    const QString refusal = actingForAnotherUser();
    if (why && !refusal.isEmpty())
        *why = refusal;
    return refusal.isEmpty();
}

BrowserDataResult LinuxBrowserData::endBrowserSession(QString* why)
{
    // This program keeps no browser session of its own: every HTTP exchange
    // starts afresh and holds no cookies. Only the refusal rule applies.
    const QString refusal = actingForAnotherUser();
    if (refusal.isEmpty())
        return BrowserDataResult::Done;
    if (why)
        *why = refusal;
    return BrowserDataResult::Refused;
}

BrowserDataResult LinuxBrowserData::deleteCookies(QString* why)
{
    return sweep(Store::Cookies, why);
}

BrowserDataResult LinuxBrowserData::deleteCache(QString* why)
{
    return sweep(Store::Cache, why);
}

BrowserDataResult LinuxBrowserData::sweep(Store store, QString* why)
{
    // why is left unchanged when the result is Done.
    const auto answer = [why](BrowserDataResult result, const QStringList& reasons) {
        if (why && result != BrowserDataResult::Done)
            *why = reasons.join(QStringLiteral("; "));
        return result;
    };
    const QString refusal = actingForAnotherUser();
    if (!refusal.isEmpty())
        return answer(BrowserDataResult::Refused, {refusal});
    const QString homePath = m_home.isEmpty() ? realUserHome() : m_home;
    FileDescriptor home(
        ::open(QFile::encodeName(homePath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (homePath.isEmpty() || home.get() < 0)
        return answer(BrowserDataResult::Failed,
                      {QStringLiteral("the home folder %1 cannot be opened").arg(homePath)});

    Sweep sweep;
    NoFollowTree tree(::getuid(), &sweep.failures);

    FileDescriptor firefox(tree.openFolder(home.get(), QLatin1String(kFirefoxProfiles),
                                           QLatin1String(kFirefoxProfiles)));
    if (firefox.get() >= 0) {
        for (const QString& name : subfolders(firefox.get())) {
            const QString shown = QLatin1String(kFirefoxProfiles) + QLatin1Char('/') + name;
            FileDescriptor profile(tree.openFolder(firefox.get(), name, shown));
            if (profile.get() < 0)
                continue;
            // The locks lie in the profile folder, so this check also covers the cache, which is
            // stored elsewhere under the same name.
            if (firefoxRunning(profile.get())) {
                sweep.skipped.append(QStringLiteral("Firefox profile %1 is in use").arg(name));
                continue;
            }
            if (store == Store::Cookies) {
                for (const QString& file : kFirefoxCookieFiles)
                    tree.removeFile(profile.get(), file, shown + QLatin1Char('/') + file);
                continue;
            }
            // For a profile folder ab.default this gives .cache/mozilla/firefox/ab.default/cache2.
            const QString cache =
                QLatin1String(kFirefoxCache) + QLatin1Char('/') + name + QStringLiteral("/cache2");
            FileDescriptor cacheFolder(tree.openFolder(home.get(), cache, cache));
            if (cacheFolder.get() >= 0)
                tree.clearFolder(cacheFolder.get(), cache);
        }
    }

    for (const QString& browser : kChromiumFolders) {
        const QString config = QStringLiteral(".config/") + browser;
        FileDescriptor userData(tree.openFolder(home.get(), config, config));
        if (userData.get() < 0)
            continue;
        // The lock covers the whole user-data folder, so a running browser keeps all its profiles
        // from being touched, whereas Firefox is checked profile by profile.
        if (chromiumRunning(userData.get())) {
            sweep.skipped.append(QStringLiteral("%1 is running").arg(browser));
            continue;
        }
        for (const QString& name : subfolders(userData.get())) {
            // The user-data folder also has subfolders that are not profiles.
            if (!isChromiumProfile(name))
                continue;
            const QString shown = config + QLatin1Char('/') + name;
            if (store == Store::Cookies) {
                FileDescriptor profile(tree.openFolder(userData.get(), name, shown));
                if (profile.get() < 0)
                    continue;
                for (const QString& file : kChromiumCookieFiles) {
                    // "Network/Cookies" has its slash at 7 and splits into folder "Network" and
                    // file "Cookies". Plain "Cookies" gives -1: the profile's descriptor is
                    // duplicated, so that folder can close its own copy, and mid(0) keeps the
                    // whole name.
                    const qsizetype slash = file.lastIndexOf(QLatin1Char('/'));
                    FileDescriptor folder(
                        slash < 0 ? ::fcntl(profile.get(), F_DUPFD_CLOEXEC, 0)
                                  : tree.openFolder(profile.get(), file.left(slash),
                                                    shown + QLatin1Char('/') + file.left(slash)));
                    if (folder.get() >= 0)
                        tree.removeFile(folder.get(), file.mid(slash + 1),
                                        shown + QLatin1Char('/') + file);
                }
                continue;
            }
            for (const QString& cacheName : kChromiumCacheFolders) {
                const QString cache = QStringLiteral(".cache/") + browser + QLatin1Char('/') +
                                      name + QLatin1Char('/') + cacheName;
                FileDescriptor cacheFolder(tree.openFolder(home.get(), cache, cache));
                if (cacheFolder.get() >= 0)
                    tree.clearFolder(cacheFolder.get(), cache);
            }
        }
    }

    // A failure outranks a skipped browser, but the reasons for both are passed on.
    if (!sweep.failures.isEmpty())
        return answer(BrowserDataResult::Failed, sweep.failures + sweep.skipped);
    if (!sweep.skipped.isEmpty())
        return answer(BrowserDataResult::SkippedRunning, sweep.skipped);
    return BrowserDataResult::Done;
}

} // namespace pxn
