/*
 * Builds the bench the back-office section tests stand on: real services over the fixture's boxes,
 * a shown host window, and process-wide hooks for clocks, PIN prompts and toast timing. place()
 * puts a section in the host, click() drives it, and settle() lets queued work finish before a
 * test reads toasts(), prompts or auditLines(). The hooks are static and capture this, so TearDown
 * deletes the window first, then clears the hooks, then drops the services.
 */
#pragma once

#include "design/dialogs/scaled_app_toast.h"
#include "design/theme/motion.h"
#include "design/theme/theme_applier.h"
#include "features/catalogue/product_service.h"
#include "features/catalogue/stock_movement_service.h"
#include "features/inventory/cash_fixture.h"
#include "features/inventory/ui/cash_reconciliation_section.h"
#include "features/inventory/ui/inventory_section.h"
#include "support/recording_sync.h"

#include <QApplication>
#include <QPointer>
#include <QTest>

// The drawer services of CashFixture, the catalogue and its movements over the same data folder,
// a shown window for the sections and their dialogs, one clock (`now`, local) for everything,
// and PIN prompts that record their reason and answer as told.
class BackOfficeUiFixture : public CashFixture
{
protected:
    void SetUp() override
    {
        CashFixture::SetUp();
        Motion::setAnimationsEnabled(false);
        ThemeApplier::install();
        // Drops the callback it is handed, so nothing a toast schedules runs and its message stays
        // readable.
        ScaledAppToast::setScheduler(
            [](QObject *, std::chrono::milliseconds, std::function<void()>) {});
        movements =
            std::make_unique<StockMovementService>(box(StockMovementService::BoxName), &sync);
        // Reads now at each call, so a test moves time by assigning it.
        movements->setClock([this] { return now; });
        products = std::make_unique<ProductService>(box(ProductService::BoxName),
                                                    box(ProductService::CategoriesBoxName),
                                                    movements.get(), &sync, &sync);
        products->setActorSource([] { return QString(); });
        InventorySection::setClock([this] { return now; });
        CashReconciliationSection::setClock([this] { return now; });
        // The "owner: " and "manager: " prefixes let a test tell which PIN was asked for.
        CashReconciliationSection::setOwnerPrompt([this](QWidget *, QString reason) {
            return answer(QStringLiteral("owner: ") + reason, ownerAnswer);
        });
        CashReconciliationSection::setManagerPrompt([this](QWidget *, QString reason) {
            return answer(QStringLiteral("manager: ") + reason, managerAnswer);
        });
        host = new QWidget;
        host->resize(1280, 820);
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host));
    }
    void TearDown() override
    {
        // Sections die with their window while the services they point to still exist.
        delete host.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        InventorySection::setClock({});
        InventorySection::setMovementFetch({});
        InventorySection::setPullTimeout(std::nullopt);
        CashReconciliationSection::setClock({});
        CashReconciliationSection::setOwnerPrompt({});
        CashReconciliationSection::setManagerPrompt({});
        CashReconciliationSection::setHistoryFetch({});
        ScaledAppToast::setScheduler({});
        // Before movements, whose raw pointer it was given.
        products.reset();
        movements.reset();
        CashFixture::TearDown();
    }

    // The line is taken by value, so it lives in the coroutine's own frame.
    QCoro::Task<bool> answer(QString line, bool given)
    {
        prompts << line;
        co_return given;
    }

    // Lays a section out in the window, as the Operations screen does (a bounded height).
    template <typename Section> Section *place(Section *section)
    {
        // setParent() hides a widget, hence the show() below. In the 1280 x 820 host a section
        // gets 1240 x 780.
        if (section->parentWidget() != host)
            section->setParent(host);
        section->setGeometry(20, 20, host->width() - 40, host->height() - 40);
        section->show();
        settle();
        return section;
    }

    // Handling one event can post another, hence several passes. Deferred deletes are sent
    // explicitly because processEvents() leaves them queued here.
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // A null widget fails the test but returns only from here; the caller runs on.
    static void click(QWidget *w)
    {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton);
        settle();
    }
    // The open dialog of that type, or nullptr.
    template <typename Dialog> Dialog *openDialog() const
    {
        // A closed dialog may still be a child of the host, so only a visible one counts.
        for (Dialog *d : host->findChildren<Dialog *>())
            if (d->isVisible())
                return d;
        return nullptr;
    }
    QStringList toasts() const
    {
        QStringList out;
        for (ScaledAppToast *t : host->findChildren<ScaledAppToast *>())
            out << t->message();
        return out;
    }
    void clearToasts() { qDeleteAll(host->findChildren<ScaledAppToast *>()); }
    QStringList auditLines() const
    {
        QStringList out;
        // Prepending reverses the order getRecent() gives.
        for (const AuditLogEntry &e : audit->getRecent())
            out.prepend(e.actorName + QStringLiteral(": ") + e.details);
        return out;
    }

    // Declared before the services that point to it, so it is destroyed after them.
    RecordingSync sync;
    std::unique_ptr<StockMovementService> movements;
    std::unique_ptr<ProductService> products;
    QPointer<QWidget> host;
    QStringList prompts;
    bool ownerAnswer = true;
    bool managerAnswer = true;
};
