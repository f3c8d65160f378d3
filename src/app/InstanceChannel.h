#pragma once

#include <QString>

class QLocalSocket;

// What the single-instance channel needs of the system: where its lock lives,
// the name its server listens under, and who may reach it. A Unix socket is
// kept private by the folder it lives in; a Windows named pipe lives in one
// namespace for the whole machine, so its name carries the user and the pipe
// checks its owner (InstanceChannelUnix.cpp, InstanceChannelWindows.cpp).
namespace pxn::instance_channel {

// The user's own folder for the lock and, on Unix, the socket.
QString defaultFolder();

// Creates the folder, readable by the user alone; false with why when it cannot.
bool prepareFolder(const QString& folder, QString* why);

// The name the server listens under; key tells the instances apart (a hash of
// the folder and the settings).
QString serverName(const QString& folder, const QString& key);

// Removes a lock file whose holder is known to have ended; false when the
// system cannot tell (the lock's own check of the holder's process decides).
bool removeDeadLock(const QString& lockPath);

// Clears what a client that ended without cleaning up left under the name.
void removeLeftover(const QString& serverName);

// Whether the server the connected socket reached runs as this user; false
// with why when it does not or cannot be told.
bool serverIsOwn(QLocalSocket& socket, QString* why);

} // namespace pxn::instance_channel
