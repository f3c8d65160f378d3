/*
 * Tests the behaviour of the Registry interface once and runs it for each backend type a program
 * names. The fixture makes a temporary folder, has the backend build its registry from it, and
 * hands the tests a reference to that registry. Tests write through one call and check through
 * others, often with another spelling of the key, so that storing, lookup, listing and deletion
 * have to agree. A missing key or value reads as nothing, while a wrong type, a write to a missing
 * key or the deletion of the root throws RegistryError. A new test also has to be added to the
 * registration at the end.
 */
#pragma once

// The behaviour every registry backend shares. A program instantiates it for
// its backends with INSTANTIATE_TYPED_TEST_SUITE_P(Prefix, RegistryContract,
// Types). A backend is a type with
//   static std::unique_ptr<Registry> make(const QTemporaryDir& scratch);
//   static constexpr bool kFoldsEveryLetter; // false: only ASCII letters fold
// whose registry starts empty and leaves nothing behind when it goes.

#include "RegistryNames.h"
#include "platform/Registry.h"
#include "support/QtPrinters.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <vector>

namespace pxn {

// Googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RegistryValue; inside the test namespace it would go unnoticed and failures would print in
// another form.
inline void PrintTo(const RegistryValue& v, std::ostream* os)
{
    if (v.type == RegistryValue::Type::Number)
        *os << "number " << v.number;
    else
        *os << "text \"" << v.text.toStdString() << '"';
}

namespace test {

template <class Backend> class RegistryContract : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // Declared first and so destroyed last: the registry can still reach its files while it shuts
    // down.
    QTemporaryDir m_dir;
    // made after the folder, for stores that keep their files there
    std::unique_ptr<Registry> m_owned = Backend::make(m_dir);
    // Bound to the object above, so it has to be declared after it.
    Registry& reg = *m_owned;
};

// Declares the suite without types; the tests are compiled for real backends only where a program
// instantiates it.
TYPED_TEST_SUITE_P(RegistryContract);

TYPED_TEST_P(RegistryContract, StoresEachTypeAndReadsItBackUnchanged)
{
    // The base class depends on the type parameter, so its members are not found without this->.
    // The local reference spares the rest of the test from it.
    Registry& reg = this->reg;
    const QString key = s(u"Software\\Values");
    // The text with an embedded nul is given its length, 3, because it would otherwise end after
    // the "a". The numbers 0x80000000 and 0xFFFFFFFF do not fit a signed 32-bit integer, so a
    // store that goes through one would show here.
    const std::vector<std::pair<QString, RegistryValue>> cases = {
        {s(u"empty"), RegistryValue::fromText(QString())},
        {s(u"plain"), RegistryValue::fromText(s(u"hello"))},
        {s(u"non-latin"), RegistryValue::fromText(s(u"\u00fcn\u00ef \u4e2d\u6587 \U0001F600"))},
        {s(u"control"), RegistryValue::fromText(s(u"a\nb\tc\\d"))},
        {s(u"embedded nul"), RegistryValue::fromText(QString::fromUtf16(u"a\0b", 3))},
        {s(u"zero"), RegistryValue::fromNumber(0)},
        {s(u"one"), RegistryValue::fromNumber(1)},
        {s(u"largest signed"), RegistryValue::fromNumber(0x7FFFFFFF)},
        {s(u"high bit"), RegistryValue::fromNumber(0x80000000)},
        {s(u"all bits"), RegistryValue::fromNumber(0xFFFFFFFF)},
    };
    reg.createKey(kUser, key);
    for (const auto& [name, value] : cases)
        reg.setValue(kUser, key, name, value);

    // Reading starts only after all the writes, so a value that disturbs another one is caught as
    // well.
    for (const auto& [name, value] : cases) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(reg.value(kUser, key, name), value);
        if (value.type == RegistryValue::Type::Number)
            EXPECT_EQ(reg.readNumber(kUser, key, name), value.number);
        else
            EXPECT_EQ(reg.readText(kUser, key, name), value.text);
    }
    EXPECT_EQ(reg.valueNames(kUser, key).size(), qsizetype(cases.size()));
}

