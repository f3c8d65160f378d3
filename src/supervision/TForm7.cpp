/*
 * Builds the settings dialog and keeps three things in step: its controls, the stored settings and
 * the shared ClientState. Construction creates the controls and then runs one load block per
 * group, which fills the controls and copies them into the state. Each showing sets the captions
 * in the current language, hides groups that are not allowed and locks others while connected. OK
 * applies the DNS choice, validates, runs the save blocks and closes. A failure in one load or
 * save block is logged and leaves the other blocks to run.
 */
#include "supervision/TForm7.h"

#include "platform/BrowserData.h"
#include "platform/HotKey.h"
#include "platform/TrafficGuard.h"
#include "shell/AppContext.h"
#include "shell/DnsOperations.h"
#include "shell/Istrings.h"
#include "shell/LogCategories.h"
#include "shell/MessageBoxes.h"
#include "shell/ModalDialog.h"
#include "shell/StrToInt.h"
#include "supervision/HotKeyNames.h"
#include "supervision/HotKeyRegistration.h"
#include "supervision/LineChangeMessages.h"
#include "supervision/SettingsMessages.h"
#include "supervision/ShortcutCommandHint.h"
#include "vpn/TrafficGuardMessages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace pxn {

namespace {

const QString kSettingsKey = QStringLiteral("Software\\dezaduv");
// Both minimums are themselves accepted: 30 seconds pass for the line change and 29 are refused,
// 15 pass for the redial and 14 are refused.
constexpr int kMinimumChangeSeconds = 30;
constexpr int kMinimumRedialSeconds = 15;
// Kept within what a timer can wait, the 10 s the line change adds included.
constexpr int kMaximumIntervalSeconds = 2000000;

// The state holds its switches as text, and tests such as the one on IpChangeAllowed compare with
// the same constants, so a switch must not be stored in another spelling.
QString onOff(bool on)
{
    return on ? kSettingOn : kSettingOff;
}

// A switch with its interval: on takes the interval's text, off keeps the
// interval the state had.
void applySwitch(bool on, QString& enabled, QString& seconds, const QString& text)
{
    // If the state has 180 seconds and the field says 60, switching off leaves 180 in the state;
    // only switching on takes the 60.
    enabled = onOff(on);
    if (on)
        seconds = text;
}

// Hands back the widget in its own type, so creating, naming and placing fit one assignment.
// Positions count from the parent, so a control in a group box moves with its group.
template <typename Widget>
Widget* place(Widget* widget, const char* name, int x, int y, int w, int h)
{
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(x, y, w, h);
    return widget;
}

// A drop-down list takes only the texts it lists; any other text leaves it
// without a choice.
void setListText(QComboBox* box, const QString& text)
{
    // findText gives -1 when nothing matches, and index -1 clears the choice, after which
    // currentText() is empty.
    box->setCurrentIndex(box->findText(text));
}

// A registry holder on the settings key; the key is made when it is missing.
class SettingsKey
{
public:
    // Each block makes its own holder. If opening the key throws, the block ends before it has
    // read or written a value.
    explicit SettingsKey(AppContext& context) : m_reg(context.registry)
    {
        m_reg.SetRoot(RegistryHive::CurrentUser);
        m_reg.OpenKey(kSettingsKey, true);
    }
    // The name is selected first and the read then acts on the selected value, so the two calls
    // belong together, here and in the three methods like it.
    bool readBool(const QString& name)
    {
        m_reg.SelectValue(name);
        return m_reg.ReadBool();
    }
    QString readText(const QString& name)
    {
        m_reg.SelectValue(name);
        return m_reg.ReadText(false);
    }
    // Lets a block tell a value that was never stored from a stored false, for switches that are
    // on by default.
    bool has(const QString& name) const { return m_reg.HasValue(name); }
    void writeBool(const QString& name, bool value)
    {
        m_reg.SelectValue(name);
        m_reg.WriteBool(value);
    }
    void writeText(const QString& name, const QString& text)
    {
        m_reg.SelectValue(name);
        m_reg.WriteText(text);
    }

private:
    strings4 m_reg;
};

// Registry failures abandon the rest of the block they happen in only.
template <typename Block> void guarded(const char* what, Block&& block)
{
    // Steps done before the exception stay done, so the order within a block decides what a
    // failure leaves behind. The text is fetched inside the handler, while the exception is still
    // the current one.
    try {
        block();
    } catch (...) {
        qCInfo(lcSupervision) << what << "stopped:" << currentExceptionText();
    }
}

} // namespace

