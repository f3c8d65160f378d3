#pragma once

#include <QString>

namespace pxn {

// The directory node's answer: addresses, version and update mode, the service
// node, the download address and the line-change permission, split by the
// split rule (an empty field moves the later ones forward).
struct DirectoryAnswer
{
    QString clientPublicIp;
    QString bypassRouteAddress;
    QString latestVersion;
    QString updateMode;
    QString serviceNode;
    QString updateUrl;
    QString ipChangeAllowed;

    static DirectoryAnswer parse(const QString& answer);
};

} // namespace pxn
