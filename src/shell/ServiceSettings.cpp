/*
 * Reads the service's INI settings into a ServiceSettings and stops at the first missing or
 * malformed entry. load reads the bytes, parse has parseIni flatten them into a map, and Reader
 * then fetches each setting together with the pattern it must match in full. An unreadable file
 * and bad content both end in a ServiceSettingsError whose text starts with the file name, so
 * callers never get a half-filled object.
 */
#include "shell/ServiceSettings.h"

#include "platform/CodePage.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

namespace pxn {

namespace {

using IniValues = QHash<QString, QString>; // "section/key" -> value

// Section and key names are lower-cased, so lookups must use lower case: Banner_Host under [Nodes]
// is stored as nodes/banner_host. Values keep their case, and a repeated key keeps its last value.
IniValues parseIni(const QByteArray& text, const QString& fileName)
{
    IniValues values;
    QString section;
    int lineNo = 0;
    for (const QByteArray& raw : text.split('\n')) {
        ++lineNo;
        // Trimming also removes the CR left over from a CR LF line end.
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2).trimmed().toLower();
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Covers both a line without = and one with nothing before it; the line number counts from
        // 1, blank and comment lines included.
        if (eq <= 0)
            throw ServiceSettingsError(QStringLiteral("%1:%2: expected key = value")
                                           .arg(fileName)
                                           .arg(lineNo)
                                           .toStdString());
        // Only the first = splits, so a web address with = in its query stays whole.
        values.insert(section + QLatin1Char('/') + line.left(eq).trimmed().toLower(),
                      line.mid(eq + 1).trimmed());
    }
    return values;
}

class Reader
{
public:
    Reader(IniValues values, QString fileName)
        : m_values(std::move(values)), m_fileName(std::move(fileName))
    {
    }

    // Gives the value only when it is present and matches pattern; expected completes the message
    // "must be ..." when it does not.
    QString text(const QString& key, const QString& pattern, const char* expected) const
    {
        const auto it = m_values.constFind(key);
        if (it == m_values.constEnd())
            fail(key, "is missing");
        // Compiled patterns are kept per thread and shared by all readers on it, so a pattern used
        // for several settings is compiled once.
        static thread_local QHash<QString, QRegularExpression> cache;
        auto re = cache.constFind(pattern);
        // The anchors are joined on without a group, so a pattern must not have an alternative at
        // its top level: a|b would become ^a|b$ and match too much.
        if (re == cache.constEnd())
            re = cache.insert(pattern, QRegularExpression(QLatin1Char('^') + pattern + QLatin1Char('$')));
        if (!re->match(*it).hasMatch())
            fail(key, (std::string("must be ") + expected).c_str());
        return *it;
    }

    // Reads exactly N comma-separated numbers: for N = 3, "12, 5,30" gives 12, 5 and 30. Empty
    // pieces are not counted, and "1 2" passes the pattern but is refused by toInt.
    template <std::size_t N>
    std::array<int, N> numbers(const QString& key) const
    {
        const QString value = text(key, QStringLiteral("[0-9 ,]+"), "a list of whole numbers");
        const QStringList parts = value.split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (parts.size() != qsizetype(N))
            fail(key, (std::to_string(N) + " numbers separated by commas").insert(0, "must be ").c_str());
        std::array<int, N> out{};
        for (std::size_t i = 0; i < N; ++i) {
            bool ok = false;
            out[i] = parts.at(qsizetype(i)).trimmed().toInt(&ok);
            if (!ok || out[i] <= 0 || out[i] > 1000)
                fail(key, "must hold numbers from 1 to 1000");
        }
        return out;
    }

    // Must always throw: text reads through its iterator right after the check for a missing key.
    [[noreturn]] void fail(const QString& key, const char* why) const
    {
        throw ServiceSettingsError(QStringLiteral("%1: setting '%2' %3")
                                       .arg(m_fileName, key, QString::fromUtf8(why))
                                       .toStdString());
    }

private:
    IniValues m_values;
    QString m_fileName;
};

// Checks the characters only; brackets and colons let an IPv6 address through, and the port is
// optional here.
const QString kHostPort = QStringLiteral(R"([A-Za-z0-9.\-\[\]:]+)");
const QString kHttpUrl = QStringLiteral(R"(https?://\S+)");

} // namespace

