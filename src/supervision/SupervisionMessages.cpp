/*
 * Joins figures that are already formatted into one line; only the labels follow the language, the
 * KB unit stays the same.
 */
#include "supervision/SupervisionMessages.h"

namespace pxn {

QString trafficText(const QString& sentKb, const QString& receivedKb, const QString& onlineTime,
                    const Texts& texts)
{
    return texts(QStringLiteral("已加速:"), QStringLiteral("Data:")) + sentKb +
           QStringLiteral("KB/") + receivedKb + QStringLiteral("KB") +
           texts(QStringLiteral("  在线时间:"), QStringLiteral("  Time:")) + onlineTime;
}

} // namespace pxn
