// The hot key through the desktop's global-shortcuts portal, played on a
// private bus: the bind under the key's name and preferred trigger, the key the
// desktop bound, presses of our session's shortcut only, refusals with their
// reason, a new session for another key, and the desktop's own answer where
// no portal is there.
#include "platform/linux/PortalHotKey.h"

#include "platform/memory/MemoryHotKey.h"
#include "support/FakeGlobalShortcuts.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace pxn::test {
namespace {

constexpr quint16 kId = 7;
const QString kName = QStringLiteral("next-line");
const QString kAppId = QStringLiteral("example.pxnvpn.pxnclient");

TEST(PortalTrigger, KeysAreSpelledAsTheDesktopReadsThem)
{
    // Modifiers are joined with '+' in a fixed order and the Win key is spelled LOGO. A letter
    // comes out in lower case, so 'A' with Shift and Win gives SHIFT+LOGO+a. An empty trigger
    // means that the key cannot be spelled, and one unknown modifier bit is enough for that, even
    // with a valid key.
    const struct
    {
        quint32 modifiers;
        quint32 virtualKey;
        const char* trigger;
    } cases[] = {
        {0, VirtualKey::F6, "F6"},
        {HotKeyModifier::Control | HotKeyModifier::Alt, VirtualKey::F6, "CTRL+ALT+F6"},
        {HotKeyModifier::Shift | HotKeyModifier::Win, 'A', "SHIFT+LOGO+a"},
        {0, VirtualKey::F24, "F24"},
        {0, VirtualKey::PageUp, "Page_Up"},
        {HotKeyModifier::Control, '7', "CTRL+7"},
        {0, 0xE9, ""},              // no keysym name
        {0x10, VirtualKey::F6, ""}, // no such modifier
    };
    for (const auto& c : cases)
        EXPECT_EQ(portalTrigger(c.modifiers, c.virtualKey), QLatin1String(c.trigger))
            << c.modifiers << " " << c.virtualKey;
}

class PortalHotKeyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP() in SetUp() keeps the test body from running, so the tests may use hotKey
        // without checking it for null. The same holds after the failed assertion further down.
        if (bus.address().isEmpty())
            GTEST_SKIP() << bus.why().toStdString();
        QString why;
        hotKey = PortalHotKey::create(kAppId, bus.address(), &why);
        ASSERT_NE(hotKey, nullptr) << why.toStdString();
        // The name is given before any registration, as the bind sends it as the shortcut's id and
        // the text as its description.
        hotKey->nameHotKey(kId, kName, QStringLiteral("Change to the next line"));
    }

    // Waits for the desktop's answer; the detail comes with it.
    HotKeyResult settled(QString* detail = nullptr)
    {
        (void)QTest::qWaitFor([&] { return hotKey->binding() != HotKeyResult::Pending; }, 5000);
        // Also reached when the wait of 5 s runs out; the result is then still Pending and the
        // caller's comparison fails.
        return hotKey->binding(detail);
    }

    // Declared first, so it is destroyed last: portal refers into it, and hotKey is connected to
    // its bus until it goes.
    PortalOnPrivateBus bus;
    FakeGlobalShortcuts& portal = bus.portal();
    std::unique_ptr<PortalHotKey> hotKey;
};

