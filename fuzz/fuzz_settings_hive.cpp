// A settings hive file as found on disk: whatever its bytes, the client
// reads what it can, a damaged file is moved aside with its bytes intact,
// and a value written afterwards reads back.
#include "FuzzCheck.h"
#include "platform/linux/SqliteRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtGlobal>

using namespace pxn;

namespace {

const QString kKey = QStringLiteral("Software\\pxnvpnclient");
constexpr RegistryHive kUser = RegistryHive::CurrentUser;

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

void readEverything(Registry& registry)
{
    for (const QString& sub : registry.subkeyNames(kUser, QStringLiteral("Software")))
        (void)registry.valueNames(kUser, QStringLiteral("Software\\") + sub);
    for (const QString& name : registry.valueNames(kUser, kKey))
        (void)registry.value(kUser, kKey, name);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // a moved-aside hive is reported on every run; the fuzzer checks it instead
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // memory-backed where the system offers it: this target writes a file per run
    static QTemporaryDir dir(QFileInfo::exists(QStringLiteral("/dev/shm"))
                                 ? QStringLiteral("/dev/shm/pxn-fuzz-hive-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/pxn-fuzz-hive-XXXXXX"));
    const QString path = dir.filePath(QStringLiteral("user.hive"));
    const QByteArrayView input = fuzz::bytes(data, size);
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(file.write(input.data(), input.size()) == input.size());
    }
    {
        SqliteRegistry registry(path, dir.filePath(QStringLiteral("machine.hive")));
        try {
            readEverything(registry);
        } catch (const RegistryError&) {
            // damage found while reading; the next use moves the file aside
        }
        registry.createKey(kUser, kKey);
        registry.setValue(kUser, kKey, QStringLiteral("fuzz"), RegistryValue::fromNumber(7));
        FUZZ_CHECK(registry.value(kUser, kKey, QStringLiteral("fuzz")) ==
                   RegistryValue::fromNumber(7));
    }

    QDir folder(dir.path());
    int movedAside = 0;
    // a plain prefix test: a wildcard filter compiles a pattern on every run, and
    // the sanitizer keeps each new allocation stack that makes for good
    for (const QString& aside : folder.entryList(QDir::Files)) {
        if (!aside.startsWith(QLatin1String("user.hive.corrupt-")) ||
            aside.endsWith(QLatin1String("-wal")) || aside.endsWith(QLatin1String("-shm")) ||
            aside.endsWith(QLatin1String("-journal")))
            continue;
        ++movedAside;
        QFile kept(folder.filePath(aside));
        FUZZ_CHECK(kept.open(QIODevice::ReadOnly));
        FUZZ_CHECK(kept.readAll() == input);
    }
    // only the file found is moved aside, never the fresh hive that replaced it
    FUZZ_CHECK(movedAside <= 1);
    for (const QString& name : folder.entryList(QDir::Files))
        folder.remove(name);
    return 0;
}
