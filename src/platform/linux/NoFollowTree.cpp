/*
 * Deletes files and folder contents below a directory that is already open, working with
 * descriptors and single entry names instead of full paths. openFolder walks down to a folder and
 * hands the caller a descriptor, which removeFile and clearFolder can take as their starting
 * point. Both check an entry with removable before they unlink it. Trouble is collected as text in
 * the caller's list, so one entry that cannot go does not stop the others.
 */
#include "platform/linux/NoFollowTree.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pxn {

namespace {
// Deeper trees are not caches we know; stop rather than recurse without end.
constexpr int kMaxDepth = 32;

// O_NOFOLLOW guards just the last component of a path, so name must be a single entry name without
// a slash.
int openNoFollow(int base, const QByteArray& name)
{
    return ::openat(base, name.constData(),
                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
}
} // namespace

int NoFollowTree::openFolder(int base, const QString& relative, const QString& shownAs)
{
    // The walk starts on a duplicate, so the caller's base stays open. An empty relative gives
    // back a duplicate of base itself.
    FileDescriptor current(::fcntl(base, F_DUPFD_CLOEXEC, 0));
    for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const int next = openNoFollow(current.get(), QFile::encodeName(part));
        if (next < 0) {
            if (errno != ENOENT)
                note(errno == ELOOP || errno == ENOTDIR
                         ? QStringLiteral("%1 was left alone: not a plain folder").arg(shownAs)
                         : systemError(shownAs, errno));
            return -1;
        }
        current.reset(next);
    }
    // From here the caller owns the descriptor and has to close it.
    return current.release();
}

bool NoFollowTree::removable(int folder, const QByteArray& name, const QString& shownAs,
                             struct stat* st)
{
    // For a link this describes the link itself, so the owner compared below is the link's and
    // S_ISDIR is false for a link to a folder.
    if (::fstatat(folder, name.constData(), st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            note(systemError(shownAs, errno));
        return false;
    }
    if (st->st_uid != m_owner) {
        note(QStringLiteral("%1 was left alone: it belongs to another user").arg(shownAs));
        return false;
    }
    return true;
}

void NoFollowTree::removeFile(int folder, const QString& name, const QString& shownAs)
{
    const QByteArray encoded = QFile::encodeName(name);
    struct stat st;
    if (!removable(folder, encoded, shownAs, &st))
        return;
    if (S_ISDIR(st.st_mode)) {
        note(QStringLiteral("%1 was left alone: it is a folder").arg(shownAs));
        return;
    }
    if (::unlinkat(folder, encoded.constData(), 0) != 0 && errno != ENOENT)
        note(systemError(shownAs, errno));
}

void NoFollowTree::clearFolder(int folder, const QString& shownAs, int depth)
{
    if (depth > kMaxDepth) {
        note(QStringLiteral("%1 was left alone: nested too deep").arg(shownAs));
        return;
    }
    // fdopendir takes over the descriptor it gets and closedir closes it; the duplicate keeps
    // folder usable for the removals below.
    const int listFd = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        note(systemError(shownAs, errno));
        return;
    }
    // All names are read before anything is removed, because deleting entries during a readdir
    // pass leaves open what it still returns.
    QList<QByteArray> names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(dir);

    for (const QByteArray& name : std::as_const(names)) {
        const QString shownName = shownAs + QLatin1Char('/') + QFile::decodeName(name);
        struct stat st;
        if (!removable(folder, name, shownName, &st))
            continue;
        if (S_ISDIR(st.st_mode)) {
            FileDescriptor sub(openNoFollow(folder, name));
            if (sub.get() < 0) {
                note(systemError(shownName, errno));
                continue;
            }
            clearFolder(sub.get(), shownName, depth + 1);
            sub.reset();
            // This works on an empty folder only: an entry left alone inside makes it fail, which
            // adds a message for each folder above it too.
            if (::unlinkat(folder, name.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT)
                note(systemError(shownName, errno));
        } else if (::unlinkat(folder, name.constData(), 0) != 0 && errno != ENOENT) {
            // a link is removed as itself; what it points to is never touched
            note(systemError(shownName, errno));
        }
    }
}

} // namespace pxn
