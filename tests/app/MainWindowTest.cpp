/*
 * Drives a main window through its layout, captions, timers, menus, keyboard, tray, first show and
 * closing, and checks what it leaves behind. WindowContext supplies the services, several of them
 * fakes that record, and the base fixture builds the window on them and turns the connection
 * commands and two cleanup steps into entries in one list of calls. A test acts on the window,
 * then reads that list, the recorded message boxes, the exit codes and the shared client state.
 * The derived fixtures add program files on disk or a loopback web server, and run the base set-up
 * first because they need its window.
 */
#include "account/AccountHashes.h"
#include "app/Tfrmmain.h"
#include "platform/CodePage.h"
#include "platform/DesktopNotifier.h"
#include "platform/memory/MemoryHotKey.h"
#include "platform/memory/MemoryRegistry.h"
#include "platform/memory/MemorySystemServices.h"
#include "platform/sim/SimRas.h"
#include "shell/AppContext.h"
#include "shell/HttpClient.h"
#include "shell/LanguageTables.h"
#include "shell/LogCategories.h"
#include "shell/ServiceSettings.h"
#include "shell/WebView.h"
#include "supervision/HotKeyRegistration.h"
#include "support/FakeDesktop.h"
#include "support/FakeUserIdentity.h"
#include "support/LoopbackHttpServer.h"
#include "support/ManualClock.h"
#include "support/NativeBackends.h"
#include "support/QtPrinters.h"
#include "support/WindowSteps.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

using namespace pxn;

namespace {

// Closing saves the selected area and line under this key in the machine hive. The tests also
// check that the user hive has no such key.
const QString kSelectionKey = QStringLiteral("SOFTWARE\\pxnvpnclient");

// A registry whose writes can be made to fail, as a locked-down machine hive does.
class FlakyRegistry final : public MemoryRegistry
{
public:
    // Off at the start, so set-up code can write. Once it is on, setValue throws before anything
    // is stored, and the caller has to cope with a RegistryError.
    bool failWrites = false;
    void setValue(RegistryHive hive, const QString& key, const QString& name,
                  const RegistryValue& value) override
    {
        if (failWrites)
            throw RegistryError("access denied");
        MemoryRegistry::setValue(hive, key, name, value);
    }
};

// The services of the program, with recording fakes where a test looks on.
struct WindowContext
{
    // Declared first because the native backends are built on its path. Members are destroyed in
    // reverse order, so the directory is removed after everything declared below it.
    QTemporaryDir dir;
    test::NativeBackends native = test::nativeBackends(dir.path());
    ClientState state;
    ServiceSettings settings =
        ServiceSettings::load(QStringLiteral(PXN_SOURCE_DIR "/data/service.ini"));
    FlakyRegistry registry;
    HttpClient http;
    const CharMapper& mapper = test::nativeMapper();
    test::RecordingMessageBoxes boxes;
    test::RecordingUrlOpener opener;
    SecretProtector& secrets = *native.secrets;
    QList<int> exitCodes;
    // An optional hook that runs inside the exit callback, so a test can look at the world at the
    // very moment the program would end.
    std::function<void()> onExit;
    ManualClock clock;
    SimRas ras{std::make_shared<ManualSimClock>()};
    IcmpEcho& icmp = *native.icmp;
    test::FakeUserIdentity identity{QStringLiteral("S-1-22-1-1000")};
    MemorySystemServices services;
    // The exit callback captures this, and the context is built from the members above it. A
    // WindowContext must therefore stay where it was made, and the members it uses must stay
    // declared before it.
    AppContext context{state,
                       settings,
                       registry,
                       http,
                       mapper,
                       boxes,
                       opener,
                       secrets,
                       clock,
                       ras,
                       icmp,
                       identity,
                       services,
                       [this](int code) {
                           // The code is recorded and control returns to the caller, so the test
                           // process lives on. The list also shows a second exit: one orderly
                           // close leaves exactly {0}.
                           exitCodes << code;
                           if (onExit)
                               onExit();
                       }};
};

// What a relabelled control shows for a row of the language tables.
QString shownText(QWidget* root, const LabelRow& row)
{
    // The language tables name controls by object name, and findChild searches the whole tree
    // below root. A missing or unknown control gives a marker text, so the comparison fails with a
    // readable message instead of a crash.
    QObject* target = root->findChild<QObject*>(row.control);
    if (!target)
        return QStringLiteral("<missing>");
    // A column of 0 or more asks for a header text, and the control must then be an item view.
    // With -1 the control's own text is read by the casts below.
    if (row.column >= 0) {
        auto* view = qobject_cast<QAbstractItemView*>(target);
        return view->model()->headerData(row.column, Qt::Horizontal).toString();
    }
    if (auto* label = qobject_cast<QLabel*>(target))
        return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(target))
        return button->text();
    if (auto* group = qobject_cast<QGroupBox*>(target))
        return group->title();
    if (auto* menu = qobject_cast<QMenu*>(target))
        return menu->title();
    if (auto* action = qobject_cast<QAction*>(target))
        return action->text();
    // A combo box has no caption of its own, so its first entry stands for it. That is how
    // routetype is checked against 全局加速.
    if (auto* combo = qobject_cast<QComboBox*>(target))
        return combo->itemText(0);
    return QStringLiteral("<unknown kind>");
}

class MainWindowTest : public ::testing::Test
{
protected:
    // The order matters: the tray answer is put in place before the window is built, and the
    // window's own connections exist before they are cut and replaced by recorders.
    void SetUp() override
    {
        QString why;
        ASSERT_TRUE(test::nativeMapperReady(&why)) << why.toStdString();
        // The tests hide and close their window while the event loop still turns. Without this, Qt
        // could quit the application when the last visible window closes.
        QApplication::setQuitOnLastWindowClosed(false);
        // the offscreen platform has no tray; these tests play a desktop with one
        ctx.context.systemTrayAvailable = [this] {
            // Reads the flag at the time of the call, so a test can take the tray away after the
            // window has been built.
            return trayAvailable;
        };
        window = std::make_unique<Tfrmmain>(ctx.context);
        // the connection's commands recorded in place of the real ones
        for (auto command : {&Tfrmmain::connectRequested, &Tfrmmain::disconnectRequested,
                             &Tfrmmain::releaseDialEntry})
            QObject::disconnect(window.get(), command, nullptr, nullptr);
        // The disconnect above names no receiver, so it drops everything attached to the three
        // signals. From here on a command leaves an entry in calls and starts no dialling.
        QObject::connect(window.get(), &Tfrmmain::connectRequested, window.get(),
                         [this] { calls << QStringLiteral("connect"); });
        QObject::connect(window.get(), &Tfrmmain::disconnectRequested, window.get(), [this] {
            calls << QStringLiteral("disconnect");
            // Plays a disconnect that succeeds at once, so code that runs after the signal sees an
            // idle client.
            ctx.state.Connected = false;
        });
        QObject::connect(window.get(), &Tfrmmain::releaseDialEntry, window.get(),
                         [this] { calls << QStringLiteral("releaseDialEntry"); });
        // These two are replaceable steps of the window and not signals, hence the other way of
        // swapping them. A test can replace them again to look at the state at that point of the
        // sequence.
        test::replaceStep(*window, &Tfrmmain::removeRoutes,
                          [this] { calls << QStringLiteral("removeRoutes"); });
        test::replaceStep(*window, &Tfrmmain::unregisterHotKey,
                          [this] { calls << QStringLiteral("unregisterHotKey"); });
    }

