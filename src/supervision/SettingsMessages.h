/*
 * Holds the fixed texts of the advanced settings, captions and hints first, warnings about
 * rejected input last. Each MessageText pairs a Simplified Chinese text with an English one, and a
 * Texts object picks by the user's language. The constants are inline, so several source files can
 * include the header and still share one object for each. English texts that end in a colon and a
 * space are prefixes, to which the caller appends a detail.
 */
#pragma once

#include "shell/Language.h"

namespace pxn {

// Captions and warnings of the advanced settings dialog.
inline const MessageText kSettingsTitle{QStringLiteral("高级设置"),
                                        QStringLiteral("Advanced settings")};
inline const MessageText kAutoChangeGroup{QStringLiteral("自动换IP"),
                                          QStringLiteral("Auto Change IP setting")};
inline const MessageText kAutoChangeCheck{QStringLiteral("启用自动换IP"),
                                          QStringLiteral("Enable Auto Change IP")};
// Ends in the full-width colon, while the mapping text after it ends in an ASCII one; apart from
// that the two are equal and have to be reworded together.
inline const MessageText kIntervalLabel{QStringLiteral("时间间隔为："),
                                        QStringLiteral("Interval:")};
// the Traditional text is made from this one
inline const QString kIntervalLabelForMapping = QStringLiteral("时间间隔为:");
inline const MessageText kSecondsLabel{QStringLiteral("秒"), QStringLiteral("seconds")};
inline const MessageText kCleanCacheCheck{
    QStringLiteral("换IP时自动清理IE缓存和Cookies"),
    QStringLiteral("Auto clean  IE cache and Cookies when change ip")};
inline const MessageText kHotKeyGroup{QStringLiteral("手工换IP热键设置"),
                                      QStringLiteral("Change Line Hotkey setting")};
inline const MessageText kHotKeyCheck{QStringLiteral("启用手工换IP热键"),
                                      QStringLiteral("Enable Hotkey")};
inline const MessageText kOkButton{QStringLiteral("确认"), QStringLiteral("OK")};
inline const MessageText kCancelButton{QStringLiteral("取消"), QStringLiteral("Cancel")};
// Redialling is a separate feature from changing the line, with its own interval and its own lower
// limit: 15 seconds here against 30 there.
inline const MessageText kRedialGroup{QStringLiteral("自动断线重拨"),
                                      QStringLiteral("Auto Redial")};
inline const MessageText kRedialCheck{QStringLiteral("启用断线自动重拨"),
                                      QStringLiteral("Enable auto redial")};
inline const MessageText kRedialLabel{QStringLiteral("重拨间隔时间："),
                                      QStringLiteral("redial interval:")};
// Same wording as kRedialLabel with an ASCII colon in place of the full-width one; a change to
// either belongs in both.
inline const QString kRedialLabelForMapping = QStringLiteral("重拨间隔时间:");
inline const MessageText kOtherGroup{QStringLiteral("其它"), QStringLiteral("Other")};
inline const MessageText kTrayCheck{QStringLiteral("连接成功后最小化到任务栏"),
                                    QStringLiteral("Minimized to the tray After successful")};
// Our own addition: the batch test's VPN-port probe.
inline const MessageText kPortProbeCheck{QStringLiteral("禁ping时探测VPN端口"),
                                         QStringLiteral("Probe the VPN port when ping fails")};
// Our own addition: the line changes keep to the starred lines.
inline const MessageText kFavouritesOnlyCheck{QStringLiteral("只在收藏的线路中换IP"),
                                              QStringLiteral("Change only among favourite lines")};
inline const MessageText kDnsGroup{QStringLiteral("DNS设置"), QStringLiteral("DNS Settings")};
inline const MessageText kDnsKeep{QStringLiteral("保持当前DNS设置"),
                                  QStringLiteral("Maintain the current DNS settings")};
inline const MessageText kDnsLocal{QStringLiteral("恢复默认本地DNS设置"),
                                   QStringLiteral("Recover the local default DNS settings")};
// The addresses are plain text in both languages. They have to match what the choice sets, so a
// change of servers touches both strings as well as the code that applies them.
inline const MessageText kDnsGoogle{QStringLiteral("设置为GoogleDNS(8.8.8.8,8.8.4.4)"),
                                    QStringLiteral("Set to GoogleDNS(8.8.8.8,8.8.4.4)")};
inline const MessageText kDnsOpen{QStringLiteral("设置为OpenDNS(208.67.222.222,208.67.220.220)"),
                                  QStringLiteral("Set to OpenDNS(208.67.222.222,208.67.220.220)")};
inline const MessageText kDnsSafe{
    QStringLiteral("设置为安全DNS(114.114.114.119,114.114.115.119)"),
    QStringLiteral("Set to security DNS(114.114.114.119,114.114.115.119)")};
inline const MessageText kDnsCustom{QStringLiteral("手工设置为:"),
                                    QStringLiteral("Custom setting:")};

// Our own addition: where this desktop gives programs no global keys.
inline const MessageText kHotKeyUnavailable{QStringLiteral("此桌面环境不支持全局热键："),
                                            QStringLiteral("Hotkeys are not available here: ")};
// Our own addition: the hot key through the desktop's global-shortcuts portal.
inline const MessageText kHotKeyDescription{QStringLiteral("换到下一条线路"),
                                            QStringLiteral("Change to the next line")};
// Shown while the binding is Pending; it stands alone, so unlike the two texts after it, it takes
// no detail.
inline const MessageText kHotKeyWaiting{
    QStringLiteral("正在等待桌面绑定热键……"),
    QStringLiteral("Waiting for the desktop to bind the hotkey...")};
// The desktop's own description of the key follows: "F8" gives "The desktop bound the hotkey to:
// F8".
inline const MessageText kHotKeyBoundAs{QStringLiteral("桌面绑定的热键："),
                                        QStringLiteral("The desktop bound the hotkey to: ")};
// The reason follows, and ShortcutCommandHint puts the command to bind by hand on the line above.
inline const MessageText kHotKeyNotBound{QStringLiteral("桌面没有绑定热键："),
                                         QStringLiteral("The desktop did not bind the hotkey: ")};

// Our own addition: the traffic guard.
inline const MessageText kGuardGroup{QStringLiteral("断网保护"), QStringLiteral("Leak protection")};
// The caption promises blocking until the user disconnects, not merely until the connection drops;
// keep the wording in step with the guard's behaviour.
inline const MessageText kKillSwitchCheck{
    QStringLiteral("启用断网保护：拦截VPN以外的流量，直到断开连接"),
    QStringLiteral("Kill switch: block traffic outside the VPN until I disconnect")};
inline const MessageText kLanCheck{QStringLiteral("拦截时允许访问局域网"),
                                   QStringLiteral("Allow the local network while blocked")};
inline const MessageText kKeepBlockingCheck{
    QStringLiteral("客户端退出后继续拦截"),
    QStringLiteral("Keep blocking when the client is gone")};
inline const MessageText kIpv6Check{QStringLiteral("允许IPv6流量绕过VPN"),
                                    QStringLiteral("Allow IPv6 beside the VPN")};
inline const MessageText kGuardNeedsService{
    QStringLiteral("只有通过拨号服务连接时才能使用"),
    QStringLiteral("it works only when dialling through the dial service")};

inline const MessageText kDnsEmpty{QStringLiteral("DNS IP不能为空"),
                                   QStringLiteral("DNS IP can not be empty")};
// An automatic change hangs up on purpose and dials the next line itself, so a redial beside it
// would be a second dialler for the same connection.
inline const MessageText kBothEnabled{
    QStringLiteral("自动换IP和自动重拨不能同时启用"),
    QStringLiteral("Auto redial and Auto Change IP cannot simultaneously enabled")};
inline const MessageText kIntervalEmpty{QStringLiteral("间隔时间不能为空"),
                                        QStringLiteral("Interval can not be empty")};
// The limit is written into both texts, so a new minimum has to be changed in each of them as well
// as in the check.
inline const MessageText kIntervalTooShort{
    QStringLiteral("间隔时间不能小于30秒"),
    QStringLiteral("Interval Time cannot be less than 30 seconds")};
// Our own addition: the longest interval a timer can wait.
inline const MessageText kIntervalTooLong{
    QStringLiteral("间隔时间不能大于2000000秒"),
    QStringLiteral("Interval Time cannot be more than 2000000 seconds")};
inline const MessageText kRedialEmpty{QStringLiteral("自动重拨间隔时间不能为空"),
                                      QStringLiteral("auto redial Interval can not be empty")};
inline const MessageText kRedialTooShort{
    QStringLiteral("自动重拨间隔时间不能小于15秒"),
    QStringLiteral("auto redial Interval Time cannot be less than 15 seconds")};
// 2000000 seconds are 2000000000 ms, which still fits the signed 32-bit millisecond count of a Qt
// timer, whose largest value is 2147483647.
inline const MessageText kRedialTooLong{
    QStringLiteral("自动重拨间隔时间不能大于2000000秒"),
    QStringLiteral("auto redial Interval Time cannot be more than 2000000 seconds")};

} // namespace pxn
