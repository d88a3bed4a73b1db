#pragma once

#include <QObject>
#include <QString>

#include <optional>

// What the latest update check found.
struct UpdateCheckResult
{
    QString version;
    std::optional<QString> releaseNotes;
    bool mandatory = false;
    bool upToDate = false;

    // A newer version that must be installed before the application is used.
    [[nodiscard]] bool requiresUpdate() const { return mandatory && !upToDate; }
};

// The shared update service as the application root reads it: the latest check result (none
// until a check has finished) and `changed` on every new result. The update checker registers
// itself with setInstance(); until then the shared instance never has a result.
class UpdateService : public QObject
{
    Q_OBJECT
public:
    explicit UpdateService(QObject *parent = nullptr) : QObject(parent) {}

    [[nodiscard]] const std::optional<UpdateCheckResult> &latestCheck() const { return m_latest; }

    static UpdateService &instance();
    // nullptr restores the shared instance without a result. The service must outlive its
    // registration.
    static void setInstance(UpdateService *service);

signals:
    void changed();

protected:
    void setLatestCheck(std::optional<UpdateCheckResult> result);

private:
    std::optional<UpdateCheckResult> m_latest;
};
