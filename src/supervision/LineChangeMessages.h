#pragma once

#include "shell/Language.h"

namespace pxn {

// Texts of the automatic and the one-key line change.
inline const MessageText kNextLineStatus{QStringLiteral("正在准备连接下一条线路"),
                                         QStringLiteral("ready to connect next line...")};
inline const MessageText kCleaningStatus{QStringLiteral("正在清理缓存和cookies"),
                                         QStringLiteral("cleaning IE cache and cookies")};
// Our own additions: where the browser data cannot be cleared at all (a
// program run as root for another user), in the settings and when a change
// goes on without it; the reason follows.
inline const MessageText kCleaningUnavailable{
    QStringLiteral("此环境下无法清理缓存和cookies："),
    QStringLiteral("Cache and cookies cannot be cleared here: ")};
inline const MessageText kCleaningSkipped{
    QStringLiteral("无法清理缓存和cookies，已跳过清理："),
    QStringLiteral("Cache and cookies cannot be cleared, change goes on without: ")};
inline const MessageText kChangeTooOften{
    QStringLiteral("你更换IP太频繁了，别累坏了，请稍等一下即可"),
    QStringLiteral("You replace the IP too much, do not tired, please wait a moment")};

} // namespace pxn
