/*
 * Supplies what the checkout dialog tests share: a shown window, a way to run a coroutine without
 * waiting for it, and helpers that find and click widgets by object name. A test starts a dialog's
 * task, lets events settle, finds the visible dialog under the window, acts on it and settles
 * again before reading the task's result. The UI dependencies are set globally, so a fixture has
 * to clear them after each test.
 */
#pragma once

#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/kavrel_dialog_shell.h"
#include "design/dialogs/kavrel_dialog_title_bar.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/theme/motion.h"
#include "design/theme/theme_applier.h"
#include "features/checkout/checkout_fixture.h"
#include "features/checkout/ui/checkout_ui_dependencies.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include <memory>

// A task started now and read later: its value, or the message of the error it ended with.
template <typename T> struct Running
{
    bool done = false;
    std::optional<T> value;
    QString error;
};

template <typename T> std::shared_ptr<Running<T>> startTask(QCoro::Task<T> task)
{
    auto out = std::make_shared<Running<T>>();
    // The lambda captures nothing: the task and the state are parameters, so they live in the
    // coroutine's frame. Captures would die with the lambda when startTask returns, while the
    // coroutine may still be suspended.
    auto run = [](QCoro::Task<T> t, std::shared_ptr<Running<T>> o) -> QCoro::Task<> {
        try {
            o->value.emplace(co_await std::move(t));
        } catch (const std::exception &e) {
            o->error = QString::fromUtf8(e.what());
        }
        o->done = true;
    };
    run(std::move(task), out);
    return out;
}

inline void settleEvents()
{
    // processEvents alone leaves deleteLater objects alive here, so those deletions are sent by
    // hand. Work in one round can post more events, hence the repeats.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A shown window to open dialogs over, the kit's theme, and toasts that stay.
struct DialogHost
{
    DialogHost()
    {
        Motion::setAnimationsEnabled(false);
        ThemeApplier::install();
        ScaledAppToast::setScheduler(
            [](QObject *, std::chrono::milliseconds, std::function<void()>) {});
        window = new QWidget;
        window->resize(1280, 800);
        window->show();
        (void)QTest::qWaitForWindowExposed(window);
    }
    ~DialogHost()
    {
        delete window.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ScaledAppToast::setScheduler({});
    }
    template <typename D> D *open() const
    {
        // The search covers all descendants and skips hidden dialogs, so close one dialog before
        // opening another of the same type.
        for (D *d : window->findChildren<D *>())
            if (d->isVisible())
                return d;
        return nullptr;
    }
    QStringList toasts() const
    {
        QStringList out;
        for (ScaledAppToast *t : window->findChildren<ScaledAppToast *>())
            out << t->message();
        return out;
    }

    QPointer<QWidget> window;
};

template <typename T = QWidget> T *child(QWidget *root, const QString &name)
{
    return root->findChild<T *>(name);
}

inline QString shownText(QWidget *root, const QString &name)
{
    auto *label = root->findChild<QLabel *>(name);
    // A missing label, a hidden one and an empty one all read as an empty string.
    return label && label->isVisibleTo(root) ? label->text() : QString();
}

inline void click(QWidget *w)
{
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// The checkout stores with a window, and the checkout dialogs wired to them.
class CheckoutUiFixture : public CheckoutFixture
{
protected:
    void SetUp() override
    {
        CheckoutFixture::SetUp();
        host = std::make_unique<DialogHost>();
        // Settings are read at each call, so a test can change them after SetUp.
        CheckoutUiDependencies::set({.settings = [this] { return settings; },
                                     .orders = orders.get(),
                                     .checkout = helper.get()});
    }
    void TearDown() override
    {
        // The window and its dialogs go first, while the stores they were wired to still exist.
        host.reset();
        CheckoutUiDependencies::set({});
        CheckoutFixture::TearDown();
    }

    std::unique_ptr<DialogHost> host;
};
