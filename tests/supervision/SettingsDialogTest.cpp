// The advanced settings dialog: what its creation loads into the client state
// and the hot key, its captions, hidden and locked groups, how the hot key
// stands on this desktop, the DNS choice, the validation and the saving.
#include "platform/linux/PortalHotKey.h"
#include "platform/memory/MemoryHotKey.h"
#include "shell/DnsOperations.h"
#include "shell/StrToInt.h"
#include "supervision/HotKeyRegistration.h"
#include "supervision/TForm7.h"
#include "support/FakeGlobalShortcuts.h"
#include "support/TestContext.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace pxn::test {
namespace {

// The dialog's settings are stored as values under this one key of the current user. SetUp creates
// it empty, so a test that stores nothing first sees the built-in defaults.
const QString kKey = QStringLiteral("Software\\dezaduv");

// Notes down the DNS changes the dialog asks for, as "local <servers>" or "vpn <servers>" in the
// order of the calls, so a test can compare targets, addresses and order in one list.
class RecordingDns final : public DnsOperations
{
public:
    void setlocaldns(const QString& servers) override
    {
        // Recorded before the throw, so a refused local change still shows in the list; the
        // failing case in DnsChoiceIsAppliedBeforeTheValidation compares against that entry.
        calls.append(QStringLiteral("local ") + servers);
        if (failLocal)
            throw std::runtime_error("no adapter");
    }
    void setvpndns(const QString& servers) override
    {
        calls.append(QStringLiteral("vpn ") + servers);
    }
    QStringList calls;
    // Affects setlocaldns alone; setvpndns goes on working, which lets a test see whether the
    // second call is still made after the first has failed.
    bool failLocal = false;
};

// gtest builds a new fixture for each test, so registry, client state, hot keys and message boxes
// start afresh per test, but not between the rows of a table inside one test. Those loops have to
// reset by hand what a row leaves behind.
class SettingsDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        t.registry.createKey(RegistryHive::CurrentUser, kKey);
        t.context.dns = &dns;
    }

    // Switches are stored as the numbers 1 and 0, the same form the saving tests read back through
    // stored(). The client state uses another form, the texts "2" for on and "1" for off.
    void storeBool(const char* name, bool value)
    {
        t.registry.setValue(RegistryHive::CurrentUser, kKey, QLatin1String(name),
                            RegistryValue::fromNumber(value ? 1 : 0));
    }
    void storeText(const char* name, const char* text)
    {
        t.registry.setValue(RegistryHive::CurrentUser, kKey, QLatin1String(name),
                            RegistryValue::fromText(QString::fromUtf8(text)));
    }
    // Gives nullopt when the value is absent, which the tests use as proof that nothing was saved.
    // Where they dereference the result directly, they rely on a save having happened.
    std::optional<RegistryValue> stored(const char* name)
    {
        return t.registry.value(RegistryHive::CurrentUser, kKey, QLatin1String(name));
    }
    // Constructing the dialog already loads the stored values into the state and the hot key;
    // showing it is needed on top for captions, visibility, locked groups and the buttons that
    // close it. Tests that check the loading alone construct a TForm7 and leave it unshown.
    std::unique_ptr<TForm7> open()
    {
        auto dialog = std::make_unique<TForm7>(t.context);
        dialog->show();
        return dialog;
    }
    // Joins nine state texts so that one comparison covers them all: hot key on, its name, its
    // cleaning, line change on, its seconds, its cleaning, redial on, its seconds, minimise. "2"
    // is on, "1" is off, and an empty field between two bars is a text that was not set.
    QString mirrors() const
    {
        const ClientState& s = t.state;
        return QStringList{s.HotKeyEnabled,     s.HotKeyName,        s.HotKeyCleanCache,
                           s.AutoChangeEnabled, s.AutoChangeSeconds, s.AutoChangeCleanCache,
                           s.AutoRedialEnabled, s.AutoRedialSeconds, s.MinimiseOnConnect}
            .join(QLatin1Char('|'));
    }

    TestContext t;
    RecordingDns dns;
};

TEST_F(SettingsDialogTest, CreationLoadsTheStoredValuesAndRegistersTheHotKey)
{
    storeBool("shortcutkeycheck", true);
    storeText("shortcutname", "F8");
    storeBool("shortcutdelcheck", true);
    storeBool("aclcheck", true);
    storeText("acltime", "45");
    storeBool("redialcheck", false);
    storeText("redialtime", "99"); // read only when redial is stored on
    storeBool("taskmincheck", false);
    TForm7 dialog(t.context);
    // Read from the left: hot key on with F8 and cleaning, line change on with 45 seconds, its
    // cleaning off because nothing was stored for it, redial off with no seconds, minimise off.
    EXPECT_EQ(mirrors(), QStringLiteral("2|F8|2|2|45|1|1||1"));
    // The stored 99 is passed over because redialcheck is 0: the box keeps its default 30, and the
    // state's redial seconds stay empty.
    EXPECT_EQ(dialog.redialtime->text(), QStringLiteral("30"));
    ASSERT_EQ(t.hotKey.keys().size(), 1);
    // 0x77 is the virtual key code of F8, so the stored name has been turned into a code. The id
    // must be the one kept in the state, since later changes and the release go by it.
    EXPECT_EQ(t.hotKey.keys()[0], (MemoryHotKey::Key{quint16(t.state.HotKeyId), 0, 0x77}));
}

