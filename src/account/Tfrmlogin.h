#pragma once

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace pxn {

struct AppContext;
class WebView;

// The login dialog: finds the service node, applies the version gate,
// authenticates, remembers the user's choices and fetches the catalogue.
class Tfrmlogin : public QDialog
{
    Q_OBJECT
public:
    // mainWindow (may be null) is relabelled with the language and receives
    // the login's labels and the version timer.
    Tfrmlogin(AppContext& context, QWidget* mainWindow, QWidget* parent = nullptr);
    ~Tfrmlogin() override;

    void FormCreate();
    void FormShow();
    void btn_loginClick();
    void btn_exitClick();
    void sButton1Click(); // registration
    void sButton2Click(); // top-up
    void sButton3Click(); // card shop
    void sButton4Click(); // customer service
    void langChange();
    void langDblClick();

    WebView* wb1 = nullptr;
    QGroupBox* sGroupBox1 = nullptr;
    QLabel* sLabel1 = nullptr;
    QLineEdit* edt_user = nullptr;
    QLabel* sLabel2 = nullptr;
    QLineEdit* edt_pass = nullptr;
    QLabel* sLabel3 = nullptr;
    QComboBox* lang = nullptr;
    QCheckBox* chkpass = nullptr;
    QCheckBox* chkstatus = nullptr; // hidden
    QPushButton* sButton1 = nullptr;
    QPushButton* sButton2 = nullptr;
    QPushButton* sButton3 = nullptr;
    QPushButton* sButton4 = nullptr;
    QPushButton* btn_login = nullptr;
    QPushButton* btn_exit = nullptr;
    QFrame* Panel1 = nullptr;
    QLabel* Label3 = nullptr;

    QPointer<QDialog> _frmunit2, _frmunit3, _frmunit6, _frmunit4, _frmunit7;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    QString fetchDirectory(const QString& node) const;
    void showStatus(const QString& text);
    void refuse(const QString& text);
    void rememberChoices();
    void fillMainWindowLabels(const QString& answer);

    AppContext& m_context;
    QWidget* m_mainWindow;
};

} // namespace pxn
