// What the client keeps open under the kill switch, and how it reads the
// settings and words the guard's state.
#include "vpn/TrafficGuardRequest.h"

#include "shell/ClientState.h"
#include "shell/Decoders.h"
#include "shell/Language.h"
#include "shell/LineCatalogue.h"
#include "shell/ServiceSettings.h"
#include "support/NativeBackends.h"

#include <gtest/gtest.h>
#include <memory>

namespace pxn::test {
namespace {

// Holds the inputs of the guard functions: settings loaded from the source tree's service.ini, a
// client state for each test to fill, and a resolver that answers from a fixed table, so no real
// name lookup takes place.
class TrafficGuardRequestTest : public ::testing::Test
{
protected:
    TrafficGuardRequestTest()
        : settings(ServiceSettings::load(QStringLiteral(PXN_SOURCE_DIR "/data/service.ini")))
    {
    }
    // Builds the catalogue as text and lets LineCatalogue parse it. Each area becomes a section
    // whose entries count from L1, with the address encoded. The encoding must use the decoder of
    // the same settings that are later passed to trafficGuardAllowed, or the addresses would not
    // come back.
    void catalogue(const QList<QPair<QString, QStringList>>& areas)
    {
        QString text;
        for (const auto& [area, addresses] : areas) {
            text += QLatin1Char('[') + area + QStringLiteral("]\n");
            int n = 0;
            for (const QString& address : addresses)
                text += QStringLiteral("L%1=").arg(++n) +
                        EncodeShuffled(address, settings.decoder) + QStringLiteral(",30%,1,1\n");
        }
        state.LineCatalogue = std::make_shared<LineCatalogue>(LineCatalogue::parse(text));
    }

