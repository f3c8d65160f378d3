/*
 * Checks what the connect writes into a TMagRasEdt before a dial, and the help text shown when no
 * connection comes up. applyVpnDevice sets the device name and the strategy from protocol and
 * language, and applyEntryEncryption then chooses the encryption by looking at that device name,
 * so the device has to be applied first and with the same language. The dialer is a simulated one
 * and no dial is made here.
 */
#include "vpn/EntryProfile.h"

#include "platform/Ras.h"
#include "platform/sim/SimRas.h"
#include "support/NativeBackends.h"
#include "vpn/ConnectMessages.h"
#include "vpn/TMagRasEdt.h"

#include <gtest/gtest.h>

using namespace pxn;

namespace {

const CharMapper& mapper()
{
    return test::nativeMapper();
}

TEST(EntryProfile, DeviceNamesByProtocolAndLanguage)
{
    // Language 2 gives the English device name; 1, 3 and also 0 give the Chinese one. The name
    // matters beyond display, since the encryption choice depends on it.
    const struct
    {
        int language;
        VpnProtocol protocol;
        const char* device;
    } cases[] = {
        {2, VpnProtocol::Pptp, "WAN Miniport (PPTP)"},
        {2, VpnProtocol::L2tp, "WAN Miniport (L2TP)"},
        {1, VpnProtocol::Pptp, "WAN 微型端口 (PPTP)"},
        {0, VpnProtocol::L2tp, "WAN 微型端口 (L2TP)"},
        {3, VpnProtocol::Pptp, "WAN 微型端口 (PPTP)"}, // the mapping leaves these characters
        {3, VpnProtocol::L2tp, "WAN 微型端口 (L2TP)"},
    };
    SimRas ras(std::make_shared<ManualSimClock>());
    for (const auto& c : cases) {
        int language = c.language;
        const Texts texts(language, mapper());
        TMagRasEdt edt(ras);
        applyVpnDevice(edt, c.protocol, texts);
        EXPECT_EQ(edt.DeviceName, QString::fromUtf8(c.device)) << c.language;
        EXPECT_EQ(edt.VpnStrategy, c.protocol == VpnProtocol::L2tp ? vpnL2tpOnly : vpnPptpOnly);
    }
}

// The entry table: 128-bit with MS-CHAP v2 only, or optional encryption with
// every method, and what both columns share.
TEST(EntryProfile, EncryptionColumns)
{
    // Strong encryption needs both the checked box and PPTP. L2TP with the box checked still ends
    // with optional encryption, the same as an unchecked PPTP entry.
    const struct
    {
        int language;
        VpnProtocol protocol;
        bool checked;
        bool strong;
    } cases[] = {
        {1, VpnProtocol::Pptp, true, true},   {2, VpnProtocol::Pptp, true, true},
        {3, VpnProtocol::Pptp, true, true},   {1, VpnProtocol::Pptp, false, false},
        {1, VpnProtocol::L2tp, true, false},  {2, VpnProtocol::L2tp, true, false},
        {2, VpnProtocol::L2tp, false, false},
    };
    SimRas ras(std::make_shared<ManualSimClock>());
    for (const auto& c : cases) {
        int language = c.language;
        const Texts texts(language, mapper());
        TMagRasEdt edt(ras);
        // The connect's order: defaults first, then the device, then the encryption, which reads
        // the device name set just before it.
        edt.PPPDefault();
        applyVpnDevice(edt, c.protocol, texts);
        applyEntryEncryption(edt, c.checked, texts);
        SCOPED_TRACE(testing::Message() << "language " << c.language << " checked " << c.checked
                                        << " l2tp " << (c.protocol == VpnProtocol::L2tp));
        EXPECT_EQ(edt.EncryptionType, c.strong ? encrypt128bit : encryptOptional);
        // The three older methods go on and off together: off for 128-bit, on for optional
        // encryption. MS-CHAP v2 below stays on in both columns.
        EXPECT_EQ(edt.bRequirePAP, !c.strong);
        EXPECT_EQ(edt.bRequireCHAP, !c.strong);
        EXPECT_EQ(edt.bRequireMsCHAP, !c.strong);
        EXPECT_TRUE(edt.bRequireMsCHAP2);
        EXPECT_TRUE(edt.bRequireDataEncryption);
        EXPECT_TRUE(edt.bHeaderCompression);
        EXPECT_TRUE(edt.bRequireEncryptedPassword);
        EXPECT_FALSE(edt.bPromoteAlternates);
        EXPECT_TRUE(edt.bSoftwareCompression);
        EXPECT_TRUE(edt.bCustom);
        EXPECT_TRUE(edt.bRemoteDefaultGateway);
        EXPECT_TRUE(edt.bNetTCPIP);
        EXPECT_EQ(edt.PType, typeVNP);
    }
}

// A device name of another language does not count as the PPTP device.
TEST(EntryProfile, StrongEncryptionNeedsThePptpDeviceOfTheCurrentLanguage)
{
    SimRas ras(std::make_shared<ManualSimClock>());
    int english = 2, simplified = 1;
    TMagRasEdt edt(ras);
    // The device is now named "WAN Miniport (PPTP)", while the simplified Chinese texts passed
    // next expect "WAN 微型端口 (PPTP)". The names differ, so even a checked box gives optional
    // encryption, although the strategy is PPTP.
    applyVpnDevice(edt, VpnProtocol::Pptp, Texts(english, mapper()));
    applyEntryEncryption(edt, true, Texts(simplified, mapper()));
    EXPECT_EQ(edt.EncryptionType, encryptOptional);
}

TEST(ConnectMessages, TroubleshootingInEachLanguage)
{
    int english = 2, simplified = 1, traditional = 3;
    const QStringList en =
        troubleshootingMessage(Texts(english, mapper())).split(QStringLiteral("\r\n\r\n"));
    // A heading and six numbered steps, parted by blank lines, so the index of a part is also its
    // step number: en[4] starts with "4、". The assertion stops the test before an index could run
    // past the end.
    ASSERT_EQ(en.size(), 7);
    EXPECT_EQ(en[0], QStringLiteral("Unable to establish a connection, please try one or more of "
                                    "the following operation:"));
    EXPECT_EQ(en[4],
              QStringLiteral("4、find out c:\\windows\\system32\\logfiles\\wmi\\RTbackup,right key "
                             "and add SYSTEM to full control,exit and relogin"));
    EXPECT_EQ(en[6], QStringLiteral("6、To reopen the client software"));

    const QString zhText = troubleshootingMessage(Texts(simplified, mapper()));
    const QStringList zh = zhText.split(QStringLiteral("\r\n\r\n"));
    ASSERT_EQ(zh.size(), 7);
    EXPECT_EQ(
        zh[4],
        QStringLiteral(
            "4、找到c:\\windows\\system32\\logfiles\\wmi\\RTbackup,右键调出他的属性再选择\"安全\","
            "添加SYSTEM并把它的权限中的完全控制给选上,确定后退出,重起一下即可"));
    EXPECT_EQ(zh[1], QStringLiteral("1、您的电脑是第一次使用模式二登录，请您重新启动电脑即可"));

    const QString twText = troubleshootingMessage(Texts(traditional, mapper()));
    // The traditional text is not a text of its own but the simplified one run through the mapper.
    // This holds on a system without the mapping too; the two checks after the return need a
    // system that really converts the characters.
    EXPECT_EQ(twText, mapper().toTraditional(zhText));
    if (!test::systemMapsTraditional())
        return;
    EXPECT_NE(twText, zhText);
    EXPECT_TRUE(twText.contains(QStringLiteral("關閉客戶端後重新打開")));
}

} // namespace
