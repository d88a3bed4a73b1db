#pragma once

#include "design/icons/app_icons.h"
#include "models/restaurant_order.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

class QLabel;
class QVariantAnimation;

// What the details sheet shows, derived from the order when it is drawn; keeps nothing.
class OrderDetailsSheetState final
{
public:
    OrderDetailsSheetState() = delete;

    // 0 New, 1 Preparing, 2 Ready, 3 Completed (paid too); a cancelled order reached only New.
    [[nodiscard]] static int stepReached(OrderStatus status);
    // "Just now", "<m>m ago", "<h>h ago", "<d>d ago".
    [[nodiscard]] static QString getTimeAgo(const QDateTime &createdAt, const QDateTime &now);
    struct Identifier
    {
        QString label; // "Table", "Order", "Address", "Room"
        QString value; // "T4", "Takeaway", the address or "No address", "Room 204", "—"
    };
    [[nodiscard]] static Identifier identifierFor(const RestaurantOrder &order);
    // "Rider: Ravi · 98…" for a delivery order with a rider, "No rider assigned yet" without;
    // empty for other types.
    [[nodiscard]] static QString riderText(const RestaurantOrder &order);
    [[nodiscard]] static int itemCount(const RestaurantOrder &order);
};

// A read-only sheet over the current tab's page: the order's number and type, overdue mark,
// its four-step timeline, where it goes, how long ago it was placed, its items, rider, lines and
// the figures its caller passed (the sheet computes no bill). The time is the one at opening.
// Esc, the close button or a click on the dimmed layer close it.
class ScaledOrderDetailsSheet final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int sheetWidth = 420;

    // Shows the sheet over the page stack of the tab that holds `context` (its window when none)
    // and answers the layer; it deletes itself once closed and signals closed() first.
    static ScaledOrderDetailsSheet *show(QWidget *context, bool gstEnabled,
                                         const RestaurantOrder &order, double gst, double gstRate,
                                         double serviceCharge, double subtotal, double total,
                                         double roundOff,
                                         const QDateTime &now = QDateTime::currentDateTime());

    void close();

    [[nodiscard]] QWidget *panel() const { return m_panel; }
    // The texts shown, top to bottom (tests).
    [[nodiscard]] QStringList shownTexts() const;
    [[nodiscard]] int stepReached() const;

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ScaledOrderDetailsSheet(QWidget *host, bool gstEnabled, const RestaurantOrder &order,
                            double gst, double gstRate, double serviceCharge, double subtotal,
                            double total, double roundOff, const QDateTime &now);
    void build();
    void setProgress(double t);

    QWidget *m_host;
    bool m_gstEnabled;
    RestaurantOrder m_order;
    double m_gst, m_gstRate, m_serviceCharge, m_subtotal, m_total, m_roundOff;
    QDateTime m_now;
    QWidget *m_panel = nullptr;
    QVariantAnimation *m_animation = nullptr;
    double m_progress = 0.0;
    bool m_closing = false;
};