    void TearDown() override
    {
        // The window goes first, but a page it asked for may still be loading. The counter of
        // loads belongs to the WebView class and not to one view, so waiting for zero keeps a late
        // load from running into the next test.
        window.reset();
        EXPECT_TRUE(QTest::qWaitFor([] { return WebView::loadsInFlight() == 0; }, 15000));
    }

    // Searches by object name and gives null if the name is missing or the object is of another
    // type. The default type finds menus and actions as well as widgets.
    template <typename T = QObject> T* find(const char* name)
    {
        return window->findChild<T*>(QLatin1String(name));
    }

    // Minimising hides the window once the event loop turns.
    bool minimiseToTray()
    {
        window->showMinimized();
        return waitHiddenInTray();
    }
    // Hidden alone is not enough, since a closed window is hidden too. It must also still be in
    // the minimised state.
    bool waitHiddenInTray()
    {
        return QTest::qWaitFor([this] { return !window->isVisible(); }, 5000) &&
               window->isMinimized();
    }

    void fillSelectors()
    {
        // The first entry becomes current when an empty box is filled. Tests rely on the order:
        // index 1 is 日本 or 东京2, index 2 is 美国 or 大阪1.
        window->AreaTxt2->addItems(
            {QStringLiteral("香港"), QStringLiteral("日本"), QStringLiteral("美国")});
        window->IPAddrTxt->addItems(
            {QStringLiteral("东京1"), QStringLiteral("东京2"), QStringLiteral("大阪1")});
    }

    WindowContext ctx;
    bool trayAvailable = true;
    // Declared after ctx, so that even without TearDown the window would be destroyed before the
    // services it uses.
    std::unique_ptr<Tfrmmain> window;
    // Names of the commands and steps in the order they ran. Tests often compare the whole list,
    // so a further or misplaced call fails them too.
    QStringList calls;
};

TEST_F(MainWindowTest, ClientAreaIsFixedAndControlsSitAtTheirPlaces)
{
    // The size is checked before and after showing, because showing a window can lay it out again.
    // Equal minimum and maximum sizes are what keep the user from resizing it.
    EXPECT_EQ(window->centralWidget()->size(), QSize(797, 513));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(window->centralWidget()->size(), QSize(797, 513));
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_EQ(window->size(), window->minimumSize());
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(window->menuBar()->objectName(), QStringLiteral("mm1"));

    struct Place
    {
        const char* control;
        const char* parent;
        QRect geometry; // empty size: only the position is given
    };
    const Place places[] = {
        {"web1", "clientArea", {3, 1, 790, 75}},
        {"GroupBox2", "clientArea", {6, 77, 380, 85}},
        {"sLabel2", "GroupBox2", {7, 17, 0, 0}},
        {"AreaTxt2", "GroupBox2", {49, 9, 234, 20}},
        {"btn_speed", "GroupBox2", {296, 8, 72, 21}},
        {"sLabel3", "GroupBox2", {7, 41, 0, 0}},
        {"IPAddrTxt", "GroupBox2", {49, 34, 234, 20}},
        {"cesu", "GroupBox2", {296, 33, 72, 21}},
        {"sLabel4", "GroupBox2", {7, 64, 0, 0}},
        {"rb_pptp", "GroupBox2", {43, 60, 0, 0}},
        {"rb_lp2p", "GroupBox2", {120, 60, 0, 0}},
        {"sCheckBox1", "GroupBox2", {195, 60, 0, 0}},
        {"btn_conn", "clientArea", {439, 94, 130, 45}},
        {"btn_disconn", "clientArea", {637, 94, 130, 45}},
        {"linenametxt", "clientArea", {6, 165, 315, 20}},
        {"linenamesearch", "clientArea", {333, 163, 50, 22}},
        {"vt1", "clientArea", {6, 187, 380, 286}},
        {"web2", "clientArea", {393, 157, 400, 316}},
        {"Panel1", "clientArea", {6, 475, 787, 38}},
        {"statuslabel", "Panel1", {6, 5, 0, 0}},
        {"linelabel", "Panel1", {270, 5, 0, 0}},
        {"datalabel", "Panel1", {528, 4, 0, 0}},
        {"protocollabel", "Panel1", {6, 23, 0, 0}},
        {"localiplabel", "Panel1", {270, 23, 0, 0}},
        {"userlabel", "Panel1", {528, 23, 0, 0}},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(p.control);
        auto* widget = find<QWidget>(p.control);
        ASSERT_NE(widget, nullptr);
        EXPECT_FALSE(widget->isHidden());
        EXPECT_EQ(widget->parentWidget()->objectName(), QLatin1String(p.parent));
        // A rectangle without width or height counts as empty. So {7, 17, 0, 0} checks the corner
        // and leaves the size open, while {49, 9, 234, 20} checks both.
        if (p.geometry.isEmpty())
            EXPECT_EQ(widget->pos(), p.geometry.topLeft());
        else
            EXPECT_EQ(widget->geometry(), p.geometry);
        // everything the user sees lies inside the client area
        const QRect inClient(widget->mapTo(window->centralWidget(), QPoint(0, 0)), widget->size());
        // Positions in the table are relative to the parent, so they are mapped up first. For
        // btn_speed this gives x = 6 + 296 = 302 and y = 77 + 8 = 85, which with its size of 72 by
        // 21 lies well inside.
        EXPECT_TRUE(QRect(0, 0, 797, 513).contains(inClient));
    }
}

