#pragma once

#include "shell/Language.h"

namespace pxn {

// Texts of the L2TP preparation.
inline const MessageText kL2tpNotSupported{
    QStringLiteral("系统出错，不支持L2TP，将以PPTP模式连接"),
    QStringLiteral("System error, does not support L2TP, will be linked with PPTP")};
inline const MessageText kL2tpFirstUseLine1{
    QStringLiteral(
        "1、此台电脑是第一次使用L2TP模式，点击确定后将自动进行必要的参数设置，请稍等10秒左右"),
    QStringLiteral("1、Setting L2TP parameters, please wait for 10 seconds")};
inline const MessageText kL2tpFirstUseLine2{
    QStringLiteral("2、如果导致您的网络断线或无法成功连接，请重新启动电脑再试"),
    QStringLiteral("2、If there is a special problem, please restart your computer")};
inline const MessageText kL2tpSettingStatus{
    QStringLiteral("正在进行L2TP设置，请稍等10秒左右......"),
    QStringLiteral("Setting L2TP parameters, please wait for 10 seconds...")};
inline const MessageText kL2tpForceQuestion{QStringLiteral("确定要强制生效L2TP的设置吗？"),
                                            QStringLiteral("Will force L2TP settings ?")};
inline const MessageText kL2tpForceDone{QStringLiteral("强制生效OK!\r\n\r\n尝试继续连接"),
                                        QStringLiteral("Have finished setting!\r\n\r\nTry to "
                                                       "connect")};
// Where the administrator's helper does the service restart and was refused
// or failed (the status line, in red).
inline const MessageText kL2tpNeedsAdministrator{
    QStringLiteral("L2TP设置需要管理员许可，未能完成"),
    QStringLiteral("The L2TP settings need an administrator's consent and were not made")};
// The Traditional text of the finished force is its own sentence, not the
// mapping of the Simplified one above.
inline const QString kL2tpForceDoneTraditionalSource = QStringLiteral("强制生效完成,尝试继续连接");

} // namespace pxn
