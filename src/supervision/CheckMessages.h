/*
 * Fixed wording, each a pair with the Chinese text first and the English second. Code hands a pair
 * to a Texts object, which gives back one string for display or, in one case, for matching a
 * server answer. Being inline constants, they are shared by the source files that include them.
 */
#pragma once

#include "shell/Language.h"

namespace pxn {

// Texts of the heartbeat, the expiry check and the version balloons.
inline const MessageText kCheckDisconnectedStatus{QStringLiteral("已经断开"),
                                                  QStringLiteral("Disconnected")};
inline const MessageText kTooManyComputers{
    QStringLiteral("您的帐户已经超出在线电脑连接数，请检查以前的连接是否断开"),
    QStringLiteral("Your account has been beyond the online computer connection number, please "
                   "check the previous connection is disconnected")};
inline const MessageText kAccountExpired{
    QStringLiteral("此帐户已过期，请及时充值后才能使用此功能"),
    QStringLiteral("This account has expired, please recharge in time to use")};
inline const MessageText kAccountUsedUp{
    QStringLiteral("此帐户免费测试时间已经用完，请注册正式帐户"),
    QStringLiteral("This account free test time has run out, please register normal account")};
inline const MessageText kAccountFaulty{
    QStringLiteral("此帐户存在错误，请联系客服人员"),
    QStringLiteral("This account  exist error, please contact customer service")};
// Not only display text: expiryReminderDays looks for it in the first field of the answer,
// ignoring case. With another spelling, even a corrected "remaind", answers that use this one
// would no longer match.
inline const MessageText kRemainingDaysLabel{QStringLiteral("剩余天数"),
                                             QStringLiteral("remaind day")};
inline const MessageText kExpiryReminderTitle{QStringLiteral("过期提醒"),
                                              QStringLiteral("Expired prompt")};
// Reads as the first half of a sentence that kExpiryReminderAfter ends: with 3 in between,
// 您的帐户剩余天数为3天，请及时充值.
inline const MessageText kExpiryReminderBefore{QStringLiteral("您的帐户剩余天数为"),
                                               QStringLiteral("Your Account remaind day:")};
inline const MessageText kExpiryReminderAfter{QStringLiteral("天，请及时充值"),
                                              QStringLiteral("day,please top up in time")};
inline const MessageText kUpdateBalloonTitle{QStringLiteral("更新提示"),
                                             QStringLiteral("Update Info")};
inline const MessageText kUpdateBalloonText{
    QStringLiteral("已经有更新版本，强烈建议您下载最新版本"),
    QStringLiteral("There have been updated version, the old version may not be available, we "
                   "strongly recommend that you download the latest version")};

} // namespace pxn
