/*
 * Turns the error code of a failed dial into the text shown for it, in the language the given
 * Texts object selects.
 */
#include "supervision/DialStates.h"

namespace pxn {

bool isSystemFault(quint32 code)
{
    // Keep these codes in step with the system-fault case in dialErrorText: DialMonitor decides on
    // its message box by this answer.
    return code == 633 || code == 756;
}

MessageText dialErrorText(quint32 code)
{
    switch (code) {
    case 930:
        return {QStringLiteral("服务器无法进行身份验证"),
                QStringLiteral("cannot be authenticated")};
    case 691:
        return {QStringLiteral("用户名和密码无法验证"),
                QStringLiteral("Username or password cannot be verified")};
    case 619:
    case 800:
        return {QStringLiteral("可能您的网络有限制或此线路存在故障"),
                QStringLiteral("May your network to limit or the line fault")};
    case 756:
    case 633:
        return {QStringLiteral("系统故障，请重新打开客户端或重新启动电脑"),
                QStringLiteral("System fault, please open the client or restart the computer")};
    // The status line still shows an unlisted code's number: 5 gives "Error:5 Unable to connect,
    // please replace the line".
    default:
        return {QStringLiteral("无法连接，请更换线路"),
                QStringLiteral("Unable to connect, please replace the line")};
    }
}

QString dialErrorStatus(quint32 code, const Texts& texts)
{
    return texts(QStringLiteral("错误："), QStringLiteral("Error:")) + QString::number(code) +
           QLatin1Char(' ') + texts(dialErrorText(code));
}

} // namespace pxn
