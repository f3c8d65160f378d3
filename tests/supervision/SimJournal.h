#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

namespace pxn::test {

// The form of a request the back-end simulator recorded, as name=value texts in order.
inline QStringList formOf(const QJsonObject& request)
{
    QStringList fields;
    for (const QJsonValue& field : request.value(QStringLiteral("form")).toArray()) {
        const QJsonObject f = field.toObject();
        fields << f.value(QStringLiteral("name")).toString() + QLatin1Char('=') +
                      f.value(QStringLiteral("value")).toString();
    }
    return fields;
}

} // namespace pxn::test
