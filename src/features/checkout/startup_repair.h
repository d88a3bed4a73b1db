#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

class DailySummaryService;
class OrderRepository;
class OrderStorageService;
class ProductService;
class RoomOrderLink;
class StockMovementService;
class TableService;

// The start-up check: run once after the stores open and before the home screen, it repairs what
// an interrupted settle, void or refund left (a crash of an older version that stored each part
// on its own, or an end of the process between a commit and its after-effects):
// - a running order the history holds as paid is removed and its tables and rooms are freed;
// - a void whose day summary or stock return never happened is finished;
// - units a refund made here says it gave back that never reached stock are given back;
// - a table marked running or bill printed whose order is gone or paid is freed;
// - the day summaries of the last 7 days are recomputed from the paid records where they
//   disagree.
// Each repair is one transaction and one log line. Voids and refunds are looked for in the
// months the start-up preloads (this one and the two before).
class StartupRepair final
{
public:
    struct Report
    {
        int bills = 0;  // running orders removed as paid, voids finished, refunds finished
        int tables = 0; // tables freed
        int days = 0;   // day summaries recomputed
        [[nodiscard]] int total() const { return bills + tables + days; }
    };

    using Clock = std::function<QDateTime()>; // now (local)

    static StartupRepair &instance();
    // Null rooms: the process-wide room link.
    StartupRepair(OrderRepository &orders, OrderStorageService &history, TableService &tables,
                  ProductService &products, StockMovementService &movements,
                  DailySummaryService &summaries, RoomOrderLink *rooms = nullptr);

    void setClock(Clock clock) { m_clock = std::move(clock); }
    // This device's id (null: the stored one); a refund is finished only by the device that
    // made it.
    void setDeviceId(std::function<std::optional<QString>()> id) { m_deviceId = std::move(id); }

    // Runs every repair; a repair that fails is logged and the others still run.
    Report run();

    // What the user is told after repairs of bills ("Kavrel finished 2 bills that were
    // interrupted last time."); none when no bill needed one.
    [[nodiscard]] static std::optional<QString> notice(const Report &report);

private:
    int finishPaidOrders();
    int finishVoids();
    int finishRefunds();
    int freeTables();
    int recomputeDays();
    // Paid and filed here (not only a bill the history pulled from the account).
    [[nodiscard]] bool paidHere(const QString &orderId);
    [[nodiscard]] QDateTime now() const;
    [[nodiscard]] std::optional<QString> deviceId() const;
    RoomOrderLink &rooms() const;

    OrderRepository *m_orders;
    OrderStorageService *m_history;
    TableService *m_tables;
    ProductService *m_products;
    StockMovementService *m_movements;
    DailySummaryService *m_summaries;
    RoomOrderLink *m_rooms;
    Clock m_clock;
    std::function<std::optional<QString>()> m_deviceId;
};
