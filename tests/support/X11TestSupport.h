#pragma once

// What the tests on a private X server share: its skip reason (set by
// X11TestMain), a bounded wait that keeps events flowing, and a window that
// records the keys it receives.
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QList>
#include <QString>
#include <QThread>
#include <QWidget>
#include <functional>

QString x11SkipReason();

namespace pxn::test {

// Every wait ends as soon as its condition holds; the bound only stops a broken run.
inline bool waitFor(const std::function<bool()>& done, int boundMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < boundMs) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return done();
}

class KeyRecorder : public QWidget
{
public:
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override { keys.append(event->key()); }
};

} // namespace pxn::test
