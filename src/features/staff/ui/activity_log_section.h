#pragma once

#include "models/audit_log_entry.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class ActivityLedger;
class ActivityLogHistory;
class AuditLogService;
class QAbstractButton;
class QAction;
class QLabel;
class QLineEdit;
class QStackedLayout;
class QTimer;
class QVBoxLayout;

// The "Activity Log" page of the Operations screen: the audit entries of a date range (newest
// first, at most 500), counters of the main kinds, chips that filter by kind, a text search, and
// a refresh that pulls the cloud account's copy of the log into the local store and reloads. It
// reads the log only through AuditLogService::getRecent and writes to it only through
// applyRemoteEntry; it records nothing itself. The widget keeps its own state.
class ActivityLogSection final : public QWidget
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

    struct ActionVisual
    {
        QString tag;
        QColor color;
    };

    // The cloud pull asks for pages of ActivityLogHistory::PageSize until a short one, at most
    // this many.
    static constexpr int MaxPullPages = 25;
    static constexpr std::chrono::milliseconds MinimumSpin{2000};

    using Clock = std::function<QDateTime()>;
    using Delay = std::function<QCoro::Task<>(std::chrono::milliseconds)>;

    // Null services: the process-wide audit log and cloud reader.
    explicit ActivityLogSection(QWidget *parent = nullptr, AuditLogService *audit = nullptr,
                                ActivityLogHistory *history = nullptr);
    ~ActivityLogSection() override;

    // Test seams: "now" (local) and the refresh's minimum spin wait. Unset: the real ones.
    static void setClock(Clock clock);
    static void setRefreshDelay(Delay delay);

    // The tag and colour role of a type, in the applied theme.
    [[nodiscard]] static ActionVisual actionVisuals(AuditActionType type);
    // The lower bound of a range at `now`; none for all. Week is a rolling 7 days.
    [[nodiscard]] static std::optional<QDateTime> rangeBounds(DateRange range,
                                                              const QDateTime &now);
    // "HH:mm" for an entry of now's date, else "MMM d, HH:mm" with an English month.
    [[nodiscard]] static QString ledgerTime(const QDateTime &time, const QDateTime &now);

    [[nodiscard]] bool isLoading() const { return m_loading; }
    [[nodiscard]] bool isRefreshing() const { return m_refreshing; }
    [[nodiscard]] DateRange range() const { return m_range; }
    [[nodiscard]] const QList<AuditLogEntry> &entries() const { return m_entries; }
    [[nodiscard]] QList<AuditLogEntry> visible() const;
    [[nodiscard]] bool hasActiveFilters() const;
    [[nodiscard]] ActivityLedger *ledger() const { return m_ledger; }

    void load();
    void setDateRange(DateRange range);
    void toggleType(AuditActionType type);
    void clearFilters();
    // Runs one refresh; a tap while one runs does nothing.
    QCoro::Task<> refresh();

private:
    QCoro::Task<> pullRemoteEntries();
    void rebuild();
    void setSpinning(bool spinning);

    AuditLogService *m_audit;
    ActivityLogHistory *m_history;
    bool m_loading = true;
    bool m_refreshing = false;
    DateRange m_range = DateRange::all;
    QSet<AuditActionType> m_selected;
    QString m_query;
    QList<AuditLogEntry> m_entries;

    QAbstractButton *m_refresh = nullptr;
    QTimer *m_spin = nullptr;
    QList<QLabel *> m_stats;
    QLineEdit *m_search = nullptr;
    QAction *m_searchIcon = nullptr;
    QList<QAbstractButton *> m_segments;
    QList<QAbstractButton *> m_chips;
    QAbstractButton *m_chipsClear = nullptr;
    QWidget *m_ledgerFrame = nullptr;
    ActivityLedger *m_ledger = nullptr;
    QWidget *m_empty = nullptr;
    QLabel *m_emptyText = nullptr;
    QAbstractButton *m_emptyClear = nullptr;
    QWidget *m_body = nullptr;
    QWidget *m_spinner = nullptr;
};

// The ledger of the activity log: a header strip and one painted row per entry (time, action tag,
// wrapping details, actor, order). Rows take a raised tint under the pointer; tapping does nothing.
class ActivityLedger final : public QWidget
{
    Q_OBJECT
public:
    explicit ActivityLedger(QWidget *parent = nullptr);

    void setEntries(QList<AuditLogEntry> entries, QDateTime now);
    [[nodiscard]] int rowCount() const { return int(m_entries.size()); }
    // What row i shows, column by column: time, tag, details, actor, order.
    [[nodiscard]] QStringList rowTexts(int row) const;

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    [[nodiscard]] int rowHeight(int row, int width) const;
    [[nodiscard]] int detailsWidth(int width) const;
    void layoutRows();

    QList<AuditLogEntry> m_entries;
    QDateTime m_now;
    QList<int> m_tops; // row tops at the current width, one more for the end
    int m_laidOutWidth = -1;
    int m_hover = -1;
};
