/*
 * Reads the simulator's data from JSON and checks it. load reads a file and passes it to parse,
 * which builds a SimData section by section through one Reader. The Reader fetches values, fills
 * in defaults and throws SimDataError with the file and the place of the fault, so the first bad
 * value ends the parse and no half-filled SimData gets out. Values that later go into the
 * catalogue text are also checked for characters that would break its format.
 */
#include "SimData.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace pxn::sim {

QString LanguageText::in(Language language) const
{
    // A missing translation falls back to the simplified text, so an entry given as one plain
    // string serves all three languages.
    switch (language) {
    case Language::English:
        return english.isEmpty() ? simplified : english;
    case Language::Traditional:
        return traditional.isEmpty() ? simplified : traditional;
    case Language::Simplified:
        break;
    }
    return simplified;
}

bool isHarmlessAddress(const QString& address)
{
    // Three digits per part keep toInt far from overflow but still let 999 through, hence the test
    // against 255 below.
    static const QRegularExpression dotted(
        QStringLiteral(R"(^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$)"));
    const QRegularExpressionMatch m = dotted.match(address);
    if (m.hasMatch()) {
        int octet[4];
        for (int i = 0; i < 4; ++i) {
            octet[i] = m.captured(i + 1).toInt();
            if (octet[i] > 255)
                return false;
        }
        // The whole 127 block is loopback, so the other three octets do not matter.
        if (octet[0] == 127)
            return true;
        // The three documentation blocks are recognised by their first three octets; the last may
        // be anything.
        return (octet[0] == 192 && octet[1] == 0 && octet[2] == 2) ||
               (octet[0] == 198 && octet[1] == 51 && octet[2] == 100) ||
               (octet[0] == 203 && octet[1] == 0 && octet[2] == 113);
    }
    // Takes localhost and names that end in .example, .invalid or .test, with any number of labels
    // in front. a.b.test passes; a.test.com and the bare word test do not. Neither pattern has
    // room for a colon, so an address with a port is refused.
    static const QRegularExpression reservedName(
        QStringLiteral(R"(^([a-z0-9-]+\.)*([a-z0-9-]+\.(example|invalid|test)|localhost)$)"),
        QRegularExpression::CaseInsensitiveOption);
    return reservedName.match(address).hasMatch();
}

namespace {

// Typed access to the JSON values. `where` is the path shown in errors, and the methods add the
// key to it: a bad days value in the third account reads "accounts[2].days must be a whole number
// of at least 0" after the file name. fail does not return, so the code behind a check can rely on
// it.
class Reader
{
public:
    explicit Reader(QString fileName) : m_fileName(std::move(fileName)) {}

    [[noreturn]] void fail(const QString& where, const QString& why) const
    {
        throw SimDataError(QStringLiteral("%1: %2 %3").arg(m_fileName, where, why).toStdString());
    }

    // Strings and whole numbers are both taken as text.
    QString text(const QJsonObject& o, const QString& key, const QString& where,
                 const QString& fallback = {}) const
    {
        const QJsonValue v = o.value(key);
        // null counts as absent here, while number refuses it.
        if (v.isUndefined() || v.isNull())
            return fallback;
        if (v.isString())
            return v.toString();
        if (v.isDouble())
            return QString::number(v.toInteger());
        fail(where + QLatin1Char('.') + key, QStringLiteral("must be a text or a number"));
    }

    QString required(const QJsonObject& o, const QString& key, const QString& where) const
    {
        // text gives an empty string for an absent key, so a missing and an empty value end in the
        // same error.
        const QString value = text(o, key, where);
        if (value.isEmpty())
            fail(where + QLatin1Char('.') + key, QStringLiteral("must not be empty"));
        return value;
    }

    int number(const QJsonObject& o, const QString& key, const QString& where, int fallback,
               int min) const
    {
        const QJsonValue v = o.value(key);
        // The fallback is returned without a look at min, so a caller has to pass one that is in
        // range.
        if (v.isUndefined())
            return fallback;
        // toInt gives 0 for a value that does not fit an int exactly. 2.5 or 3000000000 therefore
        // differs from its converted value and is refused instead of being cut off.
        if (!v.isDouble() || v.toDouble() != double(v.toInt()) || v.toInt() < min)
            fail(where + QLatin1Char('.') + key,
                 QStringLiteral("must be a whole number of at least %1").arg(min));
        return v.toInt();
    }

