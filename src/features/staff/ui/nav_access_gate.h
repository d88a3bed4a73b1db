#pragma once

#include "core/enums/enums.h"
#include "features/staff/escalation_tier.h"

#include <QString>

#include <qcoro/qcorotask.h>

class QWidget;

// Run before a home area that is not freely reachable is opened: the owner and a staff member
// allowed the area pass at once; anyone else passes by the PIN of the tier above them.
class NavAccessGate final
{
public:
    NavAccessGate() = delete;

    // Owner for a manager, or for an area outside the manager's defaults; manager otherwise.
    [[nodiscard]] static EscalationTier escalationTierFor(StaffRole role, int areaId);

    // role: the active staff member's role; allowed: whether the area is in their allowed set;
    // staffActive: whether a staff member (not the owner) is active. Opens the tier's prompt
    // with the reason when needed; the caller opens the area only on yes.
    static QCoro::Task<bool> authorize(QWidget *context, StaffRole role, bool allowed,
                                       bool staffActive, QString reason, int areaId);

    // authorize for the active user of the current settings. A staff member still active here
    // after being removed from the staff list has no areas and passes only by the owner PIN.
    static QCoro::Task<bool> authorizeActive(QWidget *context, QString reason, int areaId);
};
