#pragma once

#include "design/dialogs/kavrel_dialog_shell.h"
#include "features/catalogue/ui/add_edit_product/product_options_state.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class LiveMenuPreview;
class QLineEdit;
class QStackedWidget;
class QVBoxLayout;
class FlatDialogButton;

// What the variant dialog yields: a non-empty name and a price above 0.
struct VariantAnswer
{
    QString name;
    double price = 0;
    QString description;
};

// The variants and add-ons manager of the product editor: the variants as tiles (select, make
// default, edit, delete), the add-on catalogue as rows ticked for the selected variant, and the
// customer-menu preview. Every change goes back to the editor at once through the callbacks, so
// closing the dialog in any way keeps the changes; "Apply" hands the lists back once more.
// The tiles' and rows' hover buttons are also reached with Tab while the tile or row has focus.
class SmartProductOptionsManager final : public KavrelDialogShell
{
    Q_OBJECT
public:
    SmartProductOptionsManager(const QList<ExtendedProductVariant> &variants,
                               SmartProductOptionsManagerState::VariantsChanged onVariantsChanged,
                               SmartProductOptionsManagerState::AddOnsChanged onAddOnsChanged,
                               const QString &productName, const QString &businessType,
                               QWidget *parent = nullptr);
    ~SmartProductOptionsManager() override;

    [[nodiscard]] SmartProductOptionsManagerState &state() { return *m_state; }
    [[nodiscard]] LiveMenuPreview *preview() const { return m_preview; }
    // The variant tiles and add-on rows shown now.
    [[nodiscard]] QList<QWidget *> variantTiles() const { return m_tiles; }
    [[nodiscard]] QList<QWidget *> addOnRows() const { return m_rows; }
    [[nodiscard]] bool showsEmptyState() const;

    QCoro::Task<> addVariant();
    QCoro::Task<> editVariant(ExtendedProductVariant variant);
    void deleteVariant(const ExtendedProductVariant &variant);
    void toggleDefaultVariant(const ExtendedProductVariant &variant);
    void selectVariant(const ExtendedProductVariant &variant);
    void toggleCell(const ProductAddOn &addOn);
    QCoro::Task<> addAddOnRow();
    QCoro::Task<> editAddOnRow(ProductAddOn addOn);
    void deleteAddOnRow(const ProductAddOn &addOn);

    static QCoro::Task<std::optional<VariantAnswer>>
    showVariantDialog(QWidget *context, QString title, QString initialName,
                      std::optional<double> initialPrice, QString initialDescription);
    static QCoro::Task<std::optional<ProductAddOn>>
    showAddOnDialog(QWidget *context, QString title, std::optional<QString> initialId,
                    QString initialName, std::optional<double> initialPrice,
                    QString initialCategory, QList<AddOnTemplate> templates);

protected:
    [[nodiscard]] QSize panelSize(const QSize &room) const override;

private:
    void rebuild();

    std::unique_ptr<SmartProductOptionsManagerState> m_state;
    QString m_productName;
    QStackedWidget *m_pages;
    QWidget *m_tilesBox;
    QWidget *m_rowsBox;
    QVBoxLayout *m_rowsColumn;
    QWidget *m_addOnsCaption;
    LiveMenuPreview *m_preview;
    QList<QWidget *> m_tiles;
    QList<QWidget *> m_rows;
};

// The variant and add-on dialogs' price field: digits with at most one point and two decimals.
void makePriceField(QLineEdit *field);
