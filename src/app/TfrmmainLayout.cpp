/*
 * Creates the main window's widgets at fixed pixel positions and stores them in the fields that
 * the controllers work through. Small template helpers create, name and place widgets, and
 * buildControls uses them for the visible client area, then for tools that start hidden, then for
 * widgets parked to the right of that area. It has to run before the other build steps: buildMenus
 * connects to vt1, and RoutingControl is handed the pointers sButton1 to sButton3, which must be
 * set by then. Ownership lies in Qt's parent-child tree, so the fields are plain pointers.
 */
#include "app/Tfrmmain.h"
#include "shell/AppContext.h"
#include "shell/FittingLabels.h"
#include "shell/WebView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTreeView>

namespace pxn {

namespace {

// The constructor's SetFixedSize constraint derives the window size from this client size. The
// coordinates below are written for it: Panel1, for one, ends exactly at the bottom edge, 475 + 38
// = 513, so a new size needs new coordinates too.
constexpr int kClientWidth = 797;
constexpr int kClientHeight = 513;
// Controls that other parts of the program write to but the user never sees
// sit to the right of the client area, as they did on the original form.
constexpr int kOutsideX = kClientWidth + 20;

// The parent owns the result. Geometry is relative to that parent: AreaTxt2 at x 49 inside
// GroupBox2, itself at x 6, appears at x 55 of the client area. The object name is what a
// findChild lookup matches, so renaming it can break callers without a compile error.
template <typename Widget> Widget* make(QWidget* parent, const char* name, const QRect& geometry)
{
    auto* widget = new Widget(parent);
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(geometry);
    return widget;
}

// Label picks the concrete class and must derive from QLabel. The return type stays QLabel, so
// elided and condensed labels fit the same plain pointer fields.
template <typename Label = QLabel>
QLabel* label(QWidget* parent, const char* name, const QRect& geometry, const QString& text = {})
{
    auto* l = make<Label>(parent, name, geometry);
    l->setText(text);
    return l;
}

// Serves push buttons, radio buttons and check boxes alike, since it needs just a parent
// constructor and setText.
template <typename Button>
Button* button(QWidget* parent, const char* name, const QRect& geometry, const QString& text)
{
    auto* b = make<Button>(parent, name, geometry);
    b->setText(text);
    return b;
}

} // namespace

void Tfrmmain::buildControls()
{
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("clientArea"));
    client->setFixedSize(kClientWidth, kClientHeight);
    // The window takes ownership of client here, so the widgets below go when the window does.
    setCentralWidget(client);

    // No page is loaded at creation; mainshowTimer navigates web1 and web2 after the first show.
    web1 = new WebView(m_context.http, m_context.urlOpener, client);
    web1->setObjectName(QStringLiteral("web1"));
    web1->setGeometry(3, 1, 790, 75);

    GroupBox2 = make<QGroupBox>(client, "GroupBox2", {6, 77, 380, 85});
    sLabel2 = label(GroupBox2, "sLabel2", {7, 17, 42, 16}, QStringLiteral("地区："));
    AreaTxt2 = make<QComboBox>(GroupBox2, "AreaTxt2", {49, 9, 234, 20});
    btn_speed =
        button<QPushButton>(GroupBox2, "btn_speed", {296, 8, 72, 21}, QStringLiteral("批量测速"));
    sLabel3 = label(GroupBox2, "sLabel3", {7, 41, 42, 16}, QStringLiteral("线路："));
    IPAddrTxt = make<QComboBox>(GroupBox2, "IPAddrTxt", {49, 34, 234, 20});
    cesu = button<QPushButton>(GroupBox2, "cesu", {296, 33, 72, 21}, QStringLiteral("单个测速"));
    // "Protocol:" is wider than the room before the radio buttons
    sLabel4 =
        label<CondensedLabel>(GroupBox2, "sLabel4", {7, 64, 36, 16}, QStringLiteral("协议："));
    // Both protocol buttons have GroupBox2 as parent, which makes them mutually exclusive:
    // checking rb_lp2p clears rb_pptp. sRadioButton1 further down belongs to client and so stays
    // out of this group.
    rb_pptp = button<QRadioButton>(GroupBox2, "rb_pptp", {43, 60, 70, 20}, QStringLiteral("PPTP"));
    rb_pptp->setChecked(true);
    rb_lp2p = button<QRadioButton>(GroupBox2, "rb_lp2p", {120, 60, 70, 20}, QStringLiteral("L2TP"));
    sCheckBox1 =
        button<QCheckBox>(GroupBox2, "sCheckBox1", {195, 60, 150, 20}, QStringLiteral("增强加密"));

