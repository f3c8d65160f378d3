/*
 * Holds the tables that tie control object names to their Simplified and English texts, and
 * applies them to live widgets when the language changes. applyLanguageChoice stores the new id in
 * the context, then walks both tables, renders each row for that id and hands the result to
 * setControlText, which finds the control and picks the setter for its class. Rows are matched by
 * object name at run time, so a control renamed in its window keeps its old text without any
 * error.
 */
#include "shell/LanguageTables.h"

#include "shell/AppContext.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QWidget>

namespace pxn {

namespace {

// The texts are decoded as UTF-8, so the literals in the tables below must stay UTF-8 encoded. A
// column of -1 means the control itself, not a header column.
LabelRow row(const char* control, const char* simplified, const char* english, int column = -1)
{
    return {QString::fromLatin1(control), {QString::fromUtf8(simplified), QString::fromUtf8(english)},
            column};
}

// Must equal the control name of the welcome row in loginDialogRows, or the Traditional override
// in applyLanguageChoice no longer matches.
const QString kLoginStatusLine = QStringLiteral("Label3");

} // namespace

const QList<LabelRow>& loginDialogRows()
{
    // Built on the first call and kept until the program ends, so callers may hold the returned
    // reference.
    static const QList<LabelRow> rows = {
        row("sLabel1", "用户名:", "UserName:"),
        row("sLabel2", "密  码:", "Password:"),
        row("sLabel3", "语  言:", "Language:"),
        row("chkpass", "记住密码", "save pass"),
        row("sButton1", "帐户注册", "Register"),
        row("sButton2", "帐户充值", "Top Up"),
        row("sButton3", "购卡充值", "Buy Card"),
        row("sButton4", "联系客服", "Service QQ"),
        row("btn_login", "登  录", "Login"),
        row("btn_exit", "关  闭", "Cancel"),
        row("Label3", "欢迎使用远帆IP代理 6.7", "Welcome to use PXN Network Client 6.7"),
        row("sGroupBox1", "登录", "Login"),
    };
    return rows;
}

const QList<LabelRow>& mainWindowRows()
{
    // vt1 occurs once for each header column, 0 to 3: the column number, not the name, tells these
    // rows apart.
    static const QList<LabelRow> rows = {
        row("sLabel2", "地区:", "Area:"),
        row("sLabel3", "线路:", "Line:"),
        row("sLabel4", "协议:", "Protocol:"),
        row("sLabel5", "模式:", "Mode:"),
        row("routetype", "全局加速", "global"),
        row("sCheckBox1", "增强加密", "128bit Encryption"),
        row("btn_speed", "批量测速", "Bat Speed"),
        row("cesu", "单个测速", "Speed test"),
        row("statuslabel", "未连接", "Disconnected"),
        row("protocollabel", "协议:PPTP", "Protocol: pptp"),
        row("vt1", "线路名称", "Line name", 0),
        row("vt1", "延时(ms)", "Delay(ms)", 1),
        row("vt1", "在线率", "Online rate", 2),
        row("vt1", "L2TP", "L2TP", 3),
        row("N2", "用户管理", "User Management"),
        row("N11", "用户注册", "Register"),
        row("N3", "用户充值", "Top Up"),
        row("N4", "修改密码", "Update Password"),
        row("H1", "使用帮助", "Help"),
        row("V1", "使用教程", "Tutorial"),
        row("A1", "常见问题", "FAQ"),
        row("N12", "用户须知", "Readme"),
        row("N13", "新闻公告", "News"),
        row("N1", "关于", "About"),
        row("O1", "刷新线路", "Refresh line"),
        row("N14", "刷新线路", "Refresh line"),
        row("N15", "高级设置", "Advanced settings"),
        row("N16", "高级设置", "Advanced settings"),
        row("N17", "单个测速", "Speed test"),
        row("N18", "启动连接", "Connect"),
        row("N19", "复制线路名称", "copy line name"),
        row("N20", "收藏线路", "Favourite line"),
        row("N9", "显示主界面", "Show Main Window"),
        row("N7", "退出", "Exit"),
        row("N8", "关于", "About"),
        row("btn_conn", "启动连接", "Connect"),
        row("btn_disconn", "断开连接", "Disconnect"),
        row("linenamesearch", "搜索", "Search"),
    };
    return rows;
}

QStringList languageItems()
{
    return {QStringLiteral("简体中文"), QStringLiteral("English"), QStringLiteral("繁体中文")};
}

bool setControlText(QWidget* root, const QString& control, const QString& text, int column)
{
    if (!root)
        return false;
    // findChild looks only below root, so root itself is compared first. Searching for QObject
    // rather than QWidget is what lets menu actions be found as well.
    QObject* target = root->objectName() == control ? root : root->findChild<QObject*>(control);
    if (!target)
        return false;
    // A column only makes sense for an item view that already has a model. The model may also
    // refuse the header text, and its answer is passed on.
    if (column >= 0) {
        auto* view = qobject_cast<QAbstractItemView*>(target);
        return view && view->model() &&
               view->model()->setHeaderData(column, Qt::Horizontal, text, Qt::DisplayRole);
    }
    if (auto* label = qobject_cast<QLabel*>(target))
        label->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(target))
        button->setText(text);
    else if (auto* group = qobject_cast<QGroupBox*>(target))
        group->setTitle(text);
    else if (auto* menu = qobject_cast<QMenu*>(target))
        menu->setTitle(text);
    else if (auto* action = qobject_cast<QAction*>(target))
        action->setText(text);
    else if (auto* combo = qobject_cast<QComboBox*>(target)) {
        // An empty combo box has no item 0 to rename, so this counts as not set.
        if (combo->count() == 0)
            return false;
        combo->setItemText(0, text);
    } else
        return false;
    return true;
}

void applyLanguageChoice(AppContext& context, int itemIndex, QWidget* loginDialog,
                         QWidget* mainWindow)
{
    if (itemIndex < 0 || itemIndex > 2)
        return;
    // Must come before any text is rendered, since the rendering follows the current id. Selector
    // index 2, for example, becomes id 3, Traditional.
    context.state.LanguageId = itemIndex + 1;
    const Texts texts = context.texts();
    const QString title = texts({kTitleSimplified, kTitleEnglish});
    context.applicationTitle = title;
    for (QWidget* window : {loginDialog, mainWindow})
        if (window)
            window->setWindowTitle(title);

    // The result of setControlText is ignored: a null window or a control that does not exist just
    // skips the row, and the rest are still relabelled.
    const auto relabel = [&](QWidget* window, const QList<LabelRow>& rows) {
        for (const LabelRow& r : rows) {
            QString text = texts(r.text);
            // Traditional Chinese shows the converted program title on the
            // login status line, not the converted welcome text
            if (window == loginDialog && r.control == kLoginStatusLine &&
                context.state.LanguageId == kLanguageTraditional)
                text = texts.ToTraditional(kTitleSimplified);
            setControlText(window, r.control, text, r.column);
        }
    };
    relabel(loginDialog, loginDialogRows());
    relabel(mainWindow, mainWindowRows());
}

} // namespace pxn