TEST_F(SettingsDialogTest, NothingStoredLoadsEverythingOffButTheTray)
{
    TForm7 dialog(t.context);
    // The seconds and the hot key name stay empty in the state while their features are off,
    // although the boxes checked below show usable defaults. The last field is "2" because a
    // missing taskmincheck counts as on.
    EXPECT_EQ(mirrors(), QStringLiteral("1||1|1||1|1||2"));
    EXPECT_TRUE(dialog.taskmincheck->isChecked());
    // The defaults F6 and 180 belong to the boxes alone, and seeing F6 here must not be taken for
    // a registered key.
    EXPECT_EQ(dialog.shortcutname->currentText(), QStringLiteral("F6"));
    EXPECT_EQ(dialog.acltime->text(), QStringLiteral("180"));
    EXPECT_TRUE(t.hotKey.keys().isEmpty());
}

TEST_F(SettingsDialogTest, HotKeyOnWithoutANameRegistersNothing)
{
    storeBool("shortcutkeycheck", true);
    TForm7 dialog(t.context);
    // With the switch stored on, the name is read from the store too, and a missing one blanks the
    // box instead of leaving the default F6. The state still says on, so "2" there does not prove
    // that a key is held.
    EXPECT_EQ(dialog.shortcutname->currentText(), QString());
    EXPECT_EQ(t.state.HotKeyEnabled, QStringLiteral("2"));
    EXPECT_TRUE(t.hotKey.keys().isEmpty());
}

TEST_F(SettingsDialogTest, AKeyTakenElsewhereIsIgnored)
{
    // Makes the registration of F10 fail. The state must still take over the switch and the name
    // as stored, and no message box may appear, because this happens while the dialog is being
    // created and not on a confirmation.
    t.hotKey.setTakenElsewhere(0x79); // F10
    storeBool("shortcutkeycheck", true);
    storeText("shortcutname", "F10");
    TForm7 dialog(t.context);
    EXPECT_EQ(t.state.HotKeyEnabled, QStringLiteral("2"));
    EXPECT_EQ(t.state.HotKeyName, QStringLiteral("F10"));
    EXPECT_TRUE(t.hotKey.keys().isEmpty());
    EXPECT_TRUE(t.messageBoxes.shown.isEmpty());
}

// Fixes the order and the limits of the checks made on confirming. Both features on is refused
// first, then each interval is checked for being empty, too small or too large: 30 to 2000000
// seconds for the line change, 15 to 2000000 for redial. The rows with both switches off show that
// the intervals are checked even when their feature is unused.
TEST_F(SettingsDialogTest, ValidationTable)
{
    // Each refused row breaks one rule and keeps the other values acceptable, so the warning can
    // come from that rule alone. The accepted rows sit on the edges: 30 and 15 are the smallest
    // values, 2000000 the largest for both.
    const struct Case
    {
        bool change, redial;
        const char* changeSeconds;
        const char* redialSeconds;
        const char* warning; // nullptr: accepted
    } cases[] = {
        {true, true, "60", "30", "自动换IP和自动重拨不能同时启用"},
        {false, false, "", "30", "间隔时间不能为空"},
        {false, false, "29", "30", "间隔时间不能小于30秒"},
        {false, false, "30", "", "自动重拨间隔时间不能为空"},
        {false, false, "30", "14", "自动重拨间隔时间不能小于15秒"},
        {false, false, "2000001", "30", "间隔时间不能大于2000000秒"},
        {false, false, "30", "2000001", "自动重拨间隔时间不能大于2000000秒"},
        {false, false, "30", "15", nullptr},
        {true, false, "30", "15", nullptr},
        {true, false, "2000000", "2000000", nullptr},
        {false, true, "180", "20", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.changeSeconds) + "/" + c.redialSeconds);
        // The fixture is shared by all rows, so the messages, the stored values and the switch
        // text of the row before have to go. This must come before open(), because creating the
        // dialog loads the store into the state at once.
        t.messageBoxes.shown.clear();
        // Removes the key itself and not just its values. The accepted rows find their interval
        // stored afterwards, so saving has to work without the key being there beforehand.
        t.registry.deleteKey(RegistryHive::CurrentUser, kKey);
        t.state.AutoChangeEnabled.clear();
        auto dialog = open();
        dialog->aclcheck->setChecked(c.change);
        dialog->redialcheck->setChecked(c.redial);
        dialog->acltime->setText(QString::fromUtf8(c.changeSeconds));
        dialog->redialtime->setText(QString::fromUtf8(c.redialSeconds));
        dialog->sButton1->click();
        if (c.warning) {
            // Exactly one box: the checks stop at the first broken rule. ASSERT is needed because
            // the lines below index the first entry.
            ASSERT_EQ(t.messageBoxes.shown.size(), 1);
            EXPECT_EQ(t.messageBoxes.shown[0].text, QString::fromUtf8(c.warning));
            EXPECT_EQ(t.messageBoxes.shown[0].icon, MessageIcon::Warning);
            EXPECT_EQ(t.messageBoxes.shown[0].caption, t.context.applicationTitle);
            EXPECT_TRUE(dialog->isVisible());
            // Nothing was stored before this row, so a missing acltime shows that a refused
            // confirmation ends before the saving.
            EXPECT_FALSE(stored("acltime").has_value());
        } else {
            EXPECT_TRUE(t.messageBoxes.shown.isEmpty());
            EXPECT_FALSE(dialog->isVisible());
            EXPECT_EQ(stored("acltime")->text, QString::fromUtf8(c.changeSeconds));
            EXPECT_EQ(t.state.AutoChangeEnabled,
                      c.change ? QStringLiteral("2") : QStringLiteral("1"));
        }
    }
}

