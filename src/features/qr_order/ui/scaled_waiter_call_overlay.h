#pragma once

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QWidget>

#include <chrono>
#include <functional>

class AlertBanner;
class NotificationChime;
class QTimer;
class QVBoxLayout;
class WaiterCallService;

// The waiter-call banners at the top right of the window, over every screen, one per pending
// call; "On it" dismisses one. The chime sounds when the list grows; while calls wait, a ticker
// every 5 s plays the softer reminder once for each call older than 20 s and refreshes the ages
// ("just now", "<m> min ago"); a call older than 45 s shows in the error colour. Like the order
// overlay it takes the pointer only over its banners.
class ScaledWaiterCallOverlay final : public QWidget
{
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>; // now, local

    static constexpr std::chrono::milliseconds TickInterval{5000};

    // Null services: the process-wide ones.
    explicit ScaledWaiterCallOverlay(QWidget *parent, WaiterCallService *calls = nullptr,
                                     NotificationChime *chime = nullptr, Clock clock = {});

    [[nodiscard]] QList<AlertBanner *> banners() const { return m_banners; }
    [[nodiscard]] bool isTicking() const;
    // One tick of the reminder ticker (the timer calls it).
    void tick();

    [[nodiscard]] static QString ageText(qint64 seconds);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void redraw();
    void placeColumn();

    WaiterCallService &m_calls;
    NotificationChime &m_chime;
    Clock m_clock;
    QTimer *m_ticker;
    QWidget *m_column;
    QVBoxLayout *m_layout;
    QList<AlertBanner *> m_banners;
    QList<int> m_bannerTables;
    qsizetype m_seen = 0;
    QSet<QString> m_reminded;
};
