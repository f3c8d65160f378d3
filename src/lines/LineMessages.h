#pragma once

#include "shell/Language.h"

namespace pxn {

// The texts of the line list and the catalogue selectors.
inline const MessageText kBatchTestBusy{QStringLiteral("请先关闭测速"),
                                        QStringLiteral("please close bat speed")};
inline const MessageText kCatalogueRefreshFailed{
    QStringLiteral("无法更新服务器列表，请稍后再试"),
    QStringLiteral("Unable to update the server list, please try again later")};
inline const MessageText kSelectionRestoreFailed{
    QStringLiteral("线路列表无法载入，请重新选择地区"),
    QStringLiteral("The line list could not be loaded, please choose an area again")};
inline const MessageText kLinePrefix{QStringLiteral("当前节点："), QStringLiteral("Line:")};
inline const MessageText kL2tpSupported{QStringLiteral("支持"), QStringLiteral("yes")};
inline const MessageText kL2tpUnsupported{QStringLiteral("不支持"), QStringLiteral("-")};
// Our own addition: the starred lines the line changes can keep to.
inline const MessageText kFavouriteColumnTip{
    QStringLiteral("点击星号收藏线路"), QStringLiteral("Click the star to mark a favourite line")};

} // namespace pxn