TYPED_TEST_P(RegistryContract, MissingKeyOrValueReadsAsNothing)
{
    Registry& reg = this->reg;
    reg.createKey(kUser, s(u"Software\\Present"));
    reg.setValue(kUser, s(u"Software\\Present"), s(u"other"), RegistryValue::fromNumber(1));
    // The third case names a key that does not exist but spells like the value "other" of its
    // parent. A store that joined key and value names into one path could mix up the two.
    const std::vector<std::pair<QString, QString>> cases = {
        {s(u"Software\\Absent"), s(u"name")},
        {s(u"Software\\Present"), s(u"name")},
        {s(u"Software\\Present\\Other"), s(u"other")},
        {s(u"Software\\Present"), QString()}, // default value never set
        {QString(), s(u"name")},
    };
    for (const auto& [key, name] : cases) {
        SCOPED_TRACE(key.toStdString() + " / " + name.toStdString());
        // Absence is an empty optional for the typed readers too; they throw only when a value
        // exists with the other type.
        EXPECT_EQ(reg.value(kUser, key, name), std::nullopt);
        EXPECT_EQ(reg.readText(kUser, key, name), std::nullopt);
        EXPECT_EQ(reg.readNumber(kUser, key, name), std::nullopt);
    }
}

TYPED_TEST_P(RegistryContract, ReadingTheOtherTypeRaisesRegistryError)
{
    Registry& reg = this->reg;
    const QString key = s(u"Software\\Typed");
    reg.createKey(kUser, key);
    reg.setValue(kUser, key, s(u"text"), RegistryValue::fromText(s(u"1")));
    reg.setValue(kUser, key, s(u"number"), RegistryValue::fromNumber(1));

    // The text is "1" on purpose: even text that looks like a number is not converted.
    EXPECT_THROW(reg.readNumber(kUser, key, s(u"text")), RegistryError);
    EXPECT_THROW(reg.readText(kUser, key, s(u"number")), RegistryError);
    // The failed reads must leave both values as they were.
    EXPECT_EQ(reg.readText(kUser, key, s(u"text")), s(u"1"));
    EXPECT_EQ(reg.readNumber(kUser, key, s(u"number")), 1u);
}

TYPED_TEST_P(RegistryContract, WritingReplacesAValueOfEitherType)
{
    Registry& reg = this->reg;
    const QString key = s(u"Software\\Replace");
    reg.createKey(kUser, key);
    reg.setValue(kUser, key, s(u"flag"), RegistryValue::fromNumber(1));
    reg.setValue(kUser, key, s(u"flag"), RegistryValue::fromText(s(u"yes")));
    EXPECT_EQ(reg.readText(kUser, key, s(u"flag")), s(u"yes"));
    reg.setValue(kUser, key, s(u"flag"), RegistryValue::fromNumber(0));
    EXPECT_EQ(reg.readNumber(kUser, key, s(u"flag")), 0u);
    // A store that kept texts and numbers apart would list the name twice, or bring back the older
    // value.
    EXPECT_EQ(reg.valueNames(kUser, key), QStringList{s(u"flag")});
}

TYPED_TEST_P(RegistryContract, EmptyNameIsTheKeysDefaultValue)
{
    Registry& reg = this->reg;
    const QString key = s(u"Software\\Default");
    reg.createKey(kUser, key);
    reg.setValue(kUser, key, QString(), RegistryValue::fromText(s(u"default")));
    reg.setValue(kUser, key, s(u"named"), RegistryValue::fromText(s(u"named")));

    EXPECT_EQ(reg.readText(kUser, key, QString()), s(u"default"));
    // The same name spelled as an empty literal has to reach the value too, while a single space
    // is an ordinary name of its own.
    EXPECT_EQ(reg.readText(kUser, key, s(u"")), s(u"default"));
    EXPECT_EQ(reg.readText(kUser, key, s(u" ")), std::nullopt);
    // The default value is listed like the others, under its empty name, which sorts first.
    EXPECT_EQ(reg.valueNames(kUser, key), (QStringList{QString(), s(u"named")}));

    EXPECT_TRUE(reg.deleteValue(kUser, key, QString()));
    EXPECT_EQ(reg.readText(kUser, key, QString()), std::nullopt);
    EXPECT_EQ(reg.readText(kUser, key, s(u"named")), s(u"named"));
}

