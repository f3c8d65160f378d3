#pragma once

#include "shell/Language.h"

namespace pxn {

// The texts of the batch and the single latency test.
inline const MessageText kBatchTestCaption{QStringLiteral("批量测速"), QStringLiteral("Bat Speed")};
inline const MessageText kBatchTestPause{QStringLiteral("暂停测速"), QStringLiteral("Pause Speed")};
inline const MessageText kPingFailed{QStringLiteral("禁ping"), QStringLiteral("Unknown")};
inline const QString kPoolCountUnknown = QStringLiteral("PNA/PNA");
inline const MessageText kSpeedTestTitle{QStringLiteral("速度测试"), QStringLiteral("Test Speed")};
inline const MessageText kRetryTest{QStringLiteral("重新测试"), QStringLiteral("Retry Test")};
inline const MessageText kLineRecordMissing{
    QStringLiteral("发生错误，请关闭程序再重新运行"),
    QStringLiteral("Error occurred, please close the program to run")};
inline const MessageText kLineNameMissing{QStringLiteral("发生错误，请关闭程序再重新运行"),
                                          QStringLiteral("The error occurred, please retry")};
// The status line when the system refuses this program an ICMP socket.
inline const MessageText kIcmpNotPermitted{
    QStringLiteral("无权发送ICMP，无法测速：请在net.ipv4.ping_group_range中加入本用户的组，"
                   "或授予程序cap_net_raw权限"),
    QStringLiteral("No permission to send ICMP, so latency cannot be measured: add your group "
                   "to net.ipv4.ping_group_range or give the program the cap_net_raw capability")};
// The delay cell's tool tip and the single test's summary: the recent round trips of a line,
// and for a line that drops the echo, whether its VPN port (PPTP, TCP) takes connections.
inline const MessageText kLatencyStats{
    QStringLiteral("最近%1次测速：往返最小%2 ms，中位%3 ms，最大%4 ms；抖动%5 ms，丢包%6%"),
    QStringLiteral(
        "Last %1 tests: round trip min %2 ms, median %3 ms, max %4 ms; jitter %5 ms, loss %6%")};
inline const MessageText kLatencyNoReply{QStringLiteral("最近%1次测速均无应答，丢包100%"),
                                         QStringLiteral("Last %1 tests: no reply, loss 100%")};
inline const MessageText kVpnPortAnswers{QStringLiteral("禁ping；VPN端口%1 ms应答"),
                                         QStringLiteral("ping blocked; VPN port answers in %1 ms")};
inline const MessageText kVpnPortClosed{QStringLiteral("禁ping；VPN端口已关闭"),
                                        QStringLiteral("ping blocked; VPN port closed")};
inline const MessageText kL2tpNotProbed{QStringLiteral("L2TP走UDP，无法这样探测"),
                                        QStringLiteral("L2TP (UDP) cannot be probed this way")};
inline const QString kChooseServerMarker = QStringLiteral("选择服务器");

} // namespace pxn
