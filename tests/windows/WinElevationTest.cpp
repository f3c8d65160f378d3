// The client's side of the administrator's helper: the registry and the
// system services of Windows ask for it when Windows refuses them, with the
// exact verb, and a refused UAC prompt is a failure with its reason. Windows'
// refusal is real (a key whose permissions deny this process the write); the
// launch is recorded, and once made for real through ShellExecuteExW "runas"
// with the helper itself.

#include "platform/windows/WinElevation.h"

#include "WinTestSupport.h"
#include "platform/windows/WinRegistry.h"
#include "platform/windows/WinSystemServices.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

// clang-format off
#include <windows.h>
#include <sddl.h>
// clang-format on

using namespace Qt::StringLiterals;

namespace pxn {
namespace {

constexpr auto kMachine = RegistryHive::LocalMachine;

// Points into the string's own buffer, so it is valid only while that string lives unchanged. A
// temporary, as in wide(base + key), lasts until the end of the full expression and so covers the
// call. On Windows wchar_t has 16 bits, so no conversion is needed.
const wchar_t* wide(const QString& text)
{
    return reinterpret_cast<const wchar_t*>(text.utf16());
}

// Sets the permissions of a key below HKEY_LOCAL_MACHINE from SDDL.
void setKeyPermissions(const QString& path, const wchar_t* sddl)
{
    HKEY key = nullptr;
    // Asks for WRITE_DAC alone, which kNoSetValue still grants, so a key closed to value writes
    // can be opened up again.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide(path), 0, WRITE_DAC, &key), ERROR_SUCCESS);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1,
                                                                     &descriptor, nullptr));
    EXPECT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor), ERROR_SUCCESS);
    // The conversion allocates the descriptor itself, and LocalFree is the matching way to release
    // it.
    LocalFree(descriptor);
    RegCloseKey(key);
}

// Everyone may do all but set values: the write a user's client meets.
constexpr wchar_t kNoSetValue[] = L"D:P(D;;0x2;;;WD)(A;;KA;;;WD)";
// Undoes kNoSetValue. In both strings P keeps inherited entries out, WD is everyone and KA is full
// key access, while 0x2 is the right to set values. The deny entry stands ahead of the grant
// because Windows goes through the entries in order.
constexpr wchar_t kEverything[] = L"D:P(A;;KA;;;WD)";

// Records each launch and answers as scripted; `helper` stands in for what the
// helper would do before it ends.
class RecordingLauncher : public ElevationLauncher
{
public:
    struct Launch
    {
        QString program;
        QString parameters;
    };
    // Any value but ERROR_SUCCESS means that the program did not start; then helper is not called
    // and exitCode is not handed over.
    unsigned long launchResult = ERROR_SUCCESS;
    unsigned long exitCode = ERROR_SUCCESS;
    std::function<void(const QString& verb)> helper;
    // Not owned. It points to the fixture's list and must be set before the first launch.
    QList<Launch>* launches = nullptr;

    unsigned long runElevated(const QString& program, const QString& parameters,
                              unsigned long* code) override
    {
        // Recorded before the result is looked at, so a refused prompt counts as a launch too.
        launches->append({program, parameters});
        if (launchResult != ERROR_SUCCESS)
            return launchResult;
        if (helper)
            helper(parameters);
        *code = exitCode;
        return ERROR_SUCCESS;
    }
};

