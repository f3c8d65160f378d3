/*
 * Tests whether a folder can be used or made, and picks the user's state folder.
 */
#include "platform/linux/FolderAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <unistd.h>

namespace pxn {

bool writableOrCreatable(const QString& dir)
{
    QFileInfo info(QDir::cleanPath(QDir(dir).absolutePath()));
    // With only /a present, /a/b/c climbs to /a, and that is tested. The root is its own parent,
    // which ends the climb.
    while (!info.exists()) {
        const QString parent = info.absolutePath();
        if (parent == info.absoluteFilePath())
            return false;
        info = QFileInfo(parent);
    }
    return info.isDir() &&
           ::access(QFile::encodeName(info.absoluteFilePath()).constData(), W_OK | X_OK) == 0;
}

QString userStateFolder()
{
    // the base-directory rules ignore a relative path
    const QString set = qEnvironmentVariable("XDG_STATE_HOME");
    // An unset variable reads as empty, which is not absolute either.
    if (QDir::isAbsolutePath(set))
        return QDir::cleanPath(set);
    return QDir::homePath() + QStringLiteral("/.local/state");
}

} // namespace pxn
