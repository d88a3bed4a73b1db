#pragma once

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

// The web portal's sign-in hand-off, as the top menu bar uses it.
//
// createPortalHandoffCode(): POST "/auth/portal-handoff" without a body; answers the reply's
// "code", a one-time code that signs the browser in. A failure carries the account's message,
// else "Could not open portal".
//
// The cloud account's repository registers itself with setInstance(); until then the stand-in
// fails with the fallback message, since this build has no account client to send with.
class PortalHandoffEndpoint
{
public:
    static constexpr auto FallbackMessage = "Could not open portal";

    virtual ~PortalHandoffEndpoint() = default;

    virtual QCoro::Task<QString> createPortalHandoffCode() = 0;

    static PortalHandoffEndpoint &instance();
    // nullptr restores the stand-in. The endpoint must outlive its registration.
    static void setInstance(PortalHandoffEndpoint *endpoint);

    // The web portal's address: the KAVREL_WEB_PORTAL_URL environment value, else the
    // built-in address.
    [[nodiscard]] static QString portalAddress();
    // The portal's address with "?handoff=" and the code, the code percent-encoded.
    [[nodiscard]] static QUrl handoffUrl(const QString &portal, const QString &code);
};