// Connects a WinRegistry on a scratch key to a WinElevation whose launcher only records. The
// registry gets a plain pointer to the elevation, which is declared before it and therefore
// destroyed after it.
class WinElevationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        helper = QDir::toNativeSeparators(folder.filePath(u"pxn-elevated.exe"_s));
        // An empty file is enough: WinElevation turns down a helper that does not exist, and the
        // recording launcher never runs it.
        QFile file(helper);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        auto owned = std::make_unique<RecordingLauncher>();
        // Taken before ownership moves to WinElevation, so that the tests can still script the
        // answers. It is valid as long as elevation lives.
        launcher = owned.get();
        launcher->launches = &launches;
        elevation = std::make_unique<WinElevation>(std::move(owned), helper);
        registry = std::make_unique<WinRegistry>(WinRegistry::Bases{base, base});
        registry->createKey(kMachine, QString());
        registry->setElevation(elevation.get());
    }
    void TearDown() override
    {
        // Gives full access back to the keys that deniedKey closed, so that the deletion below
        // meets no closed key.
        for (const QString& key : denied)
            setKeyPermissions(base + u"\\"_s + key, kEverything);
        test::deleteScratchKey(true, base);
    }

    // The key below the scratch base, made and closed to this process's writes.
    void deniedKey(const QString& key)
    {
        registry->createKey(kMachine, key);
        setKeyPermissions(base + u"\\"_s + key, kNoSetValue);
        denied.append(key);
        // Checks the premise of the tests: opening the key for writing must really be refused. The
        // deny entry names everyone, so this holds for an administrator's process as well.
        HKEY opened = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide(base + u"\\"_s + key), 0, KEY_SET_VALUE,
                                &opened),
                  ERROR_ACCESS_DENIED)
            << "Windows does not refuse the write here";
    }

    // What the helper's step does, on the scratch keys instead of the machine's.
    void helperActsOnScratch()
    {
        // The two steps differ in what they leave behind. settings-key only changes the
        // permissions, and the key stays open for the caller's own write. l2tp-mark opens the key,
        // writes the value itself and closes the key again.
        launcher->helper = [this](const QString& verb) {
            if (verb == u"settings-key"_s) {
                setKeyPermissions(base + u"\\SOFTWARE\\pxnvpnclient"_s, kEverything);
            } else if (verb == u"l2tp-mark"_s) {
                const QString key = u"SYSTEM\\CurrentControlSet\\Services\\RasMan\\Parameters"_s;
                setKeyPermissions(base + u"\\"_s + key, kEverything);
                // A separate registry without an elevation, so a refusal here could not start a
                // second launch from within the first.
                WinRegistry(WinRegistry::Bases{base, base})
                    .setValue(kMachine, key, u"ProhibitIpSec"_s, RegistryValue::fromNumber(1));
                setKeyPermissions(base + u"\\"_s + key, kNoSetValue);
            }
        };
    }

    // Returns the verbs in launch order and checks in passing that each launch started the
    // fixture's helper.
    QStringList verbs() const
    {
        QStringList all;
        for (const auto& launch : launches) {
            EXPECT_EQ(launch.program, helper);
            all.append(launch.parameters);
        }
        return all;
    }

    const QString base = test::scratchRegistryPath();
    QTemporaryDir folder;
    QString helper;
    QList<RecordingLauncher::Launch> launches;
    RecordingLauncher* launcher = nullptr;
    std::unique_ptr<WinElevation> elevation;
    std::unique_ptr<WinRegistry> registry;
    QStringList denied;
};

// Spelled with a backslash at both ends, while helperActsOnScratch uses the bare path; the step
// must be recognised in this spelling too.
const QString kRasMan = u"\\SYSTEM\\CurrentControlSet\\Services\\RasMan\\Parameters\\"_s;
const QString kSettings = u"\\SOFTWARE\\pxnvpnclient"_s;

TEST_F(WinElevationTest, TheRefusedL2tpMarkIsWrittenByTheHelperOnce)
{
    deniedKey(kRasMan);
    helperActsOnScratch();
    registry->setValue(kMachine, kRasMan, u"ProhibitIpSec"_s, RegistryValue::fromNumber(1));
    EXPECT_EQ(verbs(), QStringList{u"l2tp-mark"_s});
    // The key is closed again after the helper's step, so the 1 found here was written by the
    // helper and not by the registry.
    EXPECT_EQ(registry->readNumber(kMachine, kRasMan, u"ProhibitIpSec"_s), 1u);

    // the preparation writes it again, under the other spelling: nothing to change, no prompt
    registry->setValue(kMachine, kRasMan, u"ProhibitIPSec"_s, RegistryValue::fromNumber(1));
    // Registry value names ignore case, so the other spelling finds the 1 that is already there.
    // As the key is closed, a real write would have needed a second launch.
    EXPECT_EQ(launches.size(), 1);
}

