#pragma once

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSystemTrayIcon;
class QTimer;
class QTreeView;
class QWidget;

namespace pxn {

// The main window's controls and timers that the line, connection and
// supervision controllers work on, under the window's own names. The window
// fills them; the controllers get this instead of the window, so they never
// depend on what composes them.
struct MainControls
{
    // The window as a plain widget: the parent of the controllers and of
    // their message boxes and test window.
    QWidget* mainWindow = nullptr;

    // Line choice
    QComboBox* AreaTxt2 = nullptr;
    QComboBox* AreaTxt = nullptr;
    QComboBox* IPAddrTxt = nullptr;
    QTreeView* vt1 = nullptr;
    QLineEdit* linenametxt = nullptr;
    QPushButton* linenamesearch = nullptr;
    QComboBox* com_game = nullptr;
    QComboBox* routetype = nullptr;

    // Commands and options
    QPushButton* btn_speed = nullptr;
    QPushButton* cesu = nullptr;
    QRadioButton* rb_pptp = nullptr;
    QRadioButton* rb_lp2p = nullptr;
    QCheckBox* sCheckBox1 = nullptr;
    QPushButton* btn_conn = nullptr;
    QPushButton* btn_conn2 = nullptr;
    QPushButton* btn_disconn = nullptr;

    // Status
    QLabel* statuslabel = nullptr;
    QLabel* linelabel = nullptr;
    QLabel* datalabel = nullptr;
    QLabel* protocollabel = nullptr;
    QLabel* lbl_info = nullptr;
    // The traffic guard's word: why traffic is blocked; hidden when it has none.
    QLabel* guardlabel = nullptr;
    QSystemTrayIcon* RzTrayIcon1 = nullptr;

    // Panels 0 to 2 of StatusBar1 and btn_zz (outside the visible client area).
    QLabel* statusPanel(int index) const { return statusPanels[index]; }
    QPushButton* btn_zz() const { return zzButton; }
    QLabel* statusPanels[3] = {};
    QPushButton* zzButton = nullptr;

    // Timers of the dial, the supervision and the batch latency test
    QTimer* dialupstatus = nullptr;
    QTimer* dialupcheck = nullptr;
    QTimer* Timer2 = nullptr;
    QTimer* rast12 = nullptr;
    QTimer* autodialstatus = nullptr;
    QTimer* statuscheck = nullptr;
    QTimer* datecheck = nullptr;
    QTimer* autochangeline = nullptr;
    QTimer* onechangetime = nullptr;
    QTimer* Timer1 = nullptr;
    QTimer* vercheck = nullptr;

    // Hidden menu command that forces the L2TP preparation
    QAction* L2TPQ1 = nullptr;

    // The hidden menu item the line-change hot key clicks
    QAction* onechangeline = nullptr;
};

} // namespace pxn
