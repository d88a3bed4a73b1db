/*
 * Keeps a copy of the default profile and a link to its live status, and tells listeners when
 * either changes. Store signals, the retry timer and outside callers all end in refresh(), which
 * looks the profile up, swaps the status connection if the printer is another one, emits changed()
 * and starts an availability check. The constructor already runs refresh() once, before a listener
 * can connect, so a new owner has to read the current values itself.
 */
#include "features/printing/default_printer_watch.h"

#include "core/exceptions/app_exception.h"
#include "core/storage/hive_service.h"
#include "core/storage/store.h"
#include "features/printing/printer_manager.h"
#include "features/printing/printer_profile_repository.h"

#include <QDebug>
#include <QTimer>

using namespace Qt::StringLiterals;

DefaultPrinterWatch::DefaultPrinterWatch(QObject *parent, PrinterManager *manager, Lookup lookup,
                                         StoreSource store,
                                         std::chrono::milliseconds retryDelay)
    : QObject(parent), m_manager(manager), m_lookup(std::move(lookup)), m_store(std::move(store)),
      m_retry(new QTimer(this))
{
    if (!m_lookup)
        m_lookup = [] { return PrinterProfileRepository::instance().getDefaultProfile(); };
    if (!m_store)
        m_store = [] {
            return HiveService::box(QString::fromLatin1(PrinterProfileRepository::BoxName));
        };
    m_retry->setSingleShot(true);
    m_retry->setInterval(retryDelay);
    connect(m_retry, &QTimer::timeout, this, &DefaultPrinterWatch::refresh);
    refresh();
}

DefaultPrinterWatch::~DefaultPrinterWatch() = default;

void DefaultPrinterWatch::watchStore()
{
    if (m_watched)
        return;
    // The store may not be open yet; every refresh() comes through here, so a later one makes the
    // connections.
    Store *store = m_store();
    if (!store)
        return;
    m_watched = store;
    connect(store, &Store::changed, this, &DefaultPrinterWatch::refresh);
    connect(store, &Store::cleared, this, &DefaultPrinterWatch::refresh);
}

void DefaultPrinterWatch::refresh()
{
    watchStore();
    std::optional<PrinterProfile> found;
    try {
        found = m_lookup();
    } catch (...) {
        qWarning().noquote() << u"Default printer look-up failed: "_s +
                                    AppException::from(std::current_exception()).message();
        // The last good profile and status stay in place. Starting a running timer restarts it, so
        // repeated failures leave one pending retry.
        m_retry->start();
        return;
    }
    m_retry->stop();
    const bool wasLoaded = m_loaded;
    m_loaded = true;
    // The first successful look-up goes on even when it finds no printer, because the loaded flag
    // has just changed and listeners must hear of it.
    if (wasLoaded && found == m_profile)
        return;
    // A profile edited under the same id keeps its status object and connection, but is still
    // announced and checked again.
    const bool samePrinter = found && m_profile && found->id == m_profile->id;
    m_profile = found;
    if (!samePrinter) {
        // Without this, the former printer's status would go on triggering changed().
        if (m_status)
            disconnect(m_status, nullptr, this, nullptr);
        m_status = nullptr;
    }
    if (m_profile && !m_status) {
        PrinterManager &manager = m_manager ? *m_manager : PrinterManager::instance();
        m_status = manager.statusOf(m_profile->id);
        connect(m_status, &PrinterStatus::changed, this, &DefaultPrinterWatch::changed);
    }
    emit changed();
    if (m_profile) {
        // Publishes connected or unavailable on the status; never throws.
        PrinterManager &manager = m_manager ? *m_manager : PrinterManager::instance();
        QCoro::Task<PrinterConnectionStatus> check = manager.checkAvailability(*m_profile);
        Q_UNUSED(check); // runs on by itself
    }
}