TEST_F(WinElevationTest, OnlyTheFixedStepsAreAskedFor)
{
    deniedKey(kRasMan);
    helperActsOnScratch();
    // other values, another number, another key: refused as Windows refused them
    const struct
    {
        QString key;
        QString name;
        RegistryValue value;
    } others[] = {
        {kRasMan, u"ProhibitIpSec"_s, RegistryValue::fromNumber(0)},
        {kRasMan, u"ProhibitIpSec"_s, RegistryValue::fromText(u"1"_s)},
        {kRasMan, u"Other"_s, RegistryValue::fromNumber(1)},
    };
    // Only ProhibitIpSec with the number 1 fits the l2tp-mark step. The rows miss it by the
    // number, by the type (the text "1") and by the name.
    for (const auto& other : others) {
        try {
            registry->setValue(kMachine, other.key, other.name, other.value);
            ADD_FAILURE() << other.name.toStdString() << " was written";
        } catch (const RegistryError& e) {
            // 5 is ERROR_ACCESS_DENIED, so the message has to carry Windows' own refusal.
            EXPECT_NE(std::string(e.what()).find("(5)"), std::string::npos) << e.what();
        }
    }
    // A key below the settings key is not the settings key, so its refusal must not lead to the
    // settings-key step either.
    deniedKey(u"SOFTWARE\\pxnvpnclient\\DnsBeforeChange"_s);
    EXPECT_THROW(registry->setValue(kMachine, u"SOFTWARE\\pxnvpnclient\\DnsBeforeChange"_s, u"x"_s,
                                    RegistryValue::fromText(u"y"_s)),
                 RegistryError);
    EXPECT_TRUE(launches.isEmpty()) << verbs().join(u' ').toStdString();
}

TEST_F(WinElevationTest, TheSettingsKeyIsOpenedByTheHelperThenWrittenAsTheUser)
{
    deniedKey(kSettings);
    helperActsOnScratch();
    // Refused at first; after the helper has opened the key, the registry repeats the write
    // itself. The scripted step writes no value, so the "3" read below comes from that second
    // attempt.
    registry->setValue(kMachine, kSettings, u"AREACombobox2"_s, RegistryValue::fromText(u"3"_s));
    EXPECT_EQ(verbs(), QStringList{u"settings-key"_s});
    EXPECT_EQ(registry->readText(kMachine, kSettings, u"AREACombobox2"_s), u"3"_s);
    registry->setValue(kMachine, kSettings, u"IPCombobox2"_s, RegistryValue::fromText(u"7"_s));
    EXPECT_EQ(launches.size(), 1) << "the key stays open to the user";
}

