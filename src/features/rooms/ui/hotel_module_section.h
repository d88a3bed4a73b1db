#pragma once

#include <QAbstractButton>
#include <QFrame>

class QLabel;
class RoomSpinner;
class SettingsService;

// The on/off switch of the hotel module.
class HotelModuleSwitch final : public QAbstractButton
{
    Q_OBJECT
public:
    explicit HotelModuleSwitch(QWidget *parent = nullptr);
    void setOn(bool on);
    [[nodiscard]] bool isOn() const { return m_on; }
    [[nodiscard]] QSize sizeHint() const override { return {44, 24}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool m_on = false;
};

// The settings card of the "Hotel Module" entry: turns the Rooms tab on or off for the
// installation. The switch moves only once the setting is saved; while it saves, a spinner
// stands in its place. Rooms and stays stay stored either way.
class HotelModuleSection final : public QFrame
{
    Q_OBJECT
public:
    // `service` null: the process-wide settings service.
    explicit HotelModuleSection(QWidget *parent = nullptr, SettingsService *service = nullptr);

    [[nodiscard]] bool isModuleOn() const { return m_enabled; }
    [[nodiscard]] bool isBusy() const { return m_busy; }
    [[nodiscard]] HotelModuleSwitch *toggleSwitch() const { return m_switch; }
    [[nodiscard]] QString titleText() const;

    // Saves the new position; on success the switch follows and a toast tells it.
    void toggle(bool on);

private:
    SettingsService &service() const;
    void showState();

    SettingsService *m_service;
    bool m_enabled;
    bool m_busy = false;
    QLabel *m_title;
    HotelModuleSwitch *m_switch;
    RoomSpinner *m_spinner;
};
