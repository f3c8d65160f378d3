#pragma once

#include "platform/SecretProtector.h"

namespace pxn {

// AES-256-GCM with a random key kept in a file that only the user can read
// (created with mode 0600 on first use).
class KeyFileSecretProtector final : public SecretProtector
{
public:
    static QString defaultKeyPath();
    explicit KeyFileSecretProtector(QString keyPath = defaultKeyPath());

    QByteArray protect(const QByteArray& secret, QString* error = nullptr) override;
    std::optional<QByteArray> unprotect(const QByteArray& blob) override;

private:
    // The key, created when missing and create is set.
    std::optional<QByteArray> key(bool create, QString* error);

    QString m_keyPath;
};

} // namespace pxn