TEST_F(MainWindowTest, ControlsStartWithTheFormsCaptionsAndStates)
{
    struct Caption
    {
        const char* control;
        const char* text;
    };
    const Caption captions[] = {
        {"sLabel2", "地区："},
        {"sLabel3", "线路："},
        {"sLabel4", "协议："},
        {"rb_pptp", "PPTP"},
        {"rb_lp2p", "L2TP"},
        {"sCheckBox1", "增强加密"},
        {"btn_speed", "批量测速"},
        {"cesu", "单个测速"},
        {"btn_conn", "启动连接"},
        {"btn_disconn", "断开连接"},
        {"linenamesearch", "搜索"},
        {"statuslabel", "未连接"},
        {"protocollabel", "连接方式：自动"},
        {"sLabel5", "模式："},
        {"routetype", "全局加速"},
        {"btn_conn2", "l2tp"},
        {"lbl_info", "PNA/PNA"},
        {"N2", "帐户管理"},
        {"N11", "帐户注册"},
        {"N3", "帐户充值"},
        {"N4", "修改密码"},
        {"N10", "登录查询"},
        {"H1", "使用帮助"},
        {"V1", "使用教程"},
        {"A1", "常见问题"},
        {"N12", "用户须知"},
        {"N13", "新闻公告"},
        {"N1", "关于"},
        {"O1", "刷新线路"},
        {"N14", "刷新线路"},
        {"L2TPQ1", "L2TP强制生效"},
        {"N15", "高级设置"},
        {"onechangeline", "一键换IP"},
        {"N9", "显示主界面"},
        {"N7", "退出"},
        {"N5", "连接"},
        {"N6", "断开"},
        {"N16", "高级设置"},
        {"N8", "关于"},
        {"N17", "单个测速"},
        {"N18", "启用连接"},
        {"N19", "复制线路名称"},
        {"N20", "收藏线路"},
    };
    // The column -1 asks for the control's own text, and the empty text of the row is not used by
    // shownText.
    for (const Caption& c : captions)
        EXPECT_EQ(shownText(window.get(), {QLatin1String(c.control), {}, -1}),
                  QString::fromUtf8(c.text))
            << c.control;

    EXPECT_EQ(window->windowTitle(), ctx.context.applicationTitle);
    EXPECT_TRUE(window->rb_pptp->isChecked());
    EXPECT_FALSE(window->rb_lp2p->isChecked());
    EXPECT_FALSE(window->btn_disconn->isEnabled());
    EXPECT_TRUE(window->btn_conn->isEnabled());
    EXPECT_FALSE(window->com_game->isEnabled());
    EXPECT_EQ(window->routetype->count(), 1);

    QTreeView* list = window->vt1;
    EXPECT_FALSE(list->rootIsDecorated());
    EXPECT_TRUE(list->uniformRowHeights());
    ASSERT_EQ(list->model()->columnCount(), 5);
    // The widths add up to 379, one pixel less than the 380 of the list, so a wider column would
    // no longer fit beside the others.
    const int widths[] = {150, 80, 70, 55, 24};
    const char* headers[] = {"线路名称", "延时(ms)", "在线率", "L2TP", "★"};
    for (int column = 0; column < 5; ++column) {
        EXPECT_EQ(list->header()->sectionSize(column), widths[column]);
        EXPECT_EQ(list->model()->headerData(column, Qt::Horizontal).toString(),
                  QString::fromUtf8(headers[column]));
    }
    // Column 1 is the delay, so the list starts out marked as sorted by it.
    EXPECT_EQ(list->header()->sortIndicatorSection(), 1);
}

TEST_F(MainWindowTest, HiddenAndOutsideControlsExistButAreNeverSeen)
{
    // These controls are explicitly hidden, so their place does not matter. The second group is
    // checked by its place as well.
    for (const char* name : {"sLabel5", "routetype", "sRadioButton1", "btn_conn2", "sButton1",
                             "sButton2", "sButton3", "lbl_info"}) {
        auto* widget = find<QWidget>(name);
        ASSERT_NE(widget, nullptr) << name;
        EXPECT_TRUE(widget->isHidden()) << name;
    }
    for (const char* name :
         {"LabelSpeed", "LabelDataXmit", "LabelDataRecv", "connname", "clientip", "serverip",
          "sLabel1", "Label1", "Label2", "GroupBox1", "Lab_card", "pan_button", "btn_zz", "sb001",
          "StatusBar1", "Button1", "sb", "AreaTxt", "com_game"}) {
        auto* widget = find<QWidget>(name);
        ASSERT_NE(widget, nullptr) << name;
        // The window is not shown in this test, so isVisible would be false for any control.
        // isVisibleTo asks whether the control would appear if the window were shown.
        EXPECT_FALSE(widget->isVisibleTo(window.get())) << name;
        // The client area is 797 wide, so a left edge at 797 or more lies beyond its right border.
        EXPECT_GE(widget->mapTo(window->centralWidget(), QPoint(0, 0)).x(), 797) << name;
    }
    // findChildren gives the labels in child order, so the three widths also depend on the order
    // in which the panels were added.
    const auto panels = find<QWidget>("StatusBar1")->findChildren<QLabel*>();
    ASSERT_EQ(panels.size(), 3);
    EXPECT_EQ(panels[0]->width(), 200);
    EXPECT_EQ(panels[1]->width(), 220);
    EXPECT_EQ(panels[2]->width(), 200);
}

TEST_F(MainWindowTest, EveryLanguageRowRelabelsItsControl)
{
    // A first pass over the table: setControlText must find and accept the control of each row.
    // This gives a clear failure for a wrong name before the language checks begin.
    for (const LabelRow& row : mainWindowRows())
        EXPECT_TRUE(setControlText(window.get(), row.control, row.text.simplified, row.column))
            << row.control.toStdString() << " column " << row.column;

    struct Language
    {
        int item;
        QString title;
        std::function<QString(const MessageText&)> expected;
    };
    // Simplified Chinese comes last on purpose of the check: the window starts with these
    // captions, so testing it first would pass even if nothing were relabelled. Here the texts
    // have to come back from another language.
    const Language languages[] = {
        {1, QStringLiteral("PXN Network Client 6.7"),
         [](const MessageText& t) {
             return t.english;
         }},
        {2, QStringLiteral("遠帆IP代理 6.7"),
         [this](const MessageText& t) {
             return ctx.mapper.toTraditional(t.simplified);
         }},
        {0, QStringLiteral("远帆IP代理 6.7"),
         [](const MessageText& t) {
             return t.simplified;
         }},
    };
    for (const Language& language : languages) {
        // The traditional texts are produced by the system's character mapping. Where the system
        // has none, there is nothing to compare with and the case is left out.
        if (language.item == 2 && !test::systemMapsTraditional())
            continue;
        SCOPED_TRACE(language.item);
        applyLanguageChoice(ctx.context, language.item, nullptr, window.get());
        // The title and the tray tip are not rows of the table, so they are checked on their own.
        EXPECT_EQ(window->windowTitle(), language.title);
        EXPECT_EQ(window->RzTrayIcon1->toolTip(), language.title);
        for (const LabelRow& row : mainWindowRows())
            EXPECT_EQ(shownText(window.get(), row), language.expected(row.text))
                << row.control.toStdString() << " column " << row.column;
    }
}

