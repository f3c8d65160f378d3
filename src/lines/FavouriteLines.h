#pragma once

#include <QSet>
#include <QString>

namespace pxn {

class Registry;

// The starred lines, kept in the current user's settings by line name. A
// line keeps its star across areas and catalogue refreshes as long as its
// name stays.
class FavouriteLines
{
public:
    // Reads the stored names; a missing or unreadable value gives none.
    static QSet<QString> load(Registry& registry);
    // Writes the names; false when the settings store refused.
    static bool save(Registry& registry, const QSet<QString>& names);
};

} // namespace pxn
