#pragma once

#include <QByteArray>

#include <optional>

namespace pxn::aesgcm {

constexpr int kKeyBytes = 32;

// AES-256-GCM: magic + nonce + cipher text + tag; the magic is authenticated
// too. Empty on failure.
QByteArray seal(const QByteArray& key, const QByteArray& magic, const QByteArray& plain);
// nullopt when the blob does not start with magic or was not sealed with key.
std::optional<QByteArray> open(const QByteArray& key, const QByteArray& magic,
                               const QByteArray& blob);
// Fresh random key bytes, empty when the system has none.
QByteArray randomKey();

} // namespace pxn::aesgcm
