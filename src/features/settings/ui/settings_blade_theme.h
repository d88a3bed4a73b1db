#pragma once

#include <QColor>

class QWidget;

// The settings screen's look, derived from the applied theme's semantic palette: the colour
// roles every settings section paints with, read at paint time so a theme switch shows at once.
struct SettingsBladeTheme
{
    QColor accent;           // primary, secondary, on-primary-container
    QColor onAccent;         // on-primary
    QColor primaryContainer; // accent at 14 %
    QColor surface;          // cards
    QColor background;       // the page
    QColor border;           // outlines, dividers, card and field borders
    QColor text;             // on-surface, headings, titles
    QColor muted;            // on-surface-variant, body, labels, hints, list icons
    QColor inputFill;        // white in light mode
    QColor switchTrackOff;   // border at 60 %
    bool dark = false;

    [[nodiscard]] static SettingsBladeTheme of();
    // The style sheet of the settings fields (filled, square outline, accent when focused).
    [[nodiscard]] static QString fieldStyleSheet();
    // Gives the widget's line and text edits the settings field look, now and after each theme
    // switch.
    static void styleFields(QWidget *widget);
};
