#pragma once

#include "design/theme/motion.h"
#include "models/app_settings.h"

#include <QAbstractButton>
#include <QFrame>

#include <qcoro/qcorotask.h>

class FlatDialogButton;
class QLabel;
class SettingsService;

// The hour of a business day's start as the interface shows times of day: for English the
// 12-hour clock ("11:00 AM"), else the locale's short time format.
[[nodiscard]] QString businessDayHourText(int hour);

// The settings card that shows when a business day starts and changes it through the hour
// picker. A confirmed hour that differs from the one shown is saved and announced in a toast.
class BusinessDaySection final : public QFrame
{
    Q_OBJECT
public:
    // `service` null: the process-wide settings service.
    explicit BusinessDaySection(const AppSettings &settings, QWidget *parent = nullptr,
                                SettingsService *service = nullptr);

    [[nodiscard]] int shownHour() const { return m_hour; }

    // Opens the picker and saves its answer; completes when that is done.
    QCoro::Task<> changeStartHour();

private:
    SettingsService &service() const;
    void showHour(int hour);

    SettingsService *m_service;
    int m_hour;
    QLabel *m_hourLabel;
    FlatDialogButton *m_change;
};

// One hour of the picker's grid. Its selection fades in and out over 150 ms.
class BusinessDayHourCell final : public QAbstractButton
{
    Q_OBJECT
public:
    explicit BusinessDayHourCell(int hour, QWidget *parent = nullptr);

    [[nodiscard]] int hour() const { return m_hour; }
    void setSelected(bool selected);
    [[nodiscard]] bool isSelected() const { return m_selected; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_hour;
    bool m_selected = false;
    Transition<AnimatedReal> m_selection; // 0 plain, 1 selected
};

// The content of the "Business Day Start" dialog: the 24 hours, four to a row, with Cancel and
// Confirm. Confirm closes the dialog with the selected hour; Cancel closes it without a value.
class BusinessDayHourPicker final : public QWidget
{
    Q_OBJECT
public:
    explicit BusinessDayHourPicker(int initialHour, QWidget *parent = nullptr);

    [[nodiscard]] int selectedHour() const { return m_selected; }
    void select(int hour);

private:
    QList<BusinessDayHourCell *> m_cells;
    int m_selected;
};
