/*
 * Measures how soon a freshly painted widget gets round to input, and how long the UI thread
 * stalls afterwards. The probe filters the widget's events: the first paint posts a key press, and
 * the arrival of that press runs the callback. The callback then creates a stall watch, which
 * compares the times of a fast timer's ticks and records the deliveries between them. Its report
 * is printed when the application is about to quit.
 */
#include "app/home_input_probe.h"

#include "app/app_root.h"
#include "app/home_screen.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMap>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

HomeInputProbe::HomeInputProbe(QWidget &home, std::function<void()> answered, QObject *parent)
    : QObject(parent), m_home(&home), m_answered(std::move(answered))
{
    home.installEventFilter(this);
}

void HomeInputProbe::followIfAsked(AppRoot &root)
{
    // A variable that is set but empty counts as unset.
    if (qEnvironmentVariableIsEmpty(EnvironmentName))
        return;
    // The lambda has to disconnect itself, but its connection is known only after connect()
    // returns; the shared pointer lets it read the value later.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(&root, &AppRoot::contentChanged, &root, [&root, connection] {
        HomeScreen *home = root.homeScreen();
        if (!home || root.currentContent() != home)
            return;
        QObject::disconnect(*connection); // the first home screen only
        new HomeInputProbe(
            *home,
            [&root] {
                std::fputs("Home screen answered input\n", stderr);
                std::fflush(stderr);
                auto *stalls = new UiStallWatch(&root);
                QObject::connect(qApp, &QCoreApplication::aboutToQuit, stalls, [stalls] {
                    std::fprintf(stderr, "Longest UI stall after the home screen: %.1f ms\n",
                                 stalls->longestMs());
                    // Its slowest deliveries, for whoever looks for the stall's cause.
                    std::fprintf(stderr,
                                 "Longest UI stall began %.0f ms after the answer (monotonic clock "
                                 "%.3f s); its slowest deliveries:\n%s\n",
                                 stalls->longestAtMs(), stalls->longestAtClockS(),
                                 qPrintable(stalls->describeLongestTurn()));
                    std::fflush(stderr);
                });
            },
            &root);
    });
}

// Goes through two steps: the first paint posts the press, and the press coming back ends the
// probe. Other events pass through untouched.
bool HomeInputProbe::eventFilter(QObject *watched, QEvent *event)
{
    if (m_done || watched != m_home)
        return false;
    // Compared by address alone, so no other key press can be taken for the probe's own. The event
    // queue owns the posted event and deletes it, so the stored pointer must not be dereferenced
    // later.
    if (m_posted && event == m_posted) {
        m_done = true;
        // The flag and the filter are dealt with before the callback, so events processed inside
        // it can't trigger a second answer.
        m_home->removeEventFilter(this);
        m_answered();
        deleteLater();
        return true;
    }
    if (!m_posted && event->type() == QEvent::Paint) {
        // The filter runs before the widget handles its paint event. Posting, unlike sending,
        // leaves the press queued until control is back in the event loop, so the paint comes
        // first.
        auto *press = new QKeyEvent(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier);
        m_posted = press;
        QCoreApplication::postEvent(m_home, press);
    }
    return false;
}

namespace {

// The registered callback is a plain function without a user pointer, so it finds its watch
// through this one slot.
UiStallWatch *&activeWatch()
{
    static UiStallWatch *watch = nullptr;
    return watch;
}

// The receiver's object name, else its nearest named ancestor's as "<name>/".
QString nameOf(const QObject *receiver)
{
    if (!receiver->objectName().isEmpty())
        return receiver->objectName();
    for (const QObject *up = receiver->parent(); up; up = up->parent())
        if (!up->objectName().isEmpty())
            return up->objectName() + u'/';
    return {};
}

} // namespace

UiStallWatch::UiStallWatch(QObject *parent) : QObject(parent)
{
    m_clock.start();
    // Room in advance, so that recording seldom has to allocate and adds little to the time being
    // measured.
    m_turn.reserve(4096);
    // Only the watch that finds the slot free records deliveries. Another one alive at the same
    // time still measures stalls, but its list of deliveries stays empty.
    if (!activeWatch()) {
        activeWatch() = this;
        QInternal::registerCallback(QInternal::EventNotifyCallback, &UiStallWatch::noteDelivery);
    }
    m_ticker.setTimerType(Qt::PreciseTimer);
    m_ticker.setInterval(1);
    connect(&m_ticker, &QTimer::timeout, this, &UiStallWatch::tick);
    m_ticker.start();
}

UiStallWatch::~UiStallWatch()
{
    // A watch that never held the slot must leave the callback of the active one in place.
    if (activeWatch() == this) {
        QInternal::unregisterCallback(QInternal::EventNotifyCallback, &UiStallWatch::noteDelivery);
        activeWatch() = nullptr;
    }
}

