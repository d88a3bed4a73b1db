#pragma once

#include "core/theme/app_semantic_colors.h"
#include "design/buttons/kit_button.h"
#include "models/product.h"

#include <QWidget>

#include <functional>

// A small outlined label of a product card: border and bold monospaced text in its colour, no
// fill. Its accessible name is its label.
class Chip final : public QWidget
{
    Q_OBJECT
public:
    using ColorRole = QColor AppSemanticColors::*; // read at paint time: follows the theme

    Chip(const QString &label, ColorRole color, QWidget *parent = nullptr);

    void set(const QString &label, ColorRole color);
    [[nodiscard]] QString label() const { return m_label; }
    [[nodiscard]] QColor color() const;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] static QFont chipFont();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
    ColorRole m_color;
};

// The card of one product in the billing grid: the food-type stripe, the name and category, and
// a row of chips ("TRIAL", "OUT" or "LOW", the price). An out-of-stock tracked product is drawn
// at half opacity and ignores taps. The card can be handed another product (the grid reuses its
// cards while scrolling).
class ProductCard final : public KitButton
{
    Q_OBJECT
public:
    using TapAction = std::function<void(const Product &)>;

    explicit ProductCard(QWidget *parent = nullptr);
    ProductCard(const Product &product, TapAction onTap, QWidget *parent = nullptr);

    void setProduct(const Product &product);
    void setTapAction(TapAction onTap) { m_onTap = std::move(onTap); }
    [[nodiscard]] const Product &product() const { return m_product; }

    // "From ₹100.00" when the variants' prices differ, else the product's own price ("₹99.50"):
    // written as every amount is, with two decimals.
    [[nodiscard]] static QString priceLabel(const Product &product);
    // "OUT", "LOW" or empty.
    [[nodiscard]] static QString stockLabel(const Product &product);
    [[nodiscard]] static bool isOutOfStock(const Product &product);
    // The chips' labels in order (for a product as given).
    [[nodiscard]] QStringList chipLabels() const;

    [[nodiscard]] bool isInteractive() const override;
    [[nodiscard]] QString accessibleLabel() const override;
    // Out of view when its centre is outside the grid's visible area (so a click on it would
    // land on something else).
    [[nodiscard]] bool isOutOfView() const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] static int cardHeight();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutChips();

    Product m_product;
    bool m_shown = false; // m_product has been drawn
    TapAction m_onTap;
    QList<Chip *> m_chips; // trial, stock, price
};