TEST_F(SettingsDialogTest, TextThatIsNoWholeNumberEndsTheConfirmationWithAnError)
{
    auto dialog = open();
    // The second character is the capital letter O, not a zero, so the text looks like 30 but
    // cannot be converted. It is not empty either, so the check for empty text lets it through to
    // the conversion.
    dialog->acltime->setText(QStringLiteral("3O"));
    try {
        // Called directly and not through click(), because Qt does not support an exception
        // leaving a slot that was invoked by a signal. Here the ConvertError reaches the test's
        // own catch.
        dialog->sButton1Click();
        FAIL() << "no error";
    } catch (const ConvertError& e) {
        EXPECT_STREQ(e.what(), "'3O' is not a valid integer value");
    }
    // The error leaves the handler before the steps that save and close, so the dialog stays open
    // with the faulty text and the store is untouched.
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(stored("acltime").has_value());
}

TEST_F(SettingsDialogTest, SavingStoresTheValuesAndMovesTheHotKey)
{
    storeBool("shortcutkeycheck", true);
    storeText("shortcutname", "F7");
    auto dialog = open();
    ASSERT_EQ(t.hotKey.keys().size(), 1);
    // Taken before the change, to compare later: the new key must come under this same id, not a
    // fresh one.
    const quint16 id = quint16(t.state.HotKeyId);

    // Every value set here differs from what the opening loaded, except the redial switch, which
    // stays off while its seconds change to 25. That pair shows how state and store differ below.
    dialog->shortcutname->setCurrentText(QStringLiteral("END"));
    dialog->shortcutdelcheck->setChecked(true);
    dialog->aclcheck->setChecked(true);
    dialog->acltime->setText(QStringLiteral("90"));
    dialog->acldelcheck->setChecked(true);
    dialog->taskmincheck->setChecked(false);
    dialog->redialtime->setText(QStringLiteral("25"));
    dialog->sButton1->click();
    EXPECT_FALSE(dialog->isVisible());

    // The eighth field, the redial seconds, is empty because redial is off, yet 25 is written to
    // the store further down. The state takes an interval for a feature that is on; the store
    // keeps what the box said.
    EXPECT_EQ(mirrors(), QStringLiteral("2|END|2|2|90|2|1||1"));
    EXPECT_EQ(stored("shortcutname")->text, QStringLiteral("END"));
    EXPECT_EQ(stored("shortcutdelcheck")->number, 1u);
    EXPECT_EQ(stored("aclcheck")->number, 1u);
    EXPECT_EQ(stored("acltime")->text, QStringLiteral("90"));
    EXPECT_EQ(stored("taskmincheck")->number, 0u);
    EXPECT_EQ(stored("redialcheck")->number, 0u);
    EXPECT_EQ(stored("redialtime")->text, QStringLiteral("25"));
    // the new key joins the old one under the same id
    EXPECT_EQ(t.hotKey.keys(), (QList<MemoryHotKey::Key>{{id, 0, 0x76}, {id, 0, 0x23}}));

    // switched off: released
    auto again = open();
    // Releasing works by id, so one release has to take away F7 and END together; the list must
    // end up empty, not just one key shorter.
    again->shortcutkeycheck->setChecked(false);
    again->sButton1->click();
    EXPECT_EQ(t.state.HotKeyEnabled, QStringLiteral("1"));
    EXPECT_TRUE(t.hotKey.keys().isEmpty());

    // the next opening loads what was saved
    auto third = open();
    EXPECT_TRUE(third->aclcheck->isChecked());
    EXPECT_EQ(third->acltime->text(), QStringLiteral("90"));
    EXPECT_FALSE(third->shortcutkeycheck->isChecked());
}

