// The on-disk registry: files, damage, permissions and several processes.

#include "platform/linux/SqliteRegistry.h"

#include "RegistryNames.h"
#include "platform/linux/FolderAccess.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace pxn {
namespace {

using namespace std::chrono_literals;

using test::kMachine;
using test::kUser;
using test::s;

// A file that cannot be opened and an empty file both give an empty array, so callers for whom the
// difference matters assert that the result is not empty.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns void because the ASSERT macros need it. A failed assertion leaves only this function,
// and the caller goes on. The data is complete on disk once the QFile is destroyed at the end.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Drops the file type and keeps the permission bits. mode_t(-1) stands for a failed stat and
// equals no value that the mask can produce.
mode_t permissionsOf(const QString& path)
{
    struct stat st = {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return mode_t(-1);
    return st.st_mode & 07777;
}

// The seed fixes the sequence, so a failing case can be repeated with the same bytes. The array
// may start uninitialized because the loop writes each byte.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& b : bytes)
        b = char(generator.bounded(256));
    return bytes;
}

// Runs body in a forked child that exits with body's result (99 when it throws);
// the child never returns into the test framework.
pid_t runInChild(const std::function<int()>& body)
{
    // A failed fork hands -1 to the caller. In the child, objects local to body are destroyed as
    // usual, but _exit then skips exit handlers and static destructors and does not flush output
    // buffers copied from the parent.
    const pid_t pid = ::fork();
    if (pid == 0) {
        int code = 99;
        try {
            code = body();
        } catch (...) {
        }
        ::_exit(code);
    }
    return pid;
}

// The child's exit code; -1 when it had to be killed after the time limit,
// 128 + signal when a signal ended it.
int waitForExit(pid_t pid, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // An interrupted wait is simply tried again; another error, such as a pid that is not a
        // child, gives -2.
        if (done < 0 && errno != EINTR)
            return -2;
        // After the kill a blocking wait collects the child, so no zombie is left. -1 then tells
        // the caller that it hung rather than exited.
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(10ms);
    }
}

// Gives each test a temporary folder of its own, removed with the fixture. The hives do not exist
// until a registry makes them, unless a test writes the files first.
class SqliteRegistryFiles : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString userHive() const { return path(s(u"user.hive")); }
    QString machineHive() const { return path(s(u"machine.hive")); }
    // The pattern also matches companion files such as a moved log, not just the hives themselves.
    QStringList movedAside() const
    {
        return QDir(m_dir.path()).entryList({s(u"user.hive.corrupt-*")}, QDir::Files, QDir::Name);
    }

    QTemporaryDir m_dir;
};

TEST_F(SqliteRegistryFiles, KeepsEverythingAcrossReopening)
{
    {
        // The block closes this registry before the next one opens, so what is read below has come
        // from the files.
        SqliteRegistry reg(userHive(), machineHive());
        reg.createKey(kUser, s(u"Software\\PxnClient\\Lines"));
        reg.setValue(kUser, s(u"Software\\PxnClient"), s(u"UserName"),
                     RegistryValue::fromText(s(u"\u4e2d\u6587 name")));
        reg.setValue(kUser, s(u"Software\\PxnClient"), QString(),
                     RegistryValue::fromText(s(u"default")));
        // The highest 32-bit value: it must not come back negative or cut short.
        reg.setValue(kUser, s(u"Software\\PxnClient"), s(u"AutoLogin"),
                     RegistryValue::fromNumber(0xFFFFFFFF));
        reg.createKey(kMachine, s(u"System"));
        reg.setValue(kMachine, s(u"System"), s(u"Installed"), RegistryValue::fromNumber(1));
    }
    SqliteRegistry reg(userHive(), machineHive());
    // Written as Software\PxnClient and UserName, read in lower case: neither key names nor value
    // names depend on case.
    EXPECT_EQ(reg.readText(kUser, s(u"software\\pxnclient"), s(u"username")),
              s(u"\u4e2d\u6587 name"));
    EXPECT_EQ(reg.readText(kUser, s(u"Software\\PxnClient"), QString()), s(u"default"));
    EXPECT_EQ(reg.readNumber(kUser, s(u"Software\\PxnClient"), s(u"AutoLogin")), 0xFFFFFFFFu);
    // A number is not converted when read as text; the wrong type throws.
    EXPECT_THROW(reg.readText(kUser, s(u"Software\\PxnClient"), s(u"AutoLogin")), RegistryError);
    EXPECT_EQ(reg.subkeyNames(kUser, s(u"software\\PXNCLIENT")), QStringList{s(u"Lines")});
    EXPECT_EQ(reg.readNumber(kMachine, s(u"System"), s(u"Installed")), 1u);
    // System was created under the machine root only, so finding it here would mean that the two
    // roots share their keys.
    EXPECT_FALSE(reg.keyExists(kUser, s(u"System")));
}

