#pragma once

#include <QString>

// "old → new" for an audit entry of a changed setting; an empty value shows as "—".
[[nodiscard]] inline QString changeText(const QString &before, const QString &after)
{
    const auto shown = [](const QString &value) {
        return value.isEmpty() ? QStringLiteral("—") : value;
    };
    return shown(before) + QStringLiteral(" → ") + shown(after);
}