TEST_F(MainWindowTest, TimersHaveTheirIntervalsAndAllStartStopped)
{
    struct Timer
    {
        const char* name;
        int intervalMs;
    };
    // Intervals are in milliseconds: 218000 is 3 minutes 38 seconds and 900000 is 15 minutes. A
    // changed interval in the window has to be changed here too.
    const Timer timers[] = {
        {"mainshow", 1000},         {"dialupstatus", 1000}, {"dialupcheck", 14000},
        {"Timer2", 1000},           {"rast12", 4000},       {"autodialstatus", 20000},
        {"statuscheck", 218000},    {"datecheck", 900000},  {"vercheck", 15000},
        {"onechangetime", 15000},   {"Timer1", 2000},       {"statuscheck1", 4000},
        {"statuscheck2", 16000},    {"zombiecheck", 2000},  {"zombiecheck2", 15000},
        {"autochangeline", 190000},
    };
    // Counts the timers owned directly by the window, leaving out those inside child widgets. A
    // new timer needs a row in the table, or this count fails.
    EXPECT_EQ(window->findChildren<QTimer*>(Qt::FindDirectChildrenOnly).size(),
              static_cast<qsizetype>(std::size(timers)));
    for (const Timer& t : timers) {
        auto* timer = find<QTimer>(t.name);
        ASSERT_NE(timer, nullptr) << t.name;
        EXPECT_EQ(timer->interval(), t.intervalMs) << t.name;
        EXPECT_FALSE(timer->isActive()) << t.name;
        // None of them is single-shot, so a handler meant to run once has to stop its timer
        // itself, as the first show does with mainshow.
        EXPECT_FALSE(timer->isSingleShot()) << t.name;
    }
}

TEST_F(MainWindowTest, MenusHoldTheirItemsWithTheirVisibility)
{
    struct Item
    {
        const char* name;
        const char* menu;
        bool visible;
    };
    const Item items[] = {
        {"N2", "mm1", true},        {"N11", "N2", true},
        {"N3", "N2", true},         {"N4", "N2", true},
        {"N10", "N2", false},       {"H1", "mm1", false},
        {"V1", "H1", true},         {"A1", "H1", true},
        {"N12", "H1", true},        {"N13", "H1", true},
        {"N1", "H1", true},         {"O1", "mm1", true},
        {"N14", "O1", true},        {"L2TPQ1", "O1", false},
        {"N15", "mm1", true},       {"onechangeline", "mm1", false},
        {"N9", "taskmenu1", true},  {"N7", "taskmenu1", true},
        {"N5", "taskmenu1", false}, {"N6", "taskmenu1", false},
        {"N16", "taskmenu1", true}, {"N8", "taskmenu1", true},
        {"N17", "linemenu", true},  {"N18", "linemenu", true},
        {"N19", "linemenu", true},
    };
    for (const Item& item : items) {
        SCOPED_TRACE(item.name);
        QObject* found = find(item.name);
        ASSERT_NE(found, nullptr);
        // A submenu sits in its parent as the action returned by menuAction, while a plain entry
        // is an action itself. Visibility and ownership are read from that action in both cases.
        auto* menu = qobject_cast<QMenu*>(found);
        QAction* action = menu ? menu->menuAction() : qobject_cast<QAction*>(found);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->isVisible(), item.visible);
        // The owner may be the menu bar or a popup menu. Both are widgets with a list of actions,
        // so one check serves for both.
        auto* owner = find<QWidget>(item.menu);
        ASSERT_NE(owner, nullptr);
        EXPECT_TRUE(owner->actions().contains(action));
    }
    EXPECT_EQ(window->RzTrayIcon1->contextMenu(), window->taskmenu1);
    EXPECT_EQ(window->vt1->contextMenuPolicy(), Qt::CustomContextMenu);
}

TEST_F(MainWindowTest, AboutBoxSpeaksTheChosenLanguage)
{
    struct Case
    {
        int item; // -1: no language applied
        const char* caption;
        const char* text;
    };
    const Case cases[] = {
        {-1, "关于", "远帆IP代理 6.7"},
        {1, "About", "PXN Network Client 6.7"},
        {2, "關於", "遠帆IP代理 6.7"},
        {0, "关于", "远帆IP代理 6.7"},
    };
    for (const Case& c : cases) {
        if (c.item == 2 && !test::systemMapsTraditional())
            continue;
        SCOPED_TRACE(c.item);
        // The case -1 goes through the same call and comes first, before a real choice has been
        // made. The box must then speak simplified Chinese.
        applyLanguageChoice(ctx.context, c.item, nullptr, window.get());
        // Two entries lead to the same box: N1 in the help menu and N8 in the tray menu. The
        // record is cleared before each, so a size of 1 means one box per click.
        for (const char* action : {"N1", "N8"}) {
            ctx.boxes.shown.clear();
            find<QAction>(action)->trigger();
            ASSERT_EQ(ctx.boxes.shown.size(), 1) << action;
            const MessageRequest& box = ctx.boxes.shown.first();
            EXPECT_EQ(box.caption, QString::fromUtf8(c.caption));
            EXPECT_EQ(box.text, QString::fromUtf8(c.text));
            EXPECT_EQ(box.buttons, MessageButtons::Ok);
        }
    }
}

TEST_F(MainWindowTest, ClosingWhileConnectedAndAnsweringNoKeepsRunningInTheTray)
{
    applyLanguageChoice(ctx.context, 1, nullptr, window.get());
    ctx.state.Connected = true;
    window->show();
    // The answer must be queued before close is called, because the question is asked and answered
    // inside that call.
    ctx.boxes.setNextAnswers({MessageAnswer::No});

    // close returns false when the window refuses the close event, which is what the answer No has
    // to cause.
    EXPECT_FALSE(window->close());

    ASSERT_EQ(ctx.boxes.shown.size(), 1);
    const MessageRequest& question = ctx.boxes.shown.first();
    EXPECT_EQ(question.caption, QStringLiteral("PXN Network Client 6.7"));
    EXPECT_EQ(question.text,
              QStringLiteral("Network is connected, are you sure you want to close it?"));
    EXPECT_EQ(question.icon, MessageIcon::Question);
    EXPECT_EQ(question.buttons, MessageButtons::YesNo);
    EXPECT_TRUE(ctx.exitCodes.isEmpty());
    // Still empty, so the answer No came before the cleanup: neither the hot key nor the dial
    // entry was given up.
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(ctx.state.Connected);
    EXPECT_TRUE(waitHiddenInTray());
    // Asked again after the wait, since the hiding needs a turn of the event loop and a late exit
    // could come with it.
    EXPECT_TRUE(ctx.exitCodes.isEmpty());
}

TEST_F(MainWindowTest, ClosingWhileConnectedAndAnsweringYesEndsTheProcess)
{
    ctx.state.Connected = true;
    window->show();
    ctx.boxes.setNextAnswers({MessageAnswer::Yes});

    EXPECT_TRUE(window->close());

    ASSERT_EQ(ctx.boxes.shown.size(), 1);
    EXPECT_EQ(ctx.boxes.shown.first().text,
              QStringLiteral("VPN正在连接,关闭将断开VPN连接,您确定要关闭吗"));
    EXPECT_EQ(ctx.boxes.shown.first().caption, QStringLiteral("远帆IP代理 6.7"));
    EXPECT_EQ(ctx.exitCodes, QList<int>{0});
    // The hot key is released before the dial entry. The disconnect command is absent although the
    // client was connected, and so is the route step, because RoutesAdded was not set.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("unregisterHotKey"),
                                  QStringLiteral("releaseDialEntry")}));
}

