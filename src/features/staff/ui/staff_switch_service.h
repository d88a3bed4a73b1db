#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

// The one place that changes the active user of this device: it asks for the PIN (the owner PIN
// to go back to the owner, the manager PIN otherwise), saves `selectedCashier` and records a
// staffSwitched audit entry. Yes: switched and recorded; no: nothing changed.
class StaffSwitchService final
{
public:
    StaffSwitchService() = delete;

    static constexpr auto BackToOwnerReason = "Switch back to Owner";
    static constexpr auto SwitchStaffReason = "Switch the active staff member";

    // staffName: a name from the staff list, or none for the owner. A failure to save or record
    // ends the task with that failure (a recording failure leaves the new name saved).
    static QCoro::Task<bool> switchTo(QWidget *context, std::optional<QString> staffName);
};
