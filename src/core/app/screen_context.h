#pragma once

#include "core/enums/enums.h"

#include <QString>

// What a service that works for a screen needs of it: whether the screen is still shown (after
// a wait, a service acts on a screen only while it is), and the screen's toast. The screens give
// an adapter over themselves; tests give a recorder.
class ScreenContext
{
public:
    virtual ~ScreenContext() = default;

    [[nodiscard]] virtual bool isShown() const = 0;
    virtual void showToast(ToastType type, const QString &message) = 0;
};