TForm7::TForm7(AppContext& context, QWidget* parent)
    : QDialog(parent, kFixedDialogFlags | Qt::WindowStaysOnTopHint), m_context(context)
{
    setObjectName(QStringLiteral("Form7"));
    setWindowTitle(m_context.texts()(kSettingsTitle));
    // taller than the form by the favourites switch and the traffic guard's group
    setFixedSize(562, 522);
    // Has to come first: the handler connected below and FormCreate both use the controls.
    buildControls();
    // a desktop that binds the key itself answers while the dialog is open
    if (m_context.hotKey)
        connect(m_context.hotKey, &HotKey::bindingChanged, this, [this] {
            // The hint is looked up on the label at each change, since the dialog keeps no pointer
            // to it.
            hotkeystate->findChild<ShortcutCommandHint*>()->show(m_context.hotKey,
                                                                 m_context.texts());
        });
    // Loading also fills the ClientState and applies the hot key, so creating the dialog puts the
    // stored settings into force even if it is never shown.
    FormCreate();
}

// The captions given here last only until FormShow replaces them. The values given here matter
// more: they are the defaults that stay when a load block finds its switch off or fails before it
// reaches the control.
void TForm7::buildControls()
{
    // Left column: hot key, automatic change; right column: redial, other;
    // the DNS choice across the bottom. The left column is the wider one: its
    // cache check boxes carry the longest English captions.
    sGroupBox2 = place(new QGroupBox(QStringLiteral("手工换IP热键设置"), this), "sGroupBox2", 8, 6,
                       300, 116);
    shortcutkeycheck = place(new QCheckBox(QStringLiteral("启用手工换IP热键"), sGroupBox2),
                             "shortcutkeycheck", 8, 22, 160, 22);
    shortcutname = place(new QComboBox(sGroupBox2), "shortcutname", 176, 21, 80, 24);
    shortcutname->addItems(hotKeyNames());
    // Stays selected unless the stored switch is on, because only then does loadHotKeyBlock read
    // the stored name.
    setListText(shortcutname, QStringLiteral("F6"));
    shortcutdelcheck =
        place(new QCheckBox(QStringLiteral("换IP时自动清理IE缓存和Cookies"), sGroupBox2),
              "shortcutdelcheck", 8, 50, 286, 22);
    hotkeystate = place(new QLabel(sGroupBox2), "hotkeystate", 8, 76, 284, 34);
    hotkeystate->setWordWrap(true);
    hotkeystate->setVisible(false);
    // The pointer is not kept. Later calls find the hint with findChild on this label, so it has
    // to be the label's child.
    new ShortcutCommandHint(hotkeystate);

    sGroupBox1 =
        place(new QGroupBox(QStringLiteral("自动换IP"), this), "sGroupBox1", 8, 126, 300, 130);
    aclcheck = place(new QCheckBox(QStringLiteral("启用自动换IP"), sGroupBox1), "aclcheck", 8, 22,
                     160, 22);
    sLabel1 = place(new QLabel(QStringLiteral("时间间隔:"), sGroupBox1), "sLabel1", 8, 50, 90, 22);
    // Also keeps validate content while the automatic change is off, since an empty field is
    // refused even then.
    acltime = place(new QLineEdit(QStringLiteral("180"), sGroupBox1), "acltime", 104, 49, 70, 24);
    sLabel2 = place(new QLabel(QStringLiteral("秒"), sGroupBox1), "sLabel2", 180, 50, 70, 22);
    acldelcheck = place(new QCheckBox(QStringLiteral("换IP时自动清理IE缓存和Cookies"), sGroupBox1),
                        "acldelcheck", 8, 76, 286, 22);
    // with the automatic change, though the hot key's change follows it too
    favouritecheck = place(new QCheckBox(QStringLiteral("只在收藏的线路中换IP"), sGroupBox1),
                           "favouritecheck", 8, 102, 286, 22);

    sGroupBox3 =
        place(new QGroupBox(QStringLiteral("自动断线重拨"), this), "sGroupBox3", 316, 6, 238, 80);
    redialcheck = place(new QCheckBox(QStringLiteral("启用断线自动重拨"), sGroupBox3),
                        "redialcheck", 8, 22, 200, 22);
    sLabel3 =
        place(new QLabel(QStringLiteral("重拨间隔时间:"), sGroupBox3), "sLabel3", 8, 50, 90, 22);
    redialtime =
        place(new QLineEdit(QStringLiteral("30"), sGroupBox3), "redialtime", 100, 49, 60, 24);
    redialtime->setToolTip(QStringLiteral("30"));
    sLabel4 = place(new QLabel(QStringLiteral("秒"), sGroupBox3), "sLabel4", 166, 50, 66, 22);

    sGroupBox4 =
        place(new QGroupBox(QStringLiteral("其它设置"), this), "sGroupBox4", 316, 90, 238, 80);
    taskmincheck = place(new QCheckBox(QStringLiteral("连接成功后最小化到任务栏"), sGroupBox4),
                         "taskmincheck", 8, 22, 226, 22);
    portprobecheck = place(new QCheckBox(QStringLiteral("禁ping时探测VPN端口"), sGroupBox4),
                           "portprobecheck", 8, 48, 226, 22);
    // Matches the default in loadProbeBlock, so the box is also on when loading fails early.
    portprobecheck->setChecked(true);

    // beside the automatic change, below the other settings
    cleanstate = place(new QLabel(this), "cleanstate", 316, 174, 238, 56);
    cleanstate->setWordWrap(true);
    cleanstate->setVisible(false);

    sGroupBox5 =
        place(new QGroupBox(QStringLiteral("DNS设置"), this), "sGroupBox5", 8, 260, 546, 116);
    sRadioButton1 = place(new QRadioButton(QStringLiteral("保持当前DNS设置"), sGroupBox5),
                          "sRadioButton1", 10, 20, 260, 22);
    // No block loads or stores the DNS choice, so a new dialog starts at keeping the servers. The
    // radio buttons share one parent, which makes them exclude each other.
    sRadioButton1->setChecked(true);
    sRadioButton2 = place(new QRadioButton(QStringLiteral("恢复默认本地DNS设置"), sGroupBox5),
                          "sRadioButton2", 276, 20, 264, 22);
    sRadioButton3 =
        place(new QRadioButton(QStringLiteral("设置为GoogleDNS(8.8.8.8,8.8.4.4)"), sGroupBox5),
              "sRadioButton3", 10, 44, 260, 22);
    sRadioButton4 =
        place(new QRadioButton(QStringLiteral("设置为OpenDNS(208.67.222.222,208.67.220.220)"),
                               sGroupBox5),
              "sRadioButton4", 10, 68, 530, 22);
    sRadioButton5 =
        place(new QRadioButton(QStringLiteral("设置为安全DNS(114.114.114.119,114.114.115.119)"),
                               sGroupBox5),
              "sRadioButton5", 10, 90, 530, 22);
    sRadioButton5->setToolTip(QStringLiteral(
        "此DNS拦截钓鱼、病毒、木马等网站  增强网银、证券、购物、游戏、隐私信息安全"));
    sRadioButton6 = place(new QRadioButton(QStringLiteral("手工设置为:"), sGroupBox5),
                          "sRadioButton6", 276, 44, 116, 22);
    dnsiptxt = place(new QLineEdit(QStringLiteral("202.96.128.86,202.96.134.33"), sGroupBox5),
                     "dnsiptxt", 394, 43, 146, 24);
    dnsiptxt->setToolTip(QStringLiteral("输入你想设置的DNS服务器IP地址，2个地址之间用逗号分开"));

    sGroupBox6 =
        place(new QGroupBox(QStringLiteral("断网保护"), this), "sGroupBox6", 8, 380, 546, 104);
    // The four boxes get their captions in FormShow. Their object names are also the names of
    // their stored values, so renaming one here loses the setting already stored under the old
    // name.
    killswitchcheck = place(new QCheckBox(sGroupBox6), "killswitchcheck", 10, 20, 530, 22);
    lancheck = place(new QCheckBox(sGroupBox6), "lancheck", 28, 44, 250, 22);
    keepblockcheck = place(new QCheckBox(sGroupBox6), "keepblockcheck", 286, 44, 254, 22);
    ipv6check = place(new QCheckBox(sGroupBox6), "ipv6check", 10, 68, 260, 22);
    guardstate = place(new QLabel(sGroupBox6), "guardstate", 276, 66, 264, 34);
    guardstate->setWordWrap(true);
    guardstate->setVisible(false);

    sButton1 = place(new QPushButton(QStringLiteral("确认"), this), "sButton1", 376, 490, 80, 26);
    sButton2 = place(new QPushButton(QStringLiteral("取消"), this), "sButton2", 466, 490, 80, 26);
    // Makes the Enter key act as a click on OK.
    sButton1->setDefault(true);
    connect(sButton1, &QPushButton::clicked, this, &TForm7::sButton1Click);
    connect(sButton2, &QPushButton::clicked, this, &TForm7::sButton2Click);
}

