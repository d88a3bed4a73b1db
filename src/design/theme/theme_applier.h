#pragma once

#include "core/theme/app_theme.h"

#include <QObject>
#include <QPalette>
#include <QString>

class ThemeController;

// Gives the whole application its look: the Fusion style (so palette and style sheet render the
// same on Windows and offscreen), the shipped fonts with IBM Plex Sans as the default family,
// and the palette and style sheet of the controller's current theme, re-applied and repainted
// on every switch between light and dark.
class ThemeApplier final : public QObject
{
    Q_OBJECT
public:
    // Installs the look once per process on the given controller (normally the shared one).
    static ThemeApplier &install(ThemeController &controller);
    static ThemeApplier &install();

    [[nodiscard]] static QPalette paletteFor(const AppTheme &theme);
    [[nodiscard]] static QString styleSheetFor(const AppTheme &theme);
    // Placeholder text of input fields: the theme's secondary text at 70 %, moved towards the
    // primary text colour as far as it takes to read at 4.5:1 on every field and page surface.
    [[nodiscard]] static QColor hintColor(const AppTheme &theme);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit ThemeApplier(ThemeController &controller);
    void apply();

    ThemeController &m_controller;
};
