/*
 * Seals secrets with a key that lives in a file. protect lets key() create the file when needed,
 * while unprotect only reads it. The key is not cached: each use opens the file and checks its
 * owner and mode again. The sealing itself is left to aesgcm, under a magic that marks this
 * class's blobs.
 */
#include "platform/linux/KeyFileSecretProtector.h"

#include "platform/linux/AesGcm.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>


#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace pxn {

namespace {

constexpr int kKeyBytes = aesgcm::kKeyBytes;
// Stored blobs begin with this and authenticate it, so changing it makes them unreadable.
const QByteArray kKeyFileBlobMagic = QByteArrayLiteral("PXS1");

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

} // namespace

QString KeyFileSecretProtector::defaultKeyPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/pxnclient/secret.key");
}

KeyFileSecretProtector::KeyFileSecretProtector(QString keyPath) : m_keyPath(std::move(keyPath)) {}

std::optional<QByteArray> KeyFileSecretProtector::key(bool create, QString* error)
{
    const QByteArray path = QFile::encodeName(m_keyPath);
    // O_NOFOLLOW refuses a key file that is a symbolic link.
    int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && create) {
        QDir().mkpath(QFileInfo(m_keyPath).absolutePath());
        // Drawn before the file is made, so a failure here leaves no empty key file behind.
        const QByteArray fresh = aesgcm::randomKey();
        if (fresh.isEmpty()) {
            setError(error, QStringLiteral("no random bytes for the key"));
            return std::nullopt;
        }
        // O_EXCL: a second process racing us keeps the key it wrote first
        const int out = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (out >= 0) {
            // A partly written key would be refused by every later read, so the file is removed on
            // failure. fsync brings the key to disk before a blob sealed with it is handed out.
            const bool written = ::write(out, fresh.constData(), kKeyBytes) == kKeyBytes &&
                                 ::fsync(out) == 0;
            ::close(out);
            if (!written) {
                ::unlink(path.constData());
                setError(error, QStringLiteral("cannot write the key file ") + m_keyPath);
                return std::nullopt;
            }
        }
        // Opened again whoever created it: the loser of a race reads the winner's key, and a fresh
        // file passes the same checks.
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd < 0) {
        setError(error, QStringLiteral("cannot open the key file ") + m_keyPath);
        return std::nullopt;
    }
    struct stat st {};
    QByteArray bytes(kKeyBytes, '\0');
    // Checked on the open descriptor, so the file tested is the file read. Mode 0600 & 077 is 0
    // and passes; 0640 & 077 is 040 and fails.
    const bool ok = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() &&
                    (st.st_mode & 077) == 0 && ::read(fd, bytes.data(), kKeyBytes) == kKeyBytes;
    ::close(fd);
    if (!ok) {
        setError(error, QStringLiteral("the key file must be the user's own, readable by the user alone: ") +
                            m_keyPath);
        return std::nullopt;
    }
    return bytes;
}

QByteArray KeyFileSecretProtector::protect(const QByteArray& secret, QString* error)
{
    const auto k = key(true, error);
    if (!k)
        return {};
    const QByteArray blob = aesgcm::seal(*k, kKeyFileBlobMagic, secret);
    if (blob.isEmpty())
        setError(error, QStringLiteral("encryption failed"));
    return blob;
}

std::optional<QByteArray> KeyFileSecretProtector::unprotect(const QByteArray& blob)
{
    if (!blob.startsWith(kKeyFileBlobMagic))
        return std::nullopt;
    // Never creates: a new key could not open an existing blob.
    const auto k = key(false, nullptr);
    return k ? aesgcm::open(*k, kKeyFileBlobMagic, blob) : std::nullopt;
}

} // namespace pxn
