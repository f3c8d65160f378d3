// The registry contract over the stores of this platform, and the paths' normal form.

#include "RegistryContract.h"
#include "platform/linux/SqliteRegistry.h"
#include "platform/memory/MemoryRegistry.h"

#include <type_traits>

namespace pxn {
namespace {

using test::kMachine;
using test::kUser;
using test::s;

// One entry of the type list at the bottom. The contract suite reads the flag and the factory from
// whichever backend it is instantiated with, so both structs must offer the same two names and
// signatures, and this one takes a directory it has no use for.
struct MemoryBackend
{
    static constexpr bool kFoldsEveryLetter = false;
    static std::unique_ptr<Registry> make(const QTemporaryDir&)
    {
        return std::make_unique<MemoryRegistry>();
    }
};

struct SqliteBackend
{
    static constexpr bool kFoldsEveryLetter = false;
    static std::unique_ptr<Registry> make(const QTemporaryDir& dir)
    {
        // Each hive gets a file of its own in the directory passed in, so the store works on the
        // files there.
        return std::make_unique<SqliteRegistry>(dir.filePath(QStringLiteral("user.hive")),
                                                dir.filePath(QStringLiteral("machine.hive")));
    }
};

struct BackendName
{
    template <class T> static std::string GetName(int)
    {
        // Whatever is not MemoryBackend is called Sqlite, so a third backend in the list needs a
        // branch here or two instances would share a name.
        return std::is_same_v<T, MemoryBackend> ? "Memory" : "Sqlite";
    }
};

TEST(RegistryNormalizedKey, DropsEmptySegmentsAndKeepsSpelling)
{
    const std::vector<std::pair<QString, QString>> cases = {
        {QString(), QString()},
        {s(u"\\"), QString()},
        {s(u"\\\\\\"), QString()},
        {s(u"A"), s(u"A")},
        {s(u"\\A\\b\\"), s(u"A\\b")},
        {s(u"A\\\\\\b"), s(u"A\\b")},
        {s(u"\\\\Soft ware\\\\X\\"), s(u"Soft ware\\X")},
        {s(u"a/b"), s(u"a/b")},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(Registry::normalizedKey(input), expected) << input.toStdString();
}

} // namespace

// the contract lives in pxn::test, where its instances must be named
namespace test {
using Backends = ::testing::Types<MemoryBackend, SqliteBackend>;
INSTANTIATE_TYPED_TEST_SUITE_P(Stores, RegistryContract, Backends, BackendName);
} // namespace test
} // namespace pxn
