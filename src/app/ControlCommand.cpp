/*
 * Carries one request to the running client over a local socket and turns what comes back into
 * printed text and an exit code. runControlCommand connects, checks the server, sends the request
 * line and reads answers through readAnswer: one for a status, a second one for an accepted
 * action, and an open-ended series for a watch. Results go to stdout and errors to stderr, so a
 * script reading the JSON does not meet error text in it.
 */
#include "app/ControlCommand.h"

#include "app/ConsoleOutput.h"
#include "app/SingleInstance.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <cstdio>
#include <optional>

namespace pxn {

namespace {

// Bounds the connecting and the sending separately, so the two together may take up to 4 seconds.
constexpr int kConnectMs = 2000;
// The server confirms an action before it starts it, so the first answer can have a short limit;
// the action's end is waited for with kActionMs.
constexpr int kFirstAnswerMs = 3000;
// an accepted action: the dial's own deadline and the L2TP preparation fit in it
constexpr int kActionMs = 90000;

void print(FILE* stream, const QString& text)
{
    writeConsole(stream, text);
}

void printError(const QString& text)
{
    print(stderr, QStringLiteral("pxnclient: ") + text + QLatin1Char('\n'));
}

// Reads one answer line within ms (-1: no limit); nullopt with why set when none came.
std::optional<QJsonObject> readAnswer(QLocalSocket& socket, int ms, QString* why)
{
    // One clock covers the whole answer, so bytes arriving piecemeal do not extend the limit: with
    // 3000 ms allowed and 1200 gone, the next wait is at most 1800.
    QElapsedTimer waited;
    waited.start();
    // Checking the buffer before waiting matters when two answers arrive together: the second is
    // already here and no further data would announce it.
    while (!socket.canReadLine()) {
        // Stops a line without an end from filling memory.
        if (socket.bytesAvailable() > control::kMaxAnswerBytes) {
            *why = QStringLiteral("the client's answer is too long");
            return std::nullopt;
        }
        const int left = ms < 0 ? -1 : int(ms - waited.elapsed());
        // Without a limit the wait runs in slices of 60 seconds, and a slice that passes quietly
        // just starts the next one.
        if ((ms >= 0 && left <= 0) || !socket.waitForReadyRead(ms < 0 ? 60000 : left)) {
            // A line that arrived just before the connection closed still counts, since the server
            // hangs up right after its last answer.
            if (socket.state() != QLocalSocket::ConnectedState && !socket.canReadLine()) {
                *why = QStringLiteral("the client closed the connection without an answer");
                return std::nullopt;
            }
            if (ms >= 0 && waited.elapsed() >= ms) {
                *why = QStringLiteral("the client did not answer in time");
                return std::nullopt;
            }
        }
    }
    // The extra byte leaves room for the newline after an answer of the greatest length.
    const QByteArray line = socket.readLine(control::kMaxAnswerBytes + 1);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    // A failed parse gives a null document, which is not an object either, so this one test covers
    // bad JSON and JSON of another kind.
    if (!document.isObject()) {
        *why = QStringLiteral("the client's answer is not understood");
        return std::nullopt;
    }
    return document.object();
}

// Whole kilobytes, rounded down: 2047 bytes show as "1 KB". A missing value counts as 0.
QString bytesText(const QJsonValue& value)
{
    return QStringLiteral("%1 KB").arg(qint64(value.toDouble()) / 1024);
}

// 3725 seconds give "01:02:05". The hours do not wrap into days: 360000 seconds give "100:00:00".
QString durationText(qint64 seconds)
{
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Builds the readable status from whatever fields are there: the phase and blocked lines are
// always printed, the others depend on the object's contents. A missing loggedIn reads as not
// logged in.
QString statusText(const QJsonObject& s)
{
    QString text =
        QStringLiteral("phase:     %1\n").arg(s.value(QStringLiteral("phase")).toString());
    if (!s.value(QStringLiteral("loggedIn")).toBool())
        text += QStringLiteral("login:     not logged in\n");
    // Passing the three texts in one arg call replaces the markers in a single pass, so a "%2"
    // inside a line name stays as it is.
    if (s.contains(QStringLiteral("line")))
        text += QStringLiteral("line:      %1 (area %2, %3)\n")
                    .arg(s.value(QStringLiteral("line")).toString(),
                         s.value(QStringLiteral("area")).toString(),
                         s.value(QStringLiteral("protocol")).toString().toUpper());
    const QJsonObject addresses = s.value(QStringLiteral("addresses")).toObject();
    if (!addresses.isEmpty())
        text += QStringLiteral("addresses: %1 (server %2)\n")
                    .arg(addresses.value(QStringLiteral("local")).toString(),
                         addresses.value(QStringLiteral("server")).toString());
    if (s.contains(QStringLiteral("onlineSeconds")))
        text += QStringLiteral("online:    %1\n")
                    .arg(durationText(qint64(s.value(QStringLiteral("onlineSeconds")).toDouble())));
    const QJsonObject traffic = s.value(QStringLiteral("traffic")).toObject();
    if (!traffic.isEmpty())
        text += QStringLiteral("traffic:   %1 sent, %2 received\n")
                    .arg(bytesText(traffic.value(QStringLiteral("sentBytes"))),
                         bytesText(traffic.value(QStringLiteral("receivedBytes"))));
    // Testing for a number tells a measured 0 ms from a latency that is missing or null.
    const QJsonValue latency = s.value(QStringLiteral("latencyMs"));
    if (latency.isDouble())
        text += QStringLiteral("latency:   %1 ms\n").arg(latency.toInt());
    text += QStringLiteral("blocked:   %1\n")
                .arg(s.value(QStringLiteral("blocked")).toBool() ? QStringLiteral("yes")
                                                                 : QStringLiteral("no"));
    if (!s.value(QStringLiteral("guard")).toString().isEmpty())
        text += QStringLiteral("guard:     %1\n").arg(s.value(QStringLiteral("guard")).toString());
    if (!s.value(QStringLiteral("statusText")).toString().isEmpty())
        text +=
            QStringLiteral("status:    %1\n").arg(s.value(QStringLiteral("statusText")).toString());
    return text;
}

// Compact JSON holds no raw line breaks, because those inside strings are escaped, so each object
// stays on one line.
QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) +
           QLatin1Char('\n');
}

int refusedBy(const QJsonObject& answer)
{
    printError(answer.value(QStringLiteral("reason")).toString());
    return kControlRefused;
}

} // namespace

