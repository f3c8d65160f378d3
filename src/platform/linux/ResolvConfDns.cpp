/*
 * Replaces the name servers in the resolver file and keeps the content from before the first
 * change in a second file. That saved copy is the state: while it exists, new lists are built from
 * it, and restoreLeftovers writes it back and then deletes it. A marker on the first line tells
 * read whose servers the file holds. The copy has to be on disk before the resolver file is
 * touched.
 */
#include "platform/linux/ResolvConfDns.h"

#include "platform/FailReason.h"

#include <QFile>
#include <QSaveFile>
#include <arpa/inet.h>
#include <utility>

namespace pxn {

namespace {

// read looks for this at the very start of the file, so withServers has to write it first.
const QByteArray kMarker = "# nameservers set by pxnclient; the saved original comes back";

bool isAddress(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    unsigned char address[16];
    return ::inet_pton(AF_INET, bytes.constData(), address) == 1 ||
           ::inet_pton(AF_INET6, bytes.constData(), address) == 1;
}

QString accessError(const QString& path, QFileDevice::FileError error, const QString& detail)
{
    if (error == QFileDevice::OpenError || error == QFileDevice::PermissionsError)
        return QStringLiteral("needs write access to %1 (%2)").arg(path, detail);
    return QStringLiteral("%1: %2").arg(path, detail);
}

bool readFile(const QString& path, QByteArray* content, QString* why)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(why, QStringLiteral("%1: %2").arg(path, file.errorString()));
    *content = file.readAll();
    return true;
}

// Written in place: the file is often a mount point or a link that a rename
// would replace.
bool writeInPlace(const QString& path, const QByteArray& content, QString* why)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(why, accessError(path, file.error(), file.errorString()));
    // QFile buffers, so a full disk may show only at the flush, after write has reported the whole
    // size.
    if (file.write(content) != content.size() || !file.flush())
        return fail(why, accessError(path, file.error(), file.errorString()));
    return true;
}

QStringList nameservers(const QByteArray& content)
{
    QStringList servers;
    for (const QByteArray& line : content.split('\n')) {
        // simplified turns tabs and runs of spaces into single spaces, so indented lines match
        // too; the keyword without a value is skipped.
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() >= 2 && words.at(0) == "nameserver")
            servers << QString::fromLatin1(words.at(1));
    }
    return servers;
}

// The file with the servers replaced; search, options and comments stay.
QByteArray withServers(const QByteArray& original, const QStringList& servers)
{
    QByteArray out = kMarker + '\n';
    for (const QString& server : servers)
        out += "nameserver " + server.toLatin1() + '\n';
    for (const QByteArray& line : original.split('\n')) {
        // With server B, an original of "search lan" and "nameserver A" becomes the marker,
        // "nameserver B" and "search lan". Blank lines are dropped as well, which does no harm to
        // the restore, since that uses the saved copy.
        if (line.isEmpty() || line == kMarker || line.simplified().startsWith("nameserver "))
            continue;
        out += line + '\n';
    }
    return out;
}

} // namespace

ResolvConfDns::ResolvConfDns(QString resolverPath, QString savedCopyPath)
    : m_resolverPath(std::move(resolverPath)), m_savedCopyPath(std::move(savedCopyPath))
{
}

QString ResolvConfDns::defaultResolverPath()
{
    return QStringLiteral("/etc/resolv.conf");
}

bool ResolvConfDns::read(const QString&, AdapterDnsServers* servers, QString* why)
{
    QByteArray content;
    if (!readFile(m_resolverPath, &content, why))
        return false;
    AdapterDnsServers found;
    if (content.startsWith(kMarker)) {
        found.manual = nameservers(content);
        // An unreadable copy is no failure: dhcp stays empty and the servers in use still count as
        // manual.
        QByteArray saved;
        if (readFile(m_savedCopyPath, &saved, nullptr))
            found.dhcp = nameservers(saved);
    } else {
        found.dhcp = nameservers(content);
    }
    *servers = found;
    return true;
}

bool ResolvConfDns::setServers(const QString&, const QStringList& servers, QString* why)
{
    if (servers.isEmpty())
        return restoreLeftovers(why);
    for (const QString& server : servers) {
        if (!isAddress(server))
            return fail(why, QStringLiteral("not a server address: %1").arg(server));
    }
    QByteArray current;
    if (!readFile(m_resolverPath, &current, why))
        return false;
    QByteArray original = current;
    // An existing copy is never overwritten, or the client's own list would become the original:
    // with A in place, setting B and then C leaves A in the copy.
    if (QFile::exists(m_savedCopyPath)) {
        if (!readFile(m_savedCopyPath, &original, why))
            return false;
    } else {
        // the record comes first: a crash after it still finds the original
        QSaveFile saved(m_savedCopyPath);
        // commit renames a finished temporary file into place, so a copy that exists is a whole
        // one.
        if (!saved.open(QIODevice::WriteOnly) || saved.write(current) != current.size() ||
            !saved.commit())
            return fail(why, QStringLiteral("%1: %2").arg(m_savedCopyPath, saved.errorString()));
    }
    return writeInPlace(m_resolverPath, withServers(original, servers), why);
}

bool ResolvConfDns::restoreLeftovers(QString* why)
{
    if (!QFile::exists(m_savedCopyPath))
        return true;
    QByteArray original;
    if (!readFile(m_savedCopyPath, &original, why) ||
        !writeInPlace(m_resolverPath, original, why))
        return false;
    // Deleted only after the write succeeded, so a failed restore can be tried again.
    if (!QFile::remove(m_savedCopyPath))
        return fail(why, QStringLiteral("%1: cannot be removed").arg(m_savedCopyPath));
    return true;
}

} // namespace pxn
