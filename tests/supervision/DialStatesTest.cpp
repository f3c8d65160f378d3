/*
 * Checks the pure functions behind the supervision, with no window or dialer involved. A raw
 * connect state is sorted into connected, failed or dialling, an error code is turned into a pair
 * of texts, and the status and traffic lines are then formatted through Texts for the current
 * language. The Traditional expectations run only where the system's character mapping supports
 * them.
 */
#include "supervision/DialStates.h"

#include "supervision/SupervisionMessages.h"
#include "support/NativeBackends.h"

#include <gtest/gtest.h>

using namespace pxn;

namespace {

const CharMapper& mapper()
{
    return test::nativeMapper();
}

TEST(DialStates, Classification)
{
    // Failures run from 602 to 1000 inclusive, with 601 and 1001 just outside. Connected is the
    // single value 8192, as 8193 shows. Everything else tried counts as still dialling, even 1460
    // and 65535.
    const struct
    {
        quint16 state;
        DialProgress progress;
    } cases[] = {
        {8192, DialProgress::Connected}, {602, DialProgress::Failed},
        {691, DialProgress::Failed},     {1000, DialProgress::Failed},
        {601, DialProgress::Dialling},   {1001, DialProgress::Dialling},
        {8193, DialProgress::Dialling},  {0, DialProgress::Dialling},
        {18, DialProgress::Dialling},    {1460, DialProgress::Dialling},
        {65535, DialProgress::Dialling},
    };
    for (const auto& c : cases)
        EXPECT_EQ(classifyConnectState(c.state), c.progress) << c.state;
}

// Several codes share one text: 619 and 800, then 756 and 633. The last six rows get the general
// advice to change the line.
TEST(DialStates, ErrorTextPerCode)
{
    const struct
    {
        quint32 code;
        const char* simplified;
        const char* english;
    } cases[] = {
        {930, "服务器无法进行身份验证", "cannot be authenticated"},
        {691, "用户名和密码无法验证", "Username or password cannot be verified"},
        {619, "可能您的网络有限制或此线路存在故障", "May your network to limit or the line fault"},
        {800, "可能您的网络有限制或此线路存在故障", "May your network to limit or the line fault"},
        {756, "系统故障，请重新打开客户端或重新启动电脑",
         "System fault, please open the client or restart the computer"},
        {633, "系统故障，请重新打开客户端或重新启动电脑",
         "System fault, please open the client or restart the computer"},
        {602, "无法连接，请更换线路", "Unable to connect, please replace the line"},
        {720, "无法连接，请更换线路", "Unable to connect, please replace the line"},
        {721, "无法连接，请更换线路", "Unable to connect, please replace the line"},
        {736, "无法连接，请更换线路", "Unable to connect, please replace the line"},
        {769, "无法连接，请更换线路", "Unable to connect, please replace the line"},
        {1000, "无法连接，请更换线路", "Unable to connect, please replace the line"},
    };
    for (const auto& c : cases) {
        const MessageText text = dialErrorText(c.code);
        EXPECT_EQ(text.simplified, QString::fromUtf8(c.simplified)) << c.code;
        EXPECT_EQ(text.english, QString::fromUtf8(c.english)) << c.code;
    }
}

TEST(DialStates, StatusLineFormatPerLanguage)
{
    // Only the Simplified and English texts are stored in the pair; the Traditional line is
    // expected in its mapped form.
    int simplified = 1, english = 2, traditional = 3;
    EXPECT_EQ(dialErrorStatus(800, Texts(english, mapper())),
              QStringLiteral("Error:800 May your network to limit or the line fault"));
    EXPECT_EQ(dialErrorStatus(800, Texts(simplified, mapper())),
              QStringLiteral("错误：800 可能您的网络有限制或此线路存在故障"));
    if (test::systemMapsTraditional()) {
        EXPECT_EQ(dialErrorStatus(691, Texts(traditional, mapper())),
                  QStringLiteral("錯誤：691 用戶名和密碼無法驗證"));
    }
}

TEST(SupervisionMessages, TrafficTextPerLanguage)
{
    // Simplified is 0 here but 1 in the test above; both ids lead to the Simplified texts.
    int simplified = 0, english = 2, traditional = 3;
    // The amounts come in as bare digits, and the formatter adds the KB unit.
    const QString sent = QStringLiteral("2"), received = QStringLiteral("24"),
                  time = QStringLiteral("01:02:03");
    EXPECT_EQ(trafficText(sent, received, time, Texts(english, mapper())),
              QStringLiteral("Data:2KB/24KB  Time:01:02:03"));
    EXPECT_EQ(trafficText(sent, received, time, Texts(simplified, mapper())),
              QStringLiteral("已加速:2KB/24KB  在线时间:01:02:03"));
    if (test::systemMapsTraditional()) {
        EXPECT_EQ(trafficText(sent, received, time, Texts(traditional, mapper())),
                  QStringLiteral("已加速:2KB/24KB  在線時間:01:02:03"));
    }
}

} // namespace