    btn_conn =
        button<QPushButton>(client, "btn_conn", {439, 94, 130, 45}, QStringLiteral("启动连接"));
    btn_disconn =
        button<QPushButton>(client, "btn_disconn", {637, 94, 130, 45}, QStringLiteral("断开连接"));
    // The pair starts in the disconnected state. keyPressEvent reads the enabled flag of btn_conn
    // to decide whether Enter may connect.
    btn_disconn->setEnabled(false);

    linenametxt = make<QLineEdit>(client, "linenametxt", {6, 165, 315, 20});
    linenamesearch =
        button<QPushButton>(client, "linenamesearch", {333, 163, 50, 22}, QStringLiteral("搜索"));

    vt1 = make<QTreeView>(client, "vt1", {6, 187, 380, 286});
    vt1->setRootIsDecorated(false);
    // Lets the view measure one row and reuse that height, which is right only while rows are
    // equally high.
    vt1->setUniformRowHeights(true);
    // Makes the view emit customContextMenuRequested, the signal buildMenus connects to linemenu.
    vt1->setContextMenuPolicy(Qt::CustomContextMenu);
    // model, columns and header: the line list (lines/LineListView)

    web2 = new WebView(m_context.http, m_context.urlOpener, client);
    web2->setObjectName(QStringLiteral("web2"));
    web2->setGeometry(393, 157, 400, 316);