void TForm7::FormCreate()
{
    loadHotKeyBlock();
    loadLineChangeBlock();
    loadRedialBlock();
    loadProbeBlock();
    loadFavouritesBlock();
    loadGuardBlock();
}

void TForm7::loadHotKeyBlock()
{
    guarded("loading the hot key settings", [this] {
        ClientState& state = m_context.state;
        SettingsKey key(m_context);
        // If one of these reads throws, the lines after it are skipped: the hot key is not applied
        // and the state keeps what it had.
        shortcutdelcheck->setChecked(key.readBool(QStringLiteral("shortcutdelcheck")));
        const bool storedOn = key.readBool(QStringLiteral("shortcutkeycheck"));
        shortcutkeycheck->setChecked(storedOn);
        if (storedOn)
            setListText(shortcutname, key.readText(QStringLiteral("shortcutname")));
        // More than a copy into the state: this registers the key or takes it back. It needs the
        // switch and the name set above, as it reads both from the controls.
        applyHotKeySwitch();
        state.HotKeyCleanCache = onOff(shortcutdelcheck->isChecked());
    });
}

void TForm7::loadLineChangeBlock()
{
    guarded("loading the line change settings", [this] {
        ClientState& state = m_context.state;
        SettingsKey key(m_context);
        acldelcheck->setChecked(key.readBool(QStringLiteral("acldelcheck")));
        const bool storedOn = key.readBool(QStringLiteral("aclcheck"));
        // The stored interval is read only for a switch that is on. With the switch off the field
        // keeps its 180, and applySwitch leaves the state's interval alone.
        aclcheck->setChecked(storedOn);
        if (storedOn)
            acltime->setText(key.readText(QStringLiteral("acltime")));
        applySwitch(aclcheck->isChecked(), state.AutoChangeEnabled, state.AutoChangeSeconds,
                    acltime->text());
        state.AutoChangeCleanCache = onOff(acldelcheck->isChecked());
    });
}

