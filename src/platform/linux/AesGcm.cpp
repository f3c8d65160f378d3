/*
 * Seals and opens byte strings with AES-256-GCM through OpenSSL. seal joins magic, nonce, cipher
 * text and tag into one blob; open cuts it at the same offsets and gives the plain text out only
 * once the tag has matched. The OpenSSL steps form one && chain, so the first failure skips the
 * rest.
 */
#include "platform/linux/AesGcm.h"

#include <QStringBuilder>
#include <memory>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace pxn::aesgcm {

namespace {

constexpr int kIvBytes = 12;
constexpr int kTagBytes = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char* bytes(const QByteArray& b)
{
    return reinterpret_cast<const unsigned char*>(b.constData());
}

// data() detaches a shared array, so writing here does not reach other copies.
unsigned char* bytes(QByteArray& b)
{
    return reinterpret_cast<unsigned char*>(b.data());
}

QByteArray randomBytes(int count)
{
    QByteArray out(count, '\0');
    return RAND_bytes(bytes(out), count) == 1 ? out : QByteArray();
}

} // namespace

QByteArray randomKey()
{
    return randomBytes(kKeyBytes);
}

QByteArray seal(const QByteArray& key, const QByteArray& magic, const QByteArray& plain)
{
    // Drawn anew for each call, because GCM loses its protection when a nonce repeats under the
    // same key.
    const QByteArray iv = randomBytes(kIvBytes);
    if (key.size() != kKeyBytes || iv.isEmpty())
        return {};
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    QByteArray cipher(plain.size(), '\0');
    QByteArray tag(kTagBytes, '\0');
    int len = 0;
    // The update with a null output feeds in the magic as authenticated data without encrypting
    // it. The tag can be fetched only after the final step.
    const bool ok =
        ctx &&
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(iv)) == 1 &&
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes(magic), int(magic.size())) == 1 &&
        EVP_EncryptUpdate(ctx.get(), bytes(cipher), &len, bytes(plain), int(plain.size())) == 1 &&
        EVP_EncryptFinal_ex(ctx.get(), nullptr, &len) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, tag.data()) == 1;
    return ok ? QByteArray(magic + iv + cipher + tag) : QByteArray();
}

std::optional<QByteArray> open(const QByteArray& key, const QByteArray& magic,
                               const QByteArray& blob)
{
    // With a 4-byte magic this is 4 + 12 + 16 = 32, so a 42-byte blob holds 10 bytes of cipher
    // text. The size check below keeps that length from going negative; exactly 32 is an empty
    // secret.
    const qsizetype overhead = magic.size() + kIvBytes + kTagBytes;
    if (key.size() != kKeyBytes || !blob.startsWith(magic) || blob.size() < overhead)
        return std::nullopt;
    const QByteArray iv = blob.mid(magic.size(), kIvBytes);
    const QByteArray cipher = blob.mid(magic.size() + kIvBytes, blob.size() - overhead);
    QByteArray tag = blob.right(kTagBytes);
    QByteArray plain(cipher.size(), '\0');
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int len = 0;
    unsigned char finalBlock[16];
    // The tag has to be set before the final step, which compares it; until then the bytes in
    // plain are unverified.
    const bool ok =
        ctx &&
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(iv)) == 1 &&
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes(magic), int(magic.size())) == 1 &&
        EVP_DecryptUpdate(ctx.get(), bytes(plain), &len, bytes(cipher), int(cipher.size())) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), finalBlock, &len) == 1;
    if (!ok)
        return std::nullopt;
    return plain;
}

} // namespace pxn::aesgcm