    Panel1 = make<QFrame>(client, "Panel1", {6, 475, 787, 38});
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Raised);
    // A line at y 19 that splits Panel1 into two rows of text, whose columns start at x 6, 270 and
    // 528 in both.
    Panel2 = make<QFrame>(Panel1, "Panel2", {0, 19, 787, 2});
    Panel2->setFrameShape(QFrame::HLine);
    Panel2->setFrameShadow(QFrame::Sunken);
    // run-time texts, cut at the end where they are longer than their place
    statuslabel =
        label<ElidedLabel>(Panel1, "statuslabel", {6, 5, 258, 14}, QStringLiteral("未连接"));
    linelabel = label<ElidedLabel>(Panel1, "linelabel", {270, 5, 252, 14});
    datalabel = label<ElidedLabel>(Panel1, "datalabel", {528, 4, 255, 14});
    protocollabel = label<ElidedLabel>(Panel1, "protocollabel", {6, 23, 110, 14},
                                       QStringLiteral("连接方式：自动"));
    // beside the protocol: the traffic guard's word, in full in its tooltip
    guardlabel = label<ElidedLabel>(Panel1, "guardlabel", {120, 23, 144, 14});
    // Nothing moves when this label is shown or hidden: its place, x 120 to 264, is kept free
    // between protocollabel, ending at 116, and localiplabel, starting at 270.
    guardlabel->hide();
    localiplabel = label<ElidedLabel>(Panel1, "localiplabel", {270, 23, 252, 14});
    userlabel = label<ElidedLabel>(Panel1, "userlabel", {528, 23, 255, 14});

    // Hidden tools of the window
    sLabel5 = label(client, "sLabel5", {400, 80, 36, 16}, QStringLiteral("模式："));
    routetype = make<QComboBox>(client, "routetype", {440, 76, 145, 20});
    routetype->addItem(QStringLiteral("全局加速"));
    routetype->setCurrentIndex(0);
    sRadioButton1 = button<QRadioButton>(client, "sRadioButton1", {600, 78, 80, 17}, {});
    btn_conn2 =
        button<QPushButton>(client, "btn_conn2", {439, 142, 75, 13}, QStringLiteral("l2tp"));
    sButton1 =
        button<QPushButton>(client, "sButton1", {520, 142, 75, 13}, QStringLiteral("加载路由表"));
    sButton2 =
        button<QPushButton>(client, "sButton2", {600, 142, 75, 13}, QStringLiteral("删除路由表"));
    sButton3 =
        button<QPushButton>(client, "sButton3", {680, 142, 75, 13}, QStringLiteral("查看网卡"));
    lbl_info = label(client, "lbl_info", {700, 80, 80, 14}, QStringLiteral("PNA/PNA"));
    // A child that is not hidden explicitly appears together with its parent, so without this loop
    // the tools would show up with the window.
    for (QWidget* hidden : std::initializer_list<QWidget*>{
             sLabel5, routetype, sRadioButton1, btn_conn2, sButton1, sButton2, sButton3, lbl_info})
        hidden->hide();

    // Outside the client area
    int y = 0;
    // Stacks rows downwards with a gap of 4. Each call advances y, so the order of the calls fixes
    // the positions: LabelSpeed lands at (817, 0), LabelDataXmit at (817, 18), and after nine
    // labels GroupBox1 starts at y 9 * 18 = 162.
    const auto nextRow = [&y](int width, int height) {
        const QRect r(kOutsideX, y, width, height);
        y += height + 4;
        return r;
    };
    LabelSpeed = label(client, "LabelSpeed", nextRow(120, 14));
    LabelDataXmit = label(client, "LabelDataXmit", nextRow(120, 14));
    LabelDataRecv = label(client, "LabelDataRecv", nextRow(120, 14));
    connname = label(client, "connname", nextRow(120, 14));
    clientip = label(client, "clientip", nextRow(120, 14));
    serverip = label(client, "serverip", nextRow(120, 14));
    m_sLabel1 = label(client, "sLabel1", nextRow(120, 14));
    m_Label1 = label(client, "Label1", nextRow(120, 14));
    m_Label2 = label(client, "Label2", nextRow(120, 14));
    m_GroupBox1 = make<QGroupBox>(client, "GroupBox1", nextRow(200, 60));
    m_Lab_card = label(m_GroupBox1, "Lab_card", {8, 20, 180, 14});
    m_pan_button = make<QFrame>(client, "pan_button", nextRow(200, 40));
    // The object name differs from the field name, so a lookup by name has to ask for btn_zz.
    zzButton = button<QPushButton>(m_pan_button, "btn_zz", {8, 8, 75, 25}, {});
    m_sb001 = make<QStatusBar>(client, "sb001", nextRow(300, 20));
    m_StatusBar1 = make<QStatusBar>(client, "StatusBar1", nextRow(640, 20));
    // The widths add up to 620, within the bar's 640. The loop bound must match this array, and
    // statusPanels needs room for as many entries.
    const int panelWidths[] = {200, 220, 200};
    for (int i = 0; i < 3; ++i) {
        auto* panel = new QLabel(m_StatusBar1);
        panel->setObjectName(QStringLiteral("StatusBar1Panel%1").arg(i));
        panel->setFixedWidth(panelWidths[i]);
        m_StatusBar1->addWidget(panel);
        statusPanels[i] = panel;
    }
    m_Button1 = button<QPushButton>(client, "Button1", nextRow(75, 25), {});
    m_sb = make<QWidget>(client, "sb", nextRow(120, 200));
    AreaTxt = make<QComboBox>(client, "AreaTxt", nextRow(145, 20));
    com_game = make<QComboBox>(client, "com_game", nextRow(145, 20));
    com_game->setEnabled(false);
    // Lists the direct children of client; m_Lab_card, zzButton and the status panels disappear
    // with their parents.
    for (QWidget* outside : std::initializer_list<QWidget*>{
             LabelSpeed, LabelDataXmit, LabelDataRecv, connname, clientip, serverip, m_sLabel1,
             m_Label1, m_Label2, m_GroupBox1, m_pan_button, m_sb001, m_StatusBar1, m_Button1, m_sb,
             AreaTxt, com_game})
        outside->hide();
}

} // namespace pxn