void TForm7::loadRedialBlock()
{
    guarded("loading the redial settings", [this] {
        ClientState& state = m_context.state;
        SettingsKey key(m_context);
        const bool storedOn = key.readBool(QStringLiteral("redialcheck"));
        redialcheck->setChecked(storedOn);
        if (storedOn)
            redialtime->setText(key.readText(QStringLiteral("redialtime")));
        applySwitch(redialcheck->isChecked(), state.AutoRedialEnabled, state.AutoRedialSeconds,
                    redialtime->text());
        // Loaded with the redial settings but written by saveLineChangeBlock, so a change to this
        // value's name must be made in both. A missing value counts as on, hence the question to
        // has() before reading.
        const QString tray = QStringLiteral("taskmincheck");
        taskmincheck->setChecked(key.has(tray) ? key.readBool(tray) : true);
        state.MinimiseOnConnect = onOff(taskmincheck->isChecked());
    });
}

void TForm7::loadProbeBlock()
{
    guarded("loading the probe setting", [this] {
        SettingsKey key(m_context);
        const QString probe = QStringLiteral("portprobecheck");
        // A missing value means on, as with the tray switch; the favourites and guard switches are
        // read without that question.
        portprobecheck->setChecked(key.has(probe) ? key.readBool(probe) : true);
        m_context.state.PortProbeEnabled = onOff(portprobecheck->isChecked());
    });
}

