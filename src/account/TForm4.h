#pragma once

#include "account/SelfServiceDialog.h"

namespace pxn {

// The password change dialog. It changes no client state: the running
// client goes on with the password of its login until the next login.
class TForm4 : public SelfServiceDialog
{
    Q_OBJECT
public:
    explicit TForm4(AppContext& context, QWidget* parent = nullptr);

    void FormShow() override;
    void sButton1Click(); // submit

    QLabel* sLabel1 = nullptr;
    QLineEdit* UserID = nullptr;
    QLabel* sLabel2 = nullptr;
    QLineEdit* Upassword = nullptr;
    QLabel* sLabel3 = nullptr;
    QLineEdit* Upassword1 = nullptr;
    QLabel* sLabel4 = nullptr;
    QLineEdit* Upassword2 = nullptr;
    QPushButton* sButton1 = nullptr;
    QPushButton* sButton2 = nullptr;
};

} // namespace pxn
