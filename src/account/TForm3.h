#pragma once

#include "account/SelfServiceDialog.h"

namespace pxn {

// The account top-up dialog: credits an account with a prepaid card. It
// changes no client state.
class TForm3 : public SelfServiceDialog
{
    Q_OBJECT
public:
    explicit TForm3(AppContext& context, QWidget* parent = nullptr);

    void FormShow() override;
    void sButton1Click(); // submit

    QLabel* sLabel1 = nullptr;
    QLineEdit* UserID = nullptr;
    QLabel* sLabel2 = nullptr;
    QLineEdit* Upassword = nullptr;
    QLabel* sLabel3 = nullptr;
    QLineEdit* mycardid = nullptr;
    QLabel* sLabel4 = nullptr;
    QLineEdit* mycardpass = nullptr;
    QPushButton* sButton1 = nullptr;
    QPushButton* sButton2 = nullptr;
    QPushButton* sButton3 = nullptr; // hidden, no action
};

} // namespace pxn