void TForm7::loadFavouritesBlock()
{
    guarded("loading the favourites setting", [this] {
        SettingsKey key(m_context);
        favouritecheck->setChecked(key.readBool(QStringLiteral("favouritecheck")));
        m_context.state.FavouritesOnly = onOff(favouritecheck->isChecked());
    });
}

void TForm7::loadGuardBlock()
{
    guarded("loading the traffic guard settings", [this] {
        ClientState& state = m_context.state;
        SettingsKey key(m_context);
        // The mirror is a reference to the state's own text, so assigning to it in the loop
        // changes the state even though the table is const. A read that throws leaves the later
        // rows untouched.
        const struct
        {
            QCheckBox* box;
            QString& mirror;
        } settings[] = {{killswitchcheck, state.KillSwitchEnabled},
                        {lancheck, state.LanAllowed},
                        {keepblockcheck, state.KeepBlockingWhenGone},
                        {ipv6check, state.Ipv6Allowed}};
        for (const auto& s : settings) {
            s.box->setChecked(key.readBool(s.box->objectName()));
            s.mirror = onOff(s.box->isChecked());
        }
    });
}

// Qt also sends a show event when a minimised window is restored, so FormShow can run several
// times on one dialog and must bear being repeated.
void TForm7::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TForm7::FormShow()
{
    const Texts texts = m_context.texts();
    const ClientState& state = m_context.state;
    // Two labels have a source text of their own for the mapping to Traditional; the other
    // captions leave the choice of language to the texts object alone.
    const bool traditional = texts.languageId() == kLanguageTraditional;

    setWindowTitle(texts(kSettingsTitle));
    sGroupBox1->setTitle(texts(kAutoChangeGroup));
    aclcheck->setText(texts(kAutoChangeCheck));
    sLabel1->setText(traditional ? texts.ToTraditional(kIntervalLabelForMapping)
                                 : texts(kIntervalLabel));
    sLabel2->setText(texts(kSecondsLabel));
    sLabel4->setText(texts(kSecondsLabel));
    acldelcheck->setText(texts(kCleanCacheCheck));
    favouritecheck->setText(texts(kFavouritesOnlyCheck));
    shortcutdelcheck->setText(texts(kCleanCacheCheck));
    sGroupBox2->setTitle(texts(kHotKeyGroup));
    shortcutkeycheck->setText(texts(kHotKeyCheck));
    sButton1->setText(texts(kOkButton));
    sButton2->setText(texts(kCancelButton));
    sGroupBox3->setTitle(texts(kRedialGroup));
    redialcheck->setText(texts(kRedialCheck));
    sLabel3->setText(traditional ? texts.ToTraditional(kRedialLabelForMapping)
                                 : texts(kRedialLabel));
    sGroupBox4->setTitle(texts(kOtherGroup));
    taskmincheck->setText(texts(kTrayCheck));
    portprobecheck->setText(texts(kPortProbeCheck));
    sGroupBox5->setTitle(texts(kDnsGroup));
    sRadioButton1->setText(texts(kDnsKeep));
    sRadioButton2->setText(texts(kDnsLocal));
    sRadioButton3->setText(texts(kDnsGoogle));
    sRadioButton4->setText(texts(kDnsOpen));
    sRadioButton5->setText(texts(kDnsSafe));
    sRadioButton6->setText(texts(kDnsCustom));
    sGroupBox6->setTitle(texts(kGuardGroup));
    killswitchcheck->setText(texts(kKillSwitchCheck));
    lancheck->setText(texts(kLanCheck));
    keepblockcheck->setText(texts(kKeepBlockingCheck));
    ipv6check->setText(texts(kIpv6Check));
    // Sets the guard's boxes by whether the guard works; the lock for a live connection comes
    // further down and so has the last word.
    showGuardState(texts);

    // A hot key this desktop cannot deliver is said so, not left to fail quietly.
    hotkeystate->findChild<ShortcutCommandHint*>()->show(m_context.hotKey, texts);
    QString why;
    // A missing browser data object counts as working, so no notice appears. A missing traffic
    // guard is treated the other way round, as unavailable.
    const bool clearingWorks = !m_context.browserData || m_context.browserData->available(&why);
    const QString cleaningText =
        clearingWorks ? QString() : QString(texts(kCleaningUnavailable) + why);
    cleanstate->setText(cleaningText);
    // The notice also needs the line change to be allowed. Without it the DNS group moves up to y
    // 126 and covers the label's place at y 174.
    cleanstate->setVisible(!clearingWorks && state.IpChangeAllowed == kSettingOn);
    acldelcheck->setToolTip(cleaningText);
    shortcutdelcheck->setToolTip(cleaningText);

    // Closes the gap left by the two hidden groups: redial goes to the left column at 8,6, the
    // other settings beside it at 316,6, and the DNS and guard groups move up.
    if (state.IpChangeAllowed != kSettingOn) {
        sGroupBox1->hide();
        sGroupBox2->hide();
        sGroupBox4->move(sGroupBox4->x(), sGroupBox3->y());
        sGroupBox3->move(sGroupBox1->x(), sGroupBox3->y());
        sGroupBox5->move(sGroupBox5->x(), sGroupBox1->y());
        // Must follow the move of the DNS group, whose new bottom edge it uses: 126 + 116 - 1 =
        // 241, plus 5 puts the guard group at 246. In the full layout the same sum gives 375 + 5 =
        // 380, the place it was built at.
        sGroupBox6->move(sGroupBox6->x(), sGroupBox5->geometry().bottom() + 5);
    } else {
        sGroupBox1->show();
        sGroupBox2->show();
    }

    // The DNS group is not among the locked controls, so the servers can be changed during a
    // connection. The port probe box is not listed either, but is disabled along with its group.
    if (state.Connected) {
        QWidget* const locked[] = {sGroupBox1,       aclcheck,         sLabel1,        sLabel2,
                                   acltime,          acldelcheck,      favouritecheck, sGroupBox2,
                                   shortcutkeycheck, shortcutdelcheck, shortcutname,   sGroupBox3,
                                   redialcheck,      redialtime,       sLabel3,        sLabel4,
                                   sGroupBox4,       taskmincheck};
        for (QWidget* control : locked)
            control->setEnabled(false);
        // the guard's settings go with the next dial
        for (QWidget* control : std::initializer_list<QWidget*>{
                 sGroupBox6, killswitchcheck, lancheck, keepblockcheck, ipv6check})
            control->setEnabled(false);
    }
}

