#pragma once

#include <QObject>
#include <QThread>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <concepts>
#include <coroutine>
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

// The one way to await a Qt signal:
//
//   const std::optional<int> result = co_await SignalAwait(dialog, &QDialog::finished);
//   const auto changed = co_await SignalAwait(socket, &QAbstractSocket::stateChanged, 10s);
//
// Resumes the awaiting coroutine once, after the signal fired (queued: never inside the emit),
// with the signal's argument (one), a tuple of them (several) or an empty tuple (none). With a
// timeout, counted from the co_await, it resumes with nullopt once that has passed; without a
// sender, at once with nullopt. A sender destroyed while awaited ends the wait with nullopt too
// (queued, like the signal): a caller whose sender can go reads nothing of it after an empty
// answer. A call the sender queued before it went still arrives first. The awaiter listens from
// its construction, so it can be made before the step that makes the signal fire and awaited
// after.
//
// The queued calls go to a receiver that the awaiter owns: when the awaiter goes (the coroutine
// resumed, or dropped while it waited), the receiver takes every call still queued for it
// along. QCoro 0.8's qCoro(sender, &signal) queues them on the sender instead: a signal fired
// twice before the first call is delivered calls into the coroutine the first call finished.
namespace SignalAwaitDetail {

template <typename T> constexpr std::string_view typeName()
{
    return __PRETTY_FUNCTION__;
}

// The tag Q_OBJECT puts last on a private signal (QTimer::timeout, QThread::finished): no value.
template <typename T> constexpr bool isPrivateTag()
{
    if constexpr (std::is_empty_v<T>)
        return typeName<T>().find("::QPrivateSignal;") != std::string_view::npos;
    else
        return false;
}

template <typename Tuple, typename Indexes> struct Prefix;
template <typename Tuple, std::size_t... I> struct Prefix<Tuple, std::index_sequence<I...>>
{
    using type = std::tuple<std::tuple_element_t<I, Tuple>...>;
};

template <typename Signal> struct SignalOf;
template <typename Class, typename... Args> struct SignalOf<void (Class::*)(Args...)>
{
    using Sender = Class;
    using All = std::tuple<std::remove_cvref_t<Args>...>;
    static constexpr std::size_t received = [] {
        if constexpr (sizeof...(Args) == 0)
            return std::size_t(0);
        else
            return sizeof...(Args) -
                   (isPrivateTag<std::tuple_element_t<sizeof...(Args) - 1, All>>() ? 1 : 0);
    }();
    // The arguments a listener receives.
    using Received = typename Prefix<All, std::make_index_sequence<received>>::type;
};

template <typename Tuple> struct ResultOf
{
    using type = Tuple;
};
template <typename One> struct ResultOf<std::tuple<One>>
{
    using type = One;
};

// What an awaiter shares with its queued calls; it lives as long as the awaiter.
template <typename Result> struct Waiting
{
    // Once: every later call (a second emit already queued, the timeout) is a no-op. The resumed
    // coroutine may destroy this.
    void finish(std::optional<Result> value)
    {
        if (ended)
            return;
        ended = true;
        QObject::disconnect(connection);
        QObject::disconnect(senderGone);
        if (timer)
            timer->stop();
        result = std::move(value);
        if (awaiting)
            std::exchange(awaiting, {}).resume();
    }

    void suspend(std::coroutine_handle<> coroutine,
                 std::optional<std::chrono::milliseconds> timeout)
    {
        awaiting = coroutine;
        if (!timeout || timeout->count() < 0)
            return;
        timer = std::make_unique<QTimer>();
        timer->setSingleShot(true);
        QObject::connect(
            timer.get(), &QTimer::timeout, &receiver, [this] { finish(std::nullopt); },
            Qt::QueuedConnection);
        timer->start(*timeout);
    }

    QObject receiver;
    std::unique_ptr<QTimer> timer; // declared after the receiver: it goes first
    QMetaObject::Connection connection;
    QMetaObject::Connection senderGone;
    std::optional<Result> result;
    std::coroutine_handle<> awaiting;
    bool ended = false;
};

template <typename Result, typename Received> struct Slot;
template <typename Result, typename... Args> struct Slot<Result, std::tuple<Args...>>
{
    Waiting<Result> *waiting;
    void operator()(const Args &...args) const { waiting->finish(Result(args...)); }
};

} // namespace SignalAwaitDetail

template <typename Signal> class [[nodiscard]] SignalAwait
{
    using Traits = SignalAwaitDetail::SignalOf<Signal>;
    using Received = typename Traits::Received;

public:
    using Result = typename SignalAwaitDetail::ResultOf<Received>::type;

    template <std::derived_from<typename Traits::Sender> Sender>
    SignalAwait(Sender *sender, Signal signal) : SignalAwait(Listen{}, sender, signal, std::nullopt)
    {
    }

    template <std::derived_from<typename Traits::Sender> Sender>
    SignalAwait(Sender *sender, Signal signal, std::chrono::milliseconds timeout)
        : SignalAwait(Listen{}, sender, signal, timeout)
    {
    }

    SignalAwait(SignalAwait &&) noexcept = default;
    SignalAwait &operator=(SignalAwait &&) noexcept = default;
    SignalAwait(const SignalAwait &) = delete;
    SignalAwait &operator=(const SignalAwait &) = delete;
    ~SignalAwait() = default;

    // A small awaiter over this one's state: co_await on a named SignalAwait copies nothing.
    struct Awaiter
    {
        SignalAwaitDetail::Waiting<Result> *waiting;
        std::optional<std::chrono::milliseconds> timeout;

        [[nodiscard]] bool await_ready() const noexcept { return waiting->ended; }
        void await_suspend(std::coroutine_handle<> awaiting)
        {
            waiting->suspend(awaiting, timeout);
        }
        std::optional<Result> await_resume() { return std::move(waiting->result); }
    };
    Awaiter operator co_await() const noexcept { return {m_waiting.get(), m_timeout}; }

private:
    struct Listen
    {
    };
    template <typename Sender>
    SignalAwait(Listen, Sender *sender, Signal signal,
                std::optional<std::chrono::milliseconds> timeout)
        : m_waiting(std::make_unique<SignalAwaitDetail::Waiting<Result>>()), m_timeout(timeout)
    {
        auto *waiting = m_waiting.get();
        if (!sender) {
            waiting->finish(std::nullopt);
            return;
        }
        waiting->connection = QObject::connect(sender, signal, &waiting->receiver,
                                               SignalAwaitDetail::Slot<Result, Received>{waiting},
                                               Qt::QueuedConnection);
        // Queued after any call the sender made before it went, and never run inside its
        // destructor.
        waiting->senderGone = QObject::connect(
            sender, &QObject::destroyed, &waiting->receiver,
            [waiting] { waiting->finish(std::nullopt); }, Qt::QueuedConnection);
    }

    std::unique_ptr<SignalAwaitDetail::Waiting<Result>> m_waiting;
    std::optional<std::chrono::milliseconds> m_timeout; // counted from the co_await
};

template <typename Sender, typename Signal> SignalAwait(Sender *, Signal) -> SignalAwait<Signal>;
template <typename Sender, typename Signal>
SignalAwait(Sender *, Signal, std::chrono::milliseconds) -> SignalAwait<Signal>;

// Resumes once a started thread has ended; at once when it already has, or never started.
inline QCoro::Task<> threadFinished(QThread *thread)
{
    SignalAwait finished(thread, &QThread::finished); // listening before looking: it may end now
    if (thread->isRunning())
        co_await finished;
}