TEST_F(PortalHotKeyTest, BindsTheKeyByNameAndPressesItForActivationsOfItsOwnSession)
{
    EXPECT_TRUE(hotKey->supported());
    EXPECT_EQ(hotKey->portalVersion(), 1u);
    // the application's name went first, as the portal takes it only before other calls
    EXPECT_EQ(portal.calls().value(0), QStringLiteral("Register ") + kAppId);
    // The spy is set up before the registration, or the change to Pending would be missed and only
    // the bound one counted.
    QSignalSpy changes(hotKey.get(), &HotKey::bindingChanged);
    QString why;
    // The answer is asynchronous: Pending comes back at once together with a text in why, and the
    // result is read later through binding().
    ASSERT_EQ(hotKey->registerHotKey(kId, HotKeyModifier::Control | HotKeyModifier::Alt,
                                     VirtualKey::F6, &why),
              HotKeyResult::Pending);
    EXPECT_FALSE(why.isEmpty());
    QString detail;
    ASSERT_EQ(settled(&detail), HotKeyResult::Ok) << detail.toStdString();
    EXPECT_EQ(detail, QStringLiteral("CTRL+ALT+F6"));
    EXPECT_GE(changes.size(), 2) << "pending, then bound";

    const QList<FakeGlobalShortcuts::Bind> binds = portal.binds();
    // One registration makes one session with one bind, and that bind carries a single shortcut.
    ASSERT_EQ(binds.size(), 1);
    ASSERT_EQ(portal.sessions().size(), 1);
    const QString session = portal.sessions().first();
    EXPECT_EQ(binds[0].session, session);
    ASSERT_EQ(binds[0].shortcuts.size(), 1);
    // Skips the Register call checked above. The session has to exist before the bind, which names
    // it.
    EXPECT_EQ(portal.calls().mid(1),
              (QStringList{QStringLiteral("CreateSession"), QStringLiteral("BindShortcuts")}));
    const PortalShortcut& asked = binds[0].shortcuts[0];
    EXPECT_EQ(asked.id, kName);
    EXPECT_EQ(asked.properties.value(QStringLiteral("description")).toString(),
              QStringLiteral("Change to the next line"));
    EXPECT_EQ(asked.properties.value(QStringLiteral("preferred_trigger")).toString(),
              QStringLiteral("CTRL+ALT+F6"));

    // the same key again asks the desktop nothing
    EXPECT_EQ(
        hotKey->registerHotKey(kId, HotKeyModifier::Control | HotKeyModifier::Alt, VirtualKey::F6),
        HotKeyResult::Ok);
    // Still one bind: a key that is already bound is answered with Ok directly, without going
    // through Pending.
    EXPECT_EQ(portal.binds().size(), 1);

    QSignalSpy presses(hotKey.get(), &HotKey::pressed);
    portal.activate(session, kName);
    ASSERT_TRUE(presses.wait(3000));
    EXPECT_EQ(presses.size(), 1);
    EXPECT_EQ(presses.first().first().value<quint16>(), kId);
    // another session's shortcut and another shortcut of ours press nothing;
    // the press after them arrives after them
    portal.activate(session.left(session.lastIndexOf(u'/')) + QStringLiteral("/other"), kName);
    // Our session but a foreign id; together with the activation before it, each half of the match
    // is wrong once.
    portal.activate(session, QStringLiteral("other-id"));
    portal.activate(session, kName);
    // The activations arrive in order, so once the third has been counted the two before it have
    // been handled. The short wait after it would let a late extra press show up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return presses.size() >= 2; }, 3000));
    QTest::qWait(50);
    EXPECT_EQ(presses.size(), 2);
}

TEST_F(PortalHotKeyTest, AnotherKeyOpensANewSessionAndTheUsersPickIsWhatCounts)
{
    // The portal reports a trigger other than the F6 asked for, as when the user picks another key
    // in the desktop's dialog. The detail has to be what the desktop bound.
    portal.answerBinds(0, QStringLiteral("Ctrl+Alt+K"));
    hotKey->registerHotKey(kId, 0, VirtualKey::F6);
    QString detail;
    ASSERT_EQ(settled(&detail), HotKeyResult::Ok);
    EXPECT_EQ(detail, QStringLiteral("Ctrl+Alt+K")) << "the key the user chose in the desktop";

    // a session binds once: the new key goes to a new one, the old one is closed
    EXPECT_EQ(hotKey->registerHotKey(kId, 0, VirtualKey::F7), HotKeyResult::Pending);
    ASSERT_EQ(settled(), HotKeyResult::Ok);
    const QStringList sessions = portal.sessions();
    ASSERT_EQ(sessions.size(), 2);
    ASSERT_EQ(portal.binds().size(), 2);
    // The second bind has to name the second session, so a bind that reused the first one would
    // fail here.
    EXPECT_EQ(portal.binds()[1].session, sessions[1]);
    EXPECT_EQ(
        portal.binds()[1].shortcuts.value(0).properties.value(QStringLiteral("preferred_trigger")),
        QStringLiteral("F7"));
    // The close request travels over the bus, so it is waited for. mid(0, 1) is the list with the
    // first session alone.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return portal.closedSessions() == sessions.mid(0, 1); }, 3000));

    // an activation of the closed session is stale
    QSignalSpy presses(hotKey.get(), &HotKey::pressed);
    // The stale activation is sent first and the valid one second, so when the valid press arrives
    // the stale one has already been dealt with. Exactly one press may remain.
    portal.activate(sessions[0], kName);
    portal.activate(sessions[1], kName);
    ASSERT_TRUE(presses.wait(3000));
    QTest::qWait(50);
    EXPECT_EQ(presses.size(), 1);

    EXPECT_EQ(hotKey->unregisterHotKey(kId), HotKeyResult::Ok);
    // Unregistering closes the current session too, so the closed list now equals the list of all
    // sessions, in the order they were opened.
    EXPECT_TRUE(QTest::qWaitFor([&] { return portal.closedSessions() == sessions; }, 3000));
    // With nothing registered the binding reads as Ok with no detail. The variable still held
    // Ctrl+Alt+K, so the empty text shows that it was overwritten.
    EXPECT_EQ(hotKey->binding(&detail), HotKeyResult::Ok);
    EXPECT_TRUE(detail.isEmpty());
    // Nothing is left under this id, so a second unregistration fails.
    EXPECT_EQ(hotKey->unregisterHotKey(kId), HotKeyResult::Failed);
    // A key with no trigger spelling is turned down before the desktop is asked, which is why the
    // count of binds stays at 2.
    EXPECT_EQ(hotKey->registerHotKey(kId, 0, 0xE9), HotKeyResult::InvalidKey);
    EXPECT_EQ(portal.binds().size(), 2);
}

