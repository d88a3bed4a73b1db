#pragma once

#include <qcoro/qcorotask.h>

#include <type_traits>
#include <utility>

namespace syncguard_detail {
template <typename T> inline constexpr bool isTask = false;
template <typename T> inline constexpr bool isTask<QCoro::Task<T>> = true;
} // namespace syncguard_detail

// The remote-apply mark. A change received from the cloud account or another device is applied
// inside runAsRemote; while the mark is set, saves stamp nothing and every push and broadcast of
// a local change returns early, so a received change is never echoed back.
//
// The mark is scoped to a synchronous call on the one UI thread: it is set for the duration of
// `apply` and cleared when it returns or throws. It therefore never spans a co_await and never
// leaks into a local change that runs while an apply waits; an apply step that must wait does
// its waiting outside the scope and marks only its synchronous store writes.
class SyncGuard final
{
public:
    SyncGuard() = delete;

    template <typename Apply> static decltype(auto) runAsRemote(Apply &&apply)
    {
        using Result = std::invoke_result_t<Apply>;
        static_assert(!syncguard_detail::isTask<Result>,
                      "the remote-apply mark cannot span a co_await: mark the synchronous steps");
        const Scope scope;
        return std::forward<Apply>(apply)();
    }

    // True while the running code was called inside runAsRemote.
    [[nodiscard]] static bool isApplyingRemote() noexcept;

private:
    struct Scope
    {
        Scope() noexcept;
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;
    };
};