    LanguageText languageText(const QJsonObject& o, const QString& key, const QString& where) const
    {
        const QJsonValue v = o.value(key);
        LanguageText t;
        // A plain string fills the simplified text alone; LanguageText::in falls back to it for
        // the other two languages.
        if (v.isString()) {
            t.simplified = v.toString();
        } else if (v.isObject()) {
            const QJsonObject lo = v.toObject();
            const QString w = where + QLatin1Char('.') + key;
            t.simplified = text(lo, QStringLiteral("zh"), w);
            t.english = text(lo, QStringLiteral("en"), w);
            t.traditional = text(lo, QStringLiteral("tw"), w);
        } else if (!v.isUndefined()) {
            fail(where + QLatin1Char('.') + key,
                 QStringLiteral("must be a text or an object with zh, en, tw"));
        }
        // A missing key ends here with an empty text and no error, so a caller that needs a name
        // has to test for it, as parseLine does.
        return t;
    }

    QJsonArray array(const QJsonObject& o, const QString& key) const
    {
        const QJsonValue v = o.value(key);
        // An absent list is an empty one. Together with the defaults elsewhere this makes a bare
        // {} a valid document, with no accounts, cards or areas.
        if (v.isUndefined())
            return {};
        if (!v.isArray())
            fail(key, QStringLiteral("must be a list"));
        return v.toArray();
    }

    QJsonObject object(const QJsonValue& v, const QString& where) const
    {
        // An absent object passes and becomes an empty one below, whose keys then take their
        // defaults.
        if (!v.isObject() && !v.isUndefined())
            fail(where, QStringLiteral("must be an object"));
        return v.toObject();
    }

    template <typename E>
    E choice(const QString& value, const QString& where,
             std::initializer_list<std::pair<const char*, E>> options) const
    {
        QStringList names;
        // The comparison is exact, case included. names gathers the words that did not match, so
        // by the time fail is reached it holds the full list for the message.
        for (const auto& [name, e] : options) {
            if (value == QLatin1String(name))
                return e;
            names << QLatin1String(name);
        }
        fail(where, QStringLiteral("must be one of ") + names.join(QStringLiteral(", ")));
    }

