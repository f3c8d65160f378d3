#pragma once

#include "shell/LineCatalogue.h"
#include "net/RouteRecord.h"

#include <QList>
#include <QString>

namespace pxn {

struct AppContext;

// One entry of the route list; in use when destionation is not empty.
struct Tmyrouter
{
    QString destionation;
    QString mask;
    QString gateway;
};
using Tmyrouters = QList<Tmyrouter>;

// The split routes of the main window: the route list a mode choice builds,
// and the system routes added for it at connect and removed at disconnect
// and close. Errors of the system calls are logged and otherwise ignored.
// Runs on the user-interface thread.
class SplitRoutes
{
public:
    static constexpr int kEntries = 2000;
    // Interface index used when the gateway has no neighbour entry.
    static constexpr quint32 kUnknownInterface = 65540;

    SplitRoutes(AppContext& context, QString recordPath);

    Tmyrouters routerlist;
    // Sections named by mode texts; each entry "destination|mask". Empty
    // unless something loads it.
    LineCatalogue RouteCatalogue;

    void setglobalroute();
    void loadrouterlist(const QString& mode);
    void addroutes();
    void delroutes();

    // The next hop of the first row of the route table, without spaces.
    QString localGateway() const;
    // The interface of the gateway's neighbour entry.
    quint32 gatewayInterface(const QString& gateway) const;
    // Removes the routes a crashed run left behind.
    void removeLeftovers();

private:
    void clearDestinations();
    void removeRecorded();

    AppContext& m_context;
    RouteRecord m_record;
};

} // namespace pxn