TEST_F(SettingsDialogTest, ThePortProbeIsOnUntilStoredOff)
{
    {
        // Creation alone, before anything is stored: unlike the favourites switch or the guard's
        // switches, a missing value here counts as on.
        TForm7 dialog(t.context);
        EXPECT_TRUE(dialog.portprobecheck->isChecked());
        EXPECT_EQ(t.state.PortProbeEnabled, QStringLiteral("2"));
    }
    auto dialog = open();
    dialog->portprobecheck->setChecked(false);
    dialog->sButton1->click();
    EXPECT_EQ(stored("portprobecheck")->number, 0u);
    EXPECT_EQ(t.state.PortProbeEnabled, QStringLiteral("1"));

    // Emptied so that the "1" expected below has to come from the stored 0 when the dialog is
    // created again, and not from the confirmation before.
    t.state.PortProbeEnabled.clear();
    t.state.LanguageId = 2;
    auto again = open();
    EXPECT_FALSE(again->portprobecheck->isChecked());
    EXPECT_EQ(t.state.PortProbeEnabled, QStringLiteral("1"));
    EXPECT_EQ(again->portprobecheck->text(), QStringLiteral("Probe the VPN port when ping fails"));
    // The box has to be a child of this group, since a child widget is moved, hidden and disabled
    // along with its parent.
    EXPECT_EQ(again->portprobecheck->parentWidget(), again->sGroupBox4);
}

TEST_F(SettingsDialogTest, TheFavouritesSwitchIsStoredAndLoaded)
{
    // With "2" the line-change groups are shown; with "1" they are hidden, as
    // ShowingRelabelsHidesAndLocks checks. The favourites box lies in one of these groups.
    t.state.IpChangeAllowed = QStringLiteral("2");
    {
        TForm7 dialog(t.context);
        EXPECT_FALSE(dialog.favouritecheck->isChecked());
        EXPECT_EQ(t.state.FavouritesOnly, QStringLiteral("1"));
    }
    auto dialog = open();
    EXPECT_EQ(dialog->favouritecheck->parentWidget(), dialog->sGroupBox1);
    EXPECT_EQ(dialog->favouritecheck->text(), QStringLiteral("只在收藏的线路中换IP"));
    dialog->favouritecheck->setChecked(true);
    dialog->sButton1->click();
    EXPECT_EQ(stored("favouritecheck")->number, 1u);
    EXPECT_EQ(t.state.FavouritesOnly, QStringLiteral("2"));

    // cancelled: the state keeps what the opening loaded
    t.state.FavouritesOnly.clear();
    t.state.LanguageId = 2;
    auto again = open();
    EXPECT_TRUE(again->favouritecheck->isChecked());
    EXPECT_EQ(t.state.FavouritesOnly, QStringLiteral("2"));
    EXPECT_EQ(again->favouritecheck->text(), QStringLiteral("Change only among favourite lines"));
    // Changes the box but leaves through the cancel button, so neither this click nor the
    // cancelling may reach the state: it stays at the "2" loaded when the dialog opened.
    again->favouritecheck->setChecked(false);
    again->sButton2->click();
    EXPECT_EQ(t.state.FavouritesOnly, QStringLiteral("2"));

    // locked with the other line-change settings while connected
    t.state.Connected = true;
    t.state.LanguageId = 3;
    auto connected = open();
    EXPECT_FALSE(connected->favouritecheck->isEnabled());
    EXPECT_EQ(connected->favouritecheck->text(), QStringLiteral("只在收藏的線路中換IP"));
}

TEST_F(SettingsDialogTest, CancelKeepsWhatTheOpeningLoaded)
{
    storeBool("aclcheck", true);
    storeText("acltime", "60");
    // Set against the stored value on purpose. The opening must turn it into "2", and the
    // cancelling must not bring this earlier "1" back: cancelling drops the edits in the boxes,
    // not the loading.
    t.state.AutoChangeEnabled = QStringLiteral("1");
    auto dialog = open();
    EXPECT_EQ(t.state.AutoChangeEnabled, QStringLiteral("2"));
    dialog->aclcheck->setChecked(false);
    dialog->sButton2->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(t.state.AutoChangeEnabled, QStringLiteral("2"));
    EXPECT_EQ(stored("aclcheck")->number, 1u);
}

