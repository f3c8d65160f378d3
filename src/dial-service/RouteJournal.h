#pragma once

#include "platform/IpHelper.h"

#include <QList>
#include <QString>

namespace pxn::dial {

// The routes the callers added and the service has not removed yet, in a
// root-only file, so that a start after a crash removes them. Each change is one
// line appended ("+ ROW" or "- ROW"); the file is written whole only when it
// has grown to several times the routes it still holds.
class RouteJournal
{
public:
    explicit RouteJournal(QString path);
    ~RouteJournal();
    RouteJournal(const RouteJournal&) = delete;
    RouteJournal& operator=(const RouteJournal&) = delete;

    // The routes the file says are still in place.
    QList<RouteRow> load() const;
    void added(const RouteRow& row);
    void removed(const RouteRow& row);
    // Whether the file holds so many lines beside liveRoutes that it is to be rewritten.
    bool wantsRewrite(qsizetype liveRoutes) const { return m_lines > 4 * liveRoutes + 1024; }
    // Writes the file anew with just these routes.
    void rewrite(const QList<RouteRow>& rows);

private:
    void append(char sign, const RouteRow& row);

    QString m_path;
    int m_fd = -1;
    qsizetype m_lines = 0;
};

} // namespace pxn::dial