    void harmless(const QString& address, const QString& where) const
    {
        if (!isHarmlessAddress(address))
            fail(where, QStringLiteral("'%1' is not a loopback, documentation (TEST-NET) or "
                                       "reserved address")
                            .arg(address));
    }

private:
    QString m_fileName;
};

// Catalogue names and fields must not change the shape of the INI text.
void checkCatalogueText(const Reader& r, const LanguageText& t, const QString& where,
                        const QString& forbidden)
{
    // All three languages are checked, since the client's choice of page decides which one is
    // sent.
    for (const QString& s : {t.simplified, t.english, t.traditional}) {
        // forbidden is a set of single characters, not a word: "=[]" refuses each of the three
        // wherever it stands.
        for (QChar c : forbidden) {
            if (s.contains(c))
                r.fail(where, QStringLiteral("must not contain '%1'").arg(c));
        }
        // A line break would start a new entry in the catalogue, and a leading ; would turn the
        // entry into a comment. Trimming first finds the ; behind blanks too.
        if (s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r')) ||
            s.trimmed().startsWith(QLatin1Char(';')))
            r.fail(where, QStringLiteral("must be one line not starting with ';'"));
    }
}

SimAccount parseAccount(const Reader& r, const QJsonObject& o, const QString& where)
{
    SimAccount a;
    a.user = r.required(o, QStringLiteral("user"), where);
    a.password = r.required(o, QStringLiteral("password"), where);
    // Apart from active, the words are the ones refusalOf answers with, so the data file names the
    // reply a test will see.
    a.state =
        r.choice<AccountState>(r.text(o, QStringLiteral("state"), where, QStringLiteral("active")),
                               where + QStringLiteral(".state"),
                               {{"active", AccountState::Active},
                                {"expire", AccountState::Expired},
                                {"useup", AccountState::UsedUp},
                                {"error", AccountState::Faulty}});
    // The last two arguments are the default and the smallest value allowed: 30 days if none are
    // given, and 0 is accepted.
    a.remainingDays = r.number(o, QStringLiteral("days"), where, 30, 0);
    a.allowedComputers = r.number(o, QStringLiteral("computers"), where, 1, 0);
    a.otherComputersOnline = r.number(o, QStringLiteral("otherComputersOnline"), where, 0, 0);
    a.text = r.languageText(o, QStringLiteral("text"), where);
    return a;
}

SimCard parseCard(const Reader& r, const QJsonObject& o, const QString& where)
{
    SimCard c;
    c.id = r.required(o, QStringLiteral("id"), where);
    c.password = r.required(o, QStringLiteral("password"), where);
    // A card must be worth at least one day, unlike an account, which may have 0 left.
    c.days = r.number(o, QStringLiteral("days"), where, 30, 1);
    c.state =
        r.choice<CardState>(r.text(o, QStringLiteral("state"), where, QStringLiteral("unused")),
                            where + QStringLiteral(".state"),
                            {{"unused", CardState::Unused},
                             {"used", CardState::Used},
                             {"expired", CardState::Expired}});
    return c;
}

SimLine parseLine(const Reader& r, const QJsonObject& o, const QString& where)
{
    SimLine l;
    l.name = r.languageText(o, QStringLiteral("name"), where);
    if (l.name.isEmpty())
        r.fail(where + QStringLiteral(".name"), QStringLiteral("must not be empty"));
    // The name stands before the = of its catalogue line, so an = inside would end it early, and
    // brackets could make the line look like an area heading.
    checkCatalogueText(r, l.name, where + QStringLiteral(".name"), QStringLiteral("=[]"));
    l.address = r.required(o, QStringLiteral("address"), where);
    r.harmless(l.address, where + QStringLiteral(".address"));
    l.onlineRate = r.text(o, QStringLiteral("rate"), where);
    l.l2tp = r.text(o, QStringLiteral("l2tp"), where, QStringLiteral("0"));
    l.type = r.text(o, QStringLiteral("type"), where, QStringLiteral("1"));
    l.extra = r.text(o, QStringLiteral("extra"), where);
    // These go into the comma-separated record unencoded, so a comma would add a field. Wrapping
    // each in a LanguageText lets the same check serve; an error names the line as a whole, not
    // the field. The address needs no such check, as it must already be a plain host or IPv4
    // address.
    for (const QString& field : {l.onlineRate, l.l2tp, l.type, l.extra})
        checkCatalogueText(r, LanguageText{field, {}, {}}, where, QStringLiteral(","));

    const QString dialWhere = where + QStringLiteral(".dial");
    // A line without dial gets an empty object here and with it the form own, which needs no
    // further keys.
    const QJsonObject dial = r.object(o.value(QStringLiteral("dial")), dialWhere);
    l.dialForm =
        r.choice<DialForm>(r.text(dial, QStringLiteral("form"), dialWhere, QStringLiteral("own")),
                           dialWhere + QStringLiteral(".form"),
                           {{"own", DialForm::OwnAccount},
                            {"handed", DialForm::HandedOut},
                            {"realm", DialForm::Realm}});
    // Only the keys that the chosen form uses are read: both for handed, the user for realm. A
    // user given with own is passed over without an error.
    if (l.dialForm == DialForm::HandedOut) {
        l.dialUser = r.required(dial, QStringLiteral("user"), dialWhere);
        l.dialPassword = r.required(dial, QStringLiteral("password"), dialWhere);
    } else if (l.dialForm == DialForm::Realm) {
        l.dialUser = r.required(dial, QStringLiteral("user"), dialWhere);
    }
    return l;
}

} // namespace

