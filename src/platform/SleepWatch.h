#pragma once

#include <QObject>

namespace pxn {

// Tells when the machine is about to sleep and when it woke up. Receivers of
// aboutToSleep do their work before they return: the sleep may go on as soon
// as the signal has been handled.
class SleepWatch : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void aboutToSleep();
    void resumed();
};

} // namespace pxn