TEST_F(MainWindowTest, ClosingWhileIdleAsksNothing)
{
    window->show();
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(ctx.boxes.shown.isEmpty());
    EXPECT_EQ(ctx.exitCodes, QList<int>{0});
}

TEST_F(MainWindowTest, ExitWhileConnectedDisconnectsFirstAndAsksNothing)
{
    ctx.state.Connected = true;
    window->show();
    ASSERT_TRUE(minimiseToTray()); // the tray menu works on the hidden window

    find<QAction>("N7")->trigger();

    // Connected was true at the start, yet leaving by this menu entry asks nothing. It is an
    // explicit exit, unlike closing the window, which asks first.
    EXPECT_TRUE(ctx.boxes.shown.isEmpty());
    EXPECT_EQ(ctx.exitCodes, QList<int>{0});
    ASSERT_FALSE(calls.isEmpty());
    // The disconnect must come before the cleanup steps, so its place in the list is checked and
    // not just its presence.
    EXPECT_EQ(calls.first(), QStringLiteral("disconnect"));
    EXPECT_TRUE(calls.contains(QStringLiteral("releaseDialEntry")));
}

TEST_F(MainWindowTest, ExitWhileIdleDoesNotDisconnect)
{
    find<QAction>("N7")->trigger();
    EXPECT_FALSE(calls.contains(QStringLiteral("disconnect")));
    EXPECT_EQ(ctx.exitCodes, QList<int>{0});
}

class CloseSequenceTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // The trailing slash is needed because file names are appended to this text directly, here
        // and in the checks at exit.
        programDir = ctx.dir.filePath(QStringLiteral("program")) + QLatin1Char('/');
        ASSERT_TRUE(QDir().mkpath(programDir));
        // The close must delete the two route scripts and leave the third file alone, which shows
        // that the directory is not simply emptied.
        for (const char* name : {"route.bat", "delroute.bat", "keep.txt"}) {
            QFile file(programDir + QLatin1String(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("rem\r\n");
        }
        ctx.state.ProgramDir = programDir;
        fillSelectors();
        window->AreaTxt2->setCurrentIndex(1);
        window->IPAddrTxt->setCurrentIndex(2);
        window->RzTrayIcon1->show();
        // Runs from within the exit call, before close returns. It proves that the tray icon and
        // the scripts are gone by the time of the exit, and not merely some time later.
        ctx.onExit = [this] {
            trayVisibleAtExit = window->RzTrayIcon1->isVisible();
            routeFilesAtExit = QFile::exists(programDir + QStringLiteral("route.bat")) ||
                               QFile::exists(programDir + QStringLiteral("delroute.bat"));
        };
    }

    std::optional<QString> saved(const char* name)
    {
        return ctx.registry.readText(RegistryHive::LocalMachine, kSelectionKey,
                                     QLatin1String(name));
    }

    QString programDir;
    MemoryHotKey hotKey; // for the tests that release the real way
    // Both snapshots start as true, the failing value. If the exit hook never ran, the tests that
    // expect false would fail instead of passing by accident.
    bool trayVisibleAtExit = true;
    bool routeFilesAtExit = true;
};

TEST_F(CloseSequenceTest, RunsInOrderAndEndsWithExitCodeZero)
{
    // Each flag turns on a part of the sequence: a login lets the selection be saved, added routes
    // call for their removal, and a running batch test has to be stopped.
    ctx.state.LoggedIn = true;
    ctx.state.RoutesAdded = true;
    ctx.state.BatchTestRunning = true;
    std::optional<QString> savedBeforeHotKey;
    test::replaceStep(*window, &Tfrmmain::unregisterHotKey, [&] {
        calls << QStringLiteral("unregisterHotKey");
        // Takes the saved value while the hot key step runs. Finding "2" here proves that the
        // selection was stored before that step and not just by the end.
        savedBeforeHotKey = saved("IPCombobox2");
    });
    bool batchStoppedBeforeRoutes = false;
    test::replaceStep(*window, &Tfrmmain::removeRoutes, [&] {
        calls << QStringLiteral("removeRoutes");
        // The batch test must already be stopped when the routes are taken away, so the flag is
        // read inside the step.
        batchStoppedBeforeRoutes = !ctx.state.BatchTestRunning;
    });

    window->close();

    EXPECT_EQ(calls,
              (QStringList{QStringLiteral("unregisterHotKey"), QStringLiteral("removeRoutes"),
                           QStringLiteral("releaseDialEntry")}));
    EXPECT_EQ(savedBeforeHotKey, QStringLiteral("2"));
    EXPECT_EQ(saved("AREACombobox2"), QStringLiteral("1"));
    EXPECT_EQ(saved("IPCombobox2"), QStringLiteral("2"));
    // The selection belongs in the machine hive, and the user hive must be left without the key.
    EXPECT_FALSE(ctx.registry.keyExists(RegistryHive::CurrentUser, kSelectionKey));
    EXPECT_TRUE(batchStoppedBeforeRoutes);
    EXPECT_FALSE(ctx.state.BatchTestRunning);
    EXPECT_FALSE(trayVisibleAtExit);
    EXPECT_FALSE(routeFilesAtExit);
    EXPECT_TRUE(QFile::exists(programDir + QStringLiteral("keep.txt")));
    EXPECT_EQ(ctx.exitCodes, QList<int>{0});
}

TEST_F(CloseSequenceTest, SavesTheSelectionOnlyAfterALogin)
{
    ctx.state.LoggedIn = false;
    window->close();
    // Without a login the key is not even created, so an earlier selection would not be
    // overwritten by one that was never the user's.
    EXPECT_FALSE(ctx.registry.keyExists(RegistryHive::LocalMachine, kSelectionKey));
    EXPECT_FALSE(calls.contains(QStringLiteral("removeRoutes"))); // no routes were added
    EXPECT_EQ(ctx.exitCodes, QList<int>{0});
}

TEST_F(CloseSequenceTest, SavesMinusOneForAnEmptySelection)
{
    ctx.state.LoggedIn = true;
    // A cleared combo box has the current index -1. It is saved as it is, while the area keeps its
    // index 1.
    window->IPAddrTxt->clear();
    window->close();
    EXPECT_EQ(saved("AREACombobox2"), QStringLiteral("1"));
    EXPECT_EQ(saved("IPCombobox2"), QStringLiteral("-1"));
}

