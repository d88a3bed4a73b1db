#pragma once

#include "core/theme/app_semantic_colors.h"

#include <QWidget>

#include <functional>

// A rounded panel of the checkout dialogs whose fill and border come from the applied theme at
// paint time (so a theme switch repaints it): a semantic role, optionally at an opacity.
class CheckoutTintBox final : public QWidget
{
    Q_OBJECT
public:
    using ColorRole = QColor AppSemanticColors::*;

    CheckoutTintBox(ColorRole fill, double fillOpacity, ColorRole border, double borderOpacity,
                    QWidget *parent = nullptr);

    void setRoles(ColorRole fill, double fillOpacity, ColorRole border, double borderOpacity);
    void setRadius(double radius) { m_radius = radius; }
    // The fill as it shows on a dialog's surface (the tint laid over it).
    [[nodiscard]] QColor shownFill() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ColorRole m_fill;
    double m_fillOpacity;
    ColorRole m_border;
    double m_borderOpacity;
    double m_radius = 10;
};
