/*
 * Checks the registry wrapper strings4 against an in-memory registry that each test creates anew.
 * The calls build on each other: SetRoot, where used, comes before OpenKey, OpenKey comes before a
 * write, and SelectValue names the value that the following reads and writes work on. Results are
 * checked both through the wrapper and directly in MemoryRegistry, which shows whether a write
 * reached the expected hive and key.
 */
#include "platform/memory/MemoryRegistry.h"
#include "shell/Istrings.h"

#include <gtest/gtest.h>

using namespace pxn;

namespace {

const QString kKey = QStringLiteral("Software\\pxnvpnclient");

TEST(Strings4, ReadsOfMissingValuesAreEmptyOrFalse)
{
    MemoryRegistry registry;
    strings4 reg(registry);
    reg.OpenKey(kKey, true);
    ASSERT_TRUE(reg.isKeyOpen());
    reg.SelectValue(QStringLiteral("savepassword"));
    EXPECT_FALSE(reg.ReadBool());
    reg.SelectValue(QStringLiteral("username"));
    EXPECT_EQ(reg.ReadText(false), QString());
    // Reading must not create the value: it is still absent after ReadText gave empty text.
    EXPECT_FALSE(reg.HasValue(QStringLiteral("username")));
}

TEST(Strings4, WritesAreTypedAndReadBack)
{
    MemoryRegistry registry;
    strings4 reg(registry);
    reg.OpenKey(QStringLiteral("\\") + kKey, true); // one leading backslash is dropped
    reg.SelectValue(QStringLiteral("savepassword"));
    reg.WriteBool(true);
    reg.SelectValue(QStringLiteral("savelang"));
    reg.WriteText(QStringLiteral("2"));
    reg.SelectValue(QString());
    reg.WriteText(QStringLiteral("default"));

    // Looks into the store itself, under kKey without the added backslash: true must be saved as
    // the number 1, not as text.
    EXPECT_EQ(registry.value(RegistryHive::CurrentUser, kKey, QStringLiteral("savepassword")),
              RegistryValue::fromNumber(1));
    reg.SelectValue(QStringLiteral("savelang"));
    EXPECT_EQ(reg.ReadText(true), QStringLiteral("2"));
    EXPECT_EQ(reg.GetText(), QStringLiteral("2"));
    reg.SelectValue(QString());
    EXPECT_EQ(reg.ReadText(false), QStringLiteral("default")); // the key's default value
    reg.SelectValue(QStringLiteral("savepassword"));
    reg.WriteBool(false);
    EXPECT_FALSE(reg.ReadBool());
    // A stored false counts as present, unlike a missing value, which also reads as false.
    EXPECT_TRUE(reg.HasValue(QStringLiteral("savepassword")));
}

TEST(Strings4, WrongTypeRaises)
{
    MemoryRegistry registry;
    strings4 reg(registry);
    reg.OpenKey(kKey, true);
    reg.SelectValue(QStringLiteral("savelang"));
    reg.WriteText(QStringLiteral("1"));
    // The stored text "1" is not converted, although it looks like a number.
    EXPECT_THROW(reg.ReadBool(), RegistryError);
    reg.SelectValue(QStringLiteral("savepassword"));
    reg.WriteBool(true);
    EXPECT_THROW(reg.ReadText(false), RegistryError);
}

TEST(Strings4, MissingKeyIsCreatedOnlyWhenAsked)
{
    MemoryRegistry registry;
    strings4 reg(registry);
    reg.OpenKey(kKey, false);
    EXPECT_FALSE(reg.isKeyOpen());
    EXPECT_FALSE(registry.keyExists(RegistryHive::CurrentUser, kKey));
    // Without an open key a read still falls back to false, but a write has nowhere to go and
    // raises.
    reg.SelectValue(QStringLiteral("x"));
    EXPECT_FALSE(reg.ReadBool());
    EXPECT_THROW(reg.WriteText(QStringLiteral("v")), RegistryError);

    reg.SetRoot(RegistryHive::LocalMachine);
    reg.OpenKey(QStringLiteral("\\SOFTWARE\\pxnvpnclient"), true);
    reg.WriteText(QStringLiteral("v"));
    EXPECT_TRUE(registry.keyExists(RegistryHive::LocalMachine, QStringLiteral("SOFTWARE\\pxnvpnclient")));
    // The same path stays absent under the other hive, so SetRoot decides where OpenKey creates
    // the key.
    EXPECT_FALSE(registry.keyExists(RegistryHive::CurrentUser, QStringLiteral("SOFTWARE\\pxnvpnclient")));
}

} // namespace