SimData SimData::parse(const QByteArray& json, const QString& fileName)
{
    const Reader r(fileName);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (doc.isNull())
        r.fail(QStringLiteral("offset %1:").arg(error.offset), error.errorString());
    // A list at the top is valid JSON too, so it gets past the parser and needs its own check.
    if (!doc.isObject())
        r.fail(QStringLiteral("the document"), QStringLiteral("must be an object"));
    const QJsonObject root = doc.object();
    SimData d;

    // The same string serves as the key in the root object and as the path in error messages.
    const QString dirWhere = QStringLiteral("directory");
    const QJsonObject dir = r.object(root.value(dirWhere), dirWhere);
    d.directory.clientIp = r.text(dir, QStringLiteral("clientIp"), dirWhere);
    // Empty is allowed and skips the check, because directoryAnswer then sends the request's own
    // remote address.
    if (!d.directory.clientIp.isEmpty())
        r.harmless(d.directory.clientIp, QStringLiteral("directory.clientIp"));
    d.directory.bypassAddress =
        r.text(dir, QStringLiteral("bypassAddress"), dirWhere, QStringLiteral("192.0.2.1"));
    r.harmless(d.directory.bypassAddress, QStringLiteral("directory.bypassAddress"));
    d.directory.version = r.text(dir, QStringLiteral("version"), dirWhere, QStringLiteral("6.7"));
    d.directory.updateMode =
        r.text(dir, QStringLiteral("updateMode"), dirWhere, QStringLiteral("1"));
    // The service node and the download URL may hold markers such as {service}. They are stored as
    // written, and PageHandlers::expandNodes fills them in for each request.
    d.directory.serviceNode = r.text(dir, QStringLiteral("serviceNode"), dirWhere);
    d.directory.downloadUrl = r.text(dir, QStringLiteral("downloadUrl"), dirWhere,
                                     QStringLiteral("http://{service}/pxnclient67/news.htm"));
    d.directory.lineChange =
        r.text(dir, QStringLiteral("lineChange"), dirWhere, QStringLiteral("2"));

    const QString regWhere = QStringLiteral("registration");
    const QJsonObject reg = r.object(root.value(regWhere), regWhere);
    const QJsonValue open = reg.value(QStringLiteral("open"));
    if (!open.isUndefined() && !open.isBool())
        r.fail(QStringLiteral("registration.open"), QStringLiteral("must be true or false"));
    // A missing value is not a bool, so toBool returns its argument: registration is open unless
    // the data turns it off.
    d.registration.open = open.toBool(true);
    d.registration.days = r.number(reg, QStringLiteral("days"), regWhere, 1, 0);
    d.registration.computers = r.number(reg, QStringLiteral("computers"), regWhere, 1, 0);

    const QString hbWhere = QStringLiteral("heartbeat");
    const QJsonObject hb = r.object(root.value(hbWhere), hbWhere);
    d.heartbeatWindowSeconds = r.number(hb, QStringLiteral("windowSeconds"), hbWhere, 600, 1);

    const QJsonArray accounts = r.array(root, QStringLiteral("accounts"));
    for (qsizetype i = 0; i < accounts.size(); ++i) {
        const QString where = QStringLiteral("accounts[%1]").arg(i);
        SimAccount a = parseAccount(r, r.object(accounts.at(i), where), where);
        // Compared with the accounts already taken, without regard to case, so Abc after abc is an
        // error reported at the later entry.
        for (const SimAccount& other : d.accounts) {
            if (other.user.compare(a.user, Qt::CaseInsensitive) == 0)
                r.fail(where + QStringLiteral(".user"), QStringLiteral("occurs twice"));
        }
        d.accounts.append(a);
    }

    const QJsonArray cards = r.array(root, QStringLiteral("cards"));
    for (qsizetype i = 0; i < cards.size(); ++i) {
        const QString where = QStringLiteral("cards[%1]").arg(i);
        d.cards.append(parseCard(r, r.object(cards.at(i), where), where));
    }

    const QJsonArray areas = r.array(root, QStringLiteral("areas"));
    for (qsizetype i = 0; i < areas.size(); ++i) {
        const QString where = QStringLiteral("areas[%1]").arg(i);
        const QJsonObject ao = r.object(areas.at(i), where);
        SimArea area;
        area.name = r.languageText(ao, QStringLiteral("name"), where);
        if (area.name.isEmpty())
            r.fail(where + QStringLiteral(".name"), QStringLiteral("must not be empty"));
        // An = is fine in an area name, which stands inside brackets and not in front of a record.
        checkCatalogueText(r, area.name, where + QStringLiteral(".name"), QStringLiteral("[]"));
        const QJsonArray lines = r.array(ao, QStringLiteral("lines"));
        for (qsizetype j = 0; j < lines.size(); ++j) {
            // The path grows with the nesting, so an error inside can read
            // areas[0].lines[2].dial.form.
            const QString lineWhere = where + QStringLiteral(".lines[%1]").arg(j);
            area.lines.append(parseLine(r, r.object(lines.at(j), lineWhere), lineWhere));
        }
        d.areas.append(area);
    }
    return d;
}

SimData SimData::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw SimDataError(
            QStringLiteral("%1: cannot read: %2").arg(path, file.errorString()).toStdString());
    // The path is passed on as the name that parse errors begin with.
    return parse(file.readAll(), path);
}

} // namespace pxn::sim
