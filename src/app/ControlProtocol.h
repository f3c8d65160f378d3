#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace pxn {

// The requests a command line sends to the running client over the
// single-instance socket, and the answers it gets: one request line, then
// one JSON object per line. The socket is the user's own, but a request is
// still read as untrusted bytes: bounded, exact verbs, a checked argument.
namespace control {

enum class Verb
{
    Raise,
    Status,
    Connect,
    Disconnect,
    NextLine,
    Watch,
};

struct Request
{
    Verb verb = Verb::Status;
    QString line; // Connect only; empty: the selected line
};

// A request line, newline included, is at most this long.
constexpr qsizetype kMaxRequestBytes = 512;
// A line name is at most this long in UTF-8.
constexpr qsizetype kMaxLineNameBytes = 200;
// An answer line the command line accepts is at most this long.
constexpr qsizetype kMaxAnswerBytes = 64 * 1024;

// The request from one line (the newline may be there or not), or the reason
// it is not one.
std::optional<Request> parseRequest(const QByteArray& line, QString* why = nullptr);
QByteArray encodeRequest(const Request& request);

const char* verbName(Verb verb);

// Answer lines
QByteArray encodeAnswer(const QJsonObject& answer);
QJsonObject accepted();                          // the request was understood
QJsonObject done(const QJsonObject& extra = {}); // {"ok":true,...}
QJsonObject refused(const QString& reason);      // {"ok":false,"reason":...}

} // namespace control
} // namespace pxn
