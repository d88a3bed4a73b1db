#pragma once

#include "core/enums/enums.h"

#include <QColor>
#include <QString>

// The colour and words of a table's status on the floor grid and the detail rail.
namespace TableStatusLook {

// available grey, running amber, bill printed green, reserved purple.
[[nodiscard]] QColor color(TableStatus status);
// The status word's colour on backdrop: the status colour, moved towards ink as far as it
// takes to read at 4.5:1 (the status colour alone is too pale for small text on a light card).
[[nodiscard]] QColor textColor(TableStatus status, const QColor &backdrop, const QColor &ink);
// "AVAILABLE", "RUNNING", "BILL PRINTED", "RESERVED".
[[nodiscard]] QString label(TableStatus status);
// As label, but "BILL OUT" for a printed bill (the rail's overview counts).
[[nodiscard]] QString overviewLabel(TableStatus status);

// The "Manage Floor" list: running "Active" in amber, bill printed "Printed" in green, available
// and reserved both "available" in grey.
[[nodiscard]] QColor adminColor(TableStatus status);
[[nodiscard]] QString adminLabel(TableStatus status);

} // namespace TableStatusLook
