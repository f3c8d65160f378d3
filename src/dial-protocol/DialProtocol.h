#pragma once

#include "dial-protocol/DialNames.h"
#include "platform/Ras.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace pxn::dial {

// The dial service's wire format, version 1.
//
// A frame is a 4-byte big-endian length and that many bytes of payload, at most
// kMaxPayload. A payload is lines ending in '\n':
//   pxn-dial 1 VERB           VERB: a request's operation, or "ok", "error", "event"
//   KEY=VALUE                 any number of fields, each KEY once
// KEY is 1..32 of [a-z0-9-]; VALUE is percent-encoded UTF-8 (or bytes). A request
// carries "id", which its answer repeats. An error answer carries "code" (a RAS
// error number) and "why" (a text for the user). An event carries "handle",
// "state" and "error" of a dial in progress; it goes to the session that dialled.
inline constexpr int kVersion = 1;
inline constexpr qsizetype kMaxPayload = 256 * 1024; // a route table fits
inline constexpr int kMaxFields = 4096;

struct Message
{
    QByteArray verb;
    QList<std::pair<QByteArray, QByteArray>> fields;

    bool has(QByteArrayView key) const;
    QByteArray value(QByteArrayView key) const;
    QString text(QByteArrayView key) const { return QString::fromUtf8(value(key)); }
    // nullopt when the field is missing or not a decimal number that fits
    std::optional<quint64> number(QByteArrayView key) const;
    // Replaces the field or appends it.
    Message& set(const QByteArray& key, const QByteArray& value);
    Message& set(const QByteArray& key, const QString& value) { return set(key, value.toUtf8()); }
    Message& set(const QByteArray& key, quint64 value)
    {
        return set(key, QByteArray::number(value));
    }
};

QByteArray encode(const Message& message);
// nullopt, with the reason, for anything that is not a well-formed payload.
std::optional<Message> parse(QByteArrayView payload, QString* why);
QByteArray frame(const QByteArray& payload);

// Cuts a byte stream into payloads.
class FrameReader
{
public:
    enum class Result
    {
        NeedMore,
        Payload,
        TooLarge // the stream cannot go on: its length field exceeds kMaxPayload
    };
    void append(const char* data, qsizetype size) { m_buffer.append(data, size); }
    Result next(QByteArray* payload);

private:
    QByteArray m_buffer;
};

// RAS values as fields.
void putProperties(Message& message, const RasEntryProperties& properties);
bool takeProperties(const Message& message, RasEntryProperties* properties, QString* why);
void putCredentials(Message& message, const RasCredentials& credentials);
RasCredentials takeCredentials(const Message& message);
QByteArray phonebookValue(RasPhonebook book);
std::optional<RasPhonebook> takePhonebook(const Message& message);

Message errorAnswer(quint32 code, const QString& why);

} // namespace pxn::dial
