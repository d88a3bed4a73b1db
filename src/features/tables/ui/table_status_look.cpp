/*
 * Holds the status colours and words as stateless switches; textColor, overviewLabel and
 * adminColor build on color and label, while adminLabel keeps its own words.
 */
#include "features/tables/ui/table_status_look.h"

#include "core/theme/contrast.h"

using namespace Qt::StringLiterals;

namespace TableStatusLook {

QColor color(TableStatus status)
{
    switch (status) {
    case TableStatus::available:
        return QColor::fromRgba(0xFF95A5A6);
    case TableStatus::running:
        return QColor::fromRgba(0xFFEAB308);
    case TableStatus::print:
        return QColor::fromRgba(0xFF22C55E);
    case TableStatus::reserved:
        return QColor::fromRgba(0xFF8E44AD);
    }
    // Reached only by a value outside the four cases, which then looks available. Having no
    // default lets compilers warn when a new status lacks a case.
    return QColor::fromRgba(0xFF95A5A6);
}

QColor textColor(TableStatus status, const QColor &backdrop, const QColor &ink)
{
    return Contrast::readable(color(status), backdrop, ink);
}

QString label(TableStatus status)
{
    switch (status) {
    case TableStatus::available:
        return u"AVAILABLE"_s;
    case TableStatus::running:
        return u"RUNNING"_s;
    case TableStatus::print:
        return u"BILL PRINTED"_s;
    case TableStatus::reserved:
        return u"RESERVED"_s;
    }
    return u"AVAILABLE"_s;
}

QString overviewLabel(TableStatus status)
{
    // Only print differs, so a word changed in label changes here too.
    return status == TableStatus::print ? u"BILL OUT"_s : label(status);
}

QColor adminColor(TableStatus status)
{
    // Reserved takes the available grey here, not its purple from color.
    return status == TableStatus::running || status == TableStatus::print
               ? color(status)
               : color(TableStatus::available);
}

QString adminLabel(TableStatus status)
{
    switch (status) {
    case TableStatus::running:
        return u"Active"_s;
    case TableStatus::print:
        return u"Printed"_s;
    case TableStatus::available:
    case TableStatus::reserved:
        // Both leave the switch for the shared return below, which also catches values outside the
        // enum.
        break;
    }
    return u"available"_s;
}

} // namespace TableStatusLook