void TForm7::showGuardState(const Texts& texts)
{
    QString why;
    const bool guardWorks = m_context.trafficGuard && m_context.trafficGuard->available(&why);
    // Without a guard object available() was never asked and the reason is still empty, so it is
    // supplied here.
    if (!m_context.trafficGuard)
        why = texts(kGuardNeedsService);
    const QString text = guardWorks ? QString() : QString(texts(kGuardUnavailable) + why);
    for (QCheckBox* box : {killswitchcheck, lancheck, keepblockcheck, ipv6check}) {
        // Disabling leaves the check marks as they are, so saveGuardBlock writes back the loaded
        // choice even where the guard cannot work.
        box->setEnabled(guardWorks);
        box->setToolTip(text);
    }
    guardstate->setText(text);
    guardstate->setToolTip(text);
    guardstate->setVisible(!guardWorks);
}

void TForm7::warn(const QString& text)
{
    m_context.messageBoxes.show(
        this, {m_context.applicationTitle, text, MessageIcon::Warning, MessageButtons::Ok});
}

// Returns false only for an empty custom address, which keeps the dialog open. An exception while
// setting servers is logged by guarded and still counts as done. Keeping the current servers has
// no branch below, because nothing is to be called for it.
bool TForm7::applyDnsChoice()
{
    const ClientState& state = m_context.state;
    // Until the adapters' DNS operations are wired in, the choice is shown
    // and kept but changes nothing.
    DnsOperations* dns = m_context.dns;
    const auto setBoth = [this, dns](const QString& servers) {
        if (!dns)
            return;
        // each on its own: the dial service refuses the local adapter (only the caller's
        // own link is theirs), and that must not keep the choice off the link
        guarded("setting the local DNS servers", [dns, &servers] { dns->setlocaldns(servers); });
        guarded("setting the VPN link's DNS servers", [dns, &servers] { dns->setvpndns(servers); });
    };

    if (sRadioButton2->isChecked()) {
        // Nothing to put back unless the state says that the DNS servers were changed.
        if (!dns || state.DnsModified != kSettingOn)
            return true;
        // Only the local adapter is restored, not the VPN link. Kind 2 puts back the remembered
        // servers, kind 3 passes a fixed text instead of addresses, and another kind calls
        // nothing.
        guarded("restoring the local DNS servers", [dns, &state] {
            if (state.LocalDnsKind == QLatin1String("2"))
                dns->setlocaldns(state.LocalDnsServers);
            else if (state.LocalDnsKind == QLatin1String("3"))
                dns->setlocaldns(QStringLiteral("aa"));
        });
    } else if (sRadioButton3->isChecked()) {
        setBoth(QStringLiteral("8.8.8.8,8.8.4.4"));
    } else if (sRadioButton4->isChecked()) {
        setBoth(QStringLiteral("208.67.222.222,208.67.220.220"));
    } else if (sRadioButton5->isChecked()) {
        setBoth(QStringLiteral("114.114.114.119,114.114.115.119"));
    } else if (sRadioButton6->isChecked()) {
        if (dnsiptxt->text().isEmpty()) {
            // Refused before either adapter has been touched.
            warn(m_context.texts()(kDnsEmpty));
            return false;
        }
        setBoth(dnsiptxt->text());
    }
    return true;
}

