#pragma once

#include "platform/IpHelper.h"

#include <QList>
#include <QString>

namespace pxn {

// The routes this client added and has not yet removed, kept in a small file
// of the user's state folder, so that a start after a crash removes them.
// An empty path keeps no record.
class RouteRecord
{
public:
    explicit RouteRecord(QString path) : m_path(std::move(path)) {}

    QList<RouteRow> load() const;
    // Replaces the record; an empty list removes the file. False with *why
    // when it could not be written.
    bool store(const QList<RouteRow>& rows, QString* why) const;

private:
    QString m_path;
};

} // namespace pxn
