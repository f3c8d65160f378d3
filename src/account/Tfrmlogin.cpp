/*
 * Runs the login dialog, from restoring the saved choices to handing a complete session over to
 * the rest of the client. The constructor builds the controls and then fills them from the
 * registry. A login asks a directory host for the service node, passes a version gate, posts the
 * credentials to that node and, once accepted, fills the shared ClientState, the main window's
 * labels and the line catalogue before accept(). A failure on the way leaves the dialog open for
 * another try, while an update that takes precedence closes it with reject().
 */
#include "account/Tfrmlogin.h"

#include "account/AccountHashes.h"
#include "account/DirectoryAnswer.h"
#include "account/TForm2.h"
#include "account/TForm3.h"
#include "account/TForm6.h"
#include "shell/CatalogueUrl.h"
#include "shell/LineCatalogue.h"
#include "platform/SecretProtector.h"
#include "platform/UrlOpener.h"
#include "shell/AppContext.h"
#include "shell/FittingLabels.h"
#include "shell/HttpClient.h"
#include "shell/Istrings.h"
#include "shell/LanguageTables.h"
#include "shell/MessageBoxes.h"
#include "shell/ModalDialog.h"
#include "shell/ServiceSettings.h"
#include "shell/WebView.h"
#include "shell/WorkerCall.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace pxn {

