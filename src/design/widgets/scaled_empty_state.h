#pragma once

#include "design/icons/app_icons.h"

#include <QWidget>

// The empty-state block of the running-order screens and the catalogue's pickers: an icon tile,
// the title in bold spaced capitals and a subtitle, centred. The full form is a card tinted in a
// warm orange with a thin bar of that colour on top and a short rule between title and subtitle;
// the compact form (inside a stage column) is smaller and has no card, bar or rule. A plain
// display block: no behaviour, text is never read as markup.
class ScaledEmptyState final : public QWidget
{
    Q_OBJECT
public:
    ScaledEmptyState(AppIcon icon, const QString &title, const QString &subtitle,
                     bool compact = false, QWidget *parent = nullptr);

    void setContent(AppIcon icon, const QString &title, const QString &subtitle);

    [[nodiscard]] AppIcon icon() const { return m_icon; }
    [[nodiscard]] QString title() const { return m_title; }
    [[nodiscard]] QString subtitle() const { return m_subtitle; }
    [[nodiscard]] bool isCompact() const { return m_compact; }

    // The warm orange of the block in the applied theme: deeper in light, paler in dark.
    [[nodiscard]] static QColor tint();

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Metrics
    {
        double cardWidth, padding, iconTile, iconSize, titleSize, subtitleSize, gap, barHeight;
    };
    [[nodiscard]] Metrics metrics() const;
    [[nodiscard]] QFont titleFont() const;
    [[nodiscard]] QFont subtitleFont() const;
    [[nodiscard]] double contentHeight(double cardWidth) const;
    void updateAccessibleName();

    AppIcon m_icon;
    QString m_title;
    QString m_subtitle;
    bool m_compact;
};
