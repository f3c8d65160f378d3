#pragma once

#include "platform/SecretProtector.h"

#include <memory>

namespace pxn {

// AES-256-GCM with a random key kept in the desktop keyring (the Secret
// Service, through libsecret) when one runs in the user's session; otherwise
// the fallback protector (a user-only key file) does the work. Each blob says
// which key sealed it, so both kinds stay readable.
class KeyringSecretProtector final : public SecretProtector
{
public:
    explicit KeyringSecretProtector(std::unique_ptr<SecretProtector> fallback);
    ~KeyringSecretProtector() override;

    QByteArray protect(const QByteArray& secret, QString* error = nullptr) override;
    std::optional<QByteArray> unprotect(const QByteArray& blob) override;

    // Whether a keyring answered; false sends everything to the fallback.
    bool keyringAvailable();
    // Why the keyring was not used, when it was not.
    const QString& keyringError() const { return m_keyringError; }

private:
    std::optional<QByteArray> keyringKey(bool create, QString* error);

    std::unique_ptr<SecretProtector> m_fallback;
    std::optional<QByteArray> m_key;
    bool m_keyringChecked = false;
    bool m_keyringAvailable = false;
    QString m_keyringError;
};

} // namespace pxn
