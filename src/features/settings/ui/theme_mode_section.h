#pragma once

#include "design/icons/app_icons.h"
#include "design/theme/motion.h"
#include "models/app_settings.h"

#include <QAbstractButton>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

// One tile of the theme section: icon, title, subtitle, a round mark and the "ACTIVE" badge on
// the selected tile, which is tinted and outlined in the accent colour (changes over 200 ms).
class DesktopThemeOption final : public QAbstractButton
{
    Q_OBJECT
public:
    DesktopThemeOption(AppIcon icon, const QString &title, const QString &subtitle,
                       QWidget *parent = nullptr);
    void setSelected(bool selected);
    [[nodiscard]] bool isSelected() const { return m_selected; }
    [[nodiscard]] bool showsActiveBadge() const { return m_selected; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    AppIcon m_icon;
    QString m_title;
    QString m_subtitle;
    bool m_selected = false;
    Transition<AnimatedReal> m_selection;
};

// The "Theme" entry: system, light or dark for this device. Keeps no selection of its own: the
// tile of settings.themeMode is the selected one, and a click (also on the selected tile) hands
// its mode to onThemeChanged.
class ThemeModeSection final : public QWidget
{
    Q_OBJECT
public:
    using ThemeHandler = std::function<QCoro::Task<>(AppThemeMode)>;

    ThemeModeSection(const AppSettings &settings, ThemeHandler onThemeChanged,
                     QWidget *parent = nullptr);
    void setSettings(const AppSettings &settings);

    QCoro::Task<> handleThemeChange(AppThemeMode mode);
    [[nodiscard]] DesktopThemeOption *option(AppThemeMode mode) const;

private:
    ThemeHandler m_onThemeChanged;
    QList<DesktopThemeOption *> m_options; // system, light, dark
};
