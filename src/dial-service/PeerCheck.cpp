/*
 * Decides whether the process behind a Unix socket may dial. socketPeer takes the caller's ids and
 * groups from the kernel, dialGroup turns a group name into a gid, and mayDial compares the two
 * without a further system call. The gid is looked up just once per dialGroup call, so a group
 * made later is not seen by a DialGroup that already exists.
 */
#include "dial-service/PeerCheck.h"

#include "platform/linux/SystemError.h"

#include <algorithm>
#include <cerrno>
#include <grp.h>
#include <sys/socket.h>

namespace pxn::dial {

std::optional<Peer> socketPeer(int fd, QString* why)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
        *why = systemError(QStringLiteral("SO_PEERCRED"), errno);
        return std::nullopt;
    }
    Peer peer{credentials.pid, credentials.uid, credentials.gid, {}};
    // the groups the caller held when it connected, not what the group file says now
    std::vector<gid_t> groups(64);
    for (;;) {
        socklen_t bytes = socklen_t(groups.size() * sizeof(gid_t));
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &bytes) == 0) {
            groups.resize(bytes / sizeof(gid_t));
            break;
        }
        // ERANGE means the list is longer than the buffer, and the kernel has then put the needed
        // size into bytes. The cap ends the loop should the list still not fit.
        if (errno != ERANGE || groups.size() >= 65536) {
            *why = systemError(QStringLiteral("SO_PEERGROUPS"), errno);
            return std::nullopt;
        }
        // At least doubled: from 64 entries, a need of 100 gives 128 and a need of 300 gives 300.
        groups.resize(std::max<std::size_t>(bytes / sizeof(gid_t), groups.size() * 2));
    }
    peer.groups = std::move(groups);
    return peer;
}

DialGroup dialGroup(const QString& name)
{
    DialGroup group{name, std::nullopt};
    std::vector<char> buffer(16384);
    ::group* found = nullptr;
    ::group entry{};
    // A return of 0 with found still null means there is no such group; that and a failed lookup
    // both leave gid empty.
    if (::getgrnam_r(name.toLocal8Bit().constData(), &entry, buffer.data(), buffer.size(),
                     &found) == 0 &&
        found)
        group.gid = found->gr_gid;
    return group;
}

bool mayDial(const Peer& peer, const DialGroup& group)
{
    if (peer.uid == 0)
        return true;
    if (!group.gid)
        return false;
    return peer.gid == *group.gid ||
           std::find(peer.groups.begin(), peer.groups.end(), *group.gid) != peer.groups.end();
}

QString notAllowedText(const DialGroup& group)
{
    return QStringLiteral("not allowed: only root and members of the group \"%1\" may use the "
                          "dial service")
        .arg(group.name);
}

} // namespace pxn::dial
