#pragma once

#include "features/catalogue/extended_product_variant.h"

#include <QColor>
#include <QList>
#include <QPair>
#include <QWidget>

#include <optional>

class QScrollArea;

// What the product editor hands its receipt preview.
struct ReceiptPreviewData
{
    QString name;
    double price = 0;
    QString category;
    QString productCode;
    QString foodTypeLabel = QStringLiteral("Veg");
    QColor foodTypeColor = QColor(0x4C, 0xAF, 0x50);
    bool variantsOn = false;
    QList<QPair<QString, double>> variants; // name and price, while the switch is on
    bool tracking = false;
    int stock = 0;
    int lowStockThreshold = 10;
};

// The item drawn as a strip of receipt paper beside the editor: name, diet mark, category, code,
// prices, stock state and a decorative barcode. Paper colours are fixed (they do not follow the
// theme); the panel around it does.
class ProductReceiptPreview final : public QWidget
{
    Q_OBJECT
public:
    explicit ProductReceiptPreview(QWidget *parent = nullptr);

    void setData(const ReceiptPreviewData &data);
    [[nodiscard]] const ReceiptPreviewData &data() const { return m_data; }

    // The texts the strip shows, top to bottom (a price line as "label|amount").
    [[nodiscard]] static QStringList textLines(const ReceiptPreviewData &data);
    // The stock line and its colour ("OUT OF STOCK", "LOW STOCK · 3 LEFT", "IN STOCK · 12 UNITS").
    [[nodiscard]] static QPair<QString, QColor> stockLine(int stock, int threshold);
    // "ITEM NAME" for a blank name, else the trimmed name in capitals.
    [[nodiscard]] static QString title(const QString &name);
    // "● Veg · Starters · #PAN-01" (without the dot).
    [[nodiscard]] static QString categoryLine(const ReceiptPreviewData &data);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    class Strip;
    Strip *m_strip;
    QScrollArea *m_scroll;
    ReceiptPreviewData m_data;
};

// The customer-menu card of the variants manager: the item's name, its variants as chips and the
// add-ons of the selected variant. Fixed paper colours; the pane around it follows the theme.
class LiveMenuPreview final : public QWidget
{
    Q_OBJECT
public:
    explicit LiveMenuPreview(QWidget *parent = nullptr);

    void setData(const QString &itemName, const QList<ExtendedProductVariant> &variants,
                 const std::optional<ExtendedProductVariant> &selected);

    // The texts the card shows, top to bottom (an add-on line as "name|+₹price").
    [[nodiscard]] QStringList textLines() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    class Card;
    Card *m_card;
};
