#pragma once

#include "platform/Ras.h"
#include "platform/linux/SystemError.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>

namespace pxn {

// Where L2TP dials get what they need. Every path comes from whoever set the
// dialer up (root in the dial service), never from a caller.
struct L2tpConfig
{
    // empty: this dialer makes PPTP connections only
    QString xl2tpdProgram;
    // root-only: one private folder per dial below it
    QString runtimeDir;
    // present once the kernel's L2TP PPP support is loaded
    QString modulePath = QStringLiteral("/sys/module/l2tp_ppp");
    QString modprobeProgram = QStringLiteral("/sbin/modprobe");
};

// Whether a command line is that of an xl2tpd run for one dial (by the dial
// service or the desktop dialer, for any user): its settings lie in a dial's
// private folder.
bool isDialXl2tpdCommandLine(const QString& commandLine);

// Whether an L2TP dial can work here: xl2tpd installed and the kernel module
// loaded (loading it once when it is not). The reason when not.
bool l2tpAvailable(const L2tpConfig& config, const QList<QByteArray>& environment, QString* why);

// The private files of one L2TP dial, in a folder only root can enter: the
// configuration of its own xl2tpd, the control file xl2tpd makes, and two
// pipes. pppd reads its options, the credentials among them, from one pipe
// (nothing of them touches a file) and writes its log into the other, which
// only pppd can write to. The folder goes with this object.
class L2tpDialFiles
{
public:
    // server is an address or a plain host name (checked by the caller).
    static std::unique_ptr<L2tpDialFiles> create(const L2tpConfig& config, RasHandle handle,
                                                 const QString& server, QString* why);
    ~L2tpDialFiles();
    L2tpDialFiles(const L2tpDialFiles&) = delete;
    L2tpDialFiles& operator=(const L2tpDialFiles&) = delete;

    // xl2tpd's command line: in the foreground, with this dial's files only.
    QList<QByteArray> xl2tpdArguments() const;
    // The options that send pppd's log into this dial's log pipe.
    QByteArray pppdLogOption() const;
    // The read end of the log pipe (non-blocking); end of file once pppd has ended.
    int pppdLogFd() const { return m_logFd.get(); }
    enum class Delivery
    {
        Waiting, // pppd has not opened the options pipe yet
        Done,
        Failed
    };
    // Hands options to pppd if it has opened the options pipe by now.
    Delivery deliverOptions(const QByteArray& options, QString* why);
    bool optionsDelivered() const { return m_optionsDelivered; }
    const QString& folder() const { return m_folder; }

    // Removes the folders of dials a dialer that ended without its cleanup left.
    static void removeLeftovers(const QString& runtimeDir);

private:
    explicit L2tpDialFiles(QString folder) : m_folder(std::move(folder)) {}
    QString path(const char* name) const;

    const QString m_folder;
    FileDescriptor m_logFd;
    bool m_optionsDelivered = false;
};

} // namespace pxn
