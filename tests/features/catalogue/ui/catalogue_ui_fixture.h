/*
 * Prepares the process-wide state that the catalogue screens read, then gives a test a visible
 * 1400 by 860 window to put them in. Themes, toasts, dependencies and the import action are shared
 * by the whole process, so TearDown resets what could still point into a finished test. Tests open
 * a screen, act on it, call settle() to let queued work run, and then look up dialogs and toasts
 * among the application's live widgets.
 */
#pragma once

#include "../catalogue_fixture.h"

#include "core/theme/theme_controller.h"
#include "design/dialogs/kavrel_dialog_shell.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/theme/motion.h"
#include "design/theme/theme_applier.h"
#include "features/catalogue/ui/catalogue_ui_dependencies.h"
#include "features/billing/ui/search_box.h"
#include "features/catalogue/ui/product_list_screen.h"

#include <QApplication>
#include <QPointer>
#include <QStackedWidget>
#include <QTest>

// The catalogue fixture's real stores and services, the light theme, toasts that stay until the
// test ends, and a shown window holding a page stack (the Menu tab's) for the screens.
class CatalogueUiFixture : public CatalogueFixture
{
protected:
    void SetUp() override
    {
        CatalogueFixture::SetUp();
        Motion::setAnimationsEnabled(false);
        ThemeApplier::install();
        ThemeController::instance().setSettings(std::make_unique<MemoryThemeSettings>());
        ThemeController::instance().setThemeMode(AppThemeMode::light);
        ScaledAppToast::setScheduler([](QObject *, std::chrono::milliseconds, std::function<void()>) {});
        // The raw product pointer and the captured this are valid only while the fixture lives.
        // gstEnabled is read on each call, so a test can change it after the setup.
        CatalogueUiDependencies::set({products.get(), [this] { return gstEnabled; }});
        host = new QWidget;
        host->resize(1400, 860);
        stack = new QStackedWidget(host);
        stack->setGeometry(host->rect());
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host));
    }
    void TearDown() override
    {
        // Deleting the window also deletes the stack and the screens in it. The QPointer is null
        // if the window was never made or is already gone, and deleting null does nothing.
        delete host.data();
        for (QWidget *w : QApplication::topLevelWidgets())
            w->deleteLater();
        // processEvents() does not by itself carry out deferred deletes, so they are sent
        // explicitly. The widgets must be gone before the stores they use are destroyed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ScaledAppToast::setScheduler({});
        CatalogueUiDependencies::set({});
        // The action may capture a test's local variables by reference, so it must not outlive
        // that test.
        ProductListScreen::setImportAction({});
        CatalogueFixture::TearDown();
    }

    ProductListScreen *openList()
    {
        auto *screen = new ProductListScreen(0, stack);
        stack->addWidget(screen);
        stack->setCurrentWidget(screen);
        settle();
        return screen;
    }
    // Runs three rounds, since handling one event can post another, such as a reload followed by a
    // layout.
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    QStringList toasts() const
    {
        QStringList out;
        for (QWidget *w : QApplication::allWidgets()) {
            if (auto *toast = qobject_cast<ScaledAppToast *>(w))
                out << toast->message();
        }
        return out;
    }
    // Hidden dialogs of the same type are skipped, so one that was closed but not yet deleted is
    // not returned. Gives null when none is visible.
    template <typename T> T *openDialog() const
    {
        for (QWidget *w : QApplication::allWidgets()) {
            if (auto *dialog = qobject_cast<T *>(w); dialog && dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }
    KavrelDialogShell *openShell(const QString &objectName) const
    {
        for (QWidget *w : QApplication::allWidgets()) {
            auto *dialog = qobject_cast<KavrelDialogShell *>(w);
            if (dialog && dialog->isVisible() && dialog->objectName() == objectName)
                return dialog;
        }
        return nullptr;
    }
    template <typename T = QWidget> T *child(QWidget *parent, const QString &name) const
    {
        return parent ? parent->findChild<T *>(name) : nullptr;
    }

    bool gstEnabled = true;
    QPointer<QWidget> host;
    QStackedWidget *stack = nullptr;
};