// The DNS choice takes effect on confirming even when the rest is then refused. Each row picks one
// button and lists the calls it must cause, in order, and the dialog must still be open afterwards
// because both features are on.
TEST_F(SettingsDialogTest, DnsChoiceIsAppliedBeforeTheValidation)
{
    // The first button changes nothing. The second touches the local adapter alone, and just when
    // dnsModified is "2": kind "2" passes the remembered servers, kind "3" the text "aa", and an
    // empty kind makes no call. Buttons three to six send one pair of servers to the local adapter
    // first and then to the VPN link, whatever the two state texts are.
    const struct Case
    {
        // A pointer to member, so the table can name a button before any dialog exists; each row
        // applies it to the dialog it has just opened.
        QRadioButton* TForm7::*button;
        const char* dnsModified;
        const char* kind;
        QStringList calls;
    } cases[] = {
        {&TForm7::sRadioButton1, "2", "2", {}},
        {&TForm7::sRadioButton2, "1", "2", {}},
        {&TForm7::sRadioButton2, "2", "2", {QStringLiteral("local 10.0.0.53")}},
        {&TForm7::sRadioButton2, "2", "3", {QStringLiteral("local aa")}},
        {&TForm7::sRadioButton2, "2", "", {}},
        {&TForm7::sRadioButton3,
         "",
         "",
         {QStringLiteral("local 8.8.8.8,8.8.4.4"), QStringLiteral("vpn 8.8.8.8,8.8.4.4")}},
        {&TForm7::sRadioButton4,
         "",
         "",
         {QStringLiteral("local 208.67.222.222,208.67.220.220"),
          QStringLiteral("vpn 208.67.222.222,208.67.220.220")}},
        {&TForm7::sRadioButton5,
         "",
         "",
         {QStringLiteral("local 114.114.114.119,114.114.115.119"),
          QStringLiteral("vpn 114.114.114.119,114.114.115.119")}},
        {&TForm7::sRadioButton6,
         "",
         "",
         {QStringLiteral("local 202.96.128.86,202.96.134.33"),
          QStringLiteral("vpn 202.96.128.86,202.96.134.33")}},
    };
    // The servers remembered from before a change. Of all rows just the third, with modified "2"
    // and kind "2", may show this address in its calls.
    t.state.LocalDnsServers = QStringLiteral("10.0.0.53");
    for (const Case& c : cases) {
        // Cleared per row, since the comparison covers the whole list and calls left from the row
        // before would fail it.
        dns.calls.clear();
        t.state.DnsModified = QString::fromLatin1(c.dnsModified);
        t.state.LocalDnsKind = QString::fromLatin1(c.kind);
        auto dialog = open();
        ((*dialog).*c.button)->setChecked(true);
        // both features on: refused, but only after the DNS choice
        dialog->aclcheck->setChecked(true);
        // Without this the row would pass the checks with the default intervals, and the dialog
        // would close instead of staying open.
        dialog->redialcheck->setChecked(true);
        dialog->sButton1->click();
        EXPECT_EQ(dns.calls, c.calls) << ((*dialog).*c.button)->objectName().toStdString();
        EXPECT_TRUE(dialog->isVisible());
    }

    // the local adapter refused (as the dial service does): the choice still goes to the
    // link, and the confirmation goes on
    dns.calls.clear();
    dns.failLocal = true;
    // None of the rows above got as far as saving, so this dialog opens with both features off and
    // the defaults 180 and 30. It passes the checks, which is what lets it close at the end.
    auto dialog = open();
    dialog->sRadioButton3->setChecked(true);
    dialog->sButton1->click();
    EXPECT_EQ(dns.calls, (QStringList{QStringLiteral("local 8.8.8.8,8.8.4.4"),
                                      QStringLiteral("vpn 8.8.8.8,8.8.4.4")}));
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(SettingsDialogTest, EmptyCustomDnsIsRefusedBeforeAnythingElse)
{
    auto dialog = open();
    dialog->sRadioButton6->setChecked(true);
    dialog->dnsiptxt->clear();
    // Would end the confirmation with a ConvertError if it were reached. That just the DNS message
    // appears shows that the empty address is checked before the intervals, and before any DNS
    // call is made.
    dialog->acltime->setText(QStringLiteral("no number"));
    dialog->sButton1->click();
    EXPECT_EQ(t.messageBoxes.texts(), QStringList{QStringLiteral("DNS IP不能为空")});
    EXPECT_TRUE(dns.calls.isEmpty());
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(SettingsDialogTest, ShowingRelabelsHidesAndLocks)
{
    t.state.LanguageId = 2;
    t.state.IpChangeAllowed = QStringLiteral("1");
    t.state.Connected = true;
    auto dialog = open();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Advanced settings"));
    EXPECT_EQ(dialog->acldelcheck->text(),
              QStringLiteral("Auto clean  IE cache and Cookies when change ip"));
    EXPECT_EQ(dialog->sGroupBox4->title(), QStringLiteral("Other"));
    // Both groups go because IpChangeAllowed is "1": the line change with its interval and the hot
    // key that triggers it. The remaining groups then move up into the free places.
    EXPECT_FALSE(dialog->sGroupBox1->isVisible());
    EXPECT_FALSE(dialog->sGroupBox2->isVisible());
    // redial top left, other top right, DNS below them
    EXPECT_EQ(dialog->sGroupBox3->pos(), QPoint(dialog->sGroupBox1->x(), dialog->sGroupBox2->y()));
    EXPECT_EQ(dialog->sGroupBox4->y(), dialog->sGroupBox3->y());
    EXPECT_GT(dialog->sGroupBox4->x(), dialog->sGroupBox3->x());
    // A hidden widget keeps its geometry, so the hidden group still serves as the mark for where
    // the DNS group has to lie.
    EXPECT_EQ(dialog->sGroupBox5->y(), dialog->sGroupBox1->y());
    // QRect::bottom() is the last row inside the rectangle, so adding 5 leaves four free rows: a
    // group at y 100 with height 50 ends at 149, and the next one starts at 154.
    EXPECT_EQ(dialog->sGroupBox6->y(), dialog->sGroupBox5->geometry().bottom() + 5)
        << "the guard's group right below the DNS group";
    // Being connected locks the redial and tray settings, while the DNS controls checked below
    // stay usable.
    EXPECT_FALSE(dialog->redialcheck->isEnabled());
    EXPECT_FALSE(dialog->taskmincheck->isEnabled());
    EXPECT_TRUE(dialog->sRadioButton3->isEnabled());
    EXPECT_TRUE(dialog->dnsiptxt->isEnabled());

    t.state.LanguageId = 3;
    t.state.IpChangeAllowed = QStringLiteral("2");
    t.state.Connected = false;
    auto traditional = open();
    EXPECT_EQ(traditional->windowTitle(), QStringLiteral("高級設置"));
    EXPECT_EQ(traditional->sLabel1->text(), QStringLiteral("時間間隔爲:"));
    EXPECT_TRUE(traditional->sGroupBox1->isVisible());
    EXPECT_TRUE(traditional->aclcheck->isEnabled());
}

TEST_F(SettingsDialogTest, ADesktopWithoutGlobalKeysIsShown)
{
    t.state.IpChangeAllowed = QStringLiteral("2");
    auto dialog = open();
    EXPECT_FALSE(dialog->hotkeystate->isVisible());

    // Declared before the dialog that uses it, so it is destroyed after that dialog. The text is
    // the reason the label has to end with.
    UnavailableHotKey unavailable(QStringLiteral("Wayland gives programs no global keys"));
    t.context.hotKey = &unavailable;
    auto wayland = open();
    EXPECT_TRUE(wayland->hotkeystate->isVisible());
    EXPECT_TRUE(wayland->hotkeystate->text().endsWith(
        QStringLiteral("Wayland gives programs no global keys")));
    // the line change is bound to the desktop's own shortcut instead
    EXPECT_TRUE(wayland->hotkeystate->text().contains(QStringLiteral("pxnclient --next-line")));
    // Looked up by object name, which therefore has to stay as it is; findChild gives null on
    // another name, hence the ASSERT before it is used.
    auto* copy = wayland->findChild<QPushButton*>(QStringLiteral("copyshortcutcommand"));
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(
        dialog->findChild<QPushButton*>(QStringLiteral("copyshortcutcommand"))->isVisible());
    ASSERT_TRUE(copy->isVisible());
    // Emptied first, so that the text read afterwards can come from this click alone and not from
    // something copied earlier.
    QGuiApplication::clipboard()->clear();
    copy->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("pxnclient --next-line"));
}

TEST_F(SettingsDialogTest, ADesktopThatBindsTheKeyItselfShowsTheWaitThenItsKeyOrItsRefusal)
{
    // The fake portal answers on a bus of its own, not on the session bus of the machine. Where
    // such a bus cannot be started the address is empty, and the test is skipped with the reason
    // instead of failing.
    PortalOnPrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << bus.why().toStdString();
    QString why;
    const std::unique_ptr<PortalHotKey> portalKey = PortalHotKey::create({}, bus.address(), &why);
    ASSERT_NE(portalKey, nullptr) << why.toStdString();
    t.context.hotKey = portalKey.get();
    t.state.IpChangeAllowed = QStringLiteral("2");
    t.state.LanguageId = kLanguageEnglish;
    storeBool("shortcutkeycheck", true);
    storeText("shortcutname", "F6");
    // the user picks another key in the desktop's dialog
    bus.portal().answerBinds(0, QStringLiteral("Ctrl+Alt+K"));

    // Creation loads F6 and asks the portal to bind it. The answer comes later through the event
    // loop, which is why the waiting text can be checked right after this line.
    auto dialog = open();
    QLabel* const state = dialog->hotkeystate;
    auto* copy = dialog->findChild<QPushButton*>(QStringLiteral("copyshortcutcommand"));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(state->text(), QStringLiteral("Waiting for the desktop to bind the hotkey..."));
    EXPECT_TRUE(state->isVisible());
    EXPECT_FALSE(copy->isVisible());
    // Runs the event loop until the text changes or five seconds have passed. Without it the
    // portal's answer would not be delivered and the label would go on showing the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return state->text().endsWith(u"K"); }, 5000));
    EXPECT_EQ(state->text(), QStringLiteral("The desktop bound the hotkey to: Ctrl+Alt+K"));
    EXPECT_FALSE(copy->isVisible());
    ASSERT_EQ(bus.portal().binds().size(), 1);
    // value(0) gives an empty shortcut when the list is empty, so a request without shortcuts
    // fails the comparisons below instead of indexing out of range.
    const PortalShortcut asked = bus.portal().binds()[0].shortcuts.value(0);
    EXPECT_EQ(asked.id, QStringLiteral("next-line"));
    EXPECT_EQ(asked.properties.value(QStringLiteral("description")),
              QStringLiteral("Change to the next line"));
    // F6 is a wish: it goes out as the preferred trigger, but the label above shows Ctrl+Alt+K,
    // the key the desktop answered with.
    EXPECT_EQ(asked.properties.value(QStringLiteral("preferred_trigger")), QStringLiteral("F6"));

    // a refusal leaves the desktop's own shortcut to the command
    t.state.LanguageId = kLanguageSimplified;
    // The answer is set before the request that will receive it. Code 1 is a refusal by the user,
    // and the label ends with "cancelled" as its reason.
    bus.portal().answerBinds(1);
    // Asks for a new key while the dialog is already open, so the label and the copy button have
    // to follow the change without a reopening.
    SetHotKeyClick(t.context, VirtualKey::F7);
    EXPECT_TRUE(QTest::qWaitFor([&] { return copy->isVisible(); }, 5000));
    EXPECT_TRUE(state->text().contains(QStringLiteral("pxnclient --next-line")));
    EXPECT_TRUE(state->text().contains(QStringLiteral("桌面没有绑定热键：")));
    EXPECT_TRUE(state->text().endsWith(QStringLiteral("cancelled"))) << state->text().toStdString();
    // The description follows the language at the time of asking: the first request was sent in
    // English, this second one in Simplified Chinese, though the same dialog is open.
    EXPECT_EQ(bus.portal().binds().value(1).shortcuts.value(0).properties.value(
                  QStringLiteral("description")),
              QStringLiteral("换到下一条线路"));

    t.state.LanguageId = kLanguageTraditional;
    bus.portal().answerBinds(0);
    SetHotKeyClick(t.context, VirtualKey::F8);
    EXPECT_EQ(state->text(), QStringLiteral("正在等待桌面綁定熱鍵……"));
    // The button shown after the refusal has to go again as soon as a new request is under way,
    // before any answer has come.
    EXPECT_FALSE(copy->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return state->text().endsWith(u"F8"); }, 5000));
    // This answer was prepared without a key of its own, so the bound key shown is the F8 that was
    // asked for.
    EXPECT_EQ(state->text(), QStringLiteral("桌面綁定的熱鍵：F8"));
    EXPECT_FALSE(copy->isVisible());
}