ServiceSettings ServiceSettings::parse(const QByteArray& iniText, const QString& fileName)
{
    // The whole file is parsed first, so a syntax error is reported ahead of any missing setting.
    const Reader r(parseIni(iniText, fileName), fileName);
    ServiceSettings s;
    s.directoryPrimary = r.text(QStringLiteral("nodes/directory_primary"), kHostPort, "host:port");
    s.directoryFallback = r.text(QStringLiteral("nodes/directory_fallback"), kHostPort, "host:port");
    s.bannerHost = r.text(QStringLiteral("nodes/banner_host"), kHostPort, "a host");
    s.cardShopUrl = r.text(QStringLiteral("nodes/card_shop_url"), kHttpUrl, "an http address");
    s.customerServiceUrl =
        r.text(QStringLiteral("nodes/customer_service_url"), kHttpUrl, "an http address");
    s.selfServiceHost = r.text(QStringLiteral("nodes/selfservice_host"), kHostPort, "host:port");

    s.userHashSalt = r.text(QStringLiteral("salts/user_hash"), QStringLiteral("[A-Za-z]{4}"), "4 letters");
    s.passwordHashSalt =
        r.text(QStringLiteral("salts/password_hash"), QStringLiteral("[A-Za-z]{5}"), "5 letters");
    s.checkKey1Salt = r.text(QStringLiteral("salts/check_key1"), QStringLiteral("[A-Za-z]{7}"), "7 letters");
    s.checkKey2Salt = r.text(QStringLiteral("salts/check_key2"), QStringLiteral("[A-Za-z]{7}"), "7 letters");
    s.checkCodeSalt = r.text(QStringLiteral("salts/check_code"), QStringLiteral("[0-9]{3}"), "3 digits");

    s.decoder.shuffledSegments = r.numbers<3>(QStringLiteral("decoder/shuffled_segments"));
    s.decoder.layeredSegments = r.numbers<4>(QStringLiteral("decoder/layered_segments"));
    // The pattern of one to three digits means toInt cannot fail; unlike the lists above, 0 is
    // allowed.
    s.decoder.layeredPrefix =
        r.text(QStringLiteral("decoder/layered_prefix"), QStringLiteral("[0-9]{1,3}"), "a whole number")
            .toInt();

    const QString hex32 = QStringLiteral("[0-9a-fA-F]{32}");
    s.ownAccountMarker = r.text(QStringLiteral("answers/own_account_marker"),
                                QStringLiteral("[a-z0-9]{32}"), "32 lower-case letters and digits");
    s.separatorA = r.text(QStringLiteral("answers/separator_a"), hex32, "32 hexadecimal digits");
    s.separatorB = r.text(QStringLiteral("answers/separator_b"), hex32, "32 hexadecimal digits");
    s.heartbeatMarker = r.text(QStringLiteral("answers/heartbeat_marker"), QStringLiteral(R"(\S+)"),
                               "a text without spaces");
    s.viewToken = r.text(QStringLiteral("answers/view_token"), QStringLiteral("[0-9a-f]{14}"),
                         "14 lower-case hexadecimal digits");

    const QString codePage =
        r.text(QStringLiteral("http/codepage"), QStringLiteral(R"([A-Za-z0-9_.:\-]+)"), "a code page name");
    try {
        // Built only to see whether the constructor accepts the name, so an unknown code page
        // fails here as a settings error and not later at first use.
        CodePage probe(codePage.toLatin1());
    } catch (const std::invalid_argument&) {
        r.fail(QStringLiteral("http/codepage"), "must name a code page this system knows");
    }
    s.codePage = codePage.toLatin1();
    return s;
}

ServiceSettings ServiceSettings::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ServiceSettingsError(
            QStringLiteral("%1: cannot read the service settings: %2").arg(path, file.errorString()).toStdString());
    // The path doubles as the file name in later error messages.
    return parse(file.readAll(), path);
}

QString ServiceSettings::defaultPath(const QString& programDir)
{
    // programDir must end with a separator, as the parts are simply joined: "/opt/app/bin/" gives
    // "/opt/app/bin/data/service.ini" first, then the data directory beside bin.
    const QString candidates[] = {programDir + QStringLiteral("data/service.ini"),
                                  programDir + QStringLiteral("../data/service.ini")};
    for (const QString& path : candidates) {
        if (QFileInfo::exists(path))
            return path;
    }
    // Returned without checking that it exists, so load reports this path when no settings file is
    // found. PXN_SYSCONF_DIR has to be a string literal for the joining to compile.
    return QStringLiteral(PXN_SYSCONF_DIR "/pxnclient/service.ini");
}

} // namespace pxn
