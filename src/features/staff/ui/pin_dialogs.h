#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

class QWidget;

// The PIN prompts. Each answers yes at once, showing nothing, when its PIN is not in force; no
// when the screen it was asked from has gone, or when the PIN cannot be read (a toast says why:
// a guard never opens because its PIN could not be checked); otherwise it opens over the
// context's window and answers what the prompt closed with (a click beside it: no).
class ManagerPinDialog final
{
public:
    ManagerPinDialog() = delete;
    static constexpr auto Title = "Manager Authorization";
    static QCoro::Task<bool> show(QWidget *context, QString reason);
};

class EmployeePinDialog final
{
public:
    EmployeePinDialog() = delete;
    static constexpr auto Title = "Employee Authorization";
    // In force only while the employee PIN is set and switched on.
    static QCoro::Task<bool> show(QWidget *context, QString reason);
};

class OwnerPinDialog final
{
public:
    OwnerPinDialog() = delete;
    static constexpr auto Title = "Owner Authorization";
    // offerNewPinOnForgot: after an accepted e-mailed code, let the owner choose a new PIN
    // (false where the owner PIN itself is being changed or removed: the code alone answers yes).
    static QCoro::Task<bool> show(QWidget *context, QString reason,
                                  bool offerNewPinOnForgot = true);
};
