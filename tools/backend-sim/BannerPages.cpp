/*
 * Builds a few fixed HTML pages and the logo they show. bannerPage picks a title and a body by
 * key, and page wraps both in one shared HTML skeleton.
 */
#include "BannerPages.h"

namespace pxn::sim {

using namespace Qt::StringLiterals;

namespace {

QString page(const QString& title, const QString& body)
{
    // The two-string form of arg fills both markers in a single pass, so a %1 inside the title or
    // body stays as it is. The charset is fixed text: the declaration holds only if the caller
    // encodes the string that way.
    return QStringLiteral(
               "<html>\r\n<head>\r\n"
               "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\">\r\n"
               "<title>%1</title>\r\n</head>\r\n"
               "<body style=\"margin:4px;font-size:12px\">\r\n%2\r\n</body>\r\n</html>\r\n")
        .arg(title, body);
}

} // namespace

QString bannerPage(const QString& key)
{
    if (key == QLatin1String("top"))
        return page(u"PXN 登陆"_s,
                    u"<a href=\"news.htm\"><img src=\"logo.png\" width=\"48\" height=\"16\" "
                    u"alt=\"PXN\"></a>\r\n<b>PXN 网络加速器 6.7</b><br>\r\n"
                    u"欢迎使用，新用户请先注册帐户。 <a href=\"news.htm\">查看公告</a>"_s);
    if (key == QLatin1String("maintop"))
        return page(u"PXN"_s, u"<img src=\"logo.png\" width=\"48\" height=\"16\" alt=\"PXN\">\r\n"
                              u"<b>线路每日更新</b> <a href=\"news.htm\">最新公告</a>"_s);
    if (key == QLatin1String("news"))
        return page(u"PXN 公告"_s,
                    u"<img src=\"logo.png\" width=\"48\" height=\"16\" alt=\"PXN\">\r\n"
                    u"<ul>\r\n<li>新增香港、东京线路</li>\r\n<li>充值卡八折优惠</li>\r\n</ul>\r\n"
                    u"<a href=\"top.htm\">返回首页</a>"_s);
    return {};
}

QByteArray logoPng()
{
    static const char bytes[] =
        "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x30\x00\x00"
        "\x00\x10\x08\x02\x00\x00\x00\xdf\xcc\x6b\xe6\x00\x00\x00\x2f\x49\x44\x41\x54\x78\xda\x63"
        "\xf8\xfa\xe1\x01\x56\x74\x40\x5e\x0b\x2b\xa2\xb5\x7a\x86\x51\x07\x8d\x3a\x68\xd4\x41\x23"
        "\xce\x41\x03\x65\x31\x2e\xf5\xa3\x0e\x1a\x75\xd0\xa8\x83\x46\x9c\x83\x00\xb5\x92\xb5\x4c"
        "\xe2\xdb\x61\x83\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
    // The length is passed because the data contains zero bytes, where a constructor without one
    // would stop. The - 1 leaves out the zero that ends the literal.
    return QByteArray(bytes, sizeof(bytes) - 1);
}

} // namespace pxn::sim
