#pragma once

#include "design/buttons/kit_button.h"

#include <QColor>

// A selectable chip of the checkout dialogs: its label in upper case; selected, a 10 % tint of
// the accent colour with an accent border and text; otherwise no fill, the default border and
// the muted text colour. The whole chip is the tap target (hand cursor, Tab, Space/Enter).
class CheckoutChip final : public KitButton
{
    Q_OBJECT
public:
    // No accent colour: the theme's primary colour, read at paint time.
    CheckoutChip(const QString &label, bool selected, QColor accentColor = {},
                 QWidget *parent = nullptr);

    void setSelected(bool selected);
    [[nodiscard]] bool isSelected() const { return m_selected; }
    void setLabel(const QString &label);
    [[nodiscard]] QString label() const { return m_label; }
    // Taller chips serve as tiles.
    void setMinimumTileHeight(int height);

    [[nodiscard]] QString accessibleLabel() const override { return m_label; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    [[nodiscard]] QFont labelFont() const;
    [[nodiscard]] QColor accent() const;

    QString m_label;
    bool m_selected;
    QColor m_accent;
    int m_height = 34;
    bool m_focusRing = false; // focus came from the keyboard
};
