/*
 * Runs the password change form: asks for the account name, the old password and the new one
 * twice, and posts them to the password page. The constructor creates the controls first and calls
 * FormShow last, as that writes to labels and buttons that are null until created. The submit
 * handler checks the entries from top to bottom and leaves it to the page to verify the old
 * password. The reply "1" or "ok" then picks the message to show.
 */
#include "account/TForm4.h"

#include "shell/AppContext.h"
#include "shell/ModalDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace pxn {

namespace {

const MessageText kCaption{QStringLiteral("修改密码"), QStringLiteral("Update Password")};
const MessageText kUserLabel{QStringLiteral("用户名:"), QStringLiteral("UserID:")};
const MessageText kOldLabel{QStringLiteral("旧密码:"), QStringLiteral("Password:")};
const MessageText kNewLabel{QStringLiteral("新密码:"), QStringLiteral("New Password:")};
const MessageText kConfirmLabel{QStringLiteral("确认密码:"), QStringLiteral("Confirm Password:")};
const MessageText kSubmit{QStringLiteral("修改"), QStringLiteral("Submit")};
const MessageText kCancel{QStringLiteral("取消"), QStringLiteral("Cancel")};

// The next four belong to checks made before anything is sent; the group after them belongs to the
// page's replies.
const MessageText kEmptyOld{QStringLiteral("旧密码不能为空"),
                            QStringLiteral("Password cannot be empty")};
const MessageText kShortNew{QStringLiteral("新密码至少6位"), QStringLiteral("Need at least 6")};
const MessageText kEmptyConfirm{QStringLiteral("确认密码不能为空"),
                                QStringLiteral("Confirm Password can not be empty")};
const MessageText kMismatch{QStringLiteral("输入的二次密码不一致"),
                            QStringLiteral("The two input password do not match")};

const MessageText kWrongAccount{
    QStringLiteral("用户名或密码不对，请核对后再试"),
    QStringLiteral("The user name or password is incorrect, please check and try again")};
const MessageText kChanged{QStringLiteral("修改成功"), QStringLiteral("Successfully updated")};
const MessageText kFailed{QStringLiteral("修改失败，请稍后再试"),
                          QStringLiteral("update failed, please try again later")};

} // namespace

TForm4::TForm4(AppContext& context, QWidget* parent)
    : SelfServiceDialog(context, kFixedDialogFlags, parent)
{
    setObjectName(QStringLiteral("Form4"));
    UserID = addEntry(sLabel1, "UserID", "sLabel1");
    // Upassword is the old password here, Upassword1 the new one and Upassword2 its confirmation;
    // in TForm2 the new password is Upassword. The names are also the form fields, so they cannot
    // be swapped freely.
    Upassword = addEntry(sLabel2, "Upassword", "sLabel2", true);
    Upassword1 = addEntry(sLabel3, "Upassword1", "sLabel3", true);
    Upassword2 = addEntry(sLabel4, "Upassword2", "sLabel4", true);
    addButtons(sButton1, sButton2);
    connect(sButton1, &QPushButton::clicked, this, &TForm4::sButton1Click);
    FormShow();
}

// Touches texts only, so a repeated call in another language keeps the entries.
void TForm4::FormShow()
{
    const Texts tr = m_context.texts();
    setWindowTitle(tr(kCaption));
    sLabel1->setText(tr(kUserLabel));
    sLabel2->setText(tr(kOldLabel));
    sLabel3->setText(tr(kNewLabel));
    sLabel4->setText(tr(kConfirmLabel));
    sButton1->setText(tr(kSubmit));
    sButton2->setText(tr(kCancel));
}

void TForm4::sButton1Click()
{
    // Drops clicks that come in while a request is running, so a change is not posted twice.
    if (submitting())
        return;
    const QString user = entry(UserID);
    if (!checkUserName(UserID))
        return;
    // The old password is tested for presence only. The six character minimum below applies to the
    // new one, so an account with a shorter old password can still be changed.
    if (entry(Upassword).isEmpty())
        return warn(kEmptyOld, Upassword);
    if (entry(Upassword1).size() < 6)
        return warn(kShortNew, Upassword1);
    // Tested before the comparison, which would otherwise report an empty confirmation as a
    // mismatch.
    if (entry(Upassword2).isEmpty())
        return warn(kEmptyConfirm, Upassword2);
    // the confirmation must match as typed, blanks included
    if (Upassword1->text() != Upassword2->text())
        return warn(kMismatch, Upassword1);

    // LoginPassword stays as it is: the session keeps the password of its login
    const QString answer =
        submit(m_context.state.PasswordPageUrl, QStringLiteral("mypass_savepxn67.php"),
               {{QStringLiteral("UserID"), user},
                {QStringLiteral("Upassword"), entry(Upassword)},
                {QStringLiteral("Upassword1"), entry(Upassword1)},
                {QStringLiteral("Upassword2"), entry(Upassword2)}});
    // The page uses one reply, "1", for a wrong name and a wrong password alike, so the message
    // cannot say which it was.
    report(answer, {{QStringLiteral("1"), kWrongAccount}, {QStringLiteral("ok"), kChanged, true}},
           kFailed);
}

} // namespace pxn
