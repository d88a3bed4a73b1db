/*
 * Keeps two facts for the whole process, whether the last cloud call was answered and which orders
 * the last download listed, and passes their changes to every status. Each fact sits in a QObject
 * that is never deleted, and the constructor connects each new status to both. The static reports
 * store the new value before they emit, so a slot that reads back sees the new state.
 */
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

// Tells every status that a download listed running orders the one before had not.
class ListedOrders final : public QObject
{
    Q_OBJECT
public:
    QSet<QString> ids;

signals:
    void grown();
};

CloudCalls &cloudCalls()
{
    static CloudCalls *calls = new CloudCalls; // lives for the process
    return *calls;
}

ListedOrders &listedOrders()
{
    static ListedOrders *listed = new ListedOrders; // lives for the process
    return *listed;
}

} // namespace

DeviceSyncStatus::DeviceSyncStatus(QObject *parent) : QObject(parent)
{
    connect(&cloudCalls(), &CloudCalls::changed, this, [this] {
        // With the channel down online() is false whatever the cloud does, so there is no change
        // to signal.
        if (m_connected)
            emit onlineChanged(online());
    });
    connect(&listedOrders(), &ListedOrders::grown, this, &DeviceSyncStatus::listedOrdersGrown);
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

void DeviceSyncStatus::noteListedOrders(QSet<QString> orderIds)
{
    ListedOrders &listed = listedOrders();
    // Compared before the old set is replaced: {1, 2} followed by {2, 3} has grown, while {1, 2}
    // followed by {1} is stored without a signal.
    const bool grown = !orderIds.isEmpty() && !listed.ids.contains(orderIds);
    listed.ids = std::move(orderIds);
    if (grown)
        emit listed.grown();
}

bool DeviceSyncStatus::listedByAccount(const QString &orderId)
{
    return listedOrders().ids.contains(orderId);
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
