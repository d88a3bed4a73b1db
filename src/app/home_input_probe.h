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

// The longest time the UI thread took to come round to a 1 ms timer while this lives.
class UiStallWatch final : public QObject
{
public:
    explicit UiStallWatch(QObject *parent = nullptr);

    [[nodiscard]] double longestMs() const { return m_longestMs; }

private:
    QTimer m_ticker;
    QElapsedTimer m_sinceTick;
    double m_longestMs = 0;
};
