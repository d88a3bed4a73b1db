#pragma once

#include "core/theme/app_semantic_colors.h"

#include <QLabel>

// The small caption above a group of checkout controls: plain text in upper case, in a semantic
// colour of the applied theme (re-coloured when the theme switches).
class CheckoutFieldLabel final : public QLabel
{
    Q_OBJECT
public:
    using ColorRole = QColor AppSemanticColors::*;

    explicit CheckoutFieldLabel(const QString &text,
                                ColorRole role = &AppSemanticColors::textSecondary,
                                QWidget *parent = nullptr);

private:
    void applyColor();

    ColorRole m_role;
};