namespace {

// FormCreate reads the values under this key and rememberChoices writes them, so the key and the
// value names must agree in both.
const QString kSettingsKey = QStringLiteral("Software\\pxnvpnclient");
const QString kDirectoryPath = QStringLiteral("/sysadmin/useradmin/netcheckpxn67.php");
// The directory's version is compared with this for equality, not order: "6.8" triggers the update
// notice, "6.7" or "6.9" goes straight on to the login.
const QString kAnnouncedVersion = QStringLiteral("6.8");

const MessageText kEmptyUser{QStringLiteral("账号不能为空"),
                             QStringLiteral("The user name cannot be empty")};
const MessageText kEmptyPassword{QStringLiteral("密码必须输入"),
                                 QStringLiteral("Password cannot be empty")};
const MessageText kAskingDirectory{QStringLiteral("请稍候，正在向主节点获取连接信息......"),
                                   QStringLiteral("Connecting to server, please wait......")};
// Serves two cases: no directory host answered, or the service node gave no usable reply to the
// login.
const MessageText kNoAnswer{
    QStringLiteral("服务器繁忙或此时网络质量差，请重新尝试连接或稍后再试"),
    QStringLiteral("network quality is poor, please try connecting again or try again later")};
const MessageText kNewerVersion{
    QStringLiteral("已经新版本，旧版本可能无法使用，建议您下载最新版本"),
    QStringLiteral("There have been updated version, the old version may not be available, we "
                   "strongly recommend that you download the latest version")};
const MessageText kWrongCredentials{QStringLiteral("用户名或密码错误"),
                                    QStringLiteral("The user name or password is incorrect")};
const MessageText kExpired{
    QStringLiteral("此帐户已过期，请及时充值后才能使用此功能"),
    QStringLiteral("This account has expired, please recharge in time to use")};
const MessageText kUsedUp{
    QStringLiteral("此帐户免费测试时间已经用完，请注册正式帐户"),
    QStringLiteral("This account free test time has run out, please register normal account")};
const MessageText kUserPrefix{QStringLiteral("用户名："), QStringLiteral("UserName：")};
const MessageText kDisconnected{QStringLiteral("未连接"), QStringLiteral("Disconnected")};
const MessageText kLocalIpPrefix{QStringLiteral("本地IP为："), QStringLiteral("Local IP：")};

// Returns the pointer with its own type, so a control can be created, named and assigned in one
// expression. The main window's controls are found by such object names as well.
template <typename Widget> Widget* named(Widget* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

} // namespace

// buildControls has to run first, because FormCreate writes the saved choices into the controls.
// The main window is kept as a plain pointer and is not owned here.
Tfrmlogin::Tfrmlogin(AppContext& context, QWidget* mainWindow, QWidget* parent)
    : QDialog(parent, kFixedDialogFlags | Qt::WindowStaysOnTopHint), m_context(context),
      m_mainWindow(mainWindow)
{
    setObjectName(QStringLiteral("frmlogin"));
    buildControls();
    FormCreate();
}

Tfrmlogin::~Tfrmlogin() = default;

void Tfrmlogin::buildControls()
{
    setFixedSize(349, 301);

    wb1 = named(new WebView(m_context.http, m_context.urlOpener, this), "wb1");
    // The view spans x from -2 to 350 in a dialog 349 wide, so its left, right and top edges lie
    // just outside.
    wb1->setGeometry(-2, -1, 352, 80);
    wb1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    wb1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    sGroupBox1 = named(new QGroupBox(QStringLiteral("登陆"), this), "sGroupBox1");
    sGroupBox1->setGeometry(11, 81, 326, 144);

    // Children of the group box are placed relative to it: x = 16 here is 27 in the dialog, as the
    // box starts at 11.
    sLabel1 = named(new QLabel(QStringLiteral("用户名:"), sGroupBox1), "sLabel1");
    sLabel1->setGeometry(16, 23, 60, 16);
    edt_user = named(new QLineEdit(sGroupBox1), "edt_user");
    edt_user->setGeometry(77, 18, 230, 20);

    sLabel2 = named(new QLabel(QStringLiteral("密  码:"), sGroupBox1), "sLabel2");
    sLabel2->setGeometry(16, 53, 60, 16);
    edt_pass = named(new QLineEdit(sGroupBox1), "edt_pass");
    edt_pass->setGeometry(77, 49, 230, 20);
    edt_pass->setEchoMode(QLineEdit::Password);

    sLabel3 = named(new QLabel(QStringLiteral("语  言:"), sGroupBox1), "sLabel3");
    sLabel3->setGeometry(16, 84, 60, 16);
    lang = named(new QComboBox(sGroupBox1), "lang");
    lang->setGeometry(77, 80, 72, 20);
    lang->addItems(languageItems());
    lang->setCurrentIndex(0);
    // QComboBox has no signal for a double click, so eventFilter has to catch it.
    lang->installEventFilter(this);

    chkpass = named(new QCheckBox(QStringLiteral("记住密码"), sGroupBox1), "chkpass");
    chkpass->setGeometry(152, 80, 150, 20);
    // Never given a place on screen, but it must exist: rememberChoices stores its state as
    // "saveautodial".
    chkstatus = named(new QCheckBox(QStringLiteral("断线重拨"), sGroupBox1), "chkstatus");
    chkstatus->hide();

    const struct
    {
        // A reference to the member pointer, so that the loop below stores each new button in
        // sButton1 to sButton4. The rows are in screen order, which puts sButton4 before sButton3.
        QPushButton*& button;
        const char* name;
        const char* text;
        int x;
    } buttons[] = {{sButton1, "sButton1", "帐户注册", 16},
                   {sButton2, "sButton2", "帐户充值", 92},
                   {sButton4, "sButton4", "联系客服", 167},
                   {sButton3, "sButton3", "购卡充值", 242}};
    for (const auto& b : buttons) {
        b.button = named(new QPushButton(QString::fromUtf8(b.text), sGroupBox1), b.name);
        b.button->setGeometry(b.x, 112, 65, 20);
        // A push button in a QDialog would otherwise become the default when focused; switched
        // off, Enter stays with btn_login.
        b.button->setAutoDefault(false);
    }

    btn_login = named(new QPushButton(QStringLiteral("登  陆"), this), "btn_login");
    btn_login->setGeometry(47, 238, 90, 30);
    btn_login->setDefault(true);
    btn_exit = named(new QPushButton(QStringLiteral("关  闭"), this), "btn_exit");
    btn_exit->setGeometry(220, 238, 90, 30);
    btn_exit->setAutoDefault(false);

    Panel1 = named(new QFrame(this), "Panel1");
    // Reaches from -1 to 354 across and down to 303 in a dialog of 349 by 301, which leaves just
    // the top edge of the frame in view.
    Panel1->setGeometry(-1, 281, 355, 22);
    Panel1->setFrameShape(QFrame::StyledPanel);
    // the status line can be longer than the dialog is wide
    Label3 = named(new ElidedLabel(Panel1), "Label3");
    Label3->setGeometry(2, 4, 347, 14);
    Label3->setStyleSheet(QStringLiteral("color: red;"));

    connect(btn_login, &QPushButton::clicked, this, &Tfrmlogin::btn_loginClick);
    connect(btn_exit, &QPushButton::clicked, this, &Tfrmlogin::btn_exitClick);
    connect(sButton1, &QPushButton::clicked, this, &Tfrmlogin::sButton1Click);
    connect(sButton2, &QPushButton::clicked, this, &Tfrmlogin::sButton2Click);
    connect(sButton3, &QPushButton::clicked, this, &Tfrmlogin::sButton3Click);
    connect(sButton4, &QPushButton::clicked, this, &Tfrmlogin::sButton4Click);
    // only the user's choice runs the language change; programmatic
    // selections call it explicitly
    connect(lang, &QComboBox::activated, this, &Tfrmlogin::langChange);
}

// Restores the saved choices in the order password flag, name and password, language. A registry
// error at any point skips what follows, and the controls keep what they have by then.
void Tfrmlogin::FormCreate()
{
    // Lets windows that are already open repaint before the registry and possibly the keyring are
    // waited for.
    QCoreApplication::processEvents();
    setWindowTitle(m_context.applicationTitle);
    try {
        strings4 reg(m_context.registry);
        reg.SetRoot(RegistryHive::CurrentUser);
        reg.OpenKey(kSettingsKey, true);
        // SelectValue names the value that the next read or write applies to, so each pair must
        // stay together.
        reg.SelectValue(QStringLiteral("savepassword"));
        const bool savePassword = reg.ReadBool();
        chkpass->setChecked(savePassword);
        // Name and password are restored together or not at all; rememberChoices writes both under
        // the same flag.
        if (savePassword) {
            reg.SelectValue(QStringLiteral("username"));
            edt_user->setText(reg.ReadText(false));
            reg.SelectValue(QStringLiteral("password"));
            const QString stored = reg.ReadText(false);
            // a locked keyring may ask the user first: keep the windows painting
            SecretProtector& secrets = m_context.secrets;
            // Undoes the steps of rememberChoices in reverse: Base64 text to bytes, unprotect,
            // then UTF-8 to text.
            const QByteArray blob = QByteArray::fromBase64(stored.toLatin1());
            const auto plain = callOnWorker([&secrets, blob] { return secrets.unprotect(blob); });
            // a value that cannot be unprotected is taken as the text itself
            edt_pass->setText(plain ? QString::fromUtf8(*plain) : stored);
        }
        reg.SelectValue(QStringLiteral("savelang"));
        const QString saved = reg.ReadText(false);
        // With no saved language the first entry is selected and langChange is not run, so the
        // language in force stays.
        if (saved.isEmpty()) {
            lang->setCurrentIndex(0);
            return;
        }
        bool isNumber = false;
        const int index = saved.toInt(&isNumber);
        if (!isNumber)
            return; // selector and language stay as they are
        // A number outside the list clears the selection: with two entries "1" selects the second,
        // while "7" gives -1. langChange then runs with that -1 as well.
        lang->setCurrentIndex(index >= 0 && index < lang->count() ? index : -1);
        langChange();
    } catch (const RegistryError&) {
        // the rest of the saved choices is abandoned
    }
}

void Tfrmlogin::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Each show event loads the banner again, not just the first one.
    FormShow();
}

