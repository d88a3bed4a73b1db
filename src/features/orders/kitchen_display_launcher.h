#pragma once

#include "core/exceptions/app_exception.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>

// A failure of the launcher itself (not found, closed at once). Screens show it as
// "Bad state: <message>".
class KitchenDisplayStateError final : public AppException
{
public:
    using AppException::AppException;
    [[nodiscard]] QString shownText() const { return QStringLiteral("Bad state: ") + message(); }
};

// Starts the separate kitchen display program that may sit beside the application, in the
// sub-folder "kds" of the executable's folder. It is started without arguments in its own folder;
// staying alive for the start wait (2 seconds) counts as a successful start. The launcher keeps
// no handle on a started program: it neither waits for it nor stops it.
class KitchenDisplayLauncher final
{
public:
    KitchenDisplayLauncher() = delete;

    static constexpr int maxOutputLines = 40;

    // <folder of the executable>/kds/kavrel_kds (".exe" on Windows).
    [[nodiscard]] static QString exePath();
    [[nodiscard]] static bool isAvailable();
    // Completes when the program runs; throws KitchenDisplayStateError
    // ("Kitchen Display exe not found at <path>", "Kitchen Display closed immediately (exit code
    // <c>)." with up to 40 lines of its output), or AppException with the system's own text when
    // the program cannot be started.
    static QCoro::Task<> launch();

    // Tests: the folder taken as the executable's (empty: the real one) and the start wait.
    static void setApplicationDirForTesting(const QString &dir);
    static void setStartWaitForTesting(std::chrono::milliseconds wait);
};
