/*
 * Runs the top-up form: takes an account name and password plus the number and password of a
 * prepaid card, and posts the four to the top-up page. The constructor builds the controls,
 * connects the submit button and ends with FormShow, which needs them all to exist. On submit the
 * entries are read once, checked for presence and minimum length, and sent as read. Whether
 * account and card are valid is decided by the page, whose short reply is turned into a message.
 */
#include "account/TForm3.h"

#include "shell/AppContext.h"
#include "shell/ModalDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace pxn {

namespace {

const MessageText kCaption{QStringLiteral("帐户充值"), QStringLiteral("Top Up by Pre-paid cards")};
const MessageText kUserLabel{QStringLiteral("用户名:"), QStringLiteral("UserID:")};
const MessageText kPasswordLabel{QStringLiteral("密码:"), QStringLiteral("Password:")};
const MessageText kCardIdLabel{QStringLiteral("充值卡号:"), QStringLiteral("Card ID:")};
const MessageText kCardPassLabel{QStringLiteral("充值密码:"), QStringLiteral("Card Password:")};
const MessageText kSubmit{QStringLiteral("充值"), QStringLiteral("Submit")};
const MessageText kCancel{QStringLiteral("取消"), QStringLiteral("Cancel")};
const MessageText kBuyCard{QStringLiteral("在线充值续费"), QStringLiteral("Buy Card")};

// Empty and too short are told apart for both card entries, so each of them has two messages.
const MessageText kEmptyPassword{QStringLiteral("密码不能为空"),
                                 QStringLiteral("Password can not be empty")};
const MessageText kEmptyCardId{QStringLiteral("充值卡号不能为空"),
                               QStringLiteral("Card number can not be empty")};
const MessageText kBadCardId{QStringLiteral("充值卡号格式不对"),
                             QStringLiteral("Card number format is wrong")};
const MessageText kEmptyCardPass{QStringLiteral("充值卡密码不能为空"),
                                 QStringLiteral("Card password can not be empty")};
const MessageText kBadCardPass{QStringLiteral("充值卡密码格式不对"),
                               QStringLiteral("Card password format is wrong")};

// Texts for replies of the page; unlike the format messages above, they are shown after a request
// was made.
const MessageText kWrongAccount{
    QStringLiteral("用户名或密码不对，请核对后再试"),
    QStringLiteral("The user name or password is incorrect, please check and try again")};
const MessageText kWrongCard{
    QStringLiteral("充值卡号或密码不对，请核对后再试"),
    QStringLiteral("The card number or password is incorrect, please check and try again")};
const MessageText kCardExpired{QStringLiteral("此充值卡已过期，请核对后再试"),
                               QStringLiteral("This card has expired, please check and try again")};
const MessageText kCredited{QStringLiteral("充值成功"), QStringLiteral("Successfully recharged")};
const MessageText kFailed{QStringLiteral("充值失败，请稍后再试"),
                          QStringLiteral("Recharge failed, please try again later")};

// Both lengths are minimums: a card number of 17 characters is refused, while 18 or more go on to
// the page.
constexpr qsizetype kCardIdLength = 18;
constexpr qsizetype kCardPassLength = 12;

} // namespace

TForm3::TForm3(AppContext& context, QWidget* parent)
    : SelfServiceDialog(context, kFixedDialogFlags, parent)
{
    setObjectName(QStringLiteral("Form3"));
    // The label pointers are passed along with the names because addEntry creates label and edit
    // together.
    UserID = addEntry(sLabel1, "UserID", "sLabel1");
    Upassword = addEntry(sLabel2, "Upassword", "sLabel2", true);
    mycardid = addEntry(sLabel3, "mycardid", "sLabel3");
    // the card's password is a secret like the account's: masked as well
    mycardpass = addEntry(sLabel4, "mycardpass", "sLabel4", true);
    addButtons(sButton1, sButton2);
    // Created here and not by addButtons. It stays hidden, yet it has to exist before FormShow
    // runs, because that sets its text too.
    sButton3 = new QPushButton(this);
    sButton3->setObjectName(QStringLiteral("sButton3"));
    sButton3->hide();
    connect(sButton1, &QPushButton::clicked, this, &TForm3::sButton1Click);
    FormShow();
}

// Sets texts only, so running it again in another language leaves the entries alone.
void TForm3::FormShow()
{
    const Texts tr = m_context.texts();
    setWindowTitle(tr(kCaption));
    sLabel1->setText(tr(kUserLabel));
    sLabel2->setText(tr(kPasswordLabel));
    sLabel3->setText(tr(kCardIdLabel));
    sLabel4->setText(tr(kCardPassLabel));
    sButton1->setText(tr(kSubmit));
    sButton2->setText(tr(kCancel));
    sButton3->setText(tr(kBuyCard));
}

void TForm3::sButton1Click()
{
    // Keeps a second click from starting another request for the same card while the first is
    // under way.
    if (submitting())
        return;
    // The values are read once, so what the checks below look at is exactly what is posted.
    const QString user = entry(UserID);
    const QString password = entry(Upassword);
    const QString cardId = entry(mycardid);
    const QString cardPass = entry(mycardpass);
    // A false result ends the click with no warn() call here, unlike the checks that follow.
    if (!checkUserName(UserID))
        return;
    if (password.isEmpty())
        return warn(kEmptyPassword, Upassword);
    // The empty test has to come before the length test, since an empty number is also shorter
    // than 18 and would be reported as badly formatted.
    if (cardId.isEmpty())
        return warn(kEmptyCardId, mycardid);
    if (cardId.size() < kCardIdLength)
        return warn(kBadCardId, mycardid);
    if (cardPass.isEmpty())
        return warn(kEmptyCardPass, mycardpass);
    // Eleven characters are refused, twelve or more pass; the characters themselves are not looked
    // at here.
    if (cardPass.size() < kCardPassLength)
        return warn(kBadCardPass, mycardpass);

    // TopUpPageUrl is filled by btn_loginClick after a successful login; the page name is handed
    // over as well.
    const QString answer =
        submit(m_context.state.TopUpPageUrl, QStringLiteral("reckon_new_savepxn67.php"),
               {{QStringLiteral("UserID"), user},
                {QStringLiteral("Upassword"), password},
                {QStringLiteral("mycardid"), cardId},
                {QStringLiteral("mycardpass"), cardPass}});
    // "1" concerns the account, "2" and "3" the card, so the user learns which pair of entries to
    // correct. The true marks "ok" as success.
    report(answer,
           {{QStringLiteral("1"), kWrongAccount},
            {QStringLiteral("2"), kWrongCard},
            {QStringLiteral("3"), kCardExpired},
            {QStringLiteral("ok"), kCredited, true}},
           kFailed);
}

} // namespace pxn