TEST_F(SqliteRegistryFiles, CreatesFoldersAndKeepsTheUserHivePrivate)
{
    const QString user = path(s(u"config/pxnclient/user.hive"));
    const QString machine = path(s(u"var/lib/pxnclient/machine.hive"));
    SqliteRegistry reg(user, machine);
    reg.createKey(kUser, s(u"Software"));
    reg.setValue(kUser, s(u"Software"), s(u"secret-ish"), RegistryValue::fromText(s(u"x")));
    reg.createKey(kMachine, s(u"Software"));

    // The registry must still be open at this point, because SQLite normally removes the
    // write-ahead log when the last connection closes.
    EXPECT_EQ(permissionsOf(user), mode_t(0600));
    // The write-ahead log holds the same data and must be just as private.
    ASSERT_TRUE(QFile::exists(user + s(u"-wal")));
    EXPECT_EQ(permissionsOf(user + s(u"-wal")), mode_t(0600));
    // Only the bits for group and others are examined; none of them may be set on the folder.
    EXPECT_EQ(permissionsOf(path(s(u"config/pxnclient"))) & 0077, mode_t(0));

    // The umask can only be read by setting it, so it is set to 0 and put back at once. It applies
    // to the whole process, and nothing may create files between the two calls.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // The machine hive is readable by others as far as the umask allows: 022 leaves 0644, while
    // 077 leaves 0600.
    EXPECT_EQ(permissionsOf(machine), mode_t(0644 & ~mask));
}

TEST_F(SqliteRegistryFiles, AnUnusableLocationFailsEachCallButNotConstruction)
{
    // A plain file where a folder is needed stops root as well, which a folder without write
    // permission would not.
    writeFile(path(s(u"plain-file")), "not a folder");
    SqliteRegistry reg(path(s(u"plain-file/user.hive")), path(s(u"plain-file/machine.hive")));
    EXPECT_THROW(reg.createKey(kUser, s(u"Software")), RegistryError);
    EXPECT_THROW(reg.readText(kUser, s(u"Software"), s(u"v")), RegistryError);
    EXPECT_THROW(reg.keyExists(kMachine, s(u"Software")), RegistryError);
    // The file in the way belongs to someone else and must be neither replaced nor moved aside.
    EXPECT_EQ(readFile(path(s(u"plain-file"))), QByteArray("not a folder"));
}

// A sound SQLite file that holds other tables. It opens without an error, so it can be recognised
// only by what is in it.
QByteArray foreignDatabase(const QString& path)
{
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db,
                           "CREATE TABLE accounts(name TEXT, balance INTEGER);"
                           "INSERT INTO accounts VALUES('someone', 42);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    return readFile(path);
}

// A real hive whose pages after the header are overwritten: the file still
// opens as a database, only its content is garbage.
QByteArray hiveWithDamagedPages(const QString& path)
{
    {
        // Closing the registry at the end of this block merges its log into the main file;
        // readFile below sees only that file.
        SqliteRegistry reg(path, path + s(u".machine"));
        reg.createKey(kUser, s(u"Software\\Filler"));
        for (int i = 0; i < 300; ++i)
            reg.setValue(kUser, s(u"Software\\Filler"), QString::number(i),
                         RegistryValue::fromText(QString(40, QLatin1Char('x'))));
    }
    QByteArray bytes = readFile(path);
    // The damage starts at byte 4096, so enough pages must follow it; the 300 values are there to
    // make the file grow past 16384 bytes.
    EXPECT_GT(bytes.size(), 4 * 4096);
    // Keeps the first 4096 bytes and swaps the rest for as many random ones, so the file's size
    // still agrees with its header.
    bytes.replace(4096, bytes.size() - 4096, randomBytes(bytes.size() - 4096, 7));
    return bytes;
}

