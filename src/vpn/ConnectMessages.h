#pragma once

#include "shell/Language.h"

namespace pxn {

// Texts of the connect, the dial account and the disconnect.
inline const MessageText kCatalogueEntryMissing{
    QStringLiteral("发生错误，请关闭程序再重新运行"),
    QStringLiteral("Error occurred, please close the program to run")};
inline const MessageText kConnectingPanel{QStringLiteral("正在建立连接"),
                                          QStringLiteral("Connecting....")};
inline const MessageText kConnectingStatus{QStringLiteral("正在建立连接"),
                                           QStringLiteral("Connecting...")};
inline const MessageText kDialLinePrefix{QStringLiteral("连接线路："), QStringLiteral("Line:")};
inline const MessageText kDialStartErrorPrefix{QStringLiteral("错误代码"),
                                               QStringLiteral("Error cole:")};
inline const MessageText kProtocolPptp{QStringLiteral("协议:PPTP"),
                                       QStringLiteral("Protocol: PPTP")};
inline const MessageText kProtocolL2tp{QStringLiteral("协议:L2TP"),
                                       QStringLiteral("Protocol: L2TP")};
inline const MessageText kIpcheckNoAnswer{
    QStringLiteral("服务器繁忙或此时网络质量差，请更换线路或稍后再试"),
    QStringLiteral("network quality is poor, please try connecting again or try again later")};
inline const MessageText kIpcheckNoAccount{
    QStringLiteral("无法向服务器查询线路信息，请重新尝试连接或稍后再试."),
    QStringLiteral("Unable to query the server line information, please try connecting again or "
                   "try again later.")};
inline const MessageText kConnectedStatus{QStringLiteral("连接成功"), QStringLiteral("Connected")};
inline const MessageText kConnectedPanel{QStringLiteral("服务器连接成功"),
                                         QStringLiteral("Connected")};
inline const MessageText kDisconnecting{QStringLiteral("正在断开"),
                                        QStringLiteral("disconnecting....")};
inline const MessageText kDisconnectedPanel{QStringLiteral("连接已断开"),
                                            QStringLiteral("Disconnected")};
inline const MessageText kDisconnectedStatus{QStringLiteral("连接已经断开"),
                                             QStringLiteral("Disconected")};

// The advice shown when the entry or its credentials cannot be written: seven
// lines joined by CR LF CR LF.
QString troubleshootingMessage(const Texts& texts);
// The advice with a reason line beneath it (none when it is empty).
QString troubleshootingMessage(const Texts& texts, const QString& reason);

} // namespace pxn