TEST_F(CloseSequenceTest, RegistryAndHotKeyFailuresDoNotStopIt)
{
    ctx.state.LoggedIn = true;
    // From now on a write throws "access denied". The login above makes sure that a write is
    // attempted at all.
    ctx.registry.failWrites = true;
    // the real release, of a key that was never registered
    ctx.context.hotKey = &hotKey;
    // Puts the real release in place of the recorder, so its failure runs through the window's own
    // code. It also means that no unregisterHotKey entry will appear in calls.
    test::replaceStep(*window, &Tfrmmain::unregisterHotKey,
                      [this] { unregisterLineChangeHotKey(ctx.context); });
    window->close();
    // The last hook was reached although both the save and the hot key release had failed before
    // it. The scripts are deleted and the exit code is 0 as in a clean close.
    EXPECT_EQ(calls, QStringList{QStringLiteral("releaseDialEntry")});
    EXPECT_FALSE(routeFilesAtExit);
    EXPECT_EQ(ctx.exitCodes, QList<int>{0});
}

TEST_F(CloseSequenceTest, SwallowedFailuresReachTheirLogCategoryWhenVerbose)
{
    // Static because Qt takes the message handler as a plain function pointer, and a lambda with
    // captures cannot become one. It outlives the test, so it is cleared first.
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext& context, const QString& text) {
            // Puts the category in front of the text, so the checks below can tell which part of
            // the program reported the failure.
            logged << QLatin1String(context.category) + QLatin1Char(' ') + text;
        });
    ctx.state.LoggedIn = true;
    ctx.registry.failWrites = true;
    // the real release, of a key that was never registered
    ctx.context.hotKey = &hotKey;
    test::replaceStep(*window, &Tfrmmain::unregisterHotKey,
                      [this] { unregisterLineChangeHotKey(ctx.context); });

    window->FormClose(); // silent by default
    EXPECT_TRUE(logged.isEmpty()) << logged.join(QLatin1Char('\n')).toStdString();
    enableVerboseLogging();
    // The same failures again, now with logging on. Calling FormClose directly lets the steps run
    // twice on one window without going through a close event.
    window->FormClose();
    // The filter rules and the handler apply to the whole process. They are put back before the
    // checks, so neither the output of a failure nor a later test goes to this list.
    QLoggingCategory::setFilterRules({});
    qInstallMessageHandler(previous);

    const QString all = logged.join(QLatin1Char('\n'));
    EXPECT_TRUE(all.contains(QStringLiteral("pxn.lines"))) << all.toStdString();
    // This text comes from FlakyRegistry, so the log must carry the message of the error and not
    // just the fact that a save failed.
    EXPECT_TRUE(all.contains(QStringLiteral("access denied"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("pxn.supervision"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("no hot key is registered"))) << all.toStdString();
}

class FirstShowTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // The pages are served as GBK bytes, so the expected Chinese text can appear in the views
        // only if they decode it from that encoding.
        const CodePage gbk(QByteArrayLiteral("GBK"));
        const std::string maintop = gbk.encode(QStringLiteral("<html><body><img src=\"logo.png\">"
                                                              "<b>线路每日更新</b></body></html>"))
                                        .toStdString();
        const std::string news =
            gbk.encode(QStringLiteral("<html><body><ul><li>新增香港、东京线路</li></ul>"
                                      "</body></html>"))
                .toStdString();
        // Draws a real picture in memory and encodes it as PNG. Its size of 48 by 16 is what the
        // test later looks for in the page.
        QImage image(48, 16, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        QByteArray logo;
        QBuffer buffer(&logo);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        // The handlers hold copies of their content, because the local variables end with SetUp
        // while the server goes on answering. They are registered before the start, so a request
        // cannot find its page missing.
        server.onGet("/pxnclient67/maintop.htm",
                     [maintop](const httplib::Request&, httplib::Response& res) {
                         res.set_content(maintop, "text/html");
                     });
        server.onGet("/pxnclient67/news.htm",
                     [news](const httplib::Request&, httplib::Response& res) {
                         res.set_content(news, "text/html");
                     });
        server.onGet("/pxnclient67/logo.png",
                     [logo = logo.toStdString()](const httplib::Request&, httplib::Response& res) {
                         res.set_content(logo, "image/png");
                     });
        server.start();

        // Points the window at the loopback server, so the two pages are asked for there.
        ctx.state.ServiceNode = server.node();
        ctx.state.UserHash = QStringLiteral("0123456789abcdef0123456789abcdef");
        ctx.state.PasswordHash = QStringLiteral("fedcba9876543210fedcba9876543210");
        // Counts the call and does what the rest of the first show needs: a filled line box with
        // 东京2 selected, which the line label is then expected to name.
        test::replaceStep(*window, &Tfrmmain::loadCatalogueIntoSelectors, [this] {
            ++catalogueLoads;
            fillSelectors();
            window->IPAddrTxt->setCurrentIndex(1);
        });
        test::replaceStep(*window, &Tfrmmain::readDnsConfiguration, [this] { ++dnsReads; });
    }

    // TearDown waits for loads in flight before the members are destroyed, so the server is still
    // there for requests on their way.
    test::LoopbackHttpServer server;
    int catalogueLoads = 0;
    int dnsReads = 0;
};

