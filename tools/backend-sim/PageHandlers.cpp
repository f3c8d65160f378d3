/*
 * Works out the normal answer to a page request. answer finds the page through identifyPage and
 * calls the method for it, which reads form or query fields, asks the SimState and returns a
 * string; text then encodes that string in the configured code page. The handlers are const and
 * keep nothing of a request in their own members, so what one request changes for the next lies in
 * SimState.
 */
#include "PageHandlers.h"

#include "BannerPages.h"
#include "ClientKeys.h"
#include "shell/Decoders.h"

#include <QRegularExpression>

namespace pxn::sim {

using namespace Qt::StringLiterals;

namespace {

const QString kServicePrefix = u"/sysadmin/useradmin/"_s;
const QString kPagePrefix = u"/pxnclient67/"_s;

// The refusal word for an account the login and the expiry check cannot
// serve; empty for an active one.
QString refusalOf(const std::optional<SimAccount>& account)
{
    if (!account)
        return u"error"_s;
    switch (account->state) {
    case AccountState::Expired:
        return u"expire"_s;
    case AccountState::UsedUp:
        return u"useup"_s;
    case AccountState::Faulty:
        return u"error"_s;
    case AccountState::Active:
        break;
    }
    // An empty word also means that there is an account, which lets loginAnswer and expiryAnswer
    // dereference the optional without another check.
    return {};
}

// Pages the back end keeps in three languages.
bool hasLanguageVariants(const QString& key)
{
    return key == "usercheck"_L1 || key == "vpnlist"_L1 || key == "flushvpnlist"_L1 ||
           key == "datecheck"_L1;
}

bool isServicePage(const QString& key)
{
    static const QStringList keys{
        u"netcheck"_s,        u"usercheck"_s,   u"vpnlist"_s,   u"flushvpnlist"_s,
        u"ipcheck"_s,         u"statuscheck"_s, u"datecheck"_s, u"user_self_new_save"_s,
        u"reckon_new_save"_s, u"mypass_save"_s};
    return keys.contains(key);
}

QString field(const Fields& fields, const char* name)
{
    return fieldValue(fields, QString::fromLatin1(name));
}

} // namespace

PageId identifyPage(const QString& path)
{
    PageId id;
    // Without a slash lastIndexOf gives -1, and -1 + 1 makes mid take the whole path. The file
    // name is set before any check, so an override can match it even when the page is unknown.
    id.file = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    // A further slash after the prefix means a subfolder, and no page lies in one.
    if (path.startsWith(kServicePrefix) &&
        path.indexOf(QLatin1Char('/'), kServicePrefix.size()) < 0) {
        // usercheckpxn67_en.php splits into usercheck and _en; for usercheckpxn67.php the second
        // group is empty, which stands for simplified Chinese.
        static const QRegularExpression re(u"^([a-z_]+)pxn67(_en|_tw)?\\.php$"_s);
        const QRegularExpressionMatch m = re.match(id.file);
        if (!m.hasMatch() || !isServicePage(m.captured(1)))
            return id;
        // netcheckpxn67_en.php fits the pattern, but netcheck has no language variants, so the
        // path stays unknown.
        const QString suffix = m.captured(2);
        if (!suffix.isEmpty() && !hasLanguageVariants(m.captured(1)))
            return id;
        id.key = m.captured(1);
        id.language = suffix == "_en"_L1   ? Language::English
                      : suffix == "_tw"_L1 ? Language::Traditional
                                           : Language::Simplified;
    } else if (path.startsWith(kPagePrefix)) {
        const QString rest = path.mid(kPagePrefix.size());
        // The rest is compared whole and with its case, so neither a subfolder nor TOP.HTM
        // matches. news.htm gives the key news.
        if (rest == "top.htm"_L1 || rest == "maintop.htm"_L1 || rest == "news.htm"_L1 ||
            rest == "logo.png"_L1)
            id.key = rest.left(rest.indexOf(QLatin1Char('.')));
    }
    return id;
}

// The state and the settings are held by reference and must outlive this object; the node
// addresses are its own copy.
PageHandlers::PageHandlers(SimState& state, const ServiceSettings& settings, NodeAddresses nodes)
    : m_state(state), m_settings(settings), m_nodes(std::move(nodes)), m_codePage(settings.codePage)
{
}

PageAnswer PageHandlers::text(const QString& body) const
{
    // The status stays at its default of 200, so a refusal such as "error" is still a successful
    // HTTP answer and differs in its body alone.
    PageAnswer a;
    a.body = m_codePage.encode(body);
    a.contentType = "text/html; charset=" + m_codePage.name().toLower();
    return a;
}

QString PageHandlers::remainingDaysText(Language language, int days)
{
    switch (language) {
    case Language::English:
        return u"remaind day:"_s + QString::number(days);
    case Language::Traditional:
        return u"剩餘天數:"_s + QString::number(days);
    case Language::Simplified:
        break;
    }
    return u"剩余天数:"_s + QString::number(days);
}

std::optional<PageAnswer> PageHandlers::answer(const PageRequest& request) const
{
    const PageId id = identifyPage(request.path);
    const QString& key = id.key;
    if (key.isEmpty())
        return std::nullopt;
    if (key == "logo"_L1) {
        PageAnswer a;
        a.body = logoPng();
        a.contentType = "image/png";
        return a;
    }
    if (key == "top"_L1 || key == "maintop"_L1 || key == "news"_L1)
        return text(bannerPage(key));
    if (key == "netcheck"_L1)
        return text(directoryAnswer(request));
    if (key == "usercheck"_L1)
        return text(loginAnswer(request, id.language));
    if (key == "vpnlist"_L1 || key == "flushvpnlist"_L1)
        return text(catalogueAnswer(request, id.language));
    if (key == "ipcheck"_L1)
        return text(dialAccountAnswer(request));
    if (key == "statuscheck"_L1)
        return text(heartbeatAnswer(request));
    if (key == "datecheck"_L1)
        return text(expiryAnswer(request, id.language));
    if (key == "user_self_new_save"_L1)
        return text(registrationAnswer(request));
    if (key == "reckon_new_save"_L1)
        return text(topUpAnswer(request));
    if (key == "mypass_save"_L1)
        return text(passwordAnswer(request));
    // Not reached with the keys identifyPage gives now. A page added to isServicePage without a
    // branch above would end here and count as unknown.
    return std::nullopt;
}

// Takes the text by value and edits that copy. With the service node at host:80, "{service}/a"
// becomes "host:80/a"; text without markers comes back unchanged.
QString PageHandlers::expandNodes(QString text) const
{
    text.replace(u"{directory}"_s, m_nodes.directory);
    text.replace(u"{fallback}"_s, m_nodes.fallback);
    text.replace(u"{service}"_s, m_nodes.service);
    text.replace(u"{selfservice}"_s, m_nodes.selfService);
    return text;
}

QString PageHandlers::directoryAnswer(const PageRequest& request) const
{
    const DirectorySettings& d = m_state.directory();
    // Without a configured address the client is told the one its request came from.
    const QString clientIp = d.clientIp.isEmpty() ? request.remoteAddress : d.clientIp;
    const QString serviceNode =
        d.serviceNode.isEmpty() ? m_nodes.service : expandNodes(d.serviceNode);
    // The parts are told apart by their place and separators:
    // client-bypass|version-mode|node|(url)|lineChange. Version 6.7 with mode 1 makes the second
    // part "6.7-1". Nothing is escaped, so a separator inside a value would shift the parts.
    return clientIp + u'-' + d.bypassAddress + u'|' + d.version + u'-' + d.updateMode + u'|' +
           serviceNode + u"|("_s + expandNodes(d.downloadUrl) + u")|"_s + d.lineChange;
}

QString PageHandlers::loginAnswer(const PageRequest& request, Language language) const
{
    const auto account =
        m_state.authenticate(field(request.form, "UserID"), field(request.form, "Upassword"));
    if (const QString refused = refusalOf(account); !refused.isEmpty())
        return refused;
    // An account's own text replaces the standard wording: "left {days}" with 30 days gives "left
    // 30".
    if (!account->text.isEmpty())
        return account->text.in(language).replace(u"{days}"_s,
                                                  QString::number(account->remainingDays));
    return remainingDaysText(language, account->remainingDays);
}

QString PageHandlers::catalogueAnswer(const PageRequest& request, Language language) const
{
    const QString view = field(request.query, "viewstr");
    // Two ways to be let in: the fixed token from the settings, or the value computed from the
    // named user's stored password. The emptiness test keeps a request without viewstr from
    // matching an empty token.
    bool allowed = !view.isEmpty() && view == m_settings.viewToken;
    if (!allowed) {
        const QString user = field(request.query, "viewuser");
        const auto account = m_state.account(user);
        allowed = account && view == viewStr(user, account->password);
    }
    // A refusal is an empty page here, not a word as in the login answer.
    if (!allowed)
        return {};

    QString out;
    for (const SimArea& area : m_state.areas()) {
        out += u'[' + area.name.in(language) + u"]\r\n"_s;
        for (const SimLine& line : area.lines) {
            // The order is address, rate, l2tp, type, then extra if there is one, so a record has
            // four or five parts. The address alone is encoded; the others go out as they are,
            // which is why SimData::parse refuses commas in them.
            QStringList record{
                EncodeShuffled(fromBytes(m_codePage.encode(line.address)), m_settings.decoder),
                line.onlineRate, line.l2tp, line.type};
            if (!line.extra.isEmpty())
                record << line.extra;
            out += line.name.in(language) + u'=' + record.join(u',') + u"\r\n"_s;
        }
    }
    return out;
}

QString PageHandlers::twiceBase64(const QString& text) const
{
    // The text becomes code page bytes first, and the second pass then encodes the output of the
    // first.
    return EncodeBase64(EncodeBase64(fromBytes(m_codePage.encode(text))));
}

QString PageHandlers::dialAccountAnswer(const PageRequest& request) const
{
    const QString user = field(request.form, "username");
    const QString password = field(request.form, "Upassword");
    const auto account = m_state.authenticate(user, password);
    // The account must be known to exist before its state is read, so the order of these tests
    // matters. The check code is recomputed from the same user and password fields the request
    // carries, and all three refusals give the same word.
    if (!account || account->state != AccountState::Active ||
        field(request.form, "checkcode") != checkCode(user, password, m_settings))
        return u"error"_s;

    const QString server = field(request.form, "serverip");
    for (const SimArea& area : m_state.areas()) {
        for (const SimLine& line : area.lines) {
            // The first line with this address decides, in catalogue order and without regard to
            // case. If two lines share an address, the dial form of the later one is not used.
            if (line.address.compare(server, Qt::CaseInsensitive) != 0)
                continue;
            switch (line.dialForm) {
            case DialForm::OwnAccount:
                return m_settings.ownAccountMarker;
            case DialForm::HandedOut:
                // The two halves are coded differently, the user by twiceBase64 and the password
                // by EncodeLayered, with separatorA between them.
                return twiceBase64(line.dialUser) + m_settings.separatorA +
                       EncodeLayered(fromBytes(m_codePage.encode(line.dialPassword)),
                                     m_settings.decoder);
            case DialForm::Realm: {
                // {user} is filled in before the encoding, with the name as the account holds it
                // rather than as the request spelled it: "{user}-x" for account abc becomes
                // "abc-x".
                QString realmUser = line.dialUser;
                realmUser.replace(u"{user}"_s, account->user);
                return u"realm"_s + m_settings.separatorB + twiceBase64(realmUser);
            }
            }
        }
    }
    return u"error"_s;
}

QString PageHandlers::heartbeatAnswer(const PageRequest& request) const
{
    // Success breaks out to the return at the end. Without a default label the compiler can warn
    // when a new result is not handled; the handlers for registration, top-up and password change
    // have the same shape.
    switch (m_state.heartbeat(field(request.form, "username"), field(request.form, "uniqueid"))) {
    case SimState::HeartbeatResult::TooManyComputers:
        return m_settings.heartbeatMarker;
    case SimState::HeartbeatResult::UnknownUser:
        return u"error"_s;
    case SimState::HeartbeatResult::Fine:
        break;
    }
    return u"ok"_s;
}

QString PageHandlers::expiryAnswer(const PageRequest& request, Language language) const
{
    // The same account check as the login, but an account's own text is not used: this answer has
    // the standard wording.
    const auto account =
        m_state.authenticate(field(request.form, "UserID"), field(request.form, "Upassword"));
    if (const QString refused = refusalOf(account); !refused.isEmpty())
        return refused;
    return remainingDaysText(language, account->remainingDays);
}

QString PageHandlers::registrationAnswer(const PageRequest& request) const
{
    // The digits have a meaning per page: 1 is closed registration here but a wrong account in
    // topUpAnswer and passwordAnswer, so they cannot be shared.
    switch (m_state.registerAccount(field(request.form, "UserID"), field(request.form, "Upassword"),
                                    field(request.form, "Upassword2"))) {
    case SimState::RegisterResult::Closed:
        return u"1"_s;
    case SimState::RegisterResult::Exists:
        return u"2"_s;
    case SimState::RegisterResult::Invalid:
        return u"error"_s;
    case SimState::RegisterResult::Created:
        break;
    }
    return u"ok"_s;
}

QString PageHandlers::topUpAnswer(const PageRequest& request) const
{
    switch (m_state.topUp(field(request.form, "UserID"), field(request.form, "Upassword"),
                          field(request.form, "mycardid"), field(request.form, "mycardpass"))) {
    case SimState::TopUpResult::WrongAccount:
        return u"1"_s;
    case SimState::TopUpResult::WrongCard:
        return u"2"_s;
    case SimState::TopUpResult::CardExpired:
        return u"3"_s;
    case SimState::TopUpResult::Credited:
        break;
    }
    return u"ok"_s;
}

QString PageHandlers::passwordAnswer(const PageRequest& request) const
{
    // All four arguments are strings and the field names differ by one digit, so the compiler
    // would not notice a swap.
    switch (m_state.changePassword(field(request.form, "UserID"), field(request.form, "Upassword"),
                                   field(request.form, "Upassword1"),
                                   field(request.form, "Upassword2"))) {
    case SimState::PasswordResult::WrongAccount:
        return u"1"_s;
    case SimState::PasswordResult::Invalid:
        return u"error"_s;
    case SimState::PasswordResult::Changed:
        break;
    }
    return u"ok"_s;
}

} // namespace pxn::sim
