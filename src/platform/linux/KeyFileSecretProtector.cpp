#include "platform/linux/KeyFileSecretProtector.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace pxn {

namespace {

constexpr int kKeyBytes = 32;
constexpr int kIvBytes = 12;
constexpr int kTagBytes = 16;
const QByteArray kMagic = QByteArrayLiteral("PXS1");

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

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
    int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && create) {
        QDir().mkpath(QFileInfo(m_keyPath).absolutePath());
        QByteArray fresh(kKeyBytes, '\0');
        if (RAND_bytes(reinterpret_cast<unsigned char*>(fresh.data()), kKeyBytes) != 1) {
            setError(error, QStringLiteral("no random bytes for the key"));
            return std::nullopt;
        }
        // O_EXCL: a second process racing us keeps the key it wrote first
        const int out = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (out >= 0) {
            const bool written = ::write(out, fresh.constData(), kKeyBytes) == kKeyBytes &&
                                 ::fsync(out) == 0;
            ::close(out);
            if (!written) {
                ::unlink(path.constData());
                setError(error, QStringLiteral("cannot write the key file ") + m_keyPath);
                return std::nullopt;
            }
        }
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd < 0) {
        setError(error, QStringLiteral("cannot open the key file ") + m_keyPath);
        return std::nullopt;
    }
    struct stat st {};
    QByteArray bytes(kKeyBytes, '\0');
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
    QByteArray iv(kIvBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(iv.data()), kIvBytes) != 1) {
        setError(error, QStringLiteral("no random bytes for the nonce"));
        return {};
    }
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    QByteArray cipher(secret.size(), '\0');
    QByteArray tag(kTagBytes, '\0');
    int len = 0;
    const auto* keyBytes = reinterpret_cast<const unsigned char*>(k->constData());
    const bool ok =
        ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, keyBytes,
                                  reinterpret_cast<const unsigned char*>(iv.constData())) == 1 &&
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, // the magic is authenticated too
                          reinterpret_cast<const unsigned char*>(kMagic.constData()),
                          int(kMagic.size())) == 1 &&
        EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(cipher.data()), &len,
                          reinterpret_cast<const unsigned char*>(secret.constData()),
                          int(secret.size())) == 1 &&
        EVP_EncryptFinal_ex(ctx.get(), nullptr, &len) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, tag.data()) == 1;
    if (!ok) {
        setError(error, QStringLiteral("encryption failed"));
        return {};
    }
    return kMagic + iv + cipher + tag;
}

std::optional<QByteArray> KeyFileSecretProtector::unprotect(const QByteArray& blob)
{
    if (!blob.startsWith(kMagic) || blob.size() < kMagic.size() + kIvBytes + kTagBytes)
        return std::nullopt;
    const auto k = key(false, nullptr);
    if (!k)
        return std::nullopt;
    const QByteArray iv = blob.mid(kMagic.size(), kIvBytes);
    const QByteArray cipher = blob.mid(kMagic.size() + kIvBytes, blob.size() - kMagic.size() - kIvBytes - kTagBytes);
    QByteArray tag = blob.right(kTagBytes);
    QByteArray plain(cipher.size(), '\0');
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int len = 0;
    unsigned char finalBlock[16];
    const bool ok =
        ctx &&
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                           reinterpret_cast<const unsigned char*>(k->constData()),
                           reinterpret_cast<const unsigned char*>(iv.constData())) == 1 &&
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(kMagic.constData()),
                          int(kMagic.size())) == 1 &&
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len,
                          reinterpret_cast<const unsigned char*>(cipher.constData()),
                          int(cipher.size())) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), finalBlock, &len) == 1;
    if (!ok)
        return std::nullopt;
    return plain;
}

} // namespace pxn
