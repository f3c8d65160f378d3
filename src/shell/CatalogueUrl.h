#pragma once

#include <QString>
#include <optional>

namespace pxn {

class CodePage;

// The catalogue pages of the back end.
enum class CataloguePage
{
    List,  // vpnlistpxn67: at login, and with the fixed view token
    Flush, // flushvpnlistpxn67: the refresh
};

// "http://" + node + the page in the language's variant + "?viewstr=" + view,
// then "&&viewuser=" + the user when there is one. Both values are
// percent-encoded in the code page.
QString catalogueUrl(CataloguePage page, const QString& node, int languageId,
                     const QString& viewStr, const std::optional<QString>& viewUser,
                     const CodePage& codePage);

} // namespace pxn
