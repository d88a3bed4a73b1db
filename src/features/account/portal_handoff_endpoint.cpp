#include "features/account/portal_handoff_endpoint.h"

#include "core/exceptions/app_exception.h"

using namespace Qt::StringLiterals;

namespace {

class UnavailablePortalHandoff final : public PortalHandoffEndpoint
{
public:
    QCoro::Task<QString> createPortalHandoffCode() override
    {
        throw AppException(QString::fromLatin1(FallbackMessage));
        co_return QString();
    }
};

PortalHandoffEndpoint *registered = nullptr;

} // namespace

PortalHandoffEndpoint &PortalHandoffEndpoint::instance()
{
    static UnavailablePortalHandoff standIn;
    return registered ? *registered : standIn;
}

void PortalHandoffEndpoint::setInstance(PortalHandoffEndpoint *endpoint)
{
    registered = endpoint;
}

QString PortalHandoffEndpoint::portalAddress()
{
    const QString configured = qEnvironmentVariable("KAVREL_WEB_PORTAL_URL").trimmed();
    return configured.isEmpty() ? u"https://portal.kavrel.app"_s : configured;
}

QUrl PortalHandoffEndpoint::handoffUrl(const QString &portal, const QString &code)
{
    // The code comes from the network: every character outside the unreserved set is escaped,
    // so it can neither end the parameter nor add one.
    const QByteArray encoded = QUrl::toPercentEncoding(code);
    return QUrl(portal + u"?handoff="_s + QString::fromLatin1(encoded), QUrl::StrictMode);
}
