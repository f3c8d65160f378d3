/*
 * Turns a Message into payload text and back, cuts payloads out of a byte stream, and maps RAS
 * values to fields. A sender fills a Message with the put functions, then passes it through
 * encode() and frame(). A receiver appends its bytes to a FrameReader, hands each payload from
 * next() to parse(), and reads the result with the take functions. The checks sit on the receiving
 * side: encode() and frame() write what they are given, so callers must keep to the limits that
 * parse() and next() enforce.
 */
#include "dial-protocol/DialProtocol.h"

#include "platform/RasPropertyFields.h"

#include <QtEndian>
#include <set>

namespace pxn::dial {

namespace {

// The trailing space belongs to the magic, so the version number follows it directly.
const QByteArray kMagic = QByteArrayLiteral("pxn-dial ");
// Six characters of the 32 that isKey() allows, which leaves 26 for the property's own key.
const QByteArray kPropertyPrefix(field::entryProperty);

// Used for verbs and field keys alike. The narrow alphabet keeps '=', spaces and line breaks out
// of both, so a line can be split without any escaping of its key.
bool isKey(QByteArrayView key)
{
    if (key.isEmpty() || key.size() > 32)
        return false;
    for (const char c : key) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
    }
    return true;
}

std::optional<Message> refuse(QString* why, const QString& reason)
{
    if (why)
        *why = reason;
    return std::nullopt;
}

} // namespace

bool Message::has(QByteArrayView key) const
{
    for (const auto& [k, v] : fields) {
        if (k == key)
            return true;
    }
    return false;
}

// A missing field and an empty one both give an empty array; has() tells them apart.
QByteArray Message::value(QByteArrayView key) const
{
    for (const auto& [k, v] : fields) {
        if (k == key)
            return v;
    }
    return {};
}

std::optional<quint64> Message::number(QByteArrayView key) const
{
    const QByteArray v = value(key);
    // The largest quint64, 18446744073709551615, has 20 digits.
    if (v.isEmpty() || v.size() > 20)
        return std::nullopt;
    // The conversion below would also take a sign or surrounding blanks, so only plain digits are
    // let through to it.
    for (const char c : v) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    bool ok = false;
    const quint64 n = v.toULongLong(&ok);
    // Twenty digits can still be too many: 99999999999999999999 passes the checks above and fails
    // here.
    return ok ? std::optional<quint64>(n) : std::nullopt;
}

// Replacing in place keeps each key single, which parse() insists on, and leaves the order of the
// fields as it was.
Message& Message::set(const QByteArray& key, const QByteArray& value)
{
    for (auto& [k, v] : fields) {
        if (k == key) {
            v = value;
            return *this;
        }
    }
    fields.append({key, value});
    return *this;
}

QByteArray encode(const Message& message)
{
    QByteArray out = kMagic + QByteArray::number(kVersion) + ' ' + message.verb + '\n';
    // Percent-encoding hides line breaks and '=' in a value, so it cannot end its line early:
    // "a=b" followed by a line break is written as a%3Db%0A.
    for (const auto& [key, value] : message.fields)
        out += key + '=' + value.toPercentEncoding() + '\n';
    return out;
}

std::optional<Message> parse(QByteArrayView payload, QString* why)
{
    if (payload.size() > kMaxPayload)
        return refuse(why, QStringLiteral("the request is larger than %1 bytes").arg(kMaxPayload));
    if (!payload.endsWith('\n'))
        return refuse(why, QStringLiteral("the request does not end with a line break"));
    // The last line break is cut off first, or split() would add an empty line that the loop below
    // refuses. The views taken from here on point into this list, so it must outlive them.
    const QList<QByteArray> lines = payload.chopped(1).toByteArray().split('\n');
    const QByteArrayView head = lines.first();
    // With the space included, version 1 does not match a head that says 12.
    const QByteArray version = QByteArray::number(kVersion) + ' ';
    if (!head.startsWith(kMagic))
        return refuse(why, QStringLiteral("not a dial service message"));
    if (!head.sliced(kMagic.size()).startsWith(version))
        return refuse(why,
                      QStringLiteral("protocol version %1 is the only one served").arg(kVersion));
    Message message;
    const QByteArrayView verb = head.sliced(kMagic.size() + version.size());
    if (!isKey(verb))
        return refuse(why, QStringLiteral("the operation name is not valid"));
    message.verb = verb.toByteArray();
    // The head line is not a field, hence the one less.
    if (lines.size() - 1 > kMaxFields)
        return refuse(why, QStringLiteral("more than %1 fields").arg(kMaxFields));
    // the keys seen so far, in a tree: a frame of thousands of fields stays cheap
    std::set<QByteArrayView> keys;
    message.fields.reserve(lines.size() - 1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArrayView line(lines[i]);
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            return refuse(why, QStringLiteral("line %1 is not KEY=VALUE").arg(i + 1));
        const QByteArrayView key = line.first(equals);
        if (!isKey(key))
            return refuse(why, QStringLiteral("line %1 has no valid key").arg(i + 1));
        if (!keys.insert(key).second)
            return refuse(
                why, QStringLiteral("the field %1 is given twice").arg(QString::fromLatin1(key)));
        message.fields.append({key.toByteArray(), QByteArray::fromPercentEncoding(
                                                      line.sliced(equals + 1).toByteArray())});
    }
    return message;
}

