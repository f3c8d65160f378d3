#include "app/Tfrmmain.h"

#include "account/AccountHashes.h"
#include "account/TForm2.h"
#include "account/TForm3.h"
#include "account/TForm4.h"
#include "lines/BatchTestControl.h"
#include "lines/LineListView.h"
#include "lines/LineSelectors.h"
#include "lines/SingleTestControl.h"
#include "net/RoutingControl.h"
#include "platform/DesktopNotifier.h"
#include "shell/AppContext.h"
#include "shell/Clock.h"
#include "shell/HttpClient.h"
#include "shell/LogCategories.h"
#include "shell/MessageBoxes.h"
#include "shell/TrayPresence.h"
#include "shell/WebView.h"
#include "supervision/Supervision.h"
#include "supervision/TForm7.h"
#include "vpn/ConnectionControl.h"
#include "vpn/ConnectionSession.h"
#include "vpn/TrafficGuardRequest.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QTreeView>

namespace pxn {

namespace {

const QString kShowPending = QStringLiteral("2");
const QString kShowDone = QStringLiteral("1");

} // namespace

Tfrmmain::Tfrmmain(AppContext& context, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint),
      m_context(context)
{
    mainWindow = this;
    setObjectName(QStringLiteral("frmmain"));
    setWindowTitle(m_context.applicationTitle);
    buildControls();
    buildMenus();
    buildTimers();
    buildTray();

    // lines <- connection <- supervision, routing; wired in TfrmmainWiring
    m_lineList = new LineListView(m_context, *this);
    m_lineSelectors = new LineSelectors(m_context, *this, *m_lineList);
    m_connection = new ConnectionControl(m_context, *this, *this);
    m_batchTest = new BatchTestControl(m_context, *this, *m_lineList);
    m_singleTest = new SingleTestControl(m_context, *this);
    m_supervision =
        new Supervision(m_context, *this, *this, m_connection->session(), m_connection->controls(),
                        m_connection->connector(), m_connection->disconnector());
    m_routing = new RoutingControl(m_context, *this, {sButton1, sButton2, sButton3},
                                   m_context.routeRecordPath);
    wireSubsystems();

    // The window's size follows the fixed client area and the menu bar.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    layout()->activate();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

Tfrmmain::~Tfrmmain()
{
    // The controllers refer to this window's widgets and filter their events:
    // they go first, newest first, while the widgets are still whole.
    delete m_routing;
    delete m_supervision;
    delete m_singleTest;
    delete m_batchTest;
    delete m_connection;
    delete m_lineSelectors;
    delete m_lineList;
}

void Tfrmmain::showBalloon(const QString& title, const QString& text)
{
    constexpr int kBalloonMs = 10000;
    if (trayAvailable(m_context)) {
        RzTrayIcon1->showMessage(title, text, QSystemTrayIcon::Information, kBalloonMs);
    } else if (m_context.desktopNotifier) {
        // without a tray a balloon would vanish unseen
        QString why;
        if (!m_context.desktopNotifier->notify(title, text, kBalloonMs, &why))
            qCInfo(lcShell) << "balloon not shown:" << why;
    }
    emit balloonShown(title, text);
}

LineChanger& Tfrmmain::lineChanger() const
{
    return m_supervision->lineChanger();
}

void Tfrmmain::removeSplitRoutes()
{
    ConnectionSession& session = m_connection->session();
    if (!session.routesAdded())
        return;
    emit removeRoutes();
    session.setRoutesAdded(false);
}

void Tfrmmain::hideToTray()
{
    hideIntoTray(*this, m_context);
}

void Tfrmmain::FormShow()
{
    m_context.state.MainShowPending = kShowPending;
    mainshow->start();
}

void Tfrmmain::mainshowTimer()
{
    ClientState& state = m_context.state;
    if (state.MainShowPending == kShowPending) {
        emit loadCatalogueIntoSelectors();
        emit showRememberedArea();

        const CheckKeys keys = checkKeysOf(state.UserHash, state.PasswordHash, m_context.settings);
        state.CheckKey1 = keys.key1;
        state.CheckKey2 = keys.key2;

        linelabel->setText(
            m_context.texts()(QStringLiteral("当前节点："), QStringLiteral("Line:")) +
            IPAddrTxt->currentText());

        web1->navigate(serviceUrl(state.ServiceNode, QStringLiteral("/pxnclient67/maintop.htm")));
        web2->navigate(serviceUrl(state.ServiceNode, QStringLiteral("/pxnclient67/news.htm")));

        emit readDnsConfiguration();
    }
    state.MainShowPending = kShowDone;
    mainshow->stop();
}

bool Tfrmmain::FormCloseQuery()
{
    if (!m_context.state.Connected)
        return true;
    const MessageRequest question{
        m_context.applicationTitle,
        m_context.texts()(
            QStringLiteral("VPN正在连接,关闭将断开VPN连接,您确定要关闭吗"),
            QStringLiteral("Network is connected, are you sure you want to close it?")),
        MessageIcon::Question, MessageButtons::YesNo};
    if (m_context.messageBoxes.show(this, question) == MessageAnswer::Yes)
        return true;
    showMinimized();
    return false;
}

void Tfrmmain::FormClose()
{
    m_closing = true;
    // a handler waiting underneath returns at once and stops; nothing runs
    // inside the waits of this sequence
    m_context.clock.beginClosing();
    ClientState& state = m_context.state;

    if (state.LoggedIn)
        m_lineSelectors->saveSelection();
    emit unregisterHotKey();
    state.BatchTestRunning = false;
    m_batchTest->stop();
    removeSplitRoutes();
    emit restoreDns();
    emit releaseDialEntry();
    RzTrayIcon1->hide();
    // Without a program folder the names would point into the working directory.
    if (!state.ProgramDir.isEmpty()) {
        QFile::remove(state.ProgramDir + QStringLiteral("delroute.bat"));
        QFile::remove(state.ProgramDir + QStringLiteral("route.bat"));
    }
    m_connection->session().close();
    // nothing else runs: no tick lands between this and the end of the process
    for (QTimer* timer : findChildren<QTimer*>())
        timer->stop();
    m_context.exitProcess(0);
}

void Tfrmmain::N1Click()
{
    const Texts texts = m_context.texts();
    m_context.messageBoxes.show(
        this, {texts(QStringLiteral("关于"), QStringLiteral("About")),
               texts(QStringLiteral("远帆IP代理 6.7"), QStringLiteral("PXN Network Client 6.7")),
               MessageIcon::Information, MessageButtons::Ok});
}

void Tfrmmain::N7Click()
{
    if (m_context.state.Connected)
        emit disconnectRequested();
    close();
}

void Tfrmmain::N9Click()
{
    showNormal();
    raise();
    activateWindow();
}

void Tfrmmain::bringToFront()
{
    if (m_shownOnce)
        N9Click();
    if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->raise();
        modal->activateWindow();
    }
}

template <typename Dialog> void Tfrmmain::showModal(QPointer<QDialog>& slot)
{
    QPointer<QDialog> dialog = new Dialog(m_context, this);
    slot = dialog;
    dialog->exec();
    delete dialog.data();
    slot.clear();
}

void Tfrmmain::N11Click()
{
    showModal<TForm2>(_frmunit2);
}

void Tfrmmain::N3Click()
{
    showModal<TForm3>(_frmunit3);
}

void Tfrmmain::N4Click()
{
    showModal<TForm4>(_frmunit4);
}

void Tfrmmain::N15Click()
{
    showModal<TForm7>(_frmunit7);
}

void Tfrmmain::N19Click()
{
    QGuiApplication::clipboard()->setText(IPAddrTxt->currentText());
}

void Tfrmmain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Restoring from the tray shows the window again; the first-show work
    // belongs to the first showing only.
    if (!m_shownOnce) {
        m_shownOnce = true;
        FormShow();
    }
}

