#include "features/cloud/device_sync_status.h"

namespace {

DeviceSyncStatus *registered = nullptr;

// Tells every status that the cloud's answering changed.
class CloudCalls final : public QObject
{
    Q_OBJECT
public:
    bool answered = true;

signals:
    void changed();
};

CloudCalls &cloudCalls()
{
    static CloudCalls *calls = new CloudCalls; // lives for the process
    return *calls;
}

} // namespace

DeviceSyncStatus::DeviceSyncStatus(QObject *parent) : QObject(parent)
{
    connect(&cloudCalls(), &CloudCalls::changed, this, [this] {
        if (m_connected)
            emit onlineChanged(online());
    });
}

void DeviceSyncStatus::reportCloudCall(bool answered)
{
    CloudCalls &calls = cloudCalls();
    if (calls.answered == answered)
        return;
    calls.answered = answered;
    emit calls.changed();
}

bool DeviceSyncStatus::cloudAnswers()
{
    return cloudCalls().answered;
}

namespace {

QSet<QString> &listedOrders()
{
    static QSet<QString> *listed = new QSet<QString>; // lives for the process
    return *listed;
}

} // namespace

void DeviceSyncStatus::noteListedOrders(QSet<QString> orderIds)
{
    listedOrders() = std::move(orderIds);
}

bool DeviceSyncStatus::listedByAccount(const QString &orderId)
{
    return listedOrders().contains(orderId);
}

DeviceSyncStatus &DeviceSyncStatus::instance()
{
    static DeviceSyncStatus *standIn = new DeviceSyncStatus; // lives for the process
    return registered ? *registered : *standIn;
}

void DeviceSyncStatus::setInstance(DeviceSyncStatus *status)
{
    registered = status;
}

#include "device_sync_status.moc"
