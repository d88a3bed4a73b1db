#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class AppRoot;
class QEvent;

// For the start-up benchmark: once the home screen has painted, a key press nobody handles is
// posted to it, and `answered` runs when the event loop has come round to that input (the probe
// takes the event, so the screen never sees it). Off unless KAVREL_HOME_INPUT_PROBE is set, and
// then it prints "Home screen answered input" on stderr once, and when the event loop ends the
// longest UI-thread stall since ("Longest UI stall after the home screen: <ms> ms").
class HomeInputProbe final : public QObject
{
    Q_OBJECT
public:
    static constexpr auto EnvironmentName = "KAVREL_HOME_INPUT_PROBE";

    HomeInputProbe(QWidget &home, std::function<void()> answered, QObject *parent = nullptr);

    // With the variable set, probes the root's first home screen; else does nothing.
    static void followIfAsked(AppRoot &root);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_home;
    std::function<void()> m_answered;
    const QEvent *m_posted = nullptr;
    bool m_done = false;
};

// The longest time the UI thread took to come round to a 1 ms timer while this lives, and what
// it delivered meanwhile: every event the UI thread delivered in that longest turn, with the
// time from its start to the next event's (or the turn's end), so the slow receiver is named.
class UiStallWatch final : public QObject
{
public:
    // One event delivered in the longest turn: its receiver's class and object name (or the
    // nearest named ancestor's, as "<name>/"), the event's type, and the milliseconds from its
    // start until the next delivery began (its own time, or its nested deliveries' start).
    struct Delivery
    {
        QByteArray receiverClass;
        QString receiverName;
        int eventType = 0;
        double ms = 0;
    };

    explicit UiStallWatch(QObject *parent = nullptr);
    ~UiStallWatch() override;

    [[nodiscard]] double longestMs() const { return m_longestMs; }
    // When the longest turn began, in milliseconds after this watch started.
    [[nodiscard]] double longestAtMs() const { return m_longestAtMs; }
    // The same on the system's monotonic clock, in seconds (to find it in a profiler's record).
    [[nodiscard]] double longestAtClockS() const
    {
        return double(m_clock.msecsSinceReference()) / 1e3 + m_longestAtMs / 1e3;
    }
    [[nodiscard]] const QList<Delivery> &longestTurn() const { return m_longestTurn; }
    // The longest turn's deliveries that took the most time, longest first, one a line.
    [[nodiscard]] QString describeLongestTurn(int lines = 8) const;

private:
    struct Started
    {
        const char *receiverClass;
        QString receiverName;
        int eventType;
        qint64 atNs;
    };
    static bool noteDelivery(void **data);
    void tick();

    QTimer m_ticker;
    QElapsedTimer m_clock;
    qint64 m_lastTickNs = -1;
    double m_longestMs = 0;
    double m_longestAtMs = 0;
    QList<Started> m_turn; // deliveries since the last tick
    QList<Delivery> m_longestTurn;
};
