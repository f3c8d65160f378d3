/*
 * Encrypts and decrypts secrets with the system's data protection calls. Both directions pass the
 * same entropy and forbid prompts, so a call that would need one fails instead. Failure is an
 * empty array from protect() and nullopt from unprotect().
 */
#include "platform/windows/DpapiSecretProtector.h"

#include "platform/windows/WinError.h"

// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

namespace pxn {

namespace {

// Ties a blob to this program's secrets, so another program's blob for the
// same user is refused too.
DATA_BLOB entropy()
{
    static const char kEntropy[] = "pxnclient saved secret";
    // The closing zero is not counted. Changing this text makes the blobs already saved
    // unreadable.
    return {DWORD(sizeof kEntropy - 1), reinterpret_cast<BYTE*>(const_cast<char*>(kEntropy))};
}

DATA_BLOB blobOf(const QByteArray& bytes)
{
    // Borrows the bytes without copying, so the array must outlive the blob and stay unchanged.
    return {DWORD(bytes.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes.constData()))};
}

QByteArray takeBlob(DATA_BLOB* blob)
{
    // Copy, wipe, free, in that order: the system allocated the buffer, and it may hold the plain
    // secret.
    QByteArray bytes(reinterpret_cast<const char*>(blob->pbData), qsizetype(blob->cbData));
    SecureZeroMemory(blob->pbData, blob->cbData);
    LocalFree(blob->pbData);
    return bytes;
}

} // namespace

QByteArray DpapiSecretProtector::protect(const QByteArray& secret, QString* error)
{
    DATA_BLOB in = blobOf(secret);
    DATA_BLOB extra = entropy();
    DATA_BLOB out{};
    if (!CryptProtectData(&in, L"pxnclient", &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out)) {
        if (error)
            *error = QStringLiteral("cannot protect the secret: ") + lastWindowsError();
        return {};
    }
    return takeBlob(&out);
}

std::optional<QByteArray> DpapiSecretProtector::unprotect(const QByteArray& blob)
{
    if (blob.isEmpty())
        return std::nullopt;
    DATA_BLOB in = blobOf(blob);
    DATA_BLOB extra = entropy();
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out))
        return std::nullopt;
    return takeBlob(&out);
}

} // namespace pxn
