#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace pxn {

struct AppContext;
class Texts;

// The advanced settings dialog: automatic line change, the line-change hot
// key, automatic redial, minimising to the tray and the DNS servers. Creating
// it loads the stored settings into the client state and registers the hot
// key; confirming validates, applies the DNS choice and stores the rest.
class TForm7 : public QDialog
{
    Q_OBJECT
public:
    explicit TForm7(AppContext& context, QWidget* parent = nullptr);

    void FormCreate();
    void FormShow();
    // Raises ConvertError when an interval is not a whole number.
    void sButton1Click();
    void sButton2Click();

    QGroupBox* sGroupBox1 = nullptr;
    QCheckBox* aclcheck = nullptr;
    QLabel* sLabel1 = nullptr;
    QLineEdit* acltime = nullptr;
    QLabel* sLabel2 = nullptr;
    QCheckBox* acldelcheck = nullptr;
    // Both line changes walk only the starred lines.
    QCheckBox* favouritecheck = nullptr;

    QGroupBox* sGroupBox2 = nullptr;
    QCheckBox* shortcutkeycheck = nullptr;
    QComboBox* shortcutname = nullptr;
    QCheckBox* shortcutdelcheck = nullptr;
    // Says why the hot key cannot work on this desktop; hidden where it can.
    QLabel* hotkeystate = nullptr;

    // Says why the browser data cannot be cleared here; hidden where it can.
    QLabel* cleanstate = nullptr;

    QGroupBox* sGroupBox3 = nullptr;
    QCheckBox* redialcheck = nullptr;
    QLabel* sLabel3 = nullptr;
    QLineEdit* redialtime = nullptr;
    QLabel* sLabel4 = nullptr;

    QGroupBox* sGroupBox4 = nullptr;
    QCheckBox* taskmincheck = nullptr;
    // The batch test's VPN-port probe for lines that drop the echo.
    QCheckBox* portprobecheck = nullptr;

    QGroupBox* sGroupBox5 = nullptr;
    QRadioButton* sRadioButton1 = nullptr;
    QRadioButton* sRadioButton2 = nullptr;
    QRadioButton* sRadioButton3 = nullptr;
    QRadioButton* sRadioButton4 = nullptr;
    QRadioButton* sRadioButton5 = nullptr;
    QRadioButton* sRadioButton6 = nullptr;
    QLineEdit* dnsiptxt = nullptr;

    // The traffic guard: kill switch, its allowances, and IPv6 beside the tunnel.
    QGroupBox* sGroupBox6 = nullptr;
    QCheckBox* killswitchcheck = nullptr;
    QCheckBox* lancheck = nullptr;
    QCheckBox* keepblockcheck = nullptr;
    QCheckBox* ipv6check = nullptr;
    // Says why the guard cannot work here; hidden where it can.
    QLabel* guardstate = nullptr;

    QPushButton* sButton1 = nullptr;
    QPushButton* sButton2 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildControls();
    void loadHotKeyBlock();
    void loadLineChangeBlock();
    void loadRedialBlock();
    void loadProbeBlock();
    void loadFavouritesBlock();
    void loadGuardBlock();
    // False: a warning was shown and the confirmation ends.
    bool applyDnsChoice();
    bool validate();
    // The hot-key switch into the state: register the chosen key or release it.
    void applyHotKeySwitch();
    void saveHotKeyBlock();
    void saveLineChangeBlock();
    void saveRedialBlock();
    void saveProbeBlock();
    void saveFavouritesBlock();
    void saveGuardBlock();
    // Disabled with the reason where the guard cannot work.
    void showGuardState(const Texts& texts);
    void warn(const QString& text);

    AppContext& m_context;
};

} // namespace pxn
