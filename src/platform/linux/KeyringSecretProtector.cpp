/*
 * Seals secrets with a key held in the desktop keyring, or passes them to the fallback protector.
 * The first protect or keyringAvailable call probes the keyring, creating the key if there is
 * none, and that answer holds for the object's life. unprotect goes by the blob's magic instead,
 * so what the fallback sealed stays readable after a keyring turns up. The key is cached in m_key
 * once it was read or stored.
 */
#include "platform/linux/KeyringSecretProtector.h"

#include "platform/linux/AesGcm.h"

// glib names a struct member "signals", which Qt defines as a keyword
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

namespace pxn {

namespace {

// Must differ from the magic of the fallback's blobs, since unprotect chooses by it.
const QByteArray kKeyringBlobMagic = QByteArrayLiteral("PXK1");

const SecretSchema* keySchema()
{
    static const SecretSchema schema = {"org.pxnvpn.client.PasswordKey",
                                        SECRET_SCHEMA_NONE,
                                        {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SecretSchemaAttributeType(0)}},
                                        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        nullptr};
    return &schema;
}

// Takes over the error: frees it and resets the pointer to null, as glib needs before the next
// call. Copes with null too, as when no random bytes were to be had.
QString takeError(GError*& error)
{
    const QString text = QString::fromUtf8(error ? error->message : "unknown error");
    if (error)
        g_error_free(error);
    error = nullptr;
    return text;
}

} // namespace

// The fallback must not be null; it is used without a check.
KeyringSecretProtector::KeyringSecretProtector(std::unique_ptr<SecretProtector> fallback)
    : m_fallback(std::move(fallback))
{
}

KeyringSecretProtector::~KeyringSecretProtector() = default;

bool KeyringSecretProtector::keyringAvailable()
{
    // Set before the probe, so a failed one is not repeated for each secret.
    if (!m_keyringChecked) {
        m_keyringChecked = true;
        // without a session bus libsecret would try to start one
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            m_keyringError = QStringLiteral("no session bus");
        else
            m_keyringAvailable = keyringKey(true, &m_keyringError).has_value();
    }
    return m_keyringAvailable;
}

std::optional<QByteArray> KeyringSecretProtector::keyringKey(bool create, QString* why)
{
    if (m_key)
        return m_key;
    GError* error = nullptr;
    gchar* stored = secret_password_lookup_sync(keySchema(), nullptr, &error, "purpose",
                                                "saved-password", nullptr);
    // A failed lookup is not a missing key. Going on to create one could replace the stored key
    // and make every blob sealed with it unreadable.
    if (error) {
        const QString text = takeError(error);
        if (why)
            *why = QStringLiteral("the keyring did not answer: ") + text;
        return std::nullopt;
    }
    if (stored) {
        const QByteArray key = QByteArray::fromBase64(QByteArray(stored));
        secret_password_free(stored);
        // A stored key of the wrong length counts as missing, and is replaced when create is set.
        if (key.size() == aesgcm::kKeyBytes)
            return m_key = key;
    }
    if (!create)
        return std::nullopt;
    const QByteArray fresh = aesgcm::randomKey();
    const QByteArray encoded = fresh.toBase64();
    // An empty key stops here and never reaches the keyring.
    if (fresh.isEmpty() ||
        !secret_password_store_sync(keySchema(), SECRET_COLLECTION_DEFAULT,
                                    "PXN network client: saved password key",
                                    encoded.constData(), nullptr, &error, "purpose",
                                    "saved-password", nullptr)) {
        const QString text = takeError(error);
        if (why)
            *why = QStringLiteral("the keyring did not keep the key: ") + text;
        return std::nullopt;
    }
    // Cached only after the keyring has accepted it, so no blob is sealed with a key that would be
    // lost at exit.
    return m_key = fresh;
}

QByteArray KeyringSecretProtector::protect(const QByteArray& secret, QString* error)
{
    if (!keyringAvailable())
        return m_fallback->protect(secret, error);
    // m_key is set here: keyringAvailable is true only when keyringKey returned a key, and that
    // fills it.
    const QByteArray blob = aesgcm::seal(*m_key, kKeyringBlobMagic, secret);
    if (blob.isEmpty() && error)
        *error = QStringLiteral("encryption failed");
    return blob;
}

std::optional<QByteArray> KeyringSecretProtector::unprotect(const QByteArray& blob)
{
    if (!blob.startsWith(kKeyringBlobMagic))
        return m_fallback->unprotect(blob);
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return std::nullopt;
    // Asks for the key without creating one, and without keyringAvailable, so reading a blob does
    // not settle which protector later secrets use.
    const auto key = keyringKey(false, nullptr);
    return key ? aesgcm::open(*key, kKeyringBlobMagic, blob) : std::nullopt;
}

} // namespace pxn
