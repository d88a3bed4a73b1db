#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QTest>

#include <memory>

// Waits until the calls queued on this thread so far (posted events, zero-delay timers) have
// run: a call queued now runs after them. The positive event for a test that checks that
// something queued did not happen.
inline bool runQueuedCalls()
{
    const auto ran = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(QCoreApplication::instance(), [ran] { *ran = true; },
                              Qt::QueuedConnection);
    return QTest::qWaitFor([ran] { return *ran; }, 10000);
}
