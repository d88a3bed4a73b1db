#pragma once

#include "features/inventory/cash_out_entry.h"
#include "features/inventory/cash_reconciliation_record.h"
#include "features/inventory/cash_reconciliation_service.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class AuditLogService;
class QAbstractButton;
class CashOutService;
class FlatDialogButton;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class SettingsService;
class ThemedLabel;

namespace BackOffice {
class Chip;
class LinkButton;
class RefreshButton;
class Segment;
} // namespace BackOffice

// The history rows of the Cash Reconciliation section, painted: business day with who counted
// and the deductions, should-have, counted and the difference badge.
class CashHistoryTable final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int HeaderHeight = 34;
    static constexpr int RowHeight = 54;

    explicit CashHistoryTable(QWidget *parent = nullptr);

    void setRecords(QList<CashReconciliationRecord> records);
    [[nodiscard]] int rowCount() const { return int(m_records.size()); }
    // What row i shows: day key, "Counted by ..." line, should have, counted, badge.
    [[nodiscard]] QStringList rowTexts(int row) const;

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<CashReconciliationRecord> m_records;
};

// The "Cash Reconciliation" page of the Operations screen: the day's figures, the starting cash,
// the cash-outs with their manager approval threshold, the drawer count of the current business
// day, and the history of counts with filters and a pull from the cloud account. Money settings
// ask the owner's PIN, large cash-outs and removals the manager's; each change is audited.
class CashReconciliationSection final : public QWidget
{
    Q_OBJECT
public:
    enum class DateRange
    {
        today,
        week,
        month,
        all
    };

    using Clock = std::function<QDateTime()>;
    // A PIN prompt: (asking screen, reason) -> whether the PIN was given.
    using PinPrompt = std::function<QCoro::Task<bool>(QWidget *context, QString reason)>;

    // Null services: the process-wide ones.
    explicit CashReconciliationSection(QWidget *parent = nullptr,
                                       CashReconciliationService *counts = nullptr,
                                       CashOutService *cashOuts = nullptr,
                                       SettingsService *settings = nullptr,
                                       AuditLogService *audit = nullptr);
    ~CashReconciliationSection() override;

    // Test seams. Unset: the real owner and manager prompts, the vendor-data read, the clock.
    static void setOwnerPrompt(PinPrompt prompt);
    static void setManagerPrompt(PinPrompt prompt);
    static void setHistoryFetch(CashReconciliationService::HistoryFetch fetch);
    static void setClock(Clock clock);

    // "₹" and whole rupees, with the paise where there are any.
    [[nodiscard]] static QString money(double amount);
    // " (−₹300 out, −₹50 refunded)" with the minus sign U+2212; "" without deductions.
    [[nodiscard]] static QString deductionsSuffix(const CashReconciliationRecord &record);
    // Where the range starts at `now`: local midnight, now less 7 days, the 1st of the month;
    // none for all.
    [[nodiscard]] static std::optional<QDateTime> rangeStart(DateRange range, const QDateTime &now);

    void load();
    [[nodiscard]] bool isLoading() const { return m_loading; }
    [[nodiscard]] const std::optional<CashReconciliationRecord> &todaysCount() const
    {
        return m_today;
    }
    [[nodiscard]] const QList<CashOutEntry> &todaysCashOuts() const { return m_cashOutList; }
    // "Restaurant total (2 tills) · SHOULD HAVE ₹3420 · COUNTED ₹3420 · MATCHED", and under it a
    // line per till with its latest count; "" before any till has counted today.
    [[nodiscard]] QString restaurantLine() const;
    [[nodiscard]] QStringList restaurantTillLines() const;
    [[nodiscard]] QList<CashReconciliationRecord> visibleHistory() const;
    [[nodiscard]] bool hasActiveFilters() const;
    // "Total difference for this view: -₹50 across 2 days", or "" when not shown.
    [[nodiscard]] QString totalLine() const;

    void setDateRange(DateRange range);
    void toggleKind(DiffKind kind);
    void clearFilters();

