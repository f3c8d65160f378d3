#pragma once

#include <QString>
#include <optional>
#include <sys/types.h>
#include <vector>

namespace pxn::dial {

// Who is at the other end of a Unix socket, as the kernel saw it at connect().
struct Peer
{
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups; // supplementary groups
};

std::optional<Peer> socketPeer(int fd, QString* why);

// The group whose members may dial, resolved from its name.
struct DialGroup
{
    QString name;
    std::optional<gid_t> gid; // none when the system has no such group: only root may dial
};
DialGroup dialGroup(const QString& name);

// Root, or a member of the group (primary or supplementary).
bool mayDial(const Peer& peer, const DialGroup& group);
QString notAllowedText(const DialGroup& group);

} // namespace pxn::dial
