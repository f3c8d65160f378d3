// The main window's creation work at start-up: it shows the login before
// anything else of the running program exists.
#include "account/Tfrmlogin.h"
#include "app/Tfrmmain.h"
#include "shell/AppContext.h"
#include "vpn/ConnectionControl.h"
#include "vpn/ConnectionSession.h"
#include "vpn/TrafficGuardRequest.h"

#include <QSystemTrayIcon>

namespace pxn {

bool Tfrmmain::FormCreate()
{
    setWindowTitle(m_context.applicationTitle);

    {
        auto* login = new Tfrmlogin(m_context, this);
        _frmlogin = login;
        login->exec();
        delete login;
    }

    m_connection->session().open();

    if (!m_context.state.LoggedIn) {
        // the window was never shown: its close sequence ends the process
        FormClose();
        return false;
    }

    RzTrayIcon1->setToolTip(trayToolTip(windowTitle(), m_context.state, m_context.texts()));
    RzTrayIcon1->show();
    return true;
}

} // namespace pxn
