/*
 * Translates between request lines and Request values and builds the JSON answers. One table of
 * verbs serves both directions, so encodeRequest and parseRequest agree on the spelling. A request
 * is either a bare verb or "connect", one space and a line name; anything else is turned down with
 * a reason. accepted, done and refused only build objects, and encodeAnswer makes a line of them.
 */
#include "app/ControlProtocol.h"

#include <QJsonDocument>
#include <QStringDecoder>
#include <array>
#include <utility>

namespace pxn::control {

namespace {

// A new verb needs an entry here and a larger array size; without the entry verbName returns an
// empty text and parseRequest does not know the verb.
constexpr std::array<std::pair<Verb, const char*>, 6> kVerbs{{
    {Verb::Raise, "raise"},
    {Verb::Status, "status"},
    {Verb::Connect, "connect"},
    {Verb::Disconnect, "disconnect"},
    {Verb::NextLine, "next-line"},
    {Verb::Watch, "watch"},
}};

// Returns false so that a check can report and leave in one statement. why may be null when the
// caller does not want the reason.
bool fail(QString* why, const QString& text)
{
    if (why)
        *why = text;
    return false;
}

// A line name: valid UTF-8, bounded, no control characters, not blank at the ends.
bool checkLineName(const QByteArray& bytes, QString* name, QString* why)
{
    // The limit counts bytes, not characters: at three bytes each, 66 Chinese characters fit into
    // 200.
    if (bytes.size() > kMaxLineNameBytes)
        return fail(why, QStringLiteral("line name too long"));
    // Stateless makes a sequence cut off at the end an error instead of keeping it for a following
    // call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return fail(why, QStringLiteral("line name is not UTF-8"));
    // The format category covers invisible characters such as direction marks, which would make
    // two different names look alike.
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return fail(why, QStringLiteral("line name holds a control character"));
    }
    // An empty text equals its trimmed self, so it needs its own test. "connect" followed by a
    // space and nothing else is refused here, while a bare "connect" means the selected line.
    if (text.trimmed() != text || text.isEmpty())
        return fail(why, QStringLiteral("line name is empty or padded"));
    *name = text;
    return true;
}

} // namespace

const char* verbName(Verb verb)
{
    for (const auto& [v, name] : kVerbs) {
        if (v == verb)
            return name;
    }
    return "";
}

std::optional<Request> parseRequest(const QByteArray& raw, QString* why)
{
    QByteArray line = raw;
    if (line.size() > kMaxRequestBytes) {
        fail(why, QStringLiteral("request too long"));
        return std::nullopt;
    }
    // Only one newline is removed, so a second one is caught by the next test.
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.contains('\n') || line.contains('\0') || line.contains('\r')) {
        fail(why, QStringLiteral("malformed request"));
        return std::nullopt;
    }
    const qsizetype space = line.indexOf(' ');
    const QByteArray verbText = space < 0 ? line : line.left(space);
    std::optional<Verb> verb;
    // The comparison is exact, so "Status" is unknown.
    for (const auto& [v, name] : kVerbs) {
        if (verbText == name)
            verb = v;
    }
    if (!verb) {
        fail(why, QStringLiteral("unknown request"));
        return std::nullopt;
    }
    Request request{*verb, {}};
    if (space < 0)
        return request;
    // Even a single trailing space counts as an argument, so "status " is refused.
    if (*verb != Verb::Connect) {
        fail(why, QStringLiteral("%1 takes no argument").arg(QLatin1String(verbText)));
        return std::nullopt;
    }
    if (!checkLineName(line.mid(space + 1), &request.line, why))
        return std::nullopt;
    return request;
}

QByteArray encodeRequest(const Request& request)
{
    QByteArray line = verbName(request.verb);
    if (request.verb == Verb::Connect && !request.line.isEmpty())
        line += ' ' + request.line.toUtf8();
    return line + '\n';
}

QByteArray encodeAnswer(const QJsonObject& answer)
{
    return QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n';
}

// Leaves out "ok" so that the reader can tell this first answer from the final one.
QJsonObject accepted()
{
    return {{QStringLiteral("accepted"), true}};
}

QJsonObject done(const QJsonObject& extra)
{
    // insert replaces an "ok" already in extra, so the answer always says true.
    QJsonObject answer = extra;
    answer.insert(QStringLiteral("ok"), true);
    return answer;
}

QJsonObject refused(const QString& reason)
{
    return {{QStringLiteral("ok"), false}, {QStringLiteral("reason"), reason}};
}

} // namespace pxn::control
