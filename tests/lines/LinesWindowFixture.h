/*
 * Builds a main window on a test context and offers helpers that set catalogues and remembered
 * selections, act as the user and read the selectors and rows back. The catalogue goes straight
 * into t.state without telling the window, so a test sets it first and then has the window fill
 * itself from it. Remembered values go through t.registry, under the key the window itself uses.
 */
#pragma once

#include "app/Tfrmmain.h"
#include "shell/LineCatalogue.h"
#include "lines/LineListModel.h"
#include "lines/LineListView.h"
#include "lines/LineSelectors.h"
#include "shell/WebView.h"
#include "support/QtPrinters.h"
#include "support/TestContext.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

namespace pxn::test {

// A main window with its line list and selectors over a catalogue the test
// chooses, and a recorded connect.
class LinesWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = std::make_unique<Tfrmmain>(t.context);
        // Removes all receivers of the signal, so a connect request is only counted. The counter
        // has to be attached afterwards, or it would be removed too.
        QObject::disconnect(window.get(), &Tfrmmain::connectRequested, nullptr, nullptr);
        QObject::connect(window.get(), &Tfrmmain::connectRequested, window.get(),
                         [this] { ++connects; });
        // nothing listens here: the first show's web pages fail at once
        t.state.ServiceNode = QStringLiteral("127.0.0.1:1");
    }

    void TearDown() override
    {
        // The window goes before the wait, so it cannot start another load meanwhile.
        window.reset();
        // the first show's page loads use the context's HTTP client
        EXPECT_TRUE(QTest::qWaitFor([] { return WebView::loadsInFlight() == 0; }, 15000));
    }

    LineListView& list() { return *window->lineList(); }
    LineSelectors& selectors() { return *window->lineSelectors(); }
    LineListModel& model() { return window->lineList()->model(); }

    // Scrambles with the decoder of the context's settings, so the window's own decoding gives the
    // plain address back.
    QString enc(const char* address) const
    {
        return EncodeShuffled(QString::fromLatin1(address), t.settings.decoder);
    }

    void useCatalogue(const QString& text)
    {
        // Each call makes a new object, so comparing pointers is enough to tell whether a refresh
        // replaced the catalogue.
        t.state.LineCatalogue = std::make_shared<LineCatalogue>(LineCatalogue::parse(text));
    }

    // Three areas; line records made with the service's own scrambling.
    QString threeAreas() const
    {
        return QStringLiteral("[香港]\n香港01=") + enc("10.0.1.1") + QStringLiteral(",35%,1,1\n") +
               QStringLiteral("香港02=") + enc("10.0.1.2") + QStringLiteral(",62%,0,2\n") +
               QStringLiteral("[日本]\n东京01=") + enc("10.0.2.1") + QStringLiteral(",20%,1,2\n") +
               QStringLiteral("东京02=") + enc("10.0.2.2") + QStringLiteral(",47%,0,8\n") +
               QStringLiteral("大阪01=") + enc("10.0.2.3") + QStringLiteral(",55%,1,0\n") +
               QStringLiteral("[美国]\n洛杉矶01=") + enc("10.0.3.1") +
               QStringLiteral(",12%,1,1\n纽约01=") + enc("10.0.3.2") + QStringLiteral(",41%,1,3\n");
    }

    void remember(const char* name, const RegistryValue& value)
    {
        // The value needs its key, which a test may have deleted just before.
        t.registry.createKey(RegistryHive::LocalMachine, kSelectionKey);
        t.registry.setValue(RegistryHive::LocalMachine, kSelectionKey, QLatin1String(name), value);
    }
    void remember(const char* name, const QString& text)
    {
        remember(name, RegistryValue::fromText(text));
    }
    // Gives no value when nothing was saved, which is how a test sees that close wrote nothing.
    std::optional<QString> remembered(const char* name)
    {
        return t.registry.readText(RegistryHive::LocalMachine, kSelectionKey, QLatin1String(name));
    }

    // The user picks an entry of a selector.
    static void pick(QComboBox* selector, int index)
    {
        // Qt sends activated only for a choice made by the user, so it is emitted by hand. The
        // index is set first, so a handler that reads currentIndex sees the new entry.
        selector->setCurrentIndex(index);
        emit selector->activated(index);
    }

    static QStringList items(const QComboBox* selector)
    {
        QStringList out;
        for (int i = 0; i < selector->count(); ++i)
            out << selector->itemText(i);
        return out;
    }

    QStringList rowNames()
    {
        QStringList out;
        for (int i = 0; i < model().rowCount(); ++i)
            out << model().row(i).name;
        return out;
    }

    // Focuses a row as a click does.
    void focusRow(int row) { window->vt1->setCurrentIndex(model().index(row, 0)); }

    const QString kSelectionKey = QStringLiteral("SOFTWARE\\pxnvpnclient");
    // The window is built over t.context, so t stands before it and is destroyed after it.
    TestContext t;
    std::unique_ptr<Tfrmmain> window;
    int connects = 0;
};

} // namespace pxn::test