// Called as each event is about to be delivered, on whichever thread delivers it; never stops
// the delivery.
bool UiStallWatch::noteDelivery(void **data)
{
    UiStallWatch *watch = activeWatch();
    const auto *receiver = static_cast<const QObject *>(data[0]);
    const auto *event = static_cast<const QEvent *>(data[1]);
    // The list has no lock, so deliveries on threads other than the watch's own are left out.
    if (!watch || !receiver || !event || QThread::currentThread() != watch->thread())
        return false;
    // A turn that never ends (a nested loop) keeps its first deliveries only.
    if (watch->m_turn.size() < 20000)
        watch->m_turn.append({receiver->metaObject()->className(), nameOf(receiver),
                              int(event->type()), watch->m_clock.nsecsElapsed()});
    return false;
}

// Takes the gap since the previous tick as the length of a turn and keeps the details only when it
// beats the longest so far; an equal gap keeps the earlier turn. The first tick has no predecessor
// (-1) and just sets the starting point.
void UiStallWatch::tick()
{
    const qint64 now = m_clock.nsecsElapsed();
    if (m_lastTickNs >= 0 && double(now - m_lastTickNs) / 1e6 > m_longestMs) {
        m_longestMs = double(now - m_lastTickNs) / 1e6;
        m_longestAtMs = double(m_lastTickNs) / 1e6;
        m_longestTurn.clear();
        for (qsizetype i = 0; i < m_turn.size(); ++i) {
            // A delivery lasts until the next one begins, and the last until this tick. In a turn
            // from 100 to 148 ms, deliveries at 101 and 140 ms get 39 and 8 ms.
            const qint64 end = i + 1 < m_turn.size() ? m_turn[i + 1].atNs : now;
            m_longestTurn.append({QByteArray(m_turn[i].receiverClass), m_turn[i].receiverName,
                                  m_turn[i].eventType, double(end - m_turn[i].atNs) / 1e6});
        }
    }
    m_lastTickNs = now;
    // Cleared on each tick, longest or not, so the next turn starts with its own deliveries only.
    m_turn.clear();
}

// Builds three views of the same turn: single deliveries, sums by receiver class and sums by event
// type, each sorted by time and cut to the given number of entries. Before the first recorded
// stall the two summary lines are still written, without entries.
QString UiStallWatch::describeLongestTurn(int lines) const
{
    // A copy is sorted, so the stored turn keeps its order of delivery. The sort is stable: equal
    // times stay in that order.
    QList<Delivery> slowest = m_longestTurn;
    std::stable_sort(slowest.begin(), slowest.end(),
                     [](const Delivery &a, const Delivery &b) { return a.ms > b.ms; });
    QStringList out;
    for (qsizetype i = 0; i < slowest.size() && i < lines; ++i)
        out << u"%1 ms  %2 \"%3\" event %4"_s.arg(slowest[i].ms, 0, 'f', 1)
                   .arg(QString::fromLatin1(slowest[i].receiverClass), slowest[i].receiverName)
                   .arg(slowest[i].eventType);
    // Many small deliveries to one kind of receiver (a grid of cards) add up as well.
    QList<QPair<QByteArray, QPair<double, int>>> byClass;
    for (const Delivery &d : m_longestTurn) {
        auto found = std::find_if(byClass.begin(), byClass.end(), [&](const auto &entry) {
            return entry.first == d.receiverClass;
        });
        // Each entry holds the summed time and the count, so deliveries of 2 and 3 ms to one class
        // print as 5.0 ms (2).
        if (found == byClass.end())
            byClass.append({d.receiverClass, {d.ms, 1}});
        else
            found->second = {found->second.first + d.ms, found->second.second + 1};
    }
    std::stable_sort(byClass.begin(), byClass.end(),
                     [](const auto &a, const auto &b) { return a.second.first > b.second.first; });
    QStringList classes;
    for (qsizetype i = 0; i < byClass.size() && i < lines; ++i)
        classes << u"%1 %2 ms (%3)"_s.arg(QString::fromLatin1(byClass[i].first))
                       .arg(byClass[i].second.first, 0, 'f', 1)
                       .arg(byClass[i].second.second);
    out << u"by receiver class: "_s + classes.join(u", "_s);
    QMap<int, QPair<double, int>> byType;
    // operator[] creates a zero entry for a type not met before, so no separate lookup is needed.
    for (const Delivery &d : m_longestTurn)
        byType[d.eventType] = {byType[d.eventType].first + d.ms, byType[d.eventType].second + 1};
    QList<int> types = byType.keys();
    // The keys come out of the map in ascending order, so types with equal sums are listed by
    // number.
    std::stable_sort(types.begin(), types.end(),
                     [&](int a, int b) { return byType[a].first > byType[b].first; });
    QStringList kinds;
    for (qsizetype i = 0; i < types.size() && i < lines; ++i)
        kinds << u"%1 %2 ms (%3)"_s.arg(types[i])
                     .arg(byType[types[i]].first, 0, 'f', 1)
                     .arg(byType[types[i]].second);
    out << u"by event type: "_s + kinds.join(u", "_s);
    return out.join(u'\n');
}
