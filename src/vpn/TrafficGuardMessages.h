#pragma once

#include "shell/Language.h"

namespace pxn {

// What the status line, the tray and the message boxes say about the traffic guard.
inline const MessageText kGuardBlockedOutsideTunnel{
    QStringLiteral("断网保护：VPN以外的流量已被拦截"),
    QStringLiteral("Kill switch: traffic outside the VPN is blocked")};
inline const MessageText kGuardBlockedLinkDown{
    QStringLiteral("断网保护：VPN未连接，所有流量已被拦截，断开连接后解除"),
    QStringLiteral("Kill switch: the VPN is down and all traffic is blocked until you disconnect")};
inline const MessageText kGuardUnavailable{QStringLiteral("断网保护不可用："),
                                           QStringLiteral("The kill switch is not available: ")};
inline const MessageText kGuardRefused{
    QStringLiteral("断网保护无法启用，流量没有被拦截。原因："),
    QStringLiteral("The kill switch could not be turned on; traffic is not blocked. Reason: ")};

} // namespace pxn
