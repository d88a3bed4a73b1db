/*
 * Builds one stylesheet from the current theme's colours for the single-line and the multi-line
 * input, and turns typed rates into numbers and back. Both inputs are styled when set up and again
 * on each themeChanged, because the colours are written into the stylesheet as text. Only the
 * single-line field has an error state, whose change restyles it too.
 */
#include "features/rooms/ui/room_form_fields.h"

#include "core/theme/app_semantic_colors.h"
#include "core/theme/theme_controller.h"
#include "core/utils/money.h"
#include "design/theme/app_theme_context.h"
#include "design/theme/theme_applier.h"

#include <QPlainTextEdit>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

QString css(const QColor &c)
{
    return c.name(QColor::HexArgb);
}

QString fieldStyle(const QString &type, bool error)
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    const QColor border = error ? c.error : c.border;
    const QColor focus = error ? c.error : c.accent;
    // Focus thickens the border from 1 to 2 px and takes 1 px off the padding, 1 + 7 and 2 + 6
    // both making 8, so the text does not shift.
    return uR"(%1 { background: %2; color: %3; border: 1px solid %4; border-radius: 0px;
                    padding: 7px 10px; font-size: 14px; selection-background-color: %5; }
               %1:focus { border: 2px solid %6; padding: 6px 9px; })"_s
        .arg(type, css(c.surfaceElevated), css(c.textPrimary), css(border), css(c.accent),
             css(focus));
}

void hintColour(QWidget *edit)
{
    QPalette pal = edit->palette();
    pal.setColor(QPalette::PlaceholderText, ThemeApplier::hintColor(AppThemeContext::theme()));
    edit->setPalette(pal);
}

} // namespace

RoomFormField::RoomFormField(const QString &hint, QWidget *parent) : QLineEdit(parent)
{
    setPlaceholderText(hint);
    setAccessibleName(hint);
    setMinimumHeight(40);
    connect(&ThemeController::instance(), &ThemeController::themeChanged, this,
            &RoomFormField::restyle);
    restyle();
}

void RoomFormField::setError(bool error)
{
    if (m_error == error)
        return;
    m_error = error;
    restyle();
}

void RoomFormField::restyle()
{
    setStyleSheet(fieldStyle(u"QLineEdit"_s, m_error));
    hintColour(this);
}

void styleRoomFormField(QPlainTextEdit *edit, const QString &hint)
{
    edit->setPlaceholderText(hint);
    edit->setAccessibleName(hint);
    const auto restyle = [edit] {
        edit->setStyleSheet(fieldStyle(u"QPlainTextEdit"_s, false));
        hintColour(edit);
    };
    // With edit as the context object the connection ends when edit is destroyed, so the captured
    // pointer is not used afterwards.
    QObject::connect(&ThemeController::instance(), &ThemeController::themeChanged, edit, restyle);
    restyle();
}

namespace RoomRateText {

double parse(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    // A minus sign survives: "-5" gives -5, not 0.
    return ok && std::isfinite(value) ? value : 0.0;
}

QString editable(double rate)
{
    // Rounding to paise first makes 1499.999 come out as "1500", not "1500.00".
    const double paise = Money::round(rate, 2);
    return paise == Money::round(paise, 0) ? QString::number(paise, 'f', 0)
                                           : QString::number(paise, 'f', 2);
}

} // namespace RoomRateText