// The length covers the payload alone, not its own four bytes: 300 bytes are announced as 00 00 01
// 2C.
QByteArray frame(const QByteArray& payload)
{
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian(quint32(payload.size()), out.data());
    return out + payload;
}

// One append() may bring several frames or only part of one, so call this until it stops returning
// Payload. The other two results leave both the buffer and *payload untouched.
FrameReader::Result FrameReader::next(QByteArray* payload)
{
    if (m_buffer.size() < 4)
        return Result::NeedMore;
    const quint32 size = qFromBigEndian<quint32>(m_buffer.constData());
    // Checked before waiting for the rest, so an oversized length is refused at once instead of
    // being buffered for. The length stays in the buffer, so later calls give the same answer.
    if (size > quint32(kMaxPayload))
        return Result::TooLarge;
    if (m_buffer.size() < 4 + qsizetype(size))
        return Result::NeedMore;
    *payload = m_buffer.mid(4, size);
    m_buffer.remove(0, 4 + size);
    return Result::Payload;
}

void putProperties(Message& message, const RasEntryProperties& properties)
{
    for (const auto& [key, value] : RasPropertyFields::fields(properties))
        message.set(kPropertyPrefix + key, value);
}

// Fills a local copy first, so *properties changes only when every property was accepted.
// Properties the message does not carry keep the defaults of RasEntryProperties.
bool takeProperties(const Message& message, RasEntryProperties* properties, QString* why)
{
    RasEntryProperties p;
    // The prefix alone selects the fields. "entry" lacks the dash and is passed over, but a list
    // item such as "entry-name-0" would be taken for a property called "name-0".
    for (const auto& [key, value] : message.fields) {
        if (!key.startsWith(kPropertyPrefix))
            continue;
        if (!RasPropertyFields::apply(p, key.mid(kPropertyPrefix.size()), value)) {
            if (why)
                *why = QStringLiteral("the entry property %1 is not valid")
                           .arg(QString::fromLatin1(key));
            return false;
        }
    }
    *properties = p;
    return true;
}

void putCredentials(Message& message, const RasCredentials& credentials)
{
    message.set(field::user, credentials.userName);
    message.set(field::password, credentials.password);
    message.set(field::domain, credentials.domain);
}

// Missing fields come back as empty strings; callers that care must ask has().
RasCredentials takeCredentials(const Message& message)
{
    return {message.text(field::user), message.text(field::password), message.text(field::domain)};
}

QByteArray phonebookValue(RasPhonebook book)
{
    return book == RasPhonebook::AllUsers ? QByteArrayLiteral("all-users")
                                          : QByteArrayLiteral("user");
}

// A missing field reads as empty, matches neither name and gives nullopt, so no phonebook is
// assumed.
std::optional<RasPhonebook> takePhonebook(const Message& message)
{
    const QByteArray value = message.value(field::book);
    if (value == "user")
        return RasPhonebook::CurrentUser;
    if (value == "all-users")
        return RasPhonebook::AllUsers;
    return std::nullopt;
}

// Carries no "id"; whoever answers a request must add the one it came with.
Message errorAnswer(quint32 code, const QString& why)
{
    Message m{verb::error, {}};
    m.set(field::code, quint64(code));
    m.set(field::why, why);
    return m;
}

} // namespace pxn::dial
