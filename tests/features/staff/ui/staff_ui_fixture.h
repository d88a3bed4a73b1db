/*
 * Gives staff dialog tests a real, shown window and helpers that act on it as a user would. SetUp
 * builds the host after the base fixture, with animations off and a toast scheduler that drops its
 * callbacks, so nothing given to that scheduler ever runs. A test then finds the open prompt under
 * the host, types and clicks in it, settles the event queue and reads the toasts that are still
 * there.
 */
#pragma once

#include "design/dialogs/kavrel_dialog_shell.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/theme/motion.h"
#include "design/theme/theme_applier.h"
#include "features/staff/staff_fixture.h"
#include "features/staff/ui/flat_pin_dialog_shell.h"
#include "design/buttons/flat_dialog_button.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

// The staff fixture with a shown window to open prompts over.
class StaffUiFixture : public StaffFixture
{
protected:
    void SetUp() override
    {
        StaffFixture::SetUp();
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
        // Deleting the host takes its child prompts and toasts along while the base fixture still
        // stands. If a test has already destroyed it, the QPointer is null and the delete does
        // nothing.
        delete host.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ScaledAppToast::setScheduler({});
        StaffFixture::TearDown();
    }

    // The prompt open now, or nullptr.
    FlatPinDialogShell *prompt() const
    {
        for (FlatPinDialogShell *p : host->findChildren<FlatPinDialogShell *>())
            if (p->isVisible())
                return p;
        return nullptr;
    }
    static QList<FlatPinField *> fields(FlatPinDialogShell *p)
    {
        QList<FlatPinField *> out;
        // A field on a hidden page is still a child, so visibility relative to the prompt decides.
        for (FlatPinField *f : p->findChildren<FlatPinField *>())
            if (f->isVisibleTo(p))
                out << f;
        return out;
    }
    static void type(FlatPinField *field, const QString &text)
    {
        field->edit()->setFocus();
        QTest::keyClicks(field->edit(), text);
    }
    static void click(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton); }
    static void settle()
    {
        QCoreApplication::processEvents();
        // processEvents does not reliably run deleteLater, so those deletions are flushed here;
        // otherwise a closed prompt could still be found.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QStringList toasts() const
    {
        QStringList out;
        for (ScaledAppToast *t : host->findChildren<ScaledAppToast *>())
            out << t->message();
        return out;
    }

    QPointer<QWidget> host;
};
