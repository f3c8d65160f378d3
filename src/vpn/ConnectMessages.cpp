/*
 * Builds the advice text for a connection that could not be set up. The texts object turns each
 * Chinese and English pair into one string, and the strings are joined in table order. The second
 * overload calls the first and adds the caller's reason beneath the result.
 */
#include "vpn/ConnectMessages.h"

#include <QStringList>

namespace pxn {

QString troubleshootingMessage(const Texts& texts)
{
    // Built on the first call and then kept; it holds both languages, so the texts passed in pick
    // the wording anew on each call. The numbers 1 to 6 are part of the strings, so adding or
    // moving a line means renumbering both languages.
    static const MessageText lines[] = {
        {QStringLiteral("无法建立连接，请您尝试以下其中一种或多种操作:"),
         QStringLiteral("Unable to establish a connection, please try one or more of the "
                        "following operation:")},
        {QStringLiteral("1、您的电脑是第一次使用模式二登录，请您重新启动电脑即可"),
         QStringLiteral("1、Your computer is the first use of L2TP protocol to login, please "
                        "reboot your computer.")},
        {QStringLiteral("2、window7系统，需关闭客户端，再以右键单击客户端文件选择以管理员身份运行"),
         QStringLiteral("2、The window7 system, the need to close the client, then right click "
                        "the client file select run as Administrator")},
        {QStringLiteral(
             "3、打开电脑控制面板-->打开管理工具--->打开服务--->把Telephony及server设为自动并启动"),
         QStringLiteral("3、Open computer control panel -> open administrative tools -> Open "
                        "Service -> Telephony and server is set to automatic and start")},
        {QStringLiteral(
             "4、找到c:\\windows\\system32\\logfiles\\wmi\\RTbackup,右键调出他的属性再选择"
             "\"安全\",添加SYSTEM并把它的权限中的完全控制给选上,确定后退出,重起一下即可"),
         QStringLiteral("4、find out c:\\windows\\system32\\logfiles\\wmi\\RTbackup,right key and "
                        "add SYSTEM to full control,exit and relogin")},
        {QStringLiteral("5、把此程序加入防火墙或防病毒类软件(如360安全卫士)的信任程序中"),
         QStringLiteral("5、Add this program to a firewall or antivirus software (such as 360) in "
                        "the trust program")},
        {QStringLiteral("6、关闭客户端后重新打开"),
         QStringLiteral("6、To reopen the client software")},
    };
    QStringList rendered;
    for (const MessageText& line : lines)
        rendered << texts(line);
    return rendered.join(QStringLiteral("\r\n\r\n"));
}

QString troubleshootingMessage(const Texts& texts, const QString& reason)
{
    const QString advice = troubleshootingMessage(texts);
    // The explicit QString gives both branches one type even where + yields a string-builder
    // expression.
    return reason.isEmpty() ? advice : QString(advice + QStringLiteral("\r\n\r\n") + reason);
}

} // namespace pxn
