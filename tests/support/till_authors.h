#pragma once

#include <QString>

// Who signs an action at the till, by what the settings hold: the receipt cashier, else the staff
// member switched in, else the owner (never a "Manager" nobody signed in as).
struct TillAuthorCase
{
    const char *name;
    QString assigned; // AppSettings::assignedCashier
    QString selected; // AppSettings::selectedCashier
    QString author;   // who the action is signed by
};

inline const TillAuthorCase tillAuthorCases[] = {
    {"the owner at the till", {}, {}, QStringLiteral("Owner")},
    {"a staff member switched in", {}, QStringLiteral("Asha"), QStringLiteral("Asha")},
    {"the receipt cashier", QStringLiteral("Ravi"), QStringLiteral("Asha"), QStringLiteral("Ravi")},
};
