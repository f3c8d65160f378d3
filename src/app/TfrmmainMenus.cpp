/*
 * Builds what the window offers besides its controls: the menu bar, the menus of the tray icon and
 * the line list, the timers and the tray icon itself. Connected entries lead to a window handler
 * or emit connectRequested or disconnectRequested, so the menus hold no connection logic. The
 * order of the build steps matters: buildMenus needs vt1 from buildControls, and buildTray needs
 * taskmenu1 from buildMenus. Timers are created stopped; FormShow later starts mainshow.
 */
#include "app/Tfrmmain.h"
#include "shell/AppContext.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QTreeView>

namespace pxn {

namespace {

// Adding an action to a menu does not transfer ownership, so owner, the window in these calls,
// keeps it alive. The menu parameter is a plain QWidget so that entries can also go straight onto
// the menu bar. With visible false the entry exists and can be looked up, but takes no place in
// the menu.
QAction* action(QObject* owner, QWidget* menu, const char* name, const QString& text,
                bool visible = true)
{
    auto* a = new QAction(text, owner);
    a->setObjectName(QLatin1String(name));
    a->setVisible(visible);
    menu->addAction(a);
    return a;
}

// The owner is passed as parent because neither QMenuBar::addMenu nor
// QSystemTrayIcon::setContextMenu takes ownership of a menu.
QMenu* submenu(QWidget* owner, const char* name, const QString& title)
{
    auto* menu = new QMenu(title, owner);
    menu->setObjectName(QLatin1String(name));
    return menu;
}

// Drawn in code, so no image file is needed. The circle spans 2 to 30 and its pen of width 2
// reaches 1 to 31, which keeps the edge inside the 32 pixel square.
QIcon trayIcon()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x1b, 0x4f, 0x8a), 2));
    painter.setBrush(QColor(0x2f, 0x80, 0xd8));
    painter.drawEllipse(QRectF(2, 2, 28, 28));
    painter.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // a sail over the hull
    painter.drawLine(QPointF(16, 7), QPointF(16, 22));
    painter.drawLine(QPointF(16, 8), QPointF(23, 19));
    painter.drawLine(QPointF(23, 19), QPointF(16, 19));
    painter.drawLine(QPointF(9, 23), QPointF(23, 23));
    // Painting has to end before the pixmap is copied into the icon.
    painter.end();
    return QIcon(pixmap);
}

} // namespace

void Tfrmmain::buildMenus()
{
    m_mm1 = new QMenuBar(this);
    m_mm1->setObjectName(QStringLiteral("mm1"));
    setMenuBar(m_mm1);

    N2 = submenu(this, "N2", QStringLiteral("帐户管理"));
    connect(action(this, N2, "N11", QStringLiteral("帐户注册")), &QAction::triggered, this,
            &Tfrmmain::N11Click);
    connect(action(this, N2, "N3", QStringLiteral("帐户充值")), &QAction::triggered, this,
            &Tfrmmain::N3Click);
    connect(action(this, N2, "N4", QStringLiteral("修改密码")), &QAction::triggered, this,
            &Tfrmmain::N4Click);
    action(this, N2, "N10", QStringLiteral("登录查询"), false);
    m_mm1->addMenu(N2);

    H1 = submenu(this, "H1", QStringLiteral("使用帮助"));
    action(this, H1, "V1", QStringLiteral("使用教程"));
    action(this, H1, "A1", QStringLiteral("常见问题"));
    action(this, H1, "N12", QStringLiteral("用户须知"));
    action(this, H1, "N13", QStringLiteral("新闻公告"));
    connect(action(this, H1, "N1", QStringLiteral("关于")), &QAction::triggered, this,
            &Tfrmmain::N1Click);
    // addMenu returns the menu's own action, and hiding that removes the whole help menu from the
    // bar. The About box stays reachable through N8 in the tray menu.
    m_mm1->addMenu(H1)->setVisible(false);

    O1 = submenu(this, "O1", QStringLiteral("刷新线路"));
    action(this, O1, "N14", QStringLiteral("刷新线路"));
    L2TPQ1 = action(this, O1, "L2TPQ1", QStringLiteral("L2TP强制生效"), false);
    m_mm1->addMenu(O1);

    // Sits on the bar itself, so one click opens the settings without a drop-down. N16 in the tray
    // menu shares the handler.
    connect(action(this, m_mm1, "N15", QStringLiteral("高级设置")), &QAction::triggered, this,
            &Tfrmmain::N15Click);
    onechangeline = action(this, m_mm1, "onechangeline", QStringLiteral("一键换IP"), false);

    taskmenu1 = submenu(this, "taskmenu1", {});
    connect(action(this, taskmenu1, "N9", QStringLiteral("显示主界面")), &QAction::triggered, this,
            &Tfrmmain::N9Click);
    connect(action(this, taskmenu1, "N7", QStringLiteral("退出")), &QAction::triggered, this,
            &Tfrmmain::N7Click);
    // Connects a signal to a signal: triggering the entry emits connectRequested, as N18 and the
    // Enter key do.
    connect(action(this, taskmenu1, "N5", QStringLiteral("连接"), false), &QAction::triggered, this,
            &Tfrmmain::connectRequested);
    connect(action(this, taskmenu1, "N6", QStringLiteral("断开"), false), &QAction::triggered, this,
            &Tfrmmain::disconnectRequested);
    connect(action(this, taskmenu1, "N16", QStringLiteral("高级设置")), &QAction::triggered, this,
            &Tfrmmain::N15Click);
    connect(action(this, taskmenu1, "N8", QStringLiteral("关于")), &QAction::triggered, this,
            &Tfrmmain::N1Click);

    linemenu = submenu(this, "linemenu", {});
    action(this, linemenu, "N17", QStringLiteral("单个测速"));
    connect(action(this, linemenu, "N18", QStringLiteral("启用连接")), &QAction::triggered, this,
            &Tfrmmain::connectRequested);
    connect(action(this, linemenu, "N19", QStringLiteral("复制线路名称")), &QAction::triggered,
            this, &Tfrmmain::N19Click);
    N20 = action(this, linemenu, "N20", QStringLiteral("收藏线路"));
    // The view reports the position in viewport coordinates, hence the mapping through viewport()
    // and not through vt1, which would be off by the header's height. popup returns at once,
    // without waiting for a choice.
    connect(vt1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { linemenu->popup(vt1->viewport()->mapToGlobal(pos)); });
}