TEST_F(FirstShowTest, RunsOnceAfterTheFirstShow)
{
    // The spies are attached before the window is shown, so a load that finishes early is still
    // counted.
    QSignalSpy web1Done(window->web1, &WebView::loadFinished);
    QSignalSpy web2Done(window->web2, &WebView::loadFinished);
    window->show();
    // "2" means that the first-show work is still to come, and "1" that it has been done.
    EXPECT_EQ(ctx.state.MainShowPending, QStringLiteral("2"));
    EXPECT_TRUE(window->mainshow->isActive());
    EXPECT_EQ(catalogueLoads, 0); // the work waits for the timer

    ASSERT_TRUE(
        QTest::qWaitFor([&] { return ctx.state.MainShowPending == QLatin1String("1"); }, 5000));
    EXPECT_FALSE(window->mainshow->isActive());
    EXPECT_EQ(catalogueLoads, 1);
    EXPECT_EQ(dnsReads, 1);
    const CheckKeys keys = checkKeysOf(ctx.state.UserHash, ctx.state.PasswordHash, ctx.settings);
    // The expected keys come from the same function as the program's, so two empty values would
    // also be equal. This check rules that out for the first key.
    EXPECT_FALSE(keys.key1.isEmpty());
    EXPECT_EQ(ctx.state.CheckKey1, keys.key1);
    EXPECT_EQ(ctx.state.CheckKey2, keys.key2);
    EXPECT_EQ(window->linelabel->text(), QStringLiteral("当前节点：东京2"));
    EXPECT_EQ(window->web1->currentUrl(), server.url(QStringLiteral("/pxnclient67/maintop.htm")));
    EXPECT_EQ(window->web2->currentUrl(), server.url(QStringLiteral("/pxnclient67/news.htm")));

    // Exactly one finish per view is awaited. A page loaded twice could pass this moment, so the
    // requests are counted again at the end.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return web1Done.count() == 1 && web2Done.count() == 1; }, 15000));
    EXPECT_TRUE(web1Done.at(0).at(0).toBool());
    EXPECT_TRUE(window->web1->toPlainText().contains(QStringLiteral("线路每日更新")));
    EXPECT_TRUE(window->web2->toPlainText().contains(QStringLiteral("新增香港、东京线路")));
    // The page names the picture as logo.png, without a path. It must have been resolved against
    // the address of the page and stored in the document under the full URL.
    const QVariant logo = window->web1->document()->resource(
        QTextDocument::ImageResource, QUrl(server.url(QStringLiteral("/pxnclient67/logo.png"))));
    ASSERT_EQ(logo.userType(), QMetaType::QImage);
    EXPECT_EQ(logo.value<QImage>().size(), QSize(48, 16));

    // minimise into the tray and come back: nothing runs again
    ASSERT_TRUE(minimiseToTray());
    // Stands for a left click on the tray icon, which the offscreen platform cannot deliver.
    emit window->RzTrayIcon1->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isMinimized());
    EXPECT_FALSE(window->mainshow->isActive());
    EXPECT_EQ(ctx.state.MainShowPending, QStringLiteral("1"));
    window->mainshowTimer(); // a stray tick does nothing either
    EXPECT_EQ(catalogueLoads, 1);
    EXPECT_EQ(dnsReads, 1);
    // Lets any load still under way finish first, so an unwanted second request would be in the
    // server's record before it is counted.
    EXPECT_TRUE(QTest::qWaitFor([] { return WebView::loadsInFlight() == 0; }, 15000));
    EXPECT_EQ(server.received("/pxnclient67/maintop.htm").size(), 1u);
    EXPECT_EQ(server.received("/pxnclient67/news.htm").size(), 1u);
}

TEST_F(FirstShowTest, AFailedCatalogueStepLeavesTheRestOfTheShow)
{
    // the real parts serve the steps; the remembered area is no number
    window = std::make_unique<Tfrmmain>(ctx.context);
    // The new window replaces the one whose steps SetUp had swapped, so the loader that really
    // reads the registry runs here. English is chosen so that the label below has its English
    // text.
    applyLanguageChoice(ctx.context, 1, nullptr, window.get());
    ctx.registry.createKey(RegistryHive::LocalMachine, kSelectionKey);
    ctx.registry.setValue(RegistryHive::LocalMachine, kSelectionKey,
                          QStringLiteral("AREACombobox2"),
                          RegistryValue::fromText(QStringLiteral("abc")));
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { logged << text; });
    enableVerboseLogging();

    window->FormShow();
    // Calling the show and the tick directly runs the work at once, without waiting for the timer,
    // and keeps the log capture short.
    window->mainshowTimer();
    QLoggingCategory::setFilterRules({});
    qInstallMessageHandler(previous);

    EXPECT_TRUE(
        logged.join(QLatin1Char('\n')).contains(QStringLiteral("loading the catalogue failed")))
        << logged.join(QLatin1Char('\n')).toStdString();
    // No line could be selected, so the label has its prefix and no name after it.
    EXPECT_EQ(window->linelabel->text(), QStringLiteral("Line:"));
    // The news page comes after the failed step, so its address shows that the rest of the work
    // went on.
    EXPECT_EQ(window->web2->currentUrl(), server.url(QStringLiteral("/pxnclient67/news.htm")));
    // The work counts as done in spite of the failure, so it is not tried again with the next
    // tick.
    EXPECT_EQ(ctx.state.MainShowPending, QStringLiteral("1"));
    EXPECT_FALSE(window->mainshow->isActive());
}

TEST_F(MainWindowTest, TrayIconRestoresOnLeftClickOnly)
{
    EXPECT_FALSE(window->RzTrayIcon1->icon().isNull());
    EXPECT_EQ(window->RzTrayIcon1->toolTip(), window->windowTitle());
    window->show();
    ASSERT_TRUE(minimiseToTray());

    emit window->RzTrayIcon1->activated(QSystemTrayIcon::Context);
    // Gives a queued restore the chance to run, so the check does not pass merely because it came
    // too early.
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->isVisible());
    emit window->RzTrayIcon1->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isMinimized());

    ASSERT_TRUE(minimiseToTray());
    // The entry in the tray menu has to bring the window back as the left click does.
    find<QAction>("N9")->trigger();
    EXPECT_TRUE(window->isVisible());
}

TEST_F(MainWindowTest, EnterConnectsFromTheLineListOnlyAndPressesAFocusedButton)
{
    window->show();
    fillSelectors();
    // the buttons' own commands are not under test here: only who is pressed
    QStringList pressed;
    // The buttons lose their own commands, so pressing btn_conn adds its name to pressed and no
    // "connect" to calls. The two lists then tell a pressed button from the window's own Enter
    // handling.
    for (QPushButton* button : {window->btn_conn, window->btn_disconn, window->cesu}) {
        QObject::disconnect(button, &QPushButton::clicked, nullptr, nullptr);
        QObject::connect(button, &QPushButton::clicked,
                         [&pressed, button] { pressed << button->objectName(); });
    }
    struct Case
    {
        const char* focus; // nullptr: no control has the focus
        Qt::Key key;
        bool connectEnabled;
        const char* expected; // the connect hook or the pressed button, or ""
    };
    const Case cases[] = {
        {nullptr, Qt::Key_Return, true, "connect"},
        {nullptr, Qt::Key_Enter, true, "connect"},
        {nullptr, Qt::Key_A, true, ""},
        {"vt1", Qt::Key_Return, true, "connect"},
        {"vt1", Qt::Key_Enter, true, "connect"},
        // a live link: the disconnect button has the focus, connect is off
        {"btn_disconn", Qt::Key_Return, false, "btn_disconn"},
        {"btn_disconn", Qt::Key_Space, false, "btn_disconn"},
        {nullptr, Qt::Key_Return, false, ""},
        {"btn_conn", Qt::Key_Return, true, "btn_conn"},
        {"cesu", Qt::Key_Enter, true, "cesu"},
        {"rb_lp2p", Qt::Key_Return, true, ""},
        {"sCheckBox1", Qt::Key_Return, true, ""},
        {"IPAddrTxt", Qt::Key_Return, true, ""},
        {"AreaTxt2", Qt::Key_Enter, true, ""},
        {"linenametxt", Qt::Key_Return, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.focus ? c.focus : "no focus") + " key " + std::to_string(c.key) +
                     (c.connectEnabled ? " idle" : " connected"));
        calls.clear();
        pressed.clear();
        // The two buttons are switched as opposites, and before the focus is set, because a
        // disabled widget does not take the focus.
        window->btn_conn->setEnabled(c.connectEnabled);
        window->btn_disconn->setEnabled(!c.connectEnabled);
        QWidget* target = window.get();
        if (c.focus) {
            target = find<QWidget>(c.focus);
            target->setFocus();
        } else if (QWidget* focused = window->focusWidget()) {
            // Clears what the case before left behind, since the cases share one window. The
            // assertion below stops the test if the focus is not where the case wants it.
            focused->clearFocus();
        }
        ASSERT_EQ(window->focusWidget(), c.focus ? target : nullptr);
        const bool wasChecked = window->sCheckBox1->isChecked();

        // The key goes to the control itself. One that does not use it lets the event pass up to
        // its parent, and so it can reach the window.
        QTest::keyClick(target, c.key);

        const QStringList expected =
            *c.expected ? QStringList{QLatin1String(c.expected)} : QStringList{};
        // Joining both lists catches a double reaction: if Enter on btn_conn pressed the button
        // and also connected, there would be two entries instead of one.
        EXPECT_EQ(calls + pressed, expected);
        // Enter on the focused check box must not toggle it, and neither may any other case change
        // it.
        EXPECT_EQ(window->sCheckBox1->isChecked(), wasChecked);
    }
}