TYPED_TEST_P(RegistryContract, KeysAndNamesIgnoreAsciiCaseAndKeepTheirFirstSpelling)
{
    Registry& reg = this->reg;
    reg.createKey(kUser, s(u"Software\\PxnClient"));
    reg.setValue(kUser, s(u"Software\\PxnClient"), s(u"UserName"),
                 RegistryValue::fromText(s(u"first")));

    EXPECT_TRUE(reg.keyExists(kUser, s(u"SOFTWARE\\pxnclient")));
    EXPECT_EQ(reg.readText(kUser, s(u"software\\PXNCLIENT"), s(u"USERNAME")), s(u"first"));

    // Creating the key again in other letters must find the existing one, neither adding a second
    // nor renaming the first.
    reg.createKey(kUser, s(u"SOFTWARE\\PXNCLIENT"));
    reg.setValue(kUser, s(u"software\\pxnclient"), s(u"username"),
                 RegistryValue::fromText(s(u"second")));
    EXPECT_EQ(reg.readText(kUser, s(u"Software\\PxnClient"), s(u"UserName")), s(u"second"));
    EXPECT_EQ(reg.subkeyNames(kUser, QString()), QStringList{s(u"Software")});
    EXPECT_EQ(reg.subkeyNames(kUser, s(u"software")), QStringList{s(u"PxnClient")});
    // The last write said "username", yet the listing keeps the spelling of the first write; only
    // the data changed.
    EXPECT_EQ(reg.valueNames(kUser, s(u"SOFTWARE\\PxnClient")), QStringList{s(u"UserName")});

    EXPECT_TRUE(reg.deleteValue(kUser, s(u"software\\pxnclient"), s(u"USERNAME")));
    // Deletes the key along with the subkey it still holds.
    EXPECT_TRUE(reg.deleteKey(kUser, s(u"SOFTWARE")));
    EXPECT_FALSE(reg.keyExists(kUser, s(u"Software")));
}

TYPED_TEST_P(RegistryContract, CaseOfOtherLettersFoldsOnlyInTheWindowsRegistry)
{
    Registry& reg = this->reg;
    const QString key = s(u"Software\\\u00c4rger");
    reg.createKey(kUser, key);
    // Only ASCII letters differ in this spelling, so each backend has to find the key.
    EXPECT_TRUE(reg.keyExists(kUser, s(u"SOFTWARE\\\u00c4RGER")));
    // The Windows registry folds every letter, and so names the same key
    // and value here; the client's own names are ASCII.
    const bool foldsEveryLetter = TypeParam::kFoldsEveryLetter;
    EXPECT_EQ(reg.keyExists(kUser, s(u"Software\\\u00e4rger")), foldsEveryLetter);

    // With full folding the second write replaces the first, so both names read 2 and one name is
    // listed. With ASCII folding they are two values, 1 and 2.
    reg.setValue(kUser, key, s(u"\u00c4"), RegistryValue::fromNumber(1));
    reg.setValue(kUser, key, s(u"\u00e4"), RegistryValue::fromNumber(2));
    EXPECT_EQ(reg.readNumber(kUser, key, s(u"\u00c4")), foldsEveryLetter ? 2u : 1u);
    EXPECT_EQ(reg.readNumber(kUser, key, s(u"\u00e4")), 2u);
    EXPECT_EQ(reg.valueNames(kUser, key).size(), foldsEveryLetter ? 1 : 2);
}

