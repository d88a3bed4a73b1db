#pragma once

#include "core/utils/json_view.h"

#include <QString>

#include <optional>

// The cloud's answer to one update check. fromJson is strict: a missing or mistyped `version`,
// `installer_url` or `sha256`, a `version` that is not 1-64 letters, digits, ".", "_" or "-"
// (it becomes part of a file name), or a `sha256` that is not 64 hexadecimal digits rejects the
// whole answer with AppException.
struct UpdateCheckResult
{
    QString version;
    QString installerUrl;
    QString sha256;
    std::optional<QString> releaseNotes;
    bool mandatory = false;
    bool upToDate = true;

    // A newer version that must be installed before the application is used.
    [[nodiscard]] bool requiresUpdate() const { return mandatory && !upToDate; }

    [[nodiscard]] static UpdateCheckResult fromJson(JsonView map);

    friend bool operator==(const UpdateCheckResult &, const UpdateCheckResult &) = default;
};