TEST_F(MainWindowTest, WithoutATrayMinimisingAndClosingLeaveTheWindowOnTheTaskBar)
{
    trayAvailable = false;
    ctx.state.Connected = true;
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    window->showMinimized();
    QTest::qWait(50); // the hiding would be queued
    EXPECT_TRUE(window->isMinimized());
    EXPECT_TRUE(window->isVisible());

    // Brought back to normal first, so that the minimised state found below can only come from the
    // refused close.
    window->showNormal();
    ctx.boxes.setNextAnswers({MessageAnswer::No});
    EXPECT_FALSE(window->close());
    QTest::qWait(50);
    EXPECT_TRUE(window->isMinimized());
    // Without a tray icon a hidden window could not be reached again, so it has to stay minimised
    // on the task bar.
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(ctx.exitCodes.isEmpty());
}

// Keeps the notices instead of showing them.
class RecordingNotifier final : public DesktopNotifier
{
public:
    bool notify(const QString& title, const QString& text, int timeoutMs, QString*) override
    {
        // One string per notice in the form title|text|milliseconds, so a test can compare all
        // three at once.
        notices << title + u'|' + text + u'|' + QString::number(timeoutMs);
        return true;
    }
    QStringList notices;
};

TEST_F(MainWindowTest, WithoutATrayBalloonsBecomeDesktopNotices)
{
    RecordingNotifier notifier;
    ctx.context.desktopNotifier = &notifier;

    // With a tray the notifier must stay unused, although it is already set. The same call is
    // repeated below without a tray, so the tray is the only difference.
    window->showBalloon(QStringLiteral("断开提示"), QStringLiteral("已经断开连接"));
    EXPECT_TRUE(notifier.notices.isEmpty()) << "the tray shows it";

    trayAvailable = false;
    window->showBalloon(QStringLiteral("断开提示"), QStringLiteral("已经断开连接"));
    EXPECT_EQ(notifier.notices, QStringList{QStringLiteral("断开提示|已经断开连接|10000")});
    // The notifier is local to this test while ctx lives on through TearDown, so the pointer is
    // taken back before it would dangle.
    ctx.context.desktopNotifier = nullptr;
}

TEST_F(MainWindowTest, MenuCommandsReachTheConnectionHooks)
{
    struct Case
    {
        const char* action;
        const char* hook;
    };
    // N5 and N6 start hidden in the tray menu, yet their commands must work when triggered. N18
    // and N5 lead to the same connect hook.
    const Case cases[] = {{"N18", "connect"}, {"N5", "connect"}, {"N6", "disconnect"}};
    for (const Case& c : cases) {
        calls.clear();
        find<QAction>(c.action)->trigger();
        EXPECT_EQ(calls, QStringList{QLatin1String(c.hook)}) << c.action;
    }
}

TEST_F(MainWindowTest, CopyLineNamePutsTheSelectedLineOnTheClipboard)
{
    fillSelectors();
    window->IPAddrTxt->setCurrentIndex(2);
    // Puts a known other text on the clipboard first, so content left from before cannot make the
    // check pass.
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
    find<QAction>("N19")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("大阪1"));
}

TEST_F(MainWindowTest, MenuDialogsAreFreshModalInstancesFreedOnReturn)
{
    struct Case
    {
        const char* action;
        // Points to the window's member that holds the dialog. Being a QPointer, it turns null by
        // itself when the dialog is destroyed, which is what the last check looks at.
        QPointer<QDialog> Tfrmmain::*slot;
        const char* className;
        const char* objectName;
        const char* caption;
    };
    const Case cases[] = {
        {"N11", &Tfrmmain::_frmunit2, "pxn::TForm2", "Form2", "帐户注册"},
        {"N3", &Tfrmmain::_frmunit3, "pxn::TForm3", "Form3", "帐户充值"},
        {"N4", &Tfrmmain::_frmunit4, "pxn::TForm4", "Form4", "修改密码"},
        {"N15", &Tfrmmain::_frmunit7, "pxn::TForm7", "Form7", "高级设置"},
        {"N16", &Tfrmmain::_frmunit7, "pxn::TForm7", "Form7", "高级设置"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        // The second round opens the same dialog again after the first was freed, so a slot left
        // in a bad state would show.
        for (int round = 0; round < 2; ++round) {
            QPointer<QDialog> seen;
            bool heldInSlot = false;
            bool modal = false;
            QString className, objectName, caption;
            // The trigger below does not return while the modal dialog is open. The timer is
            // therefore set beforehand and fires in the dialog's own event loop, where it reads
            // the dialog and closes it.
            QTimer::singleShot(0, [&] {
                seen = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                if (!seen)
                    return;
                heldInSlot = (window.get()->*c.slot) == seen;
                modal = seen->isModal();
                // Names and caption are copied while the dialog exists, because it is gone once
                // the trigger returns.
                className = QLatin1String(seen->metaObject()->className());
                objectName = seen->objectName();
                caption = seen->windowTitle();
                seen->reject();
            });
            find<QAction>(c.action)->trigger();

            // An empty class name means that the timer found no modal dialog. The test stops here,
            // since the comparisons below would say nothing useful.
            ASSERT_FALSE(className.isEmpty()) << "no modal dialog was shown";
            EXPECT_EQ(className, QLatin1String(c.className));
            EXPECT_EQ(objectName, QLatin1String(c.objectName));
            EXPECT_EQ(caption, QString::fromUtf8(c.caption));
            EXPECT_TRUE(heldInSlot);
            EXPECT_TRUE(modal);
            EXPECT_TRUE(seen.isNull()); // destroyed on return
            EXPECT_TRUE((window.get()->*c.slot).isNull());
        }
    }
}

} // namespace
