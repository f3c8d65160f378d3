// The registry contract on Windows' own registry (below scratch keys of this
// process in both hives) and on the in-memory store, and what only the real
// registry has: its hives and the value types other programs write.

#include "platform/windows/WinRegistry.h"

#include "WinTestSupport.h"
#include "platform/RegistryContract.h"
#include "platform/memory/MemoryRegistry.h"

#include <type_traits>
#include <windows.h>

namespace pxn {
namespace {

using test::kMachine;
using test::kUser;
using test::s;

// Runs the shared registry contract on the real registry, below throwaway keys, and on the
// in-memory store, then checks on the real one what the contract leaves out. The two backends at
// the top supply the stores, and the typed suite at the end is instantiated over both. The tests
// between them set WinRegistry against the raw Win32 calls: one writes through the class and reads
// with RegGetValueW, the other writes with RegSetValueExW and reads through the class. Keys are
// made in both hives, so the process needs write access to the local machine hive too.
const wchar_t* wide(const QString& text)
{
    return reinterpret_cast<const wchar_t*>(text.utf16());
}

// A WinRegistry below scratch keys, deleted with it.
class ScratchWinRegistry : public WinRegistry
{
public:
    // Both hives share one base, so an empty path in later calls means the scratch key itself. It
    // is created here because a raw RegOpenKeyExW on the base does not create it.
    explicit ScratchWinRegistry(const QString& base) : WinRegistry(Bases{base, base}), m_base(base)
    {
        createKey(kUser, QString());
        createKey(kMachine, QString());
    }
    ~ScratchWinRegistry() override
    {
        // The flag picks the hive: false for the current user, true for the local machine.
        test::deleteScratchKey(false, m_base);
        test::deleteScratchKey(true, m_base);
    }

private:
    QString m_base;
};

struct WindowsBackend
{
    static constexpr bool kFoldsEveryLetter = true;
    static std::unique_ptr<Registry> make(const QTemporaryDir&)
    {
        return std::make_unique<ScratchWinRegistry>(test::scratchRegistryPath());
    }
};

struct MemoryBackend
{
    static constexpr bool kFoldsEveryLetter = false;
    static std::unique_ptr<Registry> make(const QTemporaryDir&)
    {
        return std::make_unique<MemoryRegistry>();
    }
};

struct BackendName
{
    // GoogleTest passes the type's index, which is not needed here. Every type but WindowsBackend
    // is called "Memory", so a third backend needs a branch of its own.
    template <class T> static std::string GetName(int)
    {
        return std::is_same_v<T, WindowsBackend> ? "Windows" : "Memory";
    }
};

TEST(WinRegistry, HivesAreTheRegistrysOwnKeys)
{
    const QString path = test::scratchRegistryPath();
    // Without bases, paths count from the hive's root, so the raw calls below can use the same
    // path.
    WinRegistry reg;
    for (const auto& [hive, root] :
         {std::pair{kUser, HKEY_CURRENT_USER}, std::pair{kMachine, HKEY_LOCAL_MACHINE}}) {
        SCOPED_TRACE(hive == kUser ? "current user" : "local machine");
        // as the callers write their paths: a leading backslash, any case
        reg.createKey(hive, QLatin1Char('\\') + path.toUpper());
        reg.setValue(hive, path, s(u"Text"), RegistryValue::fromText(s(u"\u4e2d\u6587")));
        // The top bit is set: 2147483649 lies above the signed 32-bit range and must still arrive
        // whole as a DWORD.
        reg.setValue(hive, path, s(u"Number"), RegistryValue::fromNumber(0x80000001));

        wchar_t text[16] = {};
        // RegGetValueW counts in bytes, 32 for these 16 characters, and overwrites size with what
        // it returned, so size is set again before the number is read.
        DWORD size = sizeof text;
        ASSERT_EQ(RegGetValueW(root, wide(path), L"text", RRF_RT_REG_SZ, nullptr, text, &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(QString::fromWCharArray(text), s(u"\u4e2d\u6587"));
        DWORD number = 0;
        size = sizeof number;
        ASSERT_EQ(
            RegGetValueW(root, wide(path), L"NUMBER", RRF_RT_REG_DWORD, nullptr, &number, &size),
            ERROR_SUCCESS);
        EXPECT_EQ(number, 0x80000001u);

        EXPECT_TRUE(reg.deleteKey(hive, path));
        HKEY gone = nullptr;
        EXPECT_EQ(RegOpenKeyExW(root, wide(path), 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
        test::deleteScratchKey(hive == kMachine, path);
    }
}

TEST(WinRegistry, ValuesOtherProgramsWroteReadByTheirType)
{
    const QString base = test::scratchRegistryPath();
    ScratchWinRegistry reg(base);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, wide(base), 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
    const BYTE binary[] = {1, 2, 3, 4};
    RegSetValueExW(key, L"binary", 0, REG_BINARY, binary, sizeof binary);
    // Five would fit a DWORD, but readNumber must go by the stored type and refuse a REG_QWORD.
    const quint64 wideNumber = 5;
    RegSetValueExW(key, L"qword", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&wideNumber),
                   sizeof wideNumber);
    const wchar_t expandable[] = L"%TEMP%\\x";
    // The size takes in the terminator: 9 wide characters, 18 bytes. The text must come back with
    // %TEMP% unexpanded.
    RegSetValueExW(key, L"expandable", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(expandable),
                   sizeof expandable);
    // a string without its terminator, as careless writers leave it
    const wchar_t unterminated[] = {L'a', L'b'};
    // Just 4 bytes are stored, so the reader must take the length from the value's size and not
    // look for a null.
    RegSetValueExW(key, L"unterminated", 0, REG_SZ, reinterpret_cast<const BYTE*>(unterminated),
                   sizeof unterminated);
    RegCloseKey(key);

    EXPECT_THROW(reg.value(kUser, QString(), s(u"binary")), RegistryError);
    EXPECT_THROW(reg.readNumber(kUser, QString(), s(u"qword")), RegistryError);
    EXPECT_EQ(reg.readText(kUser, QString(), s(u"expandable")), s(u"%TEMP%\\x"));
    EXPECT_EQ(reg.readText(kUser, QString(), s(u"unterminated")), s(u"ab"));
    EXPECT_THROW(reg.readNumber(kUser, QString(), s(u"unterminated")), RegistryError);
}

} // namespace

// the contract lives in pxn::test, where its instances must be named
namespace test {
using Backends = ::testing::Types<WindowsBackend, MemoryBackend>;
INSTANTIATE_TYPED_TEST_SUITE_P(Stores, RegistryContract, Backends, BackendName);
} // namespace test
} // namespace pxn
