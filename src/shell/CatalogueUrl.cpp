/*
 * Builds the address of a catalogue page from the node, the language and the percent-encoded view
 * and user.
 */
#include "shell/CatalogueUrl.h"

#include "shell/HttpClient.h"

namespace pxn {

QString catalogueUrl(CataloguePage page, const QString& node, int languageId,
                     const QString& viewStr, const std::optional<QString>& viewUser,
                     const CodePage& codePage)
{
    const QString base = page == CataloguePage::Flush
                             ? QStringLiteral("/sysadmin/useradmin/flushvpnlistpxn67")
                             : QStringLiteral("/sysadmin/useradmin/vpnlistpxn67");
    QString url = serviceUrl(node, languagePage(base, languageId)) + QStringLiteral("?viewstr=") +
                  percentEncodeQuery(viewStr, codePage);
    // Absence and emptiness differ: without a value the parameter is left out, while an empty user
    // still adds "&&viewuser=".
    if (viewUser)
        url += QStringLiteral("&&viewuser=") + percentEncodeQuery(*viewUser, codePage);
    return url;
}

} // namespace pxn
