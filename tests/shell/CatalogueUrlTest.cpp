/*
 * Compares the complete address catalogueUrl builds for one fixed node with literal expected text,
 * over a table that varies page, language, view string and optional user name.
 */
#include "shell/CatalogueUrl.h"

#include "platform/CodePage.h"

#include <gtest/gtest.h>

using namespace pxn;

namespace {

TEST(CatalogueUrl, PagesLanguagesAndTheUserQuery)
{
    const CodePage gbk;
    struct Case
    {
        CataloguePage page;
        // Languages 0 and 1 both expect the plain page name, 2 expects the _en page and 3 the _tw
        // page.
        int language;
        const char16_t* view;
        // Without a value the address ends after viewstr, as in the last row. With one,
        // "&&viewuser=" and the encoded name follow, and the doubled ampersand is part of the
        // expected text. A space in the name becomes %20, not a plus sign.
        std::optional<QString> user;
        const char* url;
    };
    const Case cases[] = {
        {CataloguePage::List, 1, u"0a1b2c3d", QStringLiteral("demo"),
         "http://node:81/sysadmin/useradmin/vpnlistpxn67.php?viewstr=0a1b2c3d&&viewuser=demo"},
        {CataloguePage::List, 0, u"0a1b2c3d", QStringLiteral("demo"),
         "http://node:81/sysadmin/useradmin/vpnlistpxn67.php?viewstr=0a1b2c3d&&viewuser=demo"},
        {CataloguePage::Flush, 2, u"0a1b2c3d", QStringLiteral("demo"),
         "http://node:81/sysadmin/useradmin/"
         "flushvpnlistpxn67_en.php?viewstr=0a1b2c3d&&viewuser=demo"},
        {CataloguePage::Flush, 3, u"0a1b2c3d", QStringLiteral("demo"),
         "http://node:81/sysadmin/useradmin/"
         "flushvpnlistpxn67_tw.php?viewstr=0a1b2c3d&&viewuser=demo"},
        // the user name travels in the code page and cannot add query fields
        {CataloguePage::Flush, 1, u"0a1b2c3d", QStringLiteral("张三&viewstr=x y"),
         "http://node:81/sysadmin/useradmin/flushvpnlistpxn67.php?viewstr=0a1b2c3d"
         "&&viewuser=%D5%C5%C8%FD%26viewstr%3Dx%20y"},
        {CataloguePage::List, 2, u"5e8a1c3f7b9d02", std::nullopt,
         "http://node:81/sysadmin/useradmin/vpnlistpxn67_en.php?viewstr=5e8a1c3f7b9d02"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(catalogueUrl(c.page, QStringLiteral("node:81"), c.language,
                               QString::fromUtf16(c.view), c.user, gbk)
                      .toStdString(),
                  c.url);
}

} // namespace
