#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

class QVBoxLayout;
class UpdateService;

// What the panel keeps of its own: the installed version (read once) and whether a check it
// started is still running.
struct UpdatesSectionState
{
    QString installedVersion;
    bool checking = false;
};

// The settings screen's Updates panel: a bordered card headed "UPDATES" with the installed
// version, then one card by the update service's state: the progress card, the failed card, the
// up-to-date row or the available card. It follows the service.
class UpdatesSection final : public QWidget
{
    Q_OBJECT
public:
    explicit UpdatesSection(QWidget *parent = nullptr, UpdateService *service = nullptr);

    // Asks "Update to version <v>?" and installs on "Update & Restart" - only while the service
    // still holds that version (a check may have replaced it while the question was open).
    static QCoro::Task<> confirmAndInstall(QWidget *context, UpdateService &service,
                                           QString version);

    [[nodiscard]] const UpdatesSectionState &state() const { return m_state; }

private:
    void rebuild();
    QCoro::Task<> check();

    UpdateService &m_service;
    UpdatesSectionState m_state;
    QWidget *m_card = nullptr;
    QVBoxLayout *m_column = nullptr;
};