TYPED_TEST_P(RegistryContract, CreatingAKeyCreatesItsMissingParents)
{
    Registry& reg = this->reg;
    reg.createKey(kUser, s(u"A\\B\\C"));
    EXPECT_TRUE(reg.keyExists(kUser, s(u"A")));
    EXPECT_TRUE(reg.keyExists(kUser, s(u"A\\B")));
    EXPECT_TRUE(reg.keyExists(kUser, s(u"A\\B\\C")));
    // The parts have to be nested, not created side by side at the root or with a level left out.
    EXPECT_FALSE(reg.keyExists(kUser, s(u"B")));
    EXPECT_FALSE(reg.keyExists(kUser, s(u"A\\C")));
    EXPECT_EQ(reg.subkeyNames(kUser, QString()), QStringList{s(u"A")});
    // Only direct children are listed, so C does not appear here.
    EXPECT_EQ(reg.subkeyNames(kUser, s(u"A")), QStringList{s(u"B")});

    // Creating again keeps what the key holds.
    reg.setValue(kUser, s(u"A\\B"), s(u"kept"), RegistryValue::fromNumber(7));
    // Goes through B and C, which exist already: B keeps its value 7, and C must not be listed
    // twice.
    reg.createKey(kUser, s(u"A\\B\\C\\D"));
    EXPECT_EQ(reg.readNumber(kUser, s(u"A\\B"), s(u"kept")), 7u);
    EXPECT_EQ(reg.subkeyNames(kUser, s(u"A\\B")), QStringList{s(u"C")});
}

TYPED_TEST_P(RegistryContract, TheRootAlwaysExistsAndHoldsValues)
{
    Registry& reg = this->reg;
    EXPECT_TRUE(reg.keyExists(kUser, QString()));
    // A path made only of backslashes has no parts left and so means the root.
    EXPECT_TRUE(reg.keyExists(kUser, s(u"\\\\")));
    // Creating the root is no error and changes nothing.
    reg.createKey(kUser, QString());
    reg.setValue(kUser, s(u"\\"), s(u"top"), RegistryValue::fromText(s(u"level")));
    EXPECT_EQ(reg.readText(kUser, QString(), s(u"top")), s(u"level"));
    EXPECT_EQ(reg.valueNames(kUser, QString()), QStringList{s(u"top")});
    // Refused with an exception, not with the false that a missing key gives, and before anything
    // is removed: the value is still there afterwards.
    EXPECT_THROW(reg.deleteKey(kUser, QString()), RegistryError);
    EXPECT_EQ(reg.readText(kUser, QString(), s(u"top")), s(u"level"));
}

TYPED_TEST_P(RegistryContract, WritingToAMissingKeyThrowsAndCreatesNothing)
{
    Registry& reg = this->reg;
    reg.createKey(kUser, s(u"Software"));
    // The deepest path matters most: the failed write must not leave its parent Software\Missing
    // behind either, which the listing after the loop confirms.
    for (const QString& key :
         {s(u"Missing"), s(u"Software\\Missing"), s(u"Software\\Missing\\Deep")}) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_THROW(reg.setValue(kUser, key, s(u"v"), RegistryValue::fromNumber(1)),
                     RegistryError);
        EXPECT_FALSE(reg.keyExists(kUser, key));
    }
    EXPECT_EQ(reg.subkeyNames(kUser, s(u"Software")), QStringList());
    EXPECT_EQ(reg.subkeyNames(kUser, QString()), QStringList{s(u"Software")});
}

TYPED_TEST_P(RegistryContract, DeletingAKeyRemovesItsSubtreeButNotNeighboursSharingAPrefix)
{
    Registry& reg = this->reg;
    const QStringList doomed = {s(u"Root\\K"), s(u"Root\\K\\Sub"), s(u"Root\\K\\Sub\\Deep")};
    // Names that sort right next to "K" or its subkeys in one ordering or another.
    const QStringList neighbours = {s(u"Root\\K x"), s(u"Root\\Kx"),      s(u"Root\\K]"),
                                    s(u"Root\\K.1"), s(u"Root\\K[\\Sub"), s(u"Root\\Ka\\K")};
    for (const QString& key : doomed + neighbours) {
        reg.createKey(kUser, key);
        // Each key holds its own path as its value, so a survivor shows that it kept its own data
        // and not a neighbour's.
        reg.setValue(kUser, key, s(u"v"), RegistryValue::fromText(key));
    }

    // Other letter case and stray backslashes at both ends still have to name the same key.
    EXPECT_TRUE(reg.deleteKey(kUser, s(u"\\root\\k\\")));

    for (const QString& key : doomed) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_FALSE(reg.keyExists(kUser, key));
        EXPECT_EQ(reg.value(kUser, key, s(u"v")), std::nullopt);
    }
    for (const QString& key : neighbours) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_TRUE(reg.keyExists(kUser, key));
        EXPECT_EQ(reg.readText(kUser, key, s(u"v")), key);
    }
    // The order shows that names are compared in lower case: "a" is 0x61 and follows "]" at 0x5D.
    // In upper case "A" would be 0x41, and Ka would come before "K[".
    EXPECT_EQ(reg.subkeyNames(kUser, s(u"Root")),
              (QStringList{s(u"K x"), s(u"K.1"), s(u"K["), s(u"K]"), s(u"Ka"), s(u"Kx")}));

    // A key made again under the same name starts empty.
    reg.createKey(kUser, s(u"Root\\K\\Sub"));
    // K came back only as the parent of Sub, and it has to be as empty as a new key; nothing of
    // the deleted values may reappear.
    EXPECT_EQ(reg.valueNames(kUser, s(u"Root\\K")), QStringList());
    EXPECT_EQ(reg.valueNames(kUser, s(u"Root\\K\\Sub")), QStringList());
    EXPECT_EQ(reg.subkeyNames(kUser, s(u"Root\\K\\Sub")), QStringList());

    EXPECT_TRUE(reg.deleteKey(kUser, s(u"Root\\K")));
    // Deleting what is not there gives false and does not throw, even where the parents are
    // missing as well.
    EXPECT_FALSE(reg.deleteKey(kUser, s(u"Root\\K")));
    EXPECT_FALSE(reg.deleteKey(kUser, s(u"Nowhere\\At\\All")));
}