void Tfrmmain::closeEvent(QCloseEvent* event)
{
    if (m_closing) {
        event->accept();
        return;
    }
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

void Tfrmmain::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Here come the Enters that the focused control ignored. A focused
        // button is pressed, as Space does; elsewhere (drop-downs, radio
        // buttons, the search field) Enter does nothing, so it never redials
        // a live link. Only from the line list, or with no control focused,
        // it connects, and only while connecting is possible.
        QWidget* focus = focusWidget();
        if (auto* button = qobject_cast<QPushButton*>(focus)) {
            if (button->isEnabled() && button->isVisible())
                button->click();
        } else if (!focus || focus == this || focus == vt1 || vt1->isAncestorOf(focus)) {
            if (btn_conn->isEnabled())
                emit connectRequested();
        }
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void Tfrmmain::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized() && trayAvailable(m_context)) {
        // Only the tray icon stays; without a tray the window stays on the
        // task bar. Queued: showMinimized() shows the window again after the
        // state change.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (isMinimized())
                    hide();
            },
            Qt::QueuedConnection);
    } else if (event->type() == QEvent::WindowTitleChange && RzTrayIcon1)
        RzTrayIcon1->setToolTip(trayToolTip(windowTitle(), m_context.state, m_context.texts()));
}

} // namespace pxn