    ServiceSettings settings;
    ClientState state;
    QStringList asked; // the names the resolver was asked for
    // The answers hold the awkward cases: dir2 also has an IPv6 address, hk.lines repeats an
    // address of dir1, and an unknown name gives an empty list, as a failed lookup does.
    HostResolver resolve = [this](const QString& name) -> QStringList {
        asked << name;
        if (name == QLatin1String("dir1.pxnvpn.example"))
            return {QStringLiteral("203.0.113.1")};
        if (name == QLatin1String("dir2.pxnvpn.example"))
            return {QStringLiteral("2001:db8::2"), QStringLiteral("203.0.113.2")};
        if (name == QLatin1String("hk.lines.example"))
            return {QStringLiteral("203.0.113.50"), QStringLiteral("203.0.113.1")};
        return {};
    };
};

TEST_F(TrafficGuardRequestTest, TheBackEndFirstThenTheLinesEachOnceInTheirUsualForm)
{
    state.ServiceNode = QStringLiteral("198.51.100.7:8080");
    state.FallbackServiceNode = QStringLiteral("dir2.pxnvpn.example:80");
    catalogue({{QStringLiteral("香港"),
                {QStringLiteral("192.0.2.10"), QStringLiteral("hk.lines.example"),
                 QStringLiteral("192.0.2.10"), QStringLiteral("gone.example"),
                 QStringLiteral("2001:db8::9"), QStringLiteral("192.0.2.300")}},
               {QStringLiteral("东京"), {QStringLiteral(" 192.0.2.20 ")}}});
    EXPECT_EQ(trafficGuardAllowed(state, settings, resolve),
              (QStringList{QStringLiteral("198.51.100.7"), QStringLiteral("203.0.113.2"),
                           QStringLiteral("203.0.113.1"), QStringLiteral("192.0.2.10"),
                           QStringLiteral("203.0.113.50"), QStringLiteral("192.0.2.20")}));
    // "192.0.2.300" is no address, so it counts as a name; IPv6 is never asked
    EXPECT_TRUE(asked.contains(QStringLiteral("gone.example")));
    EXPECT_FALSE(asked.contains(QStringLiteral("2001:db8::9")));
}

TEST_F(TrafficGuardRequestTest, TheListStopsAtItsLimitAndANodeLessStateKeepsTheLines)
{
    QStringList lines;
    for (int i = 1; i <= 20; ++i)
        lines << QStringLiteral("192.0.2.%1").arg(i);
    catalogue({{QStringLiteral("A"), lines}});
    // With the directories emptied, only the catalogue's lines are left to fill the list;
    // otherwise directory addresses would take the first places.
    settings.directoryPrimary.clear();
    settings.directoryFallback.clear();
    EXPECT_EQ(trafficGuardAllowed(state, settings, resolve, 5), lines.mid(0, 5));
    // The lines are plain addresses, so an empty resolver must do no harm. All twenty come back,
    // so the default limit is not below 20.
    EXPECT_EQ(trafficGuardAllowed(state, settings, {}), lines) << "without a resolver";
    // A state without a catalogue is valid and, with no nodes either, gives an empty list.
    state.LineCatalogue.reset();
    EXPECT_TRUE(trafficGuardAllowed(state, settings, {}).isEmpty());
}

TEST_F(TrafficGuardRequestTest, TheNoteSaysWhyTrafficIsBlockedOrWhyTheGuardIsMissing)
{
    const CharMapper& mapper = test::nativeMapper();
    struct Case
    {
        bool blocked, connected;
        const char* killSwitch;
        const char* refusal;
        int language;
        const char* note;
    };
    // For killSwitch "2" is on and "1" is off. A guard that is on but blocks nothing has no note.
    // When it blocks, the text depends on connected: only traffic outside the VPN, or all traffic.
    // A refusal is reported only if the switch is on.
    const Case cases[] = {
        {false, false, "1", "", 0, ""},
        {false, true, "2", "", 0, ""},
        {true, true, "2", "", 0, "断网保护：VPN以外的流量已被拦截"},
        {true, false, "2", "", 2,
         "Kill switch: the VPN is down and all traffic is blocked until you disconnect"},
        {true, false, "2", "", 3, "斷網保護：VPN未連接，所有流量已被攔截，斷開連接後解除"},
        {false, false, "2", "no nf_tables", 2, "The kill switch is not available: no nf_tables"},
        // a refusal the user did not ask for is no news
        {false, false, "1", "no nf_tables", 0, ""},
    };
    for (const Case& c : cases) {
        // The Traditional text needs a system that can map Simplified characters to Traditional
        // ones, so the row is left out where that is not possible.
        if (c.language == 3 && !systemMapsTraditional())
            continue;
        SCOPED_TRACE(c.note);
        // The rows share one state, so every field the note depends on is set anew in each pass.
        state.TrafficBlocked = c.blocked;
        state.Connected = c.connected;
        state.KillSwitchEnabled = QLatin1String(c.killSwitch);
        state.TrafficGuardRefusal = QLatin1String(c.refusal);
        state.LanguageId = c.language;
        const Texts texts(c.language, mapper);
        EXPECT_EQ(trafficGuardNote(state, texts), QString::fromUtf8(c.note));
        const QString tip = trayToolTip(QStringLiteral("T"), state, texts);
        // The title and the note are joined by a line break; without a note the title stands
        // alone, with no break after it.
        EXPECT_EQ(tip, *c.note ? QStringLiteral("T\n") + QString::fromUtf8(c.note)
                               : QStringLiteral("T"));
    }
}

TEST_F(TrafficGuardRequestTest, TheSettingsAreTheStatesMirrors)
{
    state.KillSwitchEnabled = kSettingOn;
    state.LanAllowed = kSettingOff;
    state.KeepBlockingWhenGone = kSettingOn;
    state.Ipv6Allowed = QString(); // never set: off
    const TrafficGuardSettings s = trafficGuardSettings(state, {QStringLiteral("192.0.2.1")});
    // KillSwitchEnabled and KeepBlockingWhenGone give the two true values, LanAllowed and the
    // unset Ipv6Allowed the two false ones. The address list is passed on as given.
    EXPECT_EQ(s, (TrafficGuardSettings{true, false, false, true, {QStringLiteral("192.0.2.1")}}));
}

} // namespace
} // namespace pxn::test