TYPED_TEST_P(RegistryContract, DeletingAValueLeavesTheOthers)
{
    Registry& reg = this->reg;
    const QString key = s(u"Software\\Values");
    reg.createKey(kUser, key);
    reg.setValue(kUser, key, s(u"a"), RegistryValue::fromText(s(u"1")));
    reg.setValue(kUser, key, s(u"b"), RegistryValue::fromNumber(2));

    // The first call finds the value in other letter case and says true; the repeat finds nothing
    // and says false, as does a missing key.
    EXPECT_TRUE(reg.deleteValue(kUser, key, s(u"A")));
    EXPECT_FALSE(reg.deleteValue(kUser, key, s(u"a")));
    EXPECT_FALSE(reg.deleteValue(kUser, s(u"Software\\Missing"), s(u"b")));
    EXPECT_EQ(reg.value(kUser, key, s(u"a")), std::nullopt);
    EXPECT_EQ(reg.readNumber(kUser, key, s(u"b")), 2u);
    // A key stays when values are deleted from it; only deleteKey() removes it.
    EXPECT_TRUE(reg.keyExists(kUser, key));
}

TYPED_TEST_P(RegistryContract, ListsDirectSubkeysAndValuesSortedIgnoringCase)
{
    Registry& reg = this->reg;
    for (const QString& key : {s(u"X\\b"), s(u"X\\A"), s(u"X\\a b"), s(u"X\\C\\deep"), s(u"Y")})
        reg.createKey(kUser, key);
    for (const QString& name : {s(u"zeta"), s(u"Alpha"), s(u"beta")})
        reg.setValue(kUser, s(u"X"), name, RegistryValue::fromNumber(1));

    // Plain code order would give A, C, "a b", b. Ignoring case, "A" comes first as the beginning
    // of "a b", and C goes last.
    EXPECT_EQ(reg.subkeyNames(kUser, s(u"x")), (QStringList{s(u"A"), s(u"a b"), s(u"b"), s(u"C")}));
    EXPECT_EQ(reg.subkeyNames(kUser, QString()), (QStringList{s(u"X"), s(u"Y")}));
    // X\C was never created by itself, only as the parent of "deep", and is listed like any other
    // key.
    EXPECT_EQ(reg.subkeyNames(kUser, s(u"X\\C")), QStringList{s(u"deep")});
    EXPECT_EQ(reg.subkeyNames(kUser, s(u"X\\C\\deep")), QStringList());
    // A missing key gives the same empty list as a key without subkeys; keyExists() is what tells
    // them apart.
    EXPECT_EQ(reg.subkeyNames(kUser, s(u"Missing")), QStringList());
    EXPECT_EQ(reg.valueNames(kUser, s(u"X")), (QStringList{s(u"Alpha"), s(u"beta"), s(u"zeta")}));
    EXPECT_EQ(reg.valueNames(kUser, s(u"X\\A")), QStringList());
    EXPECT_EQ(reg.valueNames(kUser, s(u"Missing")), QStringList());
}

