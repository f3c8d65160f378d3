#include "app/InstanceChannel.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QStandardPaths>

namespace pxn::instance_channel {

QString defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) +
           QStringLiteral("/pxnclient");
}

bool prepareFolder(const QString& folder, QString* why)
{
    // the socket's own permissions are not honoured everywhere; the folder's are
    if (QDir().mkpath(folder) &&
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner))
        return true;
    if (why)
        *why = folder + QStringLiteral(": cannot create the runtime folder");
    return false;
}

QString serverName(const QString& folder, const QString& key)
{
    return folder + QStringLiteral("/instance-") + key + QStringLiteral(".sock");
}

bool removeDeadLock(const QString&)
{
    return false;
}

void removeLeftover(const QString& serverName)
{
    QLocalServer::removeServer(serverName);
}

bool serverIsOwn(QLocalSocket&, QString*)
{
    // only the user reaches into a folder of mode 0700
    return true;
}

} // namespace pxn::instance_channel