void Tfrmlogin::FormShow()
{
    wb1->navigate(QStringLiteral("http://") + m_context.settings.bannerHost +
                  QStringLiteral("/pxnclient67/top.htm"));
}

bool Tfrmlogin::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true consumes the double click, so the combo box does not handle it in its own way
    // on top of the switch.
    if (watched == lang && event->type() == QEvent::MouseButtonDblClick) {
        langDblClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void Tfrmlogin::langChange()
{
    // The index is passed on as it is, and it can be -1 when nothing is selected. Both this dialog
    // and the main window are handed over for the change.
    applyLanguageChoice(m_context, lang->currentIndex(), this, m_mainWindow);
}

void Tfrmlogin::langDblClick()
{
    // Switches between the first two languages: 0 becomes 1, and anything else, -1 included,
    // becomes 0.
    lang->setCurrentIndex(lang->currentIndex() == 0 ? 1 : 0);
    langChange();
}

void Tfrmlogin::showStatus(const QString& text)
{
    Label3->setText(text);
    // Needed because failed attempts hide the label; setting a text alone would not bring it back.
    Label3->show();
}

// Common ending for a login that the service node turned down: message, the same text in the
// status line, and focus back on the user name. LoggedIn is not touched.
void Tfrmlogin::refuse(const QString& text)
{
    m_context.messageBoxes.information(this, m_context.applicationTitle, text);
    showStatus(text);
    edt_user->setFocus();
}

// An empty result counts as no answer; btn_loginClick relies on that to move on to the other host.
QString Tfrmlogin::fetchDirectory(const QString& node) const
{
    return m_context.http.fetchText(serviceUrl(node, kDirectoryPath));
}

// Carries one login through its numbered steps. Parts of the shared state, such as the hashes and
// the node names, are already replaced before the credentials are checked, so they do not tell
// whether a login succeeded; LoggedIn is set in step 8.
void Tfrmlogin::btn_loginClick()
{
    ClientState& state = m_context.state;
    const ServiceSettings& settings = m_context.settings;
    const Texts tr = m_context.texts();

    // 1. empty fields (not trimmed: a name of spaces passes and is sent empty)
    if (edt_user->text().isEmpty()) {
        m_context.messageBoxes.show(this, {m_context.applicationTitle, tr(kEmptyUser),
                                           MessageIcon::Warning, MessageButtons::Ok});
        edt_user->setFocus();
        return;
    }
    if (edt_pass->text().isEmpty()) {
        m_context.messageBoxes.show(this, {m_context.applicationTitle, tr(kEmptyPassword),
                                           MessageIcon::Warning, MessageButtons::Ok});
        edt_pass->setFocus();
        return;
    }
    // The trimmed values are used for the hashes and the request, so " bob " logs in as "bob".
    const QString user = edt_user->text().trimmed();
    const QString password = edt_pass->text().trimmed();

    // 2. derived values
    state.UserHash = userHashOf(user, settings);
    state.PasswordHash = passwordHashOf(password, settings);
    // Used after the login to build the address of the line catalogue.
    state.ViewStr = viewStrOf(user, password);

    // 3.-4. the directory names the service node
    showStatus(tr(kAskingDirectory));
    // Paints the status text before the directory request, which may take a while.
    QCoreApplication::processEvents();
    QString answer = fetchDirectory(settings.directoryPrimary);
    DirectoryAnswer directory;
    if (!answer.isEmpty()) {
        directory = DirectoryAnswer::parse(answer);
        // The directory's node comes first here. If the primary host answers with node N and the
        // fallback host is F, the login tries N and then F.
        state.ServiceNode = directory.serviceNode;
        state.FallbackServiceNode = settings.directoryFallback;
    } else {
        answer = fetchDirectory(settings.directoryFallback);
        if (answer.isEmpty()) {
            m_context.messageBoxes.information(this, m_context.applicationTitle, tr(kNoAnswer));
            QCoreApplication::processEvents();
            Label3->hide();
            return;
        }
        directory = DirectoryAnswer::parse(answer);
        // The order is reversed when only the fallback host F answered: F has just shown that it
        // can be reached, so the login tries it first and the node N it named second.
        state.ServiceNode = settings.directoryFallback;
        state.FallbackServiceNode = directory.serviceNode;
    }
    state.ClientPublicIp = directory.clientPublicIp;
    state.BypassRouteAddress = directory.bypassRouteAddress;
    state.LatestVersion = directory.latestVersion;
    state.UpdateMode = directory.updateMode;
    state.UpdateUrl = directory.updateUrl;
    state.IpChangeAllowed = directory.ipChangeAllowed;

    // 5. version gate
    if (state.LatestVersion == kAnnouncedVersion) {
        // Restarts the version notices: the count goes back to zero and the main window's
        // "vercheck" timer, if there is one, starts anew.
        state.VersionNoticeCount = 0;
        if (m_mainWindow)
            if (auto* vercheck = m_mainWindow->findChild<QTimer*>(QStringLiteral("vercheck")))
                vercheck->start();
        // Mode "3" leaves the user no choice: the login ends and the update address is opened
        // without a prompt.
        if (state.UpdateMode == QLatin1String("3")) {
            reject();
            m_context.urlOpener.openUrl(state.UpdateUrl);
            return;
        }
        showStatus(tr(kNewerVersion));
        showModalDialog<TForm6>(_frmunit6, m_context, this);
        // "2" is what the download button of TForm6 leaves behind, having already opened the
        // address, so the login just ends here.
        if (state.UpdateChoice == QLatin1String("2")) {
            reject();
            return;
        }
    }

    // 6. login at the service node, repeated once at the fallback node
    const HttpReply reply = postWithFallback(
        m_context.http, state.ServiceNode, state.FallbackServiceNode,
        languagePage(QStringLiteral("/sysadmin/useradmin/usercheckpxn67"), state.LanguageId),
        {{QStringLiteral("UserID"), user}, {QStringLiteral("Upassword"), password}});
    // A failed request is turned into an empty text, so it takes the same path as an empty reply.
    const QString account = reply.ok ? reply.body : QString();

    // 7. refusals, compared as whole texts
    if (account.isEmpty()) {
        m_context.messageBoxes.information(this, m_context.applicationTitle, tr(kNoAnswer));
        Label3->hide();
        edt_user->setFocus();
        return;
    }
    // On success the same reply carries the account information, so only the exact word counts as
    // a refusal; a text that merely contains "expire" is taken as a login.
    if (account == QLatin1String("error"))
        return refuse(tr(kWrongCredentials));
    if (account == QLatin1String("expire"))
        return refuse(tr(kExpired));
    if (account == QLatin1String("useup"))
        return refuse(tr(kUsedUp));

    // 8. success
    state.LoggedIn = true;
    const QString pages =
        QStringLiteral("http://") + state.ServiceNode + QStringLiteral("/sysadmin/useradmin/");
    // These three addresses are what TForm4, TForm2 and TForm3 post to.
    state.PasswordPageUrl = pages + QStringLiteral("mypass_savepxn67.php");
    state.RegisterPageUrl = pages + QStringLiteral("user_self_new_savepxn67.php");
    state.TopUpPageUrl = pages + QStringLiteral("reckon_new_savepxn67.php");
    state.LoginUser = user;
    state.LoginPassword = password;
    state.AccountInfo = account;
    // Has to follow the assignments above, because it takes the user name from LoginUser.
    fillMainWindowLabels(account);
    // Called after the service node has accepted the login, so refused credentials are not written
    // to the registry.
    rememberChoices();

    const QString listUrl = catalogueUrl(CataloguePage::List, state.ServiceNode, state.LanguageId,
                                         state.ViewStr, user, m_context.http.codePage());
    // Loaded before accept(), so the catalogue is already in the state when the dialog closes.
    state.LineCatalogue =
        std::make_shared<LineCatalogue>(LineCatalogue::parse(m_context.http.fetchText(listUrl)));
    accept();
}

// Puts the reply of the node behind the user name unchanged: "bob" with the reply "30 days" gives
// "UserName：bob  30 days" in English.
void Tfrmlogin::fillMainWindowLabels(const QString& answer)
{
    const Texts tr = m_context.texts();
    const ClientState& state = m_context.state;
    setControlText(m_mainWindow, QStringLiteral("userlabel"),
                   tr(kUserPrefix) + state.LoginUser + QStringLiteral("  ") + answer);
    setControlText(m_mainWindow, QStringLiteral("statuslabel"), tr(kDisconnected));
    setControlText(m_mainWindow, QStringLiteral("localiplabel"),
                   tr(kLocalIpPrefix) + state.ClientPublicIp);
}

// Writes the choices that FormCreate reads back. The password comes last because protecting it can
// fail, and flags, language and user name are stored by then.
void Tfrmlogin::rememberChoices()
{
    try {
        strings4 reg(m_context.registry);
        reg.SetRoot(RegistryHive::CurrentUser);
        reg.OpenKey(kSettingsKey, true);
        reg.SelectValue(QStringLiteral("savepassword"));
        reg.WriteBool(chkpass->isChecked());
        reg.SelectValue(QStringLiteral("saveautodial"));
        reg.WriteBool(chkstatus->isChecked());
        reg.SelectValue(QStringLiteral("savelang"));
        // Stored as a number in text form. An empty selection is written as "-1", which FormCreate
        // turns into an empty selection again.
        reg.WriteText(QString::number(lang->currentIndex()));
        if (chkpass->isChecked()) {
            reg.SelectValue(QStringLiteral("username"));
            reg.WriteText(edt_user->text());
            // a locked keyring may ask the user first: keep the dialog painting
            SecretProtector& secrets = m_context.secrets;
            // The text is taken as typed, not trimmed as it is for the login, and encoded as UTF-8
            // to match the decoding in FormCreate.
            const QByteArray secret = edt_pass->text().toUtf8();
            const QByteArray blob =
                callOnWorker([&secrets, secret] { return secrets.protect(secret); });
            if (blob.isEmpty())
                return; // never store the password in the clear
            reg.SelectValue(QStringLiteral("password"));
            // The protected bytes are binary while the value is a text, hence Base64.
            reg.WriteText(QString::fromLatin1(blob.toBase64()));
        }
    } catch (const RegistryError&) {
        // the rest of the writes is abandoned
    }
}

void Tfrmlogin::btn_exitClick()
{
    reject();
}

void Tfrmlogin::sButton1Click()
{
    // Opens above this dialog and needs no login first, so a new user can register from here.
    showModalDialog<TForm2>(_frmunit2, m_context, this);
}

void Tfrmlogin::sButton2Click()
{
    showModalDialog<TForm3>(_frmunit3, m_context, this);
}

void Tfrmlogin::sButton3Click()
{
    m_context.urlOpener.openUrl(m_context.settings.cardShopUrl);
}

void Tfrmlogin::sButton4Click()
{
    m_context.urlOpener.openUrl(m_context.settings.customerServiceUrl);
}

} // namespace pxn