TEST_F(WinElevationTest, ARefusedPromptOrAFailingHelperIsAFailureWithItsReason)
{
    deniedKey(kRasMan);
    const struct
    {
        // launch is the result of starting the helper, exit the code it ends with, and reason a
        // piece of text that the error message must contain.
        unsigned long launch;
        unsigned long exit;
        const char* reason;
    } cases[] = {
        {ERROR_CANCELLED, 0, "refused"},
        {ERROR_FILE_NOT_FOUND, 0, "did not run"},
        {ERROR_SUCCESS, ERROR_ACCESS_DENIED, "failed (l2tp-mark)"},
    };
    for (const auto& c : cases) {
        // Emptied so that each case shows its own launch: a refused prompt is not remembered, and
        // the next write asks again.
        launches.clear();
        launcher->launchResult = c.launch;
        launcher->exitCode = c.exit;
        try {
            registry->setValue(kMachine, kRasMan, u"ProhibitIpSec"_s, RegistryValue::fromNumber(1));
            ADD_FAILURE() << "no failure for " << c.reason;
        } catch (const RegistryError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
        EXPECT_EQ(verbs(), QStringList{u"l2tp-mark"_s});
        // No helper step is scripted in this test, so the value must be absent in every case, even
        // where the launch itself succeeded.
        EXPECT_FALSE(registry->value(kMachine, kRasMan, u"ProhibitIpSec"_s));
    }
}

TEST_F(WinElevationTest, TheL2tpRestartGoesToTheHelperOnlyWithoutAnAdministratorsRights)
{
    bool elevated = true;
    // The lambda replaces the check for administrator's rights. It reads elevated by reference, so
    // changing the variable below changes the answer for the same object.
    WinSystemServices services(elevation.get(), [&] { return elevated; });
    QString why;
    EXPECT_EQ(services.restartL2tpServicesPrivileged(&why), PrivilegedRestart::NotNeeded);
    EXPECT_TRUE(launches.isEmpty());

    elevated = false;
    const struct
    {
        unsigned long launch;
        unsigned long exit;
        // The helper's exit code ERROR_NOT_FOUND is kept apart as NoServiceProcess, while a
        // cancelled launch and another exit code both end as Failed.
        PrivilegedRestart result;
    } cases[] = {
        {ERROR_SUCCESS, ERROR_SUCCESS, PrivilegedRestart::Restarted},
        {ERROR_SUCCESS, ERROR_NOT_FOUND, PrivilegedRestart::NoServiceProcess},
        {ERROR_CANCELLED, 0, PrivilegedRestart::Failed},
        {ERROR_SUCCESS, ERROR_ACCESS_DENIED, PrivilegedRestart::Failed},
    };
    for (const auto& c : cases) {
        launches.clear();
        launcher->launchResult = c.launch;
        launcher->exitCode = c.exit;
        why.clear();
        EXPECT_EQ(services.restartL2tpServicesPrivileged(&why), c.result) << c.launch << c.exit;
        EXPECT_EQ(verbs(), QStringList{u"l2tp-restart"_s});
        // Every result but Restarted comes with a reason, NoServiceProcess included. why is
        // cleared before each call, so a reason from the case before cannot pass for a new one.
        EXPECT_EQ(why.isEmpty(), c.result == PrivilegedRestart::Restarted) << why.toStdString();
    }
    const L2tpServiceSettings settings = windowsL2tpServiceSettings();
    EXPECT_EQ(settings.processName, u"svchost.exe"_s);
    EXPECT_EQ(settings.commandLineFragment, u"-k netsvc"_s);
    // The lists are compared element by element, so the order of the services counts as well as
    // their names.
    EXPECT_EQ(settings.services, (QStringList{u"AudioSrv"_s, u"CryptSvc"_s, u"RasMan"_s, u"Dhcp"_s,
                                              u"lanmanworkstation"_s, u"netman"_s}));
}

TEST_F(WinElevationTest, AMissingHelperIsNeverSearchedFor)
{
    // One program is a bare name without a folder, the other a full path to a file that is not
    // there. A bare name left to the system's search could start some other program of that name
    // with an administrator's rights. The launcher has no launches list, as neither call may reach
    // it.
    for (const QString& program : {u"pxn-elevated.exe"_s, folder.filePath(u"gone.exe"_s)}) {
        WinElevation missing(std::make_unique<RecordingLauncher>(), program);
        QString why;
        EXPECT_FALSE(missing.run(elevated::Step::SettingsKey, &why));
        EXPECT_TRUE(why.contains(u"missing"_s)) << why.toStdString();
    }
}

// Through the shell's "runas" (Wine starts the program at once, as an
// administrator's session without UAC does) to the real helper.
TEST(WinElevationLaunch, TheShellStartsTheHelperAndHandsBackItsExitCode)
{
    // The build supplies a Unix path and Wine shows the root folder as drive Z:, so /a/b becomes
    // Z:\a\b.
    const QString program = u"Z:"_s + QString::fromUtf8(PXN_ELEVATED_HELPER).replace(u'/', u'\\');
    ShellElevationLauncher launcher;
    unsigned long code = 0;
    // The two results are separate: the return value says that the program was started, and code
    // is what the helper ended with, here its refusal of an unknown step.
    EXPECT_EQ(launcher.runElevated(program, u"no-such-step"_s, &code), ERROR_SUCCESS);
    EXPECT_EQ(code, unsigned(ERROR_INVALID_PARAMETER));

    HKEY key = nullptr;
    // This test works on the real key, not on a scratch copy. Whether the key was there before is
    // noted, so that the end removes it only if the helper made it.
    const bool existed = RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\pxnvpnclient", 0, KEY_READ,
                                       &key) == ERROR_SUCCESS;
    if (existed)
        RegCloseKey(key);
    WinElevation elevation(std::make_unique<ShellElevationLauncher>(), program);
    QString why;
    EXPECT_TRUE(elevation.run(elevated::Step::SettingsKey, &why)) << why.toStdString();
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\pxnvpnclient", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    RegCloseKey(key);
    // RegDeleteKeyW deletes only a key without subkeys, which is enough for one the helper has
    // just created.
    if (!existed)
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\pxnvpnclient");
}

} // namespace
} // namespace pxn