TEST_F(SqliteRegistryFiles, ADamagedHiveIsMovedAsideIntactAndAFreshOneUsed)
{
    struct Case
    {
        const char* what;
        std::function<QByteArray(const QString&)> make;
    };
    // Each make returns the bytes to plant as the hive. Those that need a real database build it
    // at the scratch path, so the hive's own path has no companion files from the building.
    const std::vector<Case> cases = {
        {"text file",
         [](const QString&) {
             return QByteArray("[Settings]\nUserName=someone\n").repeated(40);
         }},
        {"random bytes",
         [](const QString&) {
             return randomBytes(16384, 1);
         }},
        {"short random bytes",
         [](const QString&) {
             return randomBytes(37, 2);
         }},
        {"another program's database", foreignDatabase},
        {"hive with damaged pages", hiveWithDamagedPages},
        {"hive whose schema was edited",
         [](const QString& scratch) {
             {
                 SqliteRegistry reg(scratch, scratch + s(u".machine"));
                 reg.createKey(kUser, s(u"Software"));
             }
             sqlite3* db = nullptr;
             EXPECT_EQ(sqlite3_open(QFile::encodeName(scratch).constData(), &db), SQLITE_OK);
             // Changes the stored definition of reg_keys while the pages stay well formed. Leaving
             // write-ahead mode then brings the edit into the main file, the only one that is
             // copied.
             EXPECT_EQ(
                 sqlite3_exec(db,
                              "PRAGMA writable_schema = ON;"
                              "UPDATE sqlite_master SET sql = replace(sql, 'NOCASE', 'NOBASE')"
                              " WHERE name = 'reg_keys';"
                              "PRAGMA journal_mode = DELETE;",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
             sqlite3_close(db);
             return readFile(scratch);
         }},
        {"hive cut short",
         [](const QString& scratch) {
             {
                 SqliteRegistry reg(scratch, scratch + s(u".machine"));
                 reg.createKey(kUser, s(u"Software\\Filler"));
                 for (int i = 0; i < 300; ++i)
                     reg.setValue(kUser, s(u"Software\\Filler"), QString::number(i),
                                  RegistryValue::fromText(QString(40, QLatin1Char('x'))));
             }
             const QByteArray whole = readFile(scratch);
             // The extra 100 bytes keep the cut off a page boundary: a file of 20480 bytes is cut
             // at 10340, in the middle of its third 4096-byte page.
             return whole.left(whole.size() / 2 + 100);
         }},
    };
    // A new folder for each case, so the files one case moves aside are not counted in the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString hive = dir.filePath(s(u"user.hive"));
        const QString scratch = dir.filePath(s(u"scratch.db"));
        const QByteArray original = c.make(scratch);
        // readFile gives nothing when it fails, so this catches a case that was not built.
        ASSERT_FALSE(original.isEmpty());
        writeFile(hive, original);

        {
            SqliteRegistry reg(hive, dir.filePath(s(u"machine.hive")));
            // Some of the planted hives did contain this key. Finding it missing, with no
            // exception, shows that an empty hive has taken the damaged one's place and nothing
            // was salvaged from it.
            EXPECT_FALSE(reg.keyExists(kUser, s(u"Software")));
            reg.createKey(kUser, s(u"Software"));
            reg.setValue(kUser, s(u"Software"), s(u"v"), RegistryValue::fromText(s(u"fresh")));
            // named once, for the one notice to the user
            const QStringList told = reg.takeMovedAside();
            ASSERT_EQ(told.size(), 1);
            EXPECT_TRUE(told.first().startsWith(hive + s(u".corrupt-")))
                << told.first().toStdString();
            // Taking the list empties it, so a second call has nothing to report.
            EXPECT_EQ(reg.takeMovedAside(), QStringList{});
        }

        // The file itself, without the log files that may have moved with it.
        const QStringList moved = QDir(dir.path())
                                      .entryList({s(u"user.hive.corrupt-*")}, QDir::Files)
                                      .filter(QRegularExpression(s(u"\\.corrupt-[0-9-]+$")));
        ASSERT_EQ(moved.size(), 1) << moved.join(u' ').toStdString();
        // Byte for byte the same, so examining the damaged file must not write to it before it is
        // moved.
        EXPECT_EQ(readFile(dir.filePath(moved.first())), original);
        // A second registry on the same path reads the value back, so the replacement is a lasting
        // hive and is not itself judged damaged.
        SqliteRegistry reopened(hive, dir.filePath(s(u"machine.hive")));
        EXPECT_EQ(reopened.readText(kUser, s(u"Software"), s(u"v")), s(u"fresh"));
        EXPECT_EQ(reopened.takeMovedAside(), QStringList{}) << "the fresh hive is sound";
    }
}

TEST_F(SqliteRegistryFiles, TheDamagedHivesLogMovesWithItUntouched)
{
    struct Case
    {
        const char* what;
        std::function<void(const QString& hive)> make;
    };
    const std::vector<Case> cases = {
        {"text file beside a stray log",
         [](const QString& hive) {
             writeFile(hive, "not a database at all");
             writeFile(hive + s(u"-wal"), randomBytes(5000, 3));
         }},
        {"damaged hive whose writer died with its log not yet merged",
         [](const QString& hive) {
             const QString machine = hive + s(u".machine");
             // A sound hive, then a live log left behind, then damaged pages.
             {
                 SqliteRegistry reg(hive, machine);
                 reg.createKey(kUser, s(u"Software\\Filler"));
                 for (int i = 0; i < 300; ++i)
                     reg.setValue(kUser, s(u"Software\\Filler"), QString::number(i),
                                  RegistryValue::fromText(QString(40, QLatin1Char('x'))));
             }
             // The writer runs in a child so that it can end through _exit without closing its
             // database. The 20 late values then remain in the log instead of being merged into
             // the hive.
             const pid_t writer = runInChild([&] {
                 auto* reg = new SqliteRegistry(hive, machine); // never closed: the process dies
                 for (int i = 0; i < 20; ++i)
                     reg->setValue(kUser, s(u"Software\\Filler"), s(u"late%1").arg(i),
                                   RegistryValue::fromNumber(quint32(i)));
                 return 0;
             });
             ASSERT_EQ(waitForExit(writer, 60s), 0);
             // If the log had been merged after all, the case would no longer test what it is for.
             ASSERT_GT(QFileInfo(hive + s(u"-wal")).size(), 0);
             QByteArray bytes = readFile(hive);
             // Only the hive is damaged; the log beside it stays as the dead writer left it.
             bytes.replace(4096, bytes.size() - 4096, randomBytes(bytes.size() - 4096, 9));
             writeFile(hive, bytes);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString hive = dir.filePath(s(u"user.hive"));
        c.make(hive);
        // Both files are copied before the registry sees them, since opening a database can change
        // the file as well as its log.
        const QByteArray hiveBytes = readFile(hive);
        const QByteArray walBytes = readFile(hive + s(u"-wal"));
        // An assertion that fails inside make leaves only that function, so the log is checked
        // again here.
        ASSERT_FALSE(walBytes.isEmpty());

        SqliteRegistry reg(hive, dir.filePath(s(u"machine.hive")));
        reg.createKey(kUser, s(u"Software"));

        const QStringList moved =
            QDir(dir.path()).entryList({s(u"user.hive.corrupt-*")}, QDir::Files, QDir::Name);
        // At least the hive and its log; a shared-memory file may have moved along with them.
        ASSERT_GE(moved.size(), 2) << moved.join(u' ').toStdString();
        // Sorted by name, the file comes first, then its companions with the same stem.
        EXPECT_EQ(readFile(dir.filePath(moved[0])), hiveBytes);
        ASSERT_TRUE(moved.contains(moved[0] + s(u"-wal"))) << moved.join(u' ').toStdString();
        EXPECT_EQ(readFile(dir.filePath(moved[0] + s(u"-wal"))), walBytes);
        // The fresh hive may have a log of its own at this path. What must not be there is the old
        // content, which belongs to a different database.
        EXPECT_FALSE(QFile::exists(hive + s(u"-wal")) && readFile(hive + s(u"-wal")) == walBytes);
    }
}

TEST_F(SqliteRegistryFiles, EachDamagedHiveIsKeptNoneOverwritten)
{
    // Listed in alphabetical order, because the contents found later are sorted before the
    // comparison.
    const QList<QByteArray> damaged = {"first damaged file", "second damaged file",
                                       "third damaged file"};
    for (const QByteArray& bytes : damaged) {
        // Overwrites the fresh hive of the round before. That registry was closed at the end of
        // the loop body, so no open connection sees its file change.
        writeFile(userHive(), bytes);
        // The rounds follow one another quickly, so the names given to the moved files must differ
        // even when they are made within a moment of each other.
        SqliteRegistry reg(userHive(), machineHive());
        reg.createKey(kUser, s(u"Software"));
    }
    QList<QByteArray> kept;
    for (const QString& name : movedAside())
        kept.append(readFile(path(name)));
    std::sort(kept.begin(), kept.end());
    // Being equal to the three planted contents means none was lost or overwritten, and also that
    // no companion file was moved along.
    EXPECT_EQ(kept, damaged);
}

TEST_F(SqliteRegistryFiles, AHiveInAReadOnlyFolderCanBeReadButNotWritten)
{
    const QString folder = path(s(u"ro"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString hive = folder + s(u"/user.hive");
    const QString machine = folder + s(u"/machine.hive");
    {
        SqliteRegistry reg(hive, machine);
        reg.createKey(kUser, s(u"Software"));
        reg.setValue(kUser, s(u"Software"), s(u"v"), RegistryValue::fromText(s(u"kept")));
    }
    // Taken after the registry has closed and before permissions change, as the state that reading
    // must leave untouched.
    const QByteArray before = readFile(hive);
    const QStringList filesBefore = QDir(folder).entryList(QDir::Files, QDir::Name);
    // Root ignores permissions, so as root the reader drops to "nobody";
    // everyone may then read the hive but nobody may write in the folder.
    ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(hive).constData(), 0644), 0);
    // 0555 allows listing the folder and opening its files but not creating any. When the test is
    // not run as root, the hive is still writable by its own mode, and it is the folder that
    // stands in the way of the files SQLite needs beside it.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);

    constexpr int kCannotDropRoot = 77;
    const pid_t child = runInChild([&] {
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups. Doing this in a child leaves the parent with the rights it needs afterwards.
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            return kCannotDropRoot;
        SqliteRegistry reg(hive, machine);
        if (reg.readText(kUser, s(u"Software"), s(u"v")) != s(u"kept"))
            return 1;
        if (reg.subkeyNames(kUser, QString()) != QStringList{s(u"Software")})
            return 2;
        // Only RegistryError counts as the expected refusal; another exception leaves the body and
        // becomes exit code 99 in runInChild.
        try {
            reg.setValue(kUser, s(u"Software"), s(u"v"), RegistryValue::fromText(s(u"new")));
            return 3;
        } catch (const RegistryError&) {
        }
        try {
            reg.createKey(kMachine, s(u"Software"));
            return 4;
        } catch (const RegistryError&) {
        }
        return 0;
    });
    // The folder's mode is restored right after the child has ended and before the result is
    // judged, so the temporary folder can be removed whether the test passes, fails or is skipped.
    const int code = waitForExit(child, 60s);
    ::chmod(QFile::encodeName(folder).constData(), 0755);

    if (code == kCannotDropRoot)
        GTEST_SKIP() << "cannot switch to an unprivileged user here";
    EXPECT_EQ(code, 0) << "1: value unreadable, 2: keys unreadable, 3/4: write succeeded, "
                          "99: exception";
    EXPECT_EQ(readFile(hive), before);
    // Reading a database in write-ahead mode normally creates files beside it; here the folder's
    // listing must be the same as before.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name), filesBefore);
}

TEST(SqliteRegistryProcesses, TwoProcessesWritingAtOnceLoseNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString user = dir.filePath(s(u"user.hive"));
    const QString machine = dir.filePath(s(u"machine.hive"));
    const QString key = s(u"Software\\PxnClient\\Race");
    constexpr int kWriters = 2;
    constexpr int kValuesEach = 200;

    // Both writers wait on the pipe until the parent closes it, then open the
    // (not yet existing) hive and write at the same moment.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> writers;
    for (int w = 0; w < kWriters; ++w) {
        // Each child has to close its inherited write end first. As long as one copy is open, a
        // read on the pipe does not see the end of the data, so a child that kept its own would
        // wait for itself forever.
        writers.push_back(runInChild([&, w] {
            ::close(gate[1]);
            char c;
            // Nothing is ever written to the pipe: read returns 0 once the last write end is
            // closed, which ends the loop. Only an interrupted read is repeated.
            while (::read(gate[0], &c, 1) < 0 && errno == EINTR) {
            }
            SqliteRegistry reg(user, machine);
            reg.createKey(kUser, key);
            // The writer's number is part of both name and value, so the two never write the same
            // name: item 5 of writer 1 is w1-5 with the value 1005.
            for (int i = 0; i < kValuesEach; ++i)
                reg.setValue(kUser, key, QStringLiteral("w%1-%2").arg(w).arg(i),
                             RegistryValue::fromNumber(quint32(w * 1000 + i)));
            return 0;
        }));
        // Catches a fork that failed; -1 passed to waitpid later would mean any child.
        ASSERT_GT(writers.back(), 0);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    for (pid_t pid : writers)
        EXPECT_EQ(waitForExit(pid, 120s), 0);

    SqliteRegistry reg(user, machine);
    // 400 in all; a write swallowed by the other process would lower the count.
    EXPECT_EQ(reg.valueNames(kUser, key).size(), kWriters * kValuesEach);
    for (int w = 0; w < kWriters; ++w) {
        for (int i = 0; i < kValuesEach; ++i) {
            const auto number = reg.readNumber(kUser, key, QStringLiteral("w%1-%2").arg(w).arg(i));
            ASSERT_EQ(number, std::optional<quint32>(w * 1000 + i)) << w << '-' << i;
        }
    }
    // Both writers created the whole path at about the same time, and still each key may exist
    // only once.
    EXPECT_EQ(reg.subkeyNames(kUser, s(u"Software")), QStringList{s(u"PxnClient")});
}

// A writer killed at any moment loses nothing it had committed: every value
// whose setValue returned is there after the kill, and the hive is sound, not
// moved aside. The kills land at different points of the writes, on one hive
// that grows from round to round.
TEST(SqliteRegistryProcesses, AWriterKilledMidWriteLosesNothingCommitted)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString user = dir.filePath(s(u"user.hive"));
    const QString machine = dir.filePath(s(u"machine.hive"));
    const QString key = s(u"Software\\PxnClient\\Killed");
    constexpr int kRounds = 6;

    int committedTotal = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        // A new pipe for each round, so numbers left over from an earlier writer cannot be taken
        // for this one's.
        int progress[2];
        ASSERT_EQ(::pipe(progress), 0);
        const pid_t writer = runInChild([&] {
            ::close(progress[0]);
            SqliteRegistry reg(user, machine);
            reg.createKey(kUser, key);
            // large values as well, so kills also land within multi-page writes
            for (int i = 0;; ++i) {
                // The round is part of the name, so values of earlier rounds are added to rather
                // than overwritten.
                const QString name = QStringLiteral("r%1-%2").arg(round).arg(i);
                // Lengths run from 40 to 40 + 6 * 900 = 5440 characters. Length and letter follow
                // from i alone, so the parent can work out what each value must be without being
                // sent it.
                reg.setValue(kUser, key, name,
                             RegistryValue::fromText(
                                 QString(40 + (i % 7) * 900, QLatin1Char('a' + i % 26))));
                const qint32 done = i;
                // Reported only after setValue has returned, so a number that reaches the parent
                // stands for a finished write. Four bytes go through a pipe in one piece, so a
                // kill cannot leave half a number.
                if (::write(progress[1], &done, sizeof done) != sizeof done)
                    return 2;
            }
        });
        ASSERT_GT(writer, 0);
        ::close(progress[1]);
        // let it commit a few values, a different number each round, then kill it
        qint32 last = -1;
        // 5, 12, 19, 26, 33 and then 40 values before the kill.
        const int waitFor = 5 + round * 7;
        // The count is tested before the read, so the parent does not wait for a number it no
        // longer needs. If the writer ends early, read returns 0 and the loop stops.
        while (last + 1 < waitFor && ::read(progress[0], &last, sizeof last) == sizeof last) {
        }
        ::kill(writer, SIGKILL);
        // 128 + 9 = 137 shows that the kill ended the writer; had it stopped by itself after an
        // error, another code would come back.
        EXPECT_EQ(waitForExit(writer, 30s), 128 + SIGKILL);
        // what it reported before it died was committed
        qint32 reported = 0;
        // Numbers written before the kill are still in the pipe. The loop ends because the parent
        // has closed its own write end and the writer is dead; with a write end still open it
        // would block.
        while (::read(progress[0], &reported, sizeof reported) == sizeof reported)
            last = reported;
        ::close(progress[0]);
        // Without at least one reported value the loop below would check nothing and pass.
        ASSERT_GE(last, 0);

        // Opens the hive as the killed writer left it, with whatever was still in its log.
        SqliteRegistry reg(user, machine);
        for (int i = 0; i <= last; ++i) {
            const QString name = QStringLiteral("r%1-%2").arg(round).arg(i);
            ASSERT_EQ(
                reg.readText(kUser, key, name),
                std::optional<QString>(QString(40 + (i % 7) * 900, QLatin1Char('a' + i % 26))))
                << name.toStdString();
        }
        committedTotal += last + 1;
        // At least, not exactly: the kill can fall between a finished setValue and its report. If
        // 4 was the last number in the first round, the total is 5, but a sixth value may be
        // there.
        EXPECT_GE(reg.valueNames(kUser, key).size(), committedTotal);
        EXPECT_EQ(reg.takeMovedAside(), QStringList{});
    }
    // The pattern covers the machine hive too, and the check spans all rounds.
    EXPECT_EQ(QDir(dir.path()).entryList({s(u"*.corrupt-*")}, QDir::Files), QStringList{});
}

TEST(SqliteRegistryProcesses, ClientsStartingTogetherOnADamagedHiveRecoverItOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString user = dir.filePath(s(u"user.hive"));
    const QString machine = dir.filePath(s(u"machine.hive"));
    const QByteArray damaged = QByteArray("this was never a database\n").repeated(100);
    writeFile(user, damaged);
    constexpr int kClients = 4;
    constexpr int kValuesEach = 20;

    int gate[2];
    // The same gate as in the test with two writers: closing the parent's write end lets all
    // clients go at once.
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.push_back(runInChild([&, c] {
            ::close(gate[1]);
            char byte;
            while (::read(gate[0], &byte, 1) < 0 && errno == EINTR) {
            }
            // The four clients come upon the same damaged file together. One that sees the damage
            // early but acts late could move away the fresh hive, along with the values others
            // have already written to it.
            SqliteRegistry reg(user, machine);
            reg.createKey(kUser, s(u"Software"));
            for (int i = 0; i < kValuesEach; ++i)
                reg.setValue(kUser, s(u"Software"), QStringLiteral("c%1-%2").arg(c).arg(i),
                             RegistryValue::fromNumber(quint32(i)));
            return 0;
        }));
        ASSERT_GT(clients.back(), 0);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    for (pid_t pid : clients)
        EXPECT_EQ(waitForExit(pid, 120s), 0);

    // One client moved the damaged file aside; the others found the fresh
    // hive it made instead of moving that aside in turn.
    const QStringList moved = QDir(dir.path())
                                  .entryList({s(u"user.hive.corrupt-*")}, QDir::Files)
                                  .filter(QRegularExpression(s(u"\\.corrupt-[0-9-]+$")));
    ASSERT_EQ(moved.size(), 1) << moved.join(u' ').toStdString();
    // The one file moved aside holds the planted text, so it is the damaged hive and not a fresh
    // one.
    EXPECT_EQ(readFile(dir.filePath(moved.first())), damaged);
    SqliteRegistry reg(user, machine);
    // 4 times 20 makes 80 values. Fewer would mean that a client wrote to a hive which was then
    // moved away.
    EXPECT_EQ(reg.valueNames(kUser, s(u"Software")).size(), kClients * kValuesEach);
}

TEST(SqliteRegistryPaths, MachineHiveGoesToTheSystemFolderOnlyWhenUsable)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString config = dir.filePath(s(u"config"));
    const QString beside = config + s(u"/pxnclient/local-machine.hive");
    ASSERT_TRUE(QDir().mkpath(dir.filePath(s(u"existing"))));
    writeFile(dir.filePath(s(u"a-file")), "x");

    // A folder that exists is used, and so is one that can still be created, even several levels
    // deep. A plain file at the path or above it makes the folder unusable, and the machine hive
    // then goes beside the user's.
    const std::vector<std::pair<QString, QString>> cases = {
        {dir.filePath(s(u"existing")), dir.filePath(s(u"existing/local-machine.hive"))},
        {dir.filePath(s(u"not/yet/there")), dir.filePath(s(u"not/yet/there/local-machine.hive"))},
        {dir.filePath(s(u"a-file")), beside},
        {dir.filePath(s(u"a-file/below")), beside},
    };
    for (const auto& [machineFolder, expected] : cases) {
        SCOPED_TRACE(machineFolder.toStdString());
        const SqliteRegistry::Paths paths = SqliteRegistry::choosePaths(config, machineFolder);
        // The user hive's place is the same in each case; the machine folder has no influence on
        // it.
        EXPECT_EQ(paths.currentUser, config + s(u"/pxnclient/current-user.hive"));
        EXPECT_EQ(paths.localMachine, expected);
    }
}

TEST(SqliteRegistryPaths, UnusableMachineFolderFallsBackToTheGivenStateFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    writeFile(dir.filePath(s(u"a-file")), "x");
    // With a third argument the fallback goes there instead of beside the user hive, and the
    // folder is used as given, with no pxnclient level added.
    const SqliteRegistry::Paths paths = SqliteRegistry::choosePaths(
        dir.filePath(s(u"config")), dir.filePath(s(u"a-file/var")), dir.filePath(s(u"state")));
    EXPECT_EQ(paths.localMachine, dir.filePath(s(u"state/local-machine.hive")));
}

TEST(SqliteRegistryPaths, StateFolderFollowsXdgStateHomeWhenAbsolute)
{
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    // qgetenv gives an empty result both for an unset variable and for one set to nothing, so this
    // is needed to restore the right one of the two.
    const bool wasSet = qEnvironmentVariableIsSet("XDG_STATE_HOME");
    const QString home = QDir::homePath() + s(u"/.local/state");
    // A trailing slash is dropped from an absolute path; a relative or empty setting leads to the
    // folder under the home directory.
    const std::vector<std::pair<const char*, QString>> cases = {
        {"/srv/state/", s(u"/srv/state")},
        {"relative/state", home}, // ignored, as the base-directory rules say
        {"", home},
    };
    for (const auto& [value, expected] : cases) {
        qputenv("XDG_STATE_HOME", value);
        // EXPECT rather than ASSERT, so a mismatch does not skip the restoring of the variable
        // below.
        EXPECT_EQ(userStateFolder(), expected) << value;
    }
    if (wasSet)
        qputenv("XDG_STATE_HOME", saved);
    else
        qunsetenv("XDG_STATE_HOME");
}

TEST(SqliteRegistryPaths, UserHiveFollowsXdgConfigHome)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    const bool wasSet = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    // The variable affects the whole process, so it is changed for this one call only and restored
    // before the checks.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
    const SqliteRegistry::Paths paths = SqliteRegistry::defaultPaths();
    if (wasSet)
        qputenv("XDG_CONFIG_HOME", saved);
    else
        qunsetenv("XDG_CONFIG_HOME");

    EXPECT_EQ(paths.currentUser, dir.path() + s(u"/pxnclient/current-user.hive"));
    // Which of the two applies depends on whether the account running the test can use the system
    // folder, so both are accepted.
    EXPECT_TRUE(paths.localMachine == s(u"/var/lib/pxnclient/local-machine.hive") ||
                paths.localMachine == userStateFolder() + s(u"/pxnclient/local-machine.hive"))
        << paths.localMachine.toStdString();
}

} // namespace
} // namespace pxn
