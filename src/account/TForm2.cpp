/*
 * Runs the registration form: lays out the edits, checks what was typed, posts it to the
 * registration page and shows a message for the reply. The constructor has to create the controls
 * before FormShow puts texts on them, since the label pointers are null until then. A click on the
 * submit button walks through the checks in order and stops at the first that fails, so a request
 * leaves the client once all of them have passed. The reply is a short text that selects one of
 * the messages in a table.
 */
#include "account/TForm2.h"

#include "platform/UserIdentity.h"
#include "shell/AppContext.h"
#include "shell/ModalDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace pxn {

namespace {

// Each pair holds the Chinese text first and the English one second; tr() in FormShow picks
// between them.
const MessageText kCaption{QStringLiteral("帐户注册"), QStringLiteral("Register")};
const MessageText kUserLabel{QStringLiteral("用户名:"), QStringLiteral("UserName:")};
const MessageText kPasswordLabel{QStringLiteral("密码:"), QStringLiteral("Password:")};
const MessageText kConfirmLabel{QStringLiteral("确认密码:"), QStringLiteral("Confirm Password:")};
const MessageText kMobileLabel{QStringLiteral("电话:"), QStringLiteral("Phone:")};
const MessageText kEmailLabel{QStringLiteral("邮箱:"), QStringLiteral("E-Mail:")};
const MessageText kQqLabel{QStringLiteral("QQ/MSN:"), QStringLiteral("QQ/MSN:")};
const MessageText kAddressLabel{QStringLiteral("地址:"), QStringLiteral("Address:")};
const MessageText kContactNote{QStringLiteral("这四项联系信息至少要填写一项"),
                               QStringLiteral("The above 4 at least need to fill in 1")};
const MessageText kSubmit{QStringLiteral("注册"), QStringLiteral("Submit")};
const MessageText kCancel{QStringLiteral("取消"), QStringLiteral("Cancel")};

const MessageText kShortPassword{QStringLiteral("密码至少6位"), QStringLiteral("Need at least 6")};
const MessageText kEmptyConfirm{QStringLiteral("确认密码不能为空"),
                                QStringLiteral("Confirm Password can not be empty")};
const MessageText kMismatch{QStringLiteral("输入的二次密码不一致"),
                            QStringLiteral("The two input password do not match")};
const MessageText kNoContact{QStringLiteral("联系信息至少要填写一项"),
                             QStringLiteral("The above 4 at least need to fill in 1")};

// From here on the texts answer replies of the page, not the checks made before sending.
const MessageText kClosed{
    QStringLiteral("已经停止注册功能，请联系客服"),
    QStringLiteral("Has stopped registration function, please contact customer service")};
const MessageText kTaken{QStringLiteral("用户名已经存在，请重新输入用户名"),
                         QStringLiteral("User name already exists, please re-enter a new name")};
const MessageText kRegistered{QStringLiteral("注册成功"),
                              QStringLiteral("Successfully registered")};
const MessageText kFailed{QStringLiteral("注册失败，请再试"),
                          QStringLiteral("Registration failed, please try again")};

} // namespace

TForm2::TForm2(AppContext& context, QWidget* parent)
    : SelfServiceDialog(context, kFixedDialogFlags | Qt::WindowStaysOnTopHint, parent)
{
    setObjectName(QStringLiteral("Form2"));
    // addEntry returns the edit and sets the label pointer passed to it; the final true on the two
    // password rows masks the input.
    UserID = addEntry(sLabel1, "UserID", "sLabel1");
    Upassword = addEntry(sLabel2, "Upassword", "sLabel2", true);
    Upassword2 = addEntry(sLabel3, "Upassword2", "sLabel3", true);
    User_Mobile = addEntry(sLabel4, "User_Mobile", "sLabel4");
    Email_Address = addEntry(sLabel5, "Email_Address", "sLabel5");
    User_QQ = addEntry(sLabel6, "User_QQ", "sLabel6");
    User_Address = addEntry(sLabel7, "User_Address", "sLabel7");
    sLabel8 = addNote("sLabel8");
    addButtons(sButton1, sButton2);
    connect(sButton1, &QPushButton::clicked, this, &TForm2::sButton1Click);
    FormShow();
}

// Writes texts and nothing else, so it can run again after a language change without losing what
// the user typed.
void TForm2::FormShow()
{
    const Texts tr = m_context.texts();
    setWindowTitle(tr(kCaption));
    sLabel1->setText(tr(kUserLabel));
    sLabel2->setText(tr(kPasswordLabel));
    sLabel3->setText(tr(kConfirmLabel));
    sLabel4->setText(tr(kMobileLabel));
    sLabel5->setText(tr(kEmailLabel));
    sLabel6->setText(tr(kQqLabel));
    sLabel7->setText(tr(kAddressLabel));
    sLabel8->setText(tr(kContactNote));
    sButton1->setText(tr(kSubmit));
    sButton2->setText(tr(kCancel));
}

void TForm2::sButton1Click()
{
    // A click that arrives while an earlier request is still running is dropped, so the same form
    // is not posted twice.
    if (submitting())
        return;
    if (!checkUserName(UserID))
        return;
    const QString user = entry(UserID);
    // Five characters are refused and six pass. The length is taken from entry(), the same value
    // that is sent below.
    if (entry(Upassword).size() < 6)
        return warn(kShortPassword, Upassword);
    // An empty confirmation gets its own message here; without this step it would be reported as a
    // mismatch.
    if (entry(Upassword2).isEmpty())
        return warn(kEmptyConfirm, Upassword2);
    // the confirmation must match as typed, blanks included
    if (Upassword->text() != Upassword2->text())
        return warn(kMismatch, Upassword);
    // One filled edit is enough: a User_QQ alone passes. The warning names no edit because it
    // concerns four of them.
    if (entry(User_Mobile).isEmpty() && entry(Email_Address).isEmpty() &&
        entry(User_QQ).isEmpty() && entry(User_Address).isEmpty())
        return warn(kNoContact);

    // The names are the page's form fields. User_True has no edit behind it and goes out empty;
    // usersid comes from the platform, not from the user.
    const FormFields fields{
        {QStringLiteral("UserID"), user},
        {QStringLiteral("Upassword"), entry(Upassword)},
        {QStringLiteral("Upassword2"), entry(Upassword2)},
        {QStringLiteral("User_True"), QString()},
        {QStringLiteral("User_Mobile"), entry(User_Mobile)},
        {QStringLiteral("Email_Address"), entry(Email_Address)},
        {QStringLiteral("User_QQ"), entry(User_QQ)},
        {QStringLiteral("User_Address"), entry(User_Address)},
        {QStringLiteral("usersid"), m_context.userIdentity.GetCurrentUserSidString()},
    };
    // btn_loginClick fills RegisterPageUrl after a successful login, while this dialog can also be
    // opened before one; the page name is passed beside it.
    const QString answer = submit(m_context.state.RegisterPageUrl,
                                  QStringLiteral("user_self_new_savepxn67.php"), fields);
    // The true marks "ok" as the successful outcome; kFailed stands outside the table for replies
    // it does not list.
    report(answer,
           {{QStringLiteral("1"), kClosed},
            {QStringLiteral("2"), kTaken},
            {QStringLiteral("ok"), kRegistered, true}},
           kFailed);
}

} // namespace pxn