TEST_F(SettingsDialogTest, BrowserDataThatCannotBeClearedHereIsShown)
{
    t.state.IpChangeAllowed = QStringLiteral("2");
    auto dialog = open();
    EXPECT_FALSE(dialog->cleanstate->isVisible());

    // Set after the first dialog was opened, which showed no notice; the next one finds the
    // browser data unavailable and has to give this reason.
    t.browserData.setUnavailable(QStringLiteral("the program runs as root for user 1000"));
    auto asRoot = open();
    EXPECT_TRUE(asRoot->cleanstate->isVisible());
    EXPECT_EQ(
        asRoot->cleanstate->text(),
        QStringLiteral("此环境下无法清理缓存和cookies：the program runs as root for user 1000"));
    // Both switches that clean browser data, the one of the line change and the one of the hot
    // key, carry the same text as the label.
    EXPECT_EQ(asRoot->acldelcheck->toolTip(), asRoot->cleanstate->text());
    EXPECT_EQ(asRoot->shortcutdelcheck->toolTip(), asRoot->cleanstate->text());
}

// The traffic guard's four switches: what is stored comes back into the
// boxes and the state, each on its own, and the defaults are all off.
TEST_F(SettingsDialogTest, TheTrafficGuardsSettingsGoRoundTheStore)
{
    // The order is kill switch, LAN, keep blocking, IPv6, the same as in the table's texts:
    // "2|2|2|1" means all on but IPv6.
    const auto guardMirrors = [this] {
        const ClientState& s = t.state;
        return QStringList{s.KillSwitchEnabled, s.LanAllowed, s.KeepBlockingWhenGone, s.Ipv6Allowed}
            .join(QLatin1Char('|'));
    };
    {
        TForm7 dialog(t.context);
        EXPECT_EQ(guardMirrors(), QStringLiteral("1|1|1|1")) << "nothing stored: all off";
        EXPECT_FALSE(dialog.killswitchcheck->isChecked());
    }
    struct Case
    {
        bool killSwitch, lan, keep, ipv6;
        const char* mirrors;
    };
    // The third row turns IPv6 on with the kill switch off, which shows that the switches do not
    // depend on each other. The last row turns everything off again, so a stored 0 has to replace
    // an earlier 1.
    const Case cases[] = {
        {true, false, false, false, "2|1|1|1"},
        {true, true, true, false, "2|2|2|1"},
        {false, false, false, true, "1|1|1|2"},
        {false, false, false, false, "1|1|1|1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mirrors);
        auto dialog = open();
        // All four boxes are set in every row, because the dialog opens with what the row before
        // has saved.
        dialog->killswitchcheck->setChecked(c.killSwitch);
        dialog->lancheck->setChecked(c.lan);
        dialog->keepblockcheck->setChecked(c.keep);
        dialog->ipv6check->setChecked(c.ipv6);
        dialog->sButton1->click();
        EXPECT_EQ(guardMirrors(), QLatin1String(c.mirrors)) << "confirming sets the state";
        EXPECT_EQ(stored("killswitchcheck"), RegistryValue::fromNumber(c.killSwitch ? 1 : 0));
        EXPECT_EQ(stored("ipv6check"), RegistryValue::fromNumber(c.ipv6 ? 1 : 0));

        // With the mirrors emptied, the text expected below has to come out of the store when the
        // dialog is created again, and cannot be left from the confirmation.
        for (QString* mirror : {&t.state.KillSwitchEnabled, &t.state.LanAllowed,
                                &t.state.KeepBlockingWhenGone, &t.state.Ipv6Allowed})
            mirror->clear();
        TForm7 reopened(t.context);
        EXPECT_EQ(guardMirrors(), QLatin1String(c.mirrors)) << "the next creation loads it";
        EXPECT_EQ(reopened.killswitchcheck->isChecked(), c.killSwitch);
        EXPECT_EQ(reopened.lancheck->isChecked(), c.lan);
        EXPECT_EQ(reopened.keepblockcheck->isChecked(), c.keep);
        EXPECT_EQ(reopened.ipv6check->isChecked(), c.ipv6);
    }

    // cancelling keeps what was stored
    auto dialog = open();
    // The last row of the table left 0 in the store, so a 1 there could come from this cancelled
    // click alone.
    dialog->killswitchcheck->setChecked(true);
    dialog->sButton2->click();
    EXPECT_EQ(stored("killswitchcheck"), RegistryValue::fromNumber(0));
}

TEST_F(SettingsDialogTest, TheTrafficGuardsCaptionsInTheThreeLanguages)
{
    const struct
    {
        // 0 is a state in which no language has been chosen, and it gives the Simplified Chinese
        // captions.
        int language;
        const char* group;
        const char* killSwitch;
        const char* keep;
    } cases[] = {
        {0, "断网保护", "启用断网保护：拦截VPN以外的流量，直到断开连接", "客户端退出后继续拦截"},
        {2, "Leak protection", "Kill switch: block traffic outside the VPN until I disconnect",
         "Keep blocking when the client is gone"},
        {3, "斷網保護", "啓用斷網保護：攔截VPN以外的流量，直到斷開連接", "客戶端退出後繼續攔截"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        t.state.LanguageId = c.language;
        auto dialog = open();
        EXPECT_EQ(dialog->sGroupBox6->title(), QString::fromUtf8(c.group));
        EXPECT_EQ(dialog->killswitchcheck->text(), QString::fromUtf8(c.killSwitch));
        EXPECT_EQ(dialog->keepblockcheck->text(), QString::fromUtf8(c.keep));
        // the group lies inside the window, clear of the buttons
        EXPECT_TRUE(dialog->rect().contains(dialog->sGroupBox6->geometry()));
        // bottom() is the group's last row, so it has to be smaller than the buttons' first row
        // for the two not to overlap.
        EXPECT_LT(dialog->sGroupBox6->geometry().bottom(), dialog->sButton1->y());
    }
}

// Where the guard cannot work the switches are disabled with the reason, as
// the hot key is where this desktop has none; while connected they are locked.
TEST_F(SettingsDialogTest, TheGuardsSwitchesAreDisabledWithTheReasonWhereItCannotWork)
{
    // The context needs a guard for the switches to be usable; a null pointer, set further down,
    // stands for a dialer that has none.
    t.context.trafficGuard = &t.trafficGuard;
    auto dialog = open();
    EXPECT_TRUE(dialog->killswitchcheck->isEnabled());
    EXPECT_FALSE(dialog->guardstate->isVisible());

    // the service refused: no nf_tables in this kernel
    const QString why = QStringLiteral("the kernel has no nf_tables");
    t.trafficGuard.refuseWith(why);
    QString ignored;
    // A real attempt is made so that the dialog opened next meets a guard that has already
    // refused. The text it hands back is not looked at; what counts is the reason the dialog
    // shows.
    t.trafficGuard.apply({}, &ignored);
    auto refused = open();
    for (QCheckBox* box : {refused->killswitchcheck, refused->lancheck, refused->keepblockcheck,
                           refused->ipv6check}) {
        EXPECT_FALSE(box->isEnabled()) << box->objectName().toStdString();
        // The four switches share the label's text as their tooltip, so the reason is the same
        // wherever the user points.
        EXPECT_EQ(box->toolTip(), refused->guardstate->text());
    }
    EXPECT_TRUE(refused->guardstate->isVisible());
    EXPECT_EQ(refused->guardstate->text(), QStringLiteral("断网保护不可用：") + why);

    // a dialer without a guard (pppd run directly)
    t.context.trafficGuard = nullptr;
    t.state.LanguageId = 2;
    auto direct = open();
    EXPECT_FALSE(direct->killswitchcheck->isEnabled());
    EXPECT_EQ(direct->guardstate->text(),
              QStringLiteral("The kill switch is not available: it works only when dialling "
                             "through the dial service"));

    t.context.trafficGuard = &t.trafficGuard;
    // Assigning a new guard drops the earlier refusal while the object stays at the same address,
    // so the pointer in the context remains valid.
    t.trafficGuard = MemoryTrafficGuard{};
    t.state.Connected = true;
    auto connected = open();
    EXPECT_FALSE(connected->killswitchcheck->isEnabled()) << "it takes effect with the next dial";
    // The lock while connected is no fault, so no reason is shown, unlike in the two cases above
    // where the guard cannot work.
    EXPECT_FALSE(connected->guardstate->isVisible());
}

} // namespace
} // namespace pxn::test
