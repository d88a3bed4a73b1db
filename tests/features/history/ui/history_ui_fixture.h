/*
 * Gives history UI tests a shown 1000 x 700 window over the stores HistoryFixture sets up, with
 * animations off so that changes show at once. SetUp hands the toasts a scheduler that drops its
 * callbacks, so toasts() can still read their messages later, and TearDown deletes the window
 * before the base fixture takes its own state down.
 */
#pragma once

#include "../history_fixture.h"

#include "design/dialogs/scaled_app_toast.h"
#include "design/theme/motion.h"
#include "design/theme/theme_applier.h"
#include "features/reports/report_service.h"

#include <QApplication>
#include <QPointer>
#include <QTest>

// The real history stores and a shown window to put screens and sheets on.
class HistoryUiFixture : public HistoryFixture
{
protected:
    void SetUp() override
    {
        HistoryFixture::SetUp();
        Motion::setAnimationsEnabled(false);
        ThemeApplier::install();
        ScaledAppToast::setScheduler(
            [](QObject *, std::chrono::milliseconds, std::function<void()>) {});
        host = new QWidget;
        host->resize(1000, 700);
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host));
    }
    void TearDown() override
    {
        delete host.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ScaledAppToast::setScheduler({});
        HistoryFixture::TearDown();
    }

    // Three rounds, since handling one event can post another; deferred deletes are sent by hand
    // because processEvents() alone leaves them waiting.
    static void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    QStringList toasts() const
    {
        QStringList out;
        for (ScaledAppToast *t : host->findChildren<ScaledAppToast *>())
            out << t->message();
        return out;
    }

    // A paid record of the history with the given time and context.
    QJsonObject order(const QString &id, const QDateTime &time, const QJsonObject &extra = {})
    {
        QJsonObject record = paidRecord(id);
        record.insert(QStringLiteral("createdAt"), IsoTime::format(time));
        // extra goes in last and replaces whole top-level values, so it can override createdAt
        // too.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            record.insert(it.key(), it.value());
        return record;
    }

    QPointer<QWidget> host;
};
