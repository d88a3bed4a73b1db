#pragma once

#include "features/printing/printer_profile.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <optional>

class PrinterManager;
class PrinterStatus;
class QTimer;
class Store;

// The default printer as the bars show it: the default profile and its live status. The profile
// is looked up when the watch is made and again whenever the printer-profiles store changes, so
// a printer set up in Settings shows at once; a look-up that fails is retried on the next change
// of the store and after a short wait. Each newly found profile is checked for availability
// once (connected or unavailable on its status).
class DefaultPrinterWatch final : public QObject
{
    Q_OBJECT
public:
    // Throws when the profile cannot be read.
    using Lookup = std::function<std::optional<PrinterProfile>()>;
    // The store whose changes trigger a look-up; null while it is not open.
    using StoreSource = std::function<Store *()>;

    static constexpr std::chrono::milliseconds DefaultRetryDelay{5000};

    // Empty parts: the process-wide printer manager, PrinterProfileRepository's default profile
    // and the open `printerProfilesBox`.
    explicit DefaultPrinterWatch(QObject *parent = nullptr, PrinterManager *manager = nullptr,
                                 Lookup lookup = {}, StoreSource store = {},
                                 std::chrono::milliseconds retryDelay = DefaultRetryDelay);
    ~DefaultPrinterWatch() override;

    // False until a look-up has succeeded.
    [[nodiscard]] bool isLoaded() const { return m_loaded; }
    [[nodiscard]] const std::optional<PrinterProfile> &profile() const { return m_profile; }
    // The default printer's live status; null without a default printer.
    [[nodiscard]] PrinterStatus *status() const { return m_status; }

    // Looks the default profile up again now.
    void refresh();

signals:
    // The profile, the loaded flag or the printer's status changed.
    void changed();

private:
    void watchStore();

    PrinterManager *m_manager;
    Lookup m_lookup;
    StoreSource m_store;
    QPointer<Store> m_watched;
    QTimer *m_retry;
    bool m_loaded = false;
    std::optional<PrinterProfile> m_profile;
    QPointer<PrinterStatus> m_status;
};
