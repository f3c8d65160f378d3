#pragma once

#include <QByteArray>
#include <QString>

namespace pxn {

// nftables through libnftables: a script of nft commands runs as one transaction,
// so a table replaced by "add, delete, define anew" in one script is never absent.
class Nftables
{
public:
    // Whether rules can be set here at all; the reason when not (no libnftables in
    // this build, or no nf_tables in the kernel).
    static bool available(QString* why);
    // Runs the commands as one transaction; nothing changes when it fails.
    static bool run(const QByteArray& commands, QString* why);
};

} // namespace pxn
