/*
 * Runs the dashboard with real settings and audit services and gives tests short calls that answer
 * its dialogs and read the outcome. SetUp already opens the dashboard, so a test starts with it on
 * screen. Control usually goes from a click in the test to a dialog answered by type or confirm,
 * and the result is read back through floorTitles or auditTexts. The services are registered
 * globally for the length of one test and taken out again before they are freed.
 */
#pragma once

#include "tables_ui_fixture.h"

#include "core/storage/secure_storage.h"
#include "design/buttons/flat_dialog_button.h"
#include "features/settings/settings_service.h"
#include "features/staff/audit_log_service.h"
#include "features/staff/staff_dependencies.h"
#include "features/tables/ui/billing_floor_section.h"
#include "features/tables/ui/billing_tab_view.h"
#include "features/tables/ui/confirm_dialogs.h"

#include <QLineEdit>

#include <functional>

// The dashboard over real stores with the owner's services of its own: settings (the cashier on
// record), the audit log and the PIN prompts.
class TablesOwnerFixture : public TablesUiFixture
{
protected:
    // The base comes before the services, because they use its sync and its boxes. The dashboard
    // opens last, as deps() reads both service pointers.
    void SetUp() override
    {
        SecureStorage::resetForTesting();
        TablesUiFixture::SetUp();
        settings = std::make_unique<SettingsService>(nullptr, &sync, nullptr);
        syncWait(settings->loadSettings());
        audit = std::make_unique<AuditLogService>(box(AuditLogService::BoxName), &sync);
        // Each reading of the clock is one second later than the one before, starting at localNow,
        // so entries written within one test get different times in the order they were made.
        audit->setClock([this] { return localNow.addSecs(ticks++); });
        StaffDependencies::setForTesting(nullptr, settings.get(), audit.get());
        openDashboard();
    }
    // Global pointers are cleared first, then the base deletes the window, and only then do the
    // services go that the dashboard was given.
    void TearDown() override
    {
        StaffDependencies::setForTesting(nullptr, nullptr, nullptr);
        TablesUiFixture::TearDown();
        audit.reset();
        settings.reset();
        SecureStorage::resetForTesting();
    }
    TableDashboardDependencies deps()
    {
        TableDashboardDependencies d = TablesUiFixture::deps();
        d.audit = audit.get();
        d.settings = settings.get();
        return d;
    }
    // The base's deps() is not virtual, so its openDashboard would leave out the audit log and the
    // settings. This one hides it and calls the deps() above.
    TableDashboardScreen *openDashboard()
    {
        showDashboard(deps());
        settle();
        return screen;
    }
    TableDashboardScreenState &state() const { return *screen->state(); }
    Floor floor(const QString &id) const { return *floors->getById(id); }

    // Answers the open input dialog with the text (nothing open: the test fails).
    void type(const QString &text)
    {
        settle();
        auto *input = openDialog<InputDialog>();
        // Leaves the helper before the null pointer is used.
        ASSERT_NE(input, nullptr) << "no input dialog open";
        input->field()->setText(text);
        click(input->confirmButton());
        settle();
    }
    // Settles first, so that a dialog asked for by the last click is open; false presses cancel.
    void confirm(bool yes = true)
    {
        settle();
        auto *dialog = openDialog<ConfirmDialog>();
        ASSERT_NE(dialog, nullptr) << "no confirmation open";
        click(yes ? dialog->confirmButton() : dialog->cancelButton());
        settle();
    }
    // Keeps only floor management entries, as "actor: details", and prepends each, which turns the
    // order of getRecent() around.
    QStringList auditTexts() const
    {
        QStringList out;
        for (const AuditLogEntry &e : audit->getRecent())
            if (e.actionType == AuditActionType::floorManagement)
                out.prepend(e.actorName + QStringLiteral(": ") + e.details);
        return out;
    }
    QStringList floorTitles() const
    {
        QStringList out;
        for (BillingFloorSection *s : screen->billingView()->sections())
            out << s->title();
        return out;
    }
    void change(const std::function<void(AppSettings &)> &edit)
    {
        settings->updateSettings([&edit](const AppSettings &s) {
            // The current settings arrive as const, so the edit is made on a copy and that copy is
            // returned as the new value.
            AppSettings copy = s;
            edit(copy);
            return copy;
        });
    }
    // Changes the status alone; an order id, an amount or a start time on the table stays as it
    // was.
    void setStatus(int number, TableStatus status)
    {
        TableModel t = *tables->getTable(number);
        t.status = status;
        tables->save(t);
    }

    std::unique_ptr<SettingsService> settings;
    std::unique_ptr<AuditLogService> audit;
    int ticks = 0;
};

