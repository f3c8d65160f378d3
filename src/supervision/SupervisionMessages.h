#pragma once

#include "shell/Language.h"
#include "vpn/ConnectMessages.h"

namespace pxn {

// Texts of the dial-state timers and the status display.
// Our own addition: what the dialer said about a failed dial, in the status
// line's tool tip and beneath the troubleshooting advice; the reason follows.
inline const MessageText kDialerReason{QStringLiteral("拨号程序给出的原因："),
                                       QStringLiteral("Reason given by the dialer: ")};
inline const MessageText kDeadlinePassed{QStringLiteral("不能连接，请更换其它线路再试"),
                                         QStringLiteral("Unable to connect, please replace the "
                                                        "other line retry")};
inline const MessageText kDroppedStatus{QStringLiteral("已断开连接"),
                                        QStringLiteral("Disconnected")};
inline const MessageText kDroppedBalloonTitle{QStringLiteral("断开提示"),
                                              QStringLiteral("Status Info")};
inline const MessageText kDroppedBalloonText{QStringLiteral("已经断开连接"),
                                             QStringLiteral("vpn is disconnected")};
inline const MessageText kBalloonUserLabel{QStringLiteral("用户名:"), QStringLiteral("UserName:")};
inline const MessageText kBatchSpeedCaption{QStringLiteral("批量测速"),
                                            QStringLiteral("Bat Speed")};
inline const MessageText kLinePrefixConnected{QStringLiteral("连接线路："),
                                              QStringLiteral("Line:")};

// "已加速:3KB/24KB  在线时间:00:01:05" / "Data:3KB/24KB  Time:00:01:05".
QString trafficText(const QString& sentKb, const QString& receivedKb, const QString& onlineTime,
                    const Texts& texts);

} // namespace pxn
