#pragma once

#include "shell/ServiceSettings.h"
#include "support/BackendSimProcess.h"

#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <httplib.h>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

namespace pxn::test {

// A request as the wire carries it, built by hand.
struct WireReply
{
    bool arrived = false; // an HTTP answer came
    int status = 0;
    QByteArray body;
    httplib::Error error = httplib::Error::Success;

    QString text() const; // body read as GBK
};

// Form body "name=value&..." with names and values percent-encoded as GBK.
std::string gbkForm(std::initializer_list<std::pair<QString, QString>> fields);
std::string gbkPercent(const QString& text);

WireReply wirePost(const QString& node, const std::string& path, const std::string& body,
                   int timeoutMs = 5000);
WireReply wireGet(const QString& node, const std::string& target, int timeoutMs = 5000);

ServiceSettings sourceServiceSettings();

// The accounts, cards and lines the tests expect; written to a file per suite.
extern const char* const kTestData;

// One simulator for a whole test suite, started on the test data with a
// journal file, and reset before each test.
class SimFixture : public ::testing::Test
{
public:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

protected:
    void SetUp() override;

    static BackendSimProcess& sim() { return *s_sim; }
    static QString journalFile() { return s_dir->filePath(QStringLiteral("journal.jsonl")); }
    static QString dataFile() { return s_dir->filePath(QStringLiteral("data.json")); }
    // Writes a data file of its own into the suite's folder.
    static QString writeFile(const QString& name, const QByteArray& content);

    static inline std::unique_ptr<QTemporaryDir> s_dir;
    static inline std::unique_ptr<BackendSimProcess> s_sim;
};

} // namespace pxn::test
