#pragma once

#include "design/icons/app_icons.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class DefaultPrinterWatch;
class DeviceSyncStatus;
class SyncClock;
class OrderRepository;
class OrderStorageService;
class QTimer;
class RoomOccupancy;
class TableService;

// A vertical hairline between footer cells.
class FooterDivider final : public QWidget
{
    Q_OBJECT
public:
    explicit FooterDivider(QWidget *parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override { return QSize(18, 16); }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// An icon and a text in the footer's muted colour, or in a colour of its own.
class FooterCell : public QWidget
{
    Q_OBJECT
public:
    FooterCell(AppIcon icon, QWidget *parent = nullptr);

    void setText(const QString &text);
    [[nodiscard]] QString text() const { return m_text; }
    // The attention colour (the KOT backlog) in place of the muted ink; read at paint time, so
    // it follows theme switches.
    void setAttention(bool attention);
    [[nodiscard]] QColor shownColor() const;
    // Blank: only a 17.6-wide space (figures not loaded yet).
    void setBlank(bool blank);
    [[nodiscard]] bool isBlank() const { return m_blank; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    [[nodiscard]] QFont textFont() const;

    AppIcon m_icon;
    QString m_text;
    bool m_attention = false;
    bool m_blank = false;
};

// Where the footer reads its figures; each null part is the process-wide service.
struct StatusFooterSources
{
    OrderRepository *orders = nullptr;
    TableService *tables = nullptr;
    RoomOccupancy *rooms = nullptr;
    OrderStorageService *history = nullptr;
    DeviceSyncStatus *sync = nullptr;
    SyncClock *clock = nullptr;             // this computer's clock against the account's
    DefaultPrinterWatch *printer = nullptr; // null: a watch of the footer's own
    std::function<QDateTime()> now;          // local time
    int salesRefreshMs = 60000;
    // Brings the account's closed orders of [from, to] into the history stores, so that today's
    // figures hold the bills the account's other devices settled. Null: nothing is pulled.
    std::function<QCoro::Task<>(QDateTime from, QDateTime to)> pullHistory;
    int pullDelayMs = 2000; // gathers a burst of news from elsewhere into one pull
};

// The status line across the bottom of the signed-in home screen: the cloud sync channel
// ("Online" / "Offline", or "Check the clock" while this computer's clock is more than five
// minutes off the account's), the default printer's status, today's sales (the calendar day's paid
// orders, net of GST and refunds), tables and rooms in use, the orders still waiting for their
// kitchen ticket, and the slot of the notification bell. Every cell follows the store or value
// it reads; only the bell takes taps.
class StatusFooterBar final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int Height = 31; // 36 base units

    explicit StatusFooterBar(QWidget *parent = nullptr, StatusFooterSources sources = {});

    [[nodiscard]] QString onlineText() const;
    [[nodiscard]] QString onlineToolTip() const;
    [[nodiscard]] QWidget *printerCell() const { return m_printer; }
    [[nodiscard]] QString printerToolTip() const;
    [[nodiscard]] QColor printerDotColor() const { return m_printerDot; }
    [[nodiscard]] bool printerShown() const;
    [[nodiscard]] FooterCell *salesCell() const { return m_sales; }
    [[nodiscard]] FooterCell *occupancyCell() const { return m_occupancy; }
    [[nodiscard]] FooterCell *kotCell() const { return m_kot; }
    // "Last KOT #A-12": the last number of the day this till gave a bill; hidden before its
    // first.
    [[nodiscard]] FooterCell *kitchenNumberCell() const { return m_kitchenNumber; }
    // Whether the KOT backlog (with its divider) is shown.
    [[nodiscard]] bool kotShown() const;
    // The slot at the right end that the notification bell goes in.
    [[nodiscard]] QWidget *bellSlot() const { return m_bellSlot; }
    [[nodiscard]] int salesLoads() const { return m_salesLoads; }
    // Pulls of today's closed orders from the account started so far, and whether one runs.
    [[nodiscard]] int salesPulls() const { return m_salesPulls; }
    [[nodiscard]] bool isPullingSales() const;

    // Reads today's sales again (a change of running orders and the 60-second timer call it).
    void loadSales();
    // Counts the orders waiting for their kitchen ticket again, and reads this till's last
    // kitchen number.
    void refreshKotBacklog();
    void refreshOccupancy();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showOnline();
    void showPrinter();
    void ordersChanged();
    void schedulePull();
    QCoro::Task<> pullSales();

    StatusFooterSources m_sources;
    DefaultPrinterWatch *m_printerWatch;
    QWidget *m_online;
    QWidget *m_printer;
    FooterCell *m_sales;
    FooterCell *m_occupancy;
    FooterDivider *m_kotDivider;
    FooterCell *m_kot;
    FooterDivider *m_kitchenNumberDivider;
    FooterCell *m_kitchenNumber;
    QWidget *m_bellSlot;
    QTimer *m_salesTimer;
    QTimer *m_pullTimer;
    bool m_pulling = false;
    int m_salesPulls = 0;
    QColor m_printerDot;
    bool m_ordersPending = false;
    int m_salesLoads = 0;
};

// Shows a panel in the bottom right corner of the context's window, standing on a bar of the
// given height (the footer's): a layer over the whole window catches every click outside the
// panel and runs dismiss; clicks on the panel stay there. The panel is as large as it asks,
// within the window less 10 on each side and less the bottom inset; it is pinned 10 from the
// left and top when the window is too small. Answers the layer; the caller deletes it (usually
// in dismiss).
using CornerPopoverBuilder = std::function<QWidget *(std::function<void()> dismiss, QWidget *parent)>;
QWidget *showWindowCornerPopover(QWidget *context, const CornerPopoverBuilder &content,
                                 std::function<void()> dismiss, double bottomInset);