void Tfrmmain::buildTimers()
{
    // Holds the address of the field to fill, so one loop can create the timer and store it in the
    // right member.
    struct TimerSpec
    {
        QTimer** timer;
        const char* name;
        int intervalMs;
    };
    const TimerSpec timers[] = {
        {&mainshow, "mainshow", 1000},
        {&dialupstatus, "dialupstatus", 1000},
        {&dialupcheck, "dialupcheck", 14000},
        {&Timer2, "Timer2", 1000},
        {&rast12, "rast12", 4000},
        {&autodialstatus, "autodialstatus", 20000},
        {&statuscheck, "statuscheck", 218000},
        {&datecheck, "datecheck", 900000},
        {&vercheck, "vercheck", 15000},
        // (interval setting + 10) s, with the setting's default of 180 s until
        // the connect arms it
        {&autochangeline, "autochangeline", 190000},
        {&onechangetime, "onechangetime", 15000},
        {&Timer1, "Timer1", 2000},
        {&statuscheck1, "statuscheck1", 4000},
        {&statuscheck2, "statuscheck2", 16000},
        {&zombiecheck, "zombiecheck", 2000},
        {&zombiecheck2, "zombiecheck2", 15000},
    };
    // With the window as parent, the timers are among those FormClose finds through findChildren
    // and stops. Setting an interval does not start a timer.
    for (const TimerSpec& spec : timers) {
        auto* timer = new QTimer(this);
        timer->setObjectName(QLatin1String(spec.name));
        timer->setInterval(spec.intervalMs);
        *spec.timer = timer;
    }
    // mainshow repeats by type, but mainshowTimer stops it on its first tick, so the work runs
    // once, about a second after FormShow.
    connect(mainshow, &QTimer::timeout, this, &Tfrmmain::mainshowTimer);
}

void Tfrmmain::buildTray()
{
    // The icon is not shown yet; FormCreate does that after a successful login.
    RzTrayIcon1 = new QSystemTrayIcon(trayIcon(), this);
    RzTrayIcon1->setObjectName(QStringLiteral("RzTrayIcon1"));
    // The plain title serves until FormCreate or a title change sets the fuller text from
    // trayToolTip.
    RzTrayIcon1->setToolTip(windowTitle());
    RzTrayIcon1->setContextMenu(taskmenu1);
    connect(RzTrayIcon1, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // A plain click restores the window. Other activation reasons are ignored here;
                // the context menu is opened by the tray icon itself.
                if (reason == QSystemTrayIcon::Trigger)
                    N9Click();
            });
}

} // namespace pxn