    // The section's actions, as its buttons start them.
    QCoro::Task<> saveFloat();
    QCoro::Task<> addCashOut();
    QCoro::Task<> deleteCashOut(CashOutEntry entry);
    QCoro::Task<> saveCashOutThreshold();
    QCoro::Task<> submitCount();
    QCoro::Task<> refresh();
    void startRecount();
    void setApprovalSettingsOpen(bool open);

    // The figure of a box ("Starting Cash", "Should Have", "Counted", "Difference", "Taken Out").
    [[nodiscard]] ThemedLabel *figure(const QString &caption) const;
    [[nodiscard]] QLineEdit *field(const QString &objectName) const;
    [[nodiscard]] FlatDialogButton *button(const QString &objectName) const;
    [[nodiscard]] CashHistoryTable *historyTable() const { return m_table; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    CashReconciliationService &counts() const;
    CashOutService &cashOuts() const;
    SettingsService &settings() const;
    AuditLogService &audit() const;
    [[nodiscard]] QString actor() const;
    void reloadCashOuts();
    void rebuild();
    void rebuildFigures();
    void rebuildCashOuts();
    void rebuildCountBlock();
    void rebuildHistory();
    void run(QCoro::Task<> task);
    QCoro::Task<bool> askOwner(QString reason);
    QCoro::Task<bool> askManager(QString reason);

    CashReconciliationService *m_counts;
    CashOutService *m_cashOuts;
    SettingsService *m_settings;
    AuditLogService *m_audit;

    bool m_loading = true;
    bool m_submitting = false;
    bool m_recounting = false;
    bool m_adding = false;
    bool m_approvalOpen = false;
    bool m_refreshing = false;
    std::optional<CashReconciliationRecord> m_today;
    RestaurantCash m_restaurant;
    ThemedLabel *m_thisTill = nullptr;
    ThemedLabel *m_restaurantTotal = nullptr;
    ThemedLabel *m_restaurantTills = nullptr;
    QWidget *m_restaurantCard = nullptr;
    QList<CashReconciliationRecord> m_history;
    QList<CashOutEntry> m_cashOutList;
    DateRange m_range = DateRange::all;
    QSet<DiffKind> m_kinds;
    QString m_query;

    QWidget *m_spinner = nullptr;
    QWidget *m_body = nullptr;
    QList<std::pair<QString, ThemedLabel *>> m_figures;
    QLineEdit *m_float = nullptr;
    QLineEdit *m_cashOutAmount = nullptr;
    QLineEdit *m_cashOutReason = nullptr;
    QLineEdit *m_threshold = nullptr;
    QLineEdit *m_countField = nullptr;
    QLineEdit *m_noteField = nullptr;
    QLineEdit *m_search = nullptr;
    FlatDialogButton *m_add = nullptr;
    FlatDialogButton *m_submit = nullptr;
    FlatDialogButton *m_recount = nullptr;
    QScrollArea *m_leftScroll = nullptr;
    QWidget *m_cashOutRows = nullptr;
    QVBoxLayout *m_cashOutRowsLayout = nullptr;
    QAbstractButton *m_approvalToggle = nullptr;
    QWidget *m_approvalBox = nullptr;
    QWidget *m_countForm = nullptr;
    QWidget *m_countDone = nullptr;
    ThemedLabel *m_countedAt = nullptr;
    ThemedLabel *m_countNote = nullptr;
    QList<BackOffice::Segment *> m_ranges;
    QList<BackOffice::Chip *> m_kindChips;
    BackOffice::LinkButton *m_clear = nullptr;
    BackOffice::RefreshButton *m_refresh = nullptr;
    ThemedLabel *m_total = nullptr;
    QStackedWidget *m_historyStack = nullptr;
    CashHistoryTable *m_table = nullptr;
    ThemedLabel *m_emptyText = nullptr;
    BackOffice::LinkButton *m_emptyClear = nullptr;
};
