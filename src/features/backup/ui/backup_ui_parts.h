#pragma once

#include "core/theme/app_semantic_colors.h"
#include "design/icons/app_icons.h"
#include "design/widgets/themed_label.h"

#include <QWidget>

// Small pieces the backup section and its dialogs share.
namespace BackupUi {

// A rounded square tinted with a theme colour, holding an icon in that colour. The fill and
// border opacities can follow an animation (the status badge pulses while an action runs).
class IconTile final : public QWidget
{
    Q_OBJECT
public:
    IconTile(AppIcon icon, ThemedLabel::ColorRole role, int size, QWidget *parent);
    void setColorRole(ThemedLabel::ColorRole role);
    void setPulse(double value); // 0 to 1
    [[nodiscard]] double fillOpacity() const { return 0.14 + 0.1 * m_pulse; }
    [[nodiscard]] double borderOpacity() const { return 0.5 + 0.2 * m_pulse; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppIcon m_icon;
    ThemedLabel::ColorRole m_role;
    double m_pulse = 0;
};

// A rounded box tinted with a theme colour, for a message in that colour.
class TintedBox final : public QWidget
{
    Q_OBJECT
public:
    TintedBox(ThemedLabel::ColorRole role, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ThemedLabel::ColorRole m_role;
};

[[nodiscard]] ThemedLabel *text(const QString &text, ThemedLabel::ColorRole role, double size,
                                int weight, QWidget *parent, const QString &name = {});

} // namespace BackupUi