// Failures up to the sending of the request return kControlNoClient; from then on they return
// kControlRefused, even when the client merely stays silent.
int runControlCommand(const QString& socketPath, const control::Request& request, bool json)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(kConnectMs)) {
        printError(QStringLiteral("no client is running for this user and settings (%1)")
                       .arg(socket.errorString()));
        return kControlNoClient;
    }
    QString why;
    // This comes before the write, so a server that fails the check does not receive the request.
    if (!SingleInstance::serverIsOwn(socket, &why)) {
        printError(why);
        return kControlNoClient;
    }
    socket.write(control::encodeRequest(request));
    if (!socket.waitForBytesWritten(kConnectMs)) {
        printError(QStringLiteral("the client did not take the request"));
        return kControlNoClient;
    }
    std::optional<QJsonObject> answer = readAnswer(socket, kFirstAnswerMs, &why);
    if (!answer) {
        printError(why);
        return kControlRefused;
    }
    // Only an explicit false is a refusal here. The "accepted" answer and the phase events carry
    // no "ok" at all, and toBool would read that absence as false.
    if (answer->value(QStringLiteral("ok")) == QJsonValue(false))
        return refusedBy(*answer);

    // The first answer is already an event with the current phase, so it is printed before the
    // next read. The loop ends only when a read fails, which is why a watch that ends by itself
    // does not return kControlDone.
    if (request.verb == control::Verb::Watch) {
        // one line per phase change until the client ends or the user interrupts
        while (answer) {
            if (json)
                print(stdout, compact(*answer));
            else
                print(stdout, QStringLiteral("%1 %2 %3\n")
                                  .arg(answer->value(QStringLiteral("time")).toString(),
                                       answer->value(QStringLiteral("phase")).toString(),
                                       answer->value(QStringLiteral("line")).toString()));
            answer = readAnswer(socket, -1, &why);
        }
        printError(why);
        return kControlRefused;
    }
    // Only the line actions answer with "accepted"; their real result is the next line.
    if (answer->value(QStringLiteral("accepted")).toBool()) {
        answer = readAnswer(socket, kActionMs, &why);
        if (!answer) {
            printError(why);
            return kControlRefused;
        }
        // Unlike the first answer, the final one must say "ok": a missing value counts as a
        // refusal.
        if (!answer->value(QStringLiteral("ok")).toBool())
            return refusedBy(*answer);
    }
    // The status is printed without the "ok" wrapped around it. An action that succeeds without
    // --json prints nothing and reports through the exit code alone.
    if (request.verb == control::Verb::Status) {
        const QJsonObject status = answer->value(QStringLiteral("status")).toObject();
        print(stdout, json ? compact(status) : statusText(status));
    } else if (json) {
        print(stdout, compact(*answer));
    }
    return kControlDone;
}

} // namespace pxn
