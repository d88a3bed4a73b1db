/*
 * Turns spooler error codes into messages a user can act on, and supplies the factory without
 * bindings for systems other than Windows.
 */
#include "features/printing/winspool_api.h"

using namespace Qt::StringLiterals;

QString winspoolErrorMessage(std::uint32_t code)
{
    switch (code) {
    case 2:
    case 1801:
        return u"This printer queue no longer exists — it may have been renamed or uninstalled"_s;
    case 5:
        return u"Windows denied access to the printer — another program may be using it, or it "
               u"needs to be run as the same user who installed it"_s;
    case 6:
        return u"The printer connection was invalid — try printing again"_s;
    case 21:
        return u"The printer is not ready — check it is powered on and has paper"_s;
    case 31:
        return u"The device is not responding — check the USB cable and that the printer is "
               u"powered on"_s;
    case 1722:
    case 1726:
        return u"The Windows Print Spooler service is not responding — try restarting it from "
               u"Windows Services"_s;
    // Codes without their own text still show their number, because winspoolStepDetail appends it.
    default:
        return u"An unexpected Windows printing error occurred"_s;
    }
}

// Step "Starting the page" with code 21 gives "Starting the page failed — The printer is not ready
// — … (Windows error 21)".
QString winspoolStepDetail(const QString &step, std::uint32_t code)
{
    return step + u" failed — "_s + winspoolErrorMessage(code) + u" (Windows error "_s +
           QString::number(code) + u')';
}

#ifndef Q_OS_WIN
// The factory itself is callable but returns null, which callers must check before using the
// result.
WinspoolApiFactory systemWinspoolApi()
{
    return [] { return std::unique_ptr<WinspoolApi>(); };
}
#endif