TEST_F(PortalHotKeyTest, ARefusedBindIsReportedWithTheReasonAndAskedAgainOnTheNextRegistration)
{
    // Both codes end as Failed and differ only in the reason, which the detail has to name.
    const struct
    {
        uint code;
        const char* reason;
    } cases[] = {{1, "cancelled"}, {2, "ended"}};
    for (const auto& c : cases) {
        portal.answerBinds(c.code);
        hotKey->registerHotKey(kId, 0, VirtualKey::F6);
        QString detail;
        EXPECT_EQ(settled(&detail), HotKeyResult::Failed) << c.code;
        EXPECT_TRUE(detail.contains(QLatin1String(c.reason))) << detail.toStdString();
        EXPECT_TRUE(hotKey->supported()) << "the portal is there, the key is not bound";
    }
    // Two rounds with the same F6 give two binds: a refused key is not remembered as bound, unlike
    // an accepted one, whose repeat asks nothing.
    EXPECT_EQ(portal.binds().size(), 2) << "the same key was asked for again after a refusal";
    // A refused session is of no more use, so each of them has to be closed as well.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return portal.closedSessions() == portal.sessions(); }, 3000));
    // The refusals leave nothing behind that would stop a later bind of the same key.
    portal.answerBinds(0);
    hotKey->registerHotKey(kId, 0, VirtualKey::F6);
    EXPECT_EQ(settled(), HotKeyResult::Ok);
}

TEST_F(PortalHotKeyTest, ThePortalIsChosenOnlyWhereTheDesktopHasNoKeysOfItsOwn)
{
    // A hot key that is not supported gives way to the portal when one answers on the bus.
    auto wayland = std::make_unique<UnavailableHotKey>(QStringLiteral("Wayland"));
    const std::unique_ptr<HotKey> chosen =
        preferPortalHotKey(std::move(wayland), kAppId, bus.address());
    EXPECT_NE(dynamic_cast<PortalHotKey*>(chosen.get()), nullptr);

    auto x11 = std::make_unique<MemoryHotKey>();
    // Kept as a raw pointer because ownership moves into preferPortalHotKey(). Getting the same
    // address back shows that a working hot key is handed through and not replaced.
    HotKey* const grabs = x11.get();
    EXPECT_EQ(preferPortalHotKey(std::move(x11), kAppId, bus.address()).get(), grabs);
}

TEST(PortalHotKeyFallback, WithoutThePortalTheDesktopsReasonStays)
{
    // A bus with no portal on it, so create() returns null with a reason and the caller keeps what
    // it had.
    PrivateBus bare;
    if (bare.address().isEmpty())
        GTEST_SKIP() << bare.why().toStdString();
    QString why;
    EXPECT_EQ(PortalHotKey::create(kAppId, bare.address(), &why), nullptr);
    EXPECT_FALSE(why.isEmpty());

    auto wayland = std::make_unique<UnavailableHotKey>(QStringLiteral("Wayland says no"));
    HotKey* const unavailable = wayland.get();
    const std::unique_ptr<HotKey> chosen =
        preferPortalHotKey(std::move(wayland), kAppId, bare.address());
    EXPECT_EQ(chosen.get(), unavailable);
    // why still holds the reason from create(); the check after this one shows that the desktop's
    // own text replaces it.
    EXPECT_FALSE(chosen->supported(&why));
    EXPECT_EQ(why, QStringLiteral("Wayland says no"));
}

} // namespace
} // namespace pxn::test
