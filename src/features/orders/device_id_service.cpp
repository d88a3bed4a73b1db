#include "features/orders/device_id_service.h"

#include "core/storage/hive_service.h"
#include "core/storage/secure_storage.h"
#include "core/storage/store.h"
#include "core/utils/signal_await.h"

#include <QObject>
#include <QUuid>

#include <exception>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The one look-up of the process, finished or still running.
class Lookup final : public QObject
{
    Q_OBJECT
public:
    QString id;
    std::exception_ptr error;
    bool done = false;

signals:
    void finished();
};

std::shared_ptr<Lookup> &current()
{
    static std::shared_ptr<Lookup> lookup;
    return lookup;
}

QCoro::Task<QString> lookUp()
{
    Store *metadata = co_await HiveService::openBox(QString::fromLatin1(DeviceIdService::MetadataBoxName));
    const QString key = QString::fromLatin1(DeviceIdService::Key);
    const QJsonValue stored = metadata->value(key);
    if (stored.isString() && !stored.toString().isEmpty())
        co_return stored.toString();

    QString id = (co_await SecureStorage::getDeviceId()).value_or(QString());
    if (id.isEmpty())
        id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The store may have been reopened while the credential store answered.
    metadata = co_await HiveService::openBox(QString::fromLatin1(DeviceIdService::MetadataBoxName));
    metadata->putValue(key, id);
    co_return id;
}

QCoro::Task<> run(std::shared_ptr<Lookup> lookup)
{
    try {
        lookup->id = co_await lookUp();
    } catch (...) {
        lookup->error = std::current_exception();
    }
    lookup->done = true;
    emit lookup->finished();
}

} // namespace

QCoro::Task<QString> DeviceIdService::getOrCreateDeviceId()
{
    std::shared_ptr<Lookup> lookup = current();
    if (!lookup) {
        lookup = std::make_shared<Lookup>();
        current() = lookup;
        run(lookup); // runs on by itself; its end is announced through `finished`
    }
    if (!lookup->done)
        co_await SignalAwait(lookup.get(), &Lookup::finished);
    if (lookup->error)
        std::rethrow_exception(lookup->error);
    // A copy: co_return of a member moves it out (QCoro 0.8), and every caller shares it.
    const QString id = lookup->id;
    co_return id;
}

void DeviceIdService::resetForTesting()
{
    current().reset();
}

#include "device_id_service.moc"