TYPED_TEST_P(RegistryContract, StrayBackslashesNameTheSameKey)
{
    Registry& reg = this->reg;
    // Created with the extra backslashes, so that creating, too, has to drop the empty parts and
    // not make keys with empty names.
    reg.createKey(kUser, s(u"\\\\Soft\\\\\\Ware\\\\"));
    reg.setValue(kUser, s(u"Soft\\Ware"), s(u"v"), RegistryValue::fromText(s(u"same")));

    // Runs of backslashes count as one and those at the ends as none; the last spelling also
    // differs in letter case.
    for (const QString& spelling : {s(u"Soft\\Ware"), s(u"\\Soft\\Ware"), s(u"Soft\\Ware\\"),
                                    s(u"Soft\\\\Ware"), s(u"\\\\soft\\\\\\ware\\\\")}) {
        SCOPED_TRACE(spelling.toStdString());
        EXPECT_TRUE(reg.keyExists(kUser, spelling));
        EXPECT_EQ(reg.readText(kUser, spelling, s(u"v")), s(u"same"));
    }
    // An empty part kept by mistake would show up here as another name.
    EXPECT_EQ(reg.subkeyNames(kUser, QString()), QStringList{s(u"Soft")});
    EXPECT_EQ(reg.subkeyNames(kUser, s(u"\\Soft\\")), QStringList{s(u"Ware")});
    EXPECT_EQ(reg.subkeyNames(kUser, s(u"Soft\\Ware")), QStringList());
}

TYPED_TEST_P(RegistryContract, HivesAreSeparate)
{
    Registry& reg = this->reg;
    reg.createKey(kUser, s(u"Software\\Shared"));
    reg.setValue(kUser, s(u"Software\\Shared"), s(u"v"), RegistryValue::fromText(s(u"user")));
    EXPECT_FALSE(reg.keyExists(kMachine, s(u"Software")));
    // The path exists in the user hive only, so the write to the machine hive fails as for any
    // missing key.
    EXPECT_THROW(
        reg.setValue(kMachine, s(u"Software\\Shared"), s(u"v"), RegistryValue::fromNumber(1)),
        RegistryError);

    reg.createKey(kMachine, s(u"Software\\Shared"));
    reg.setValue(kMachine, s(u"Software\\Shared"), s(u"v"), RegistryValue::fromText(s(u"machine")));
    EXPECT_EQ(reg.readText(kUser, s(u"Software\\Shared"), s(u"v")), s(u"user"));
    EXPECT_EQ(reg.readText(kMachine, s(u"Software\\Shared"), s(u"v")), s(u"machine"));

    // Takes the whole tree of one hive; the same path in the other hive keeps its value.
    EXPECT_TRUE(reg.deleteKey(kMachine, s(u"Software")));
    EXPECT_EQ(reg.readText(kUser, s(u"Software\\Shared"), s(u"v")), s(u"user"));
}

// Googletest needs each TYPED_TEST_P of the suite listed here by name. A test that is added,
// renamed or removed above has to be changed here as well.
REGISTER_TYPED_TEST_SUITE_P(RegistryContract, StoresEachTypeAndReadsItBackUnchanged,
                            MissingKeyOrValueReadsAsNothing, ReadingTheOtherTypeRaisesRegistryError,
                            WritingReplacesAValueOfEitherType, EmptyNameIsTheKeysDefaultValue,
                            KeysAndNamesIgnoreAsciiCaseAndKeepTheirFirstSpelling,
                            CaseOfOtherLettersFoldsOnlyInTheWindowsRegistry,
                            CreatingAKeyCreatesItsMissingParents, TheRootAlwaysExistsAndHoldsValues,
                            WritingToAMissingKeyThrowsAndCreatesNothing,
                            DeletingAKeyRemovesItsSubtreeButNotNeighboursSharingAPrefix,
                            DeletingAValueLeavesTheOthers,
                            ListsDirectSubkeysAndValuesSortedIgnoringCase,
                            StrayBackslashesNameTheSameKey, HivesAreSeparate);

} // namespace test
} // namespace pxn
