#pragma once

#include "platform/linux/SystemError.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <sys/stat.h>
#include <sys/types.h>

namespace pxn {

// Removal inside a folder tree that never leaves it: every step opens the next
// name relative to the folder before it and refuses symbolic links, so a link
// (or one swapped in meanwhile) can never lead the removal elsewhere. Only
// entries owned by the given user are removed.
class NoFollowTree
{
public:
    NoFollowTree(uid_t owner, QStringList* failures) : m_owner(owner), m_failures(failures) {}

    // Opens the folder at relative (components separated by '/') below the open
    // folder base. -1 when it does not exist; -1 with a failure noted when a
    // component is a link or cannot be opened.
    int openFolder(int base, const QString& relative, const QString& shownAs);
    // Removes the file name in the open folder; a missing file is no failure.
    void removeFile(int folder, const QString& name, const QString& shownAs);
    // Removes everything inside the open folder, which itself stays.
    void clearFolder(int folder, const QString& shownAs, int depth = 0);

private:
    bool removable(int folder, const QByteArray& name, const QString& shownAs, struct stat* st);
    void note(const QString& failure) { m_failures->append(failure); }

    uid_t m_owner;
    QStringList* m_failures;
};

} // namespace pxn
