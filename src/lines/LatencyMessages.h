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
inline const QString kChooseServerMarker = QStringLiteral("选择服务器");

} // namespace pxn