// Stops at the first rule that fails, so the user sees one message at a time. It reads only the
// controls and changes neither the state nor the stored settings.
bool TForm7::validate()
{
    const Texts texts = m_context.texts();
    // The automatic change and the redial exclude each other, whatever their intervals.
    if (aclcheck->isChecked() && redialcheck->isChecked()) {
        warn(texts(kBothEnabled));
        return false;
    }
    // Both intervals are checked even when their feature is off.
    if (acltime->text().isEmpty()) {
        warn(texts(kIntervalEmpty));
        return false;
    }
    const int changeSeconds = StrToInt(acltime->text());
    if (changeSeconds < kMinimumChangeSeconds) {
        warn(texts(kIntervalTooShort));
        return false;
    }
    // At the limit, 2000000 s and the added 10 s make 2000010000 ms, still below 2147483647, the
    // largest 32-bit int.
    if (changeSeconds > kMaximumIntervalSeconds) {
        warn(texts(kIntervalTooLong));
        return false;
    }
    if (redialtime->text().isEmpty()) {
        warn(texts(kRedialEmpty));
        return false;
    }
    const int redialSeconds = StrToInt(redialtime->text());
    if (redialSeconds < kMinimumRedialSeconds) {
        warn(texts(kRedialTooShort));
        return false;
    }
    if (redialSeconds > kMaximumIntervalSeconds) {
        warn(texts(kRedialTooLong));
        return false;
    }
    return true;
}

void TForm7::sButton1Click()
{
    // A false from either check leaves the dialog open with no setting saved, so the save blocks
    // can rely on intervals within their limits.
    if (!applyDnsChoice())
        return;
    if (!validate())
        return;
    saveHotKeyBlock();
    saveLineChangeBlock();
    saveRedialBlock();
    saveProbeBlock();
    saveFavouritesBlock();
    saveGuardBlock();
    accept();
}

// Used by loading and saving alike, so a stored key and a newly chosen one take the same path. The
// state gets the name first, and the key is registered only if that name yields a key code.
void TForm7::applyHotKeySwitch()
{
    ClientState& state = m_context.state;
    if (shortcutkeycheck->isChecked()) {
        state.HotKeyEnabled = kSettingOn;
        state.HotKeyName = shortcutname->currentText();
        if (const std::optional<quint32> virtualKey = hotKeyVirtualKey(state.HotKeyName))
            SetHotKeyClick(m_context, *virtualKey);
    } else {
        state.HotKeyEnabled = kSettingOff;
        unregisterLineChangeHotKey(m_context);
    }
}

