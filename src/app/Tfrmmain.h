#pragma once

#include "shell/MainControls.h"
#include "shell/MainWindowOps.h"

#include <QMainWindow>
#include <QPointer>

class QAction;
class QDialog;
class QFrame;
class QGroupBox;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTimer;

namespace pxn {

struct AppContext;
class BatchTestControl;
class ConnectionControl;
class LineChanger;
class LineListView;
class LineSelectors;
class RoutingControl;
class SingleTestControl;
class Supervision;
class WebView;

// The main window: the hub of the running program. Control, menu, timer and
// handler names are the ones the rest of the program and the tests look for.
// It fills the controls its controllers work on and serves their operations.
class Tfrmmain : public QMainWindow, public MainControls, public MainWindowOps
{
    Q_OBJECT
public:
    explicit Tfrmmain(AppContext& context, QWidget* parent = nullptr);
    ~Tfrmmain() override;

    // The window's creation work at start-up: caption, the modal login, the
    // tray icon. False when no login succeeded; the close sequence then ran.
    bool FormCreate();

    // The dialog in front of the window when one is open, else the window,
    // restored; nothing shows the window before the login did.
    void bringToFront();

    void showBalloon(const QString& title, const QString& text) override;
    void removeSplitRoutes() override;
    void hideToTray() override;

    // Handlers
    void FormShow();
    void mainshowTimer();
    bool FormCloseQuery(); // true: closing goes on
    void FormClose();      // the close sequence; ends the process
    void N1Click();        // About (also N8)
    void N7Click();        // exit
    void N9Click();        // restore from the tray
    void N11Click();       // registration dialog
    void N3Click();        // top-up dialog
    void N4Click();        // password dialog
    void N15Click();       // settings dialog (also N16)
    void N19Click();       // copy the line name

    // The line list and the catalogue selectors, for the subsystems that use them.
    LineListView* lineList() const { return m_lineList; }
    LineSelectors* lineSelectors() const { return m_lineSelectors; }
    // Connect, disconnect, the dial components and the dial-state timers.
    ConnectionControl& connection() const { return *m_connection; }
    // The batch and the single latency test.
    BatchTestControl& batchTest() const { return *m_batchTest; }
    SingleTestControl& singleTest() const { return *m_singleTest; }
    // The timers above the connection: dial state and redial, status display,
    // heartbeat, expiry and version checks, line changes.
    Supervision& supervision() const { return *m_supervision; }
    // The automatic and the one-key line change.
    LineChanger& lineChanger() const;
    // The split routes, the route tools and the adapters' DNS servers.
    RoutingControl& routing() const { return *m_routing; }

    // Visible controls
    WebView* web1 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QLabel* sLabel2 = nullptr;
    QLabel* sLabel3 = nullptr;
    QLabel* sLabel4 = nullptr;
    WebView* web2 = nullptr;
    QFrame* Panel1 = nullptr;
    QFrame* Panel2 = nullptr;
    QLabel* localiplabel = nullptr;
    QLabel* userlabel = nullptr;

    // Hidden controls
    QLabel* sLabel5 = nullptr;
    QRadioButton* sRadioButton1 = nullptr;
    QPushButton* sButton1 = nullptr;
    QPushButton* sButton2 = nullptr;
    QPushButton* sButton3 = nullptr;
    QLabel* LabelSpeed = nullptr;
    QLabel* LabelDataXmit = nullptr;
    QLabel* LabelDataRecv = nullptr;
    QLabel* connname = nullptr;
    QLabel* clientip = nullptr;
    QLabel* serverip = nullptr;

    // Menus
    QMenu* N2 = nullptr;
    QMenu* H1 = nullptr;
    QMenu* O1 = nullptr;
    QMenu* taskmenu1 = nullptr;
    QMenu* linemenu = nullptr;
    QAction* N20 = nullptr; // the line menu's star

    // Timers, all stopped at creation
    QTimer* mainshow = nullptr;
    QTimer* statuscheck1 = nullptr;
    QTimer* statuscheck2 = nullptr;
    QTimer* zombiecheck = nullptr;
    QTimer* zombiecheck2 = nullptr;

    // Slots of the dialogs shown modally; empty while none is shown
    QPointer<QDialog> _frmunit2, _frmunit3, _frmunit4, _frmunit7, _frmlogin;

signals:
    // After each balloon, so the balloons can be followed without a tray host.
    void balloonShown(const QString& title, const QString& text);
    // The connect command: Enter in the window or the line list, N18, N5.
    void connectRequested();
    // The disconnect command: N6, and the tray's exit while connected.
    void disconnectRequested();
    // The close sequence's hang-up and entry deletion.
    void releaseDialEntry();

    // Steps of the first show, in this order. The parts that serve them
    // report their failures, and the show goes on past them.
    void loadCatalogueIntoSelectors(); // with its own fall-back to the first area
    void showRememberedArea();
    void readDnsConfiguration();
    // Steps of the close sequence, in this order; the same rule holds.
    void unregisterHotKey();
    void removeRoutes(); // only while split routes are in place
    void restoreDns();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildControls();
    void buildMenus();
    void buildTimers();
    void buildTray();
    // Who talks to whom: the subsystems' signals to each other's slots.
    void wireSubsystems();
    // Creates the dialog, keeps it in the slot while it is shown modally.
    template <typename Dialog> void showModal(QPointer<QDialog>& slot);

    AppContext& m_context;
    bool m_closing = false;
    LineListView* m_lineList = nullptr;
    LineSelectors* m_lineSelectors = nullptr;
    ConnectionControl* m_connection = nullptr;
    BatchTestControl* m_batchTest = nullptr;
    SingleTestControl* m_singleTest = nullptr;
    Supervision* m_supervision = nullptr;
    RoutingControl* m_routing = nullptr;
    bool m_shownOnce = false;

    QMenuBar* m_mm1 = nullptr;
    // Written by other parts of the program, never seen by the user
    QLabel* m_sLabel1 = nullptr;
    QLabel* m_Label1 = nullptr;
    QLabel* m_Label2 = nullptr;
    QGroupBox* m_GroupBox1 = nullptr;
    QLabel* m_Lab_card = nullptr;
    QFrame* m_pan_button = nullptr;
    QStatusBar* m_sb001 = nullptr;
    QStatusBar* m_StatusBar1 = nullptr;
    QPushButton* m_Button1 = nullptr;
    QWidget* m_sb = nullptr;
};

} // namespace pxn
