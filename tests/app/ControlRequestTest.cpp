// The request line a command line sends to the running client, and the
// socket that reads it: exact verbs, a checked line name, bounded input.
#include "app/ControlProtocol.h"
#include "app/SingleInstance.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace pxn;

namespace {

TEST(ControlRequest, ParsesOnlyExactRequests)
{
    struct Case
    {
        QByteArray line;
        bool ok;
        control::Verb verb = control::Verb::Status;
        QString lineName = {};
    } cases[] = {
        {"status\n", true, control::Verb::Status},
        {"watch\n", true, control::Verb::Watch},
        {"next-line\n", true, control::Verb::NextLine},
        {"disconnect", true, control::Verb::Disconnect},
        {"connect\n", true, control::Verb::Connect},
        {"connect 香港01\n", true, control::Verb::Connect, QStringLiteral("香港01")},
        {"connect HK 01\n", true, control::Verb::Connect, QStringLiteral("HK 01")},
        {"STATUS\n", false},
        {"status \n", false}, // an argument the verb does not take
        {"status now\n", false},
        {"connect  padded\n", false}, // blank at the start of the name
        {"connect a\tb\n", false},    // control character
        {"connect a\rb\n", false},
        {QByteArray("connect a\0b\n", 12), false},
        {"connect \xff\xfe\n", false},                     // not UTF-8
        {"connect " + QByteArray(201, 'x') + "\n", false}, // name too long
        {"connect " + QByteArray(600, 'x') + "\n", false}, // request too long
        {"status\nstatus\n", false},
        {"", false},
    };
    for (const Case& c : cases) {
        QString why;
        const std::optional<control::Request> request = control::parseRequest(c.line, &why);
        EXPECT_EQ(request.has_value(), c.ok) << c.line.toStdString();
        if (!c.ok) {
            EXPECT_FALSE(why.isEmpty()) << c.line.toStdString();
            continue;
        }
        if (!request)
            continue;
        EXPECT_EQ(request->verb, c.verb) << c.line.toStdString();
        EXPECT_EQ(request->line, c.lineName);
        // what the command line sends is read back the same
        const std::optional<control::Request> again =
            control::parseRequest(control::encodeRequest(*request));
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->line, request->line);
    }
}

class ControlSocket : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(instance.claim(), SingleInstance::Claim::First);
        QObject::connect(&instance, &SingleInstance::requestReceived,
                         [this](QLocalSocket* peer, const control::Request& request) {
                             received.append(request);
                             peer->write(control::encodeAnswer(control::done()));
                             peer->disconnectFromServer();
                         });
    }

    // Sends the bytes and returns what came back before the client closed.
    QByteArray exchange(const QByteArray& bytes)
    {
        QLocalSocket socket;
        socket.connectToServer(
            SingleInstance::socketPathFor(dir.path(), dir.filePath(QStringLiteral("hive"))));
        EXPECT_TRUE(socket.waitForConnected(2000));
        socket.write(bytes);
        QByteArray answer;
        (void)QTest::qWaitFor(
            [&] {
                answer += socket.readAll();
                return socket.state() == QLocalSocket::UnconnectedState;
            },
            3000);
        return answer + socket.readAll();
    }

    QTemporaryDir dir;
    SingleInstance instance{dir.path(), dir.filePath(QStringLiteral("hive"))};
    QList<control::Request> received;
};

TEST_F(ControlSocket, RequestsReachTheClientAndBadOnesAreRefusedAtTheDoor)
{
    EXPECT_EQ(exchange("status\n"), QByteArray("{\"ok\":true}\n"));
    EXPECT_EQ(exchange("connect 香港01\n"), QByteArray("{\"ok\":true}\n"));
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(received[1].line, QStringLiteral("香港01"));

    const QJsonObject refused = QJsonDocument::fromJson(exchange("reboot\n")).object();
    EXPECT_EQ(refused.value(QStringLiteral("ok")), QJsonValue(false));
    EXPECT_EQ(refused.value(QStringLiteral("reason")).toString(),
              QStringLiteral("unknown request"));
    // a line that never ends is cut off once it passes the bound, unanswered
    EXPECT_EQ(exchange(QByteArray(control::kMaxRequestBytes + 10, 's')), QByteArray());
    // a line that ends past the bound is refused, not read in pieces
    const QJsonObject tooLong =
        QJsonDocument::fromJson(exchange("connect " + QByteArray(700, 'x') + "\n")).object();
    EXPECT_EQ(tooLong.value(QStringLiteral("ok")), QJsonValue(false));
    EXPECT_EQ(received.size(), 2);
    // the raise of a second start still works
    EXPECT_EQ(exchange("raise\n"), QByteArray("ok\n"));
}

TEST_F(ControlSocket, PeersBeyondTheBoundAreClosedAtOnce)
{
    std::vector<std::unique_ptr<QLocalSocket>> idle;
    const QString path =
        SingleInstance::socketPathFor(dir.path(), dir.filePath(QStringLiteral("hive")));
    for (int i = 0; i < SingleInstance::kMaxPeers + 3; ++i) {
        idle.push_back(std::make_unique<QLocalSocket>());
        idle.back()->connectToServer(path);
        ASSERT_TRUE(idle.back()->waitForConnected(2000));
    }
    QTest::qWait(200);
    int closed = 0;
    for (const auto& socket : idle) {
        socket->waitForReadyRead(10);
        if (socket->state() != QLocalSocket::ConnectedState)
            ++closed;
    }
    EXPECT_EQ(closed, 3);
    // once the idle peers leave, requests are served again
    idle.clear();
    EXPECT_TRUE(QTest::qWaitFor([&] { return exchange("status\n") == "{\"ok\":true}\n"; }, 3000));
}

} // namespace