void TForm7::saveHotKeyBlock()
{
    ClientState& state = m_context.state;
    guarded("saving the hot key settings", [this] {
        SettingsKey key(m_context);
        key.writeBool(QStringLiteral("shortcutdelcheck"), shortcutdelcheck->isChecked());
        key.writeBool(QStringLiteral("shortcutkeycheck"), shortcutkeycheck->isChecked());
        key.writeText(QStringLiteral("shortcutname"), shortcutname->currentText());
        // Comes after the writes inside the guarded block, so if one of them throws, the hot key
        // stays registered as it was.
        applyHotKeySwitch();
    });
    // Outside the guarded block, so the choice holds for this run even when it could not be
    // stored.
    state.HotKeyCleanCache = onOff(shortcutdelcheck->isChecked());
}

void TForm7::saveLineChangeBlock()
{
    ClientState& state = m_context.state;
    guarded("saving the line change settings", [this, &state] {
        SettingsKey key(m_context);
        // The tray switch is stored here although its box stands in another group; loadRedialBlock
        // reads it back.
        key.writeBool(QStringLiteral("taskmincheck"), taskmincheck->isChecked());
        key.writeBool(QStringLiteral("acldelcheck"), acldelcheck->isChecked());
        key.writeBool(QStringLiteral("aclcheck"), aclcheck->isChecked());
        // Written even with the switch off, but loadLineChangeBlock reads it again only when the
        // switch is on.
        key.writeText(QStringLiteral("acltime"), acltime->text());
        applySwitch(aclcheck->isChecked(), state.AutoChangeEnabled, state.AutoChangeSeconds,
                    acltime->text());
    });
    state.AutoChangeCleanCache = onOff(acldelcheck->isChecked());
    state.MinimiseOnConnect = onOff(taskmincheck->isChecked());
}

void TForm7::saveRedialBlock()
{
    ClientState& state = m_context.state;
    guarded("saving the redial settings", [this, &state] {
        SettingsKey key(m_context);
        key.writeBool(QStringLiteral("redialcheck"), redialcheck->isChecked());
        key.writeText(QStringLiteral("redialtime"), redialtime->text());
        // Reached only when both writes went through; otherwise the state keeps its former switch
        // and interval.
        applySwitch(redialcheck->isChecked(), state.AutoRedialEnabled, state.AutoRedialSeconds,
                    redialtime->text());
    });
}

void TForm7::saveProbeBlock()
{
    guarded("saving the probe setting", [this] {
        SettingsKey key(m_context);
        key.writeBool(QStringLiteral("portprobecheck"), portprobecheck->isChecked());
    });
    // Follows the box whether or not the write succeeded, as does the favourites switch below.
    m_context.state.PortProbeEnabled = onOff(portprobecheck->isChecked());
}

void TForm7::saveFavouritesBlock()
{
    guarded("saving the favourites setting", [this] {
        SettingsKey key(m_context);
        key.writeBool(QStringLiteral("favouritecheck"), favouritecheck->isChecked());
    });
    m_context.state.FavouritesOnly = onOff(favouritecheck->isChecked());
}

void TForm7::saveGuardBlock()
{
    ClientState& state = m_context.state;
    guarded("saving the traffic guard settings", [this] {
        SettingsKey key(m_context);
        // The same object names serve loadGuardBlock for reading. A further guard switch has to be
        // added here, in that block's table, in showGuardState, in the lock in FormShow and among
        // the assignments below.
        for (QCheckBox* box : {killswitchcheck, lancheck, keepblockcheck, ipv6check})
            key.writeBool(box->objectName(), box->isChecked());
    });
    state.KillSwitchEnabled = onOff(killswitchcheck->isChecked());
    state.LanAllowed = onOff(lancheck->isChecked());
    state.KeepBlockingWhenGone = onOff(keepblockcheck->isChecked());
    state.Ipv6Allowed = onOff(ipv6check->isChecked());
}

// Leaves the stored settings and the state alone. The controls are not set back, and FormShow does
// not reload them.
void TForm7::sButton2Click()
{
    reject();
}

} // namespace pxn
