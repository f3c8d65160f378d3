#pragma once

#include "account/SelfServiceDialog.h"

namespace pxn {

// The account registration dialog: checks the entries, posts them with the
// user's security identifier and reports the answer. Registration logs
// nobody in and changes no client state.
class TForm2 : public SelfServiceDialog
{
    Q_OBJECT
public:
    explicit TForm2(AppContext& context, QWidget* parent = nullptr);

    void FormShow() override;
    void sButton1Click(); // submit

    QLabel* sLabel1 = nullptr;
    QLineEdit* UserID = nullptr;
    QLabel* sLabel2 = nullptr;
    QLineEdit* Upassword = nullptr;
    QLabel* sLabel3 = nullptr;
    QLineEdit* Upassword2 = nullptr;
    QLabel* sLabel4 = nullptr;
    QLineEdit* User_Mobile = nullptr;
    QLabel* sLabel5 = nullptr;
    QLineEdit* Email_Address = nullptr;
    QLabel* sLabel6 = nullptr;
    QLineEdit* User_QQ = nullptr;
    QLabel* sLabel7 = nullptr;
    QLineEdit* User_Address = nullptr;
    QLabel* sLabel8 = nullptr; // the note on the contact edits
    QPushButton* sButton1 = nullptr;
    QPushButton* sButton2 = nullptr;
};

} // namespace pxn
