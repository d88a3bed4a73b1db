#pragma once

#include "features/catalogue/extended_product_variant.h"
#include "features/catalogue/product_form.h"
#include "features/catalogue/ui/add_edit_product/simple_category_picker.h"
#include "models/product.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class FlatDialogButton;
class ProductReceiptPreview;
class ProductService;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class ThemedLabel;

// The full-page editor of one catalogue item, pushed on the Menu tab's page stack: name, price,
// food type, category (through the picker only), code, the variants and add-ons panel, the
// inventory panel, and Save/Update with Remove for an existing item; a receipt-style preview at
// the right follows every change. Emits closed(true) after a save or a delete, closed(false)
// when left by the back arrow; then leaves the stack.
class AddEditProductScreen final : public QWidget
{
    Q_OBJECT
public:
    explicit AddEditProductScreen(const std::optional<Product> &product, QWidget *parent = nullptr);
    ~AddEditProductScreen() override;

    // Opens the editor over the page stack that holds `from` (the nearest QStackedWidget above
    // it), or as a window of its own when there is none.
    static AddEditProductScreen *push(QWidget *from, const std::optional<Product> &product);

    [[nodiscard]] bool isEdit() const { return m_product.has_value(); }
    void save();
    QCoro::Task<> showDeleteDialog();
    QCoro::Task<> showCategoryPicker();
    void showProductOptionsPopup();
    void toggleVariants(bool on);
    void toggleTrackInventory(bool on);
    void setFoodType(FoodType type);
    void setEditingVariants(const QList<ExtendedProductVariant> &variants);
    // Leaves the page; changed tells the opener to reload.
    void closeScreen(bool changed);

    [[nodiscard]] QString editingSummary() const;
    [[nodiscard]] const QList<ExtendedProductVariant> &editingVariants() const { return m_variants; }
    [[nodiscard]] QString categoryText() const { return m_category; }
    [[nodiscard]] FoodType foodType() const { return m_foodType; }
    [[nodiscard]] bool variantsOn() const { return m_variantsOn; }
    [[nodiscard]] bool trackingOn() const { return m_tracking; }
    [[nodiscard]] double gstPercent() const { return m_gstPercent; }
    [[nodiscard]] QString nameError() const;
    [[nodiscard]] QString priceError() const;
    [[nodiscard]] ProductReceiptPreview *preview() const { return m_preview; }
    [[nodiscard]] FlatDialogButton *saveButton() const { return m_save; }
    [[nodiscard]] FlatDialogButton *removeButton() const { return m_remove; }
    [[nodiscard]] QWidget *categoryBox() const { return m_categoryBox; }
    [[nodiscard]] SimpleCategoryPickerDialog *openPicker() const { return m_picker; }
    // The variants panel's cells ("Small|₹120.00", ..., "+ Manage") and the two state words.
    [[nodiscard]] QStringList variantCells() const;
    [[nodiscard]] QString variantsStateWord() const;
    [[nodiscard]] QString inventoryStateWord() const;

signals:
    void closed(bool changed);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildFieldStrip(QWidget *parent);
    QWidget *buildVariantsPanel(QWidget *parent);
    QWidget *buildInventoryPanel(QWidget *parent);
    QLineEdit *textField(const QString &name, const QString &hint, QWidget *parent, bool number = false);
    QWidget *field(const QString &label, QWidget *control, ThemedLabel **error, QWidget *parent);
    void applyInitialState();
    void refresh();
    void refreshVariantCells();
    [[nodiscard]] ProductForm::Values formValues() const;
    [[nodiscard]] QString businessTypeOrFood() const;
    QCoro::Task<> createCategory(QString initialName);
    void recountCategories(QStringList &categories, QHash<QString, int> &counts) const;

    ProductService &m_products;
    std::optional<Product> m_product;
    bool m_gstEnabled;
    QString m_businessType;
    double m_gstPercent = 0;
    QString m_category;
    QString m_unit;
    QString m_initialStockText;
    bool m_saving = false;
    bool m_variantsOn = false;
    bool m_tracking = false;
    FoodType m_foodType = FoodType::veg;
    QList<ExtendedProductVariant> m_variants;
    QList<ExtendedProductVariant> m_shownCells; // what the variants panel's cells show

    QLineEdit *m_name = nullptr;
    QLineEdit *m_price = nullptr;
    QLineEdit *m_code = nullptr;
    QLineEdit *m_stock = nullptr;
    QLineEdit *m_threshold = nullptr;
    QLineEdit *m_cost = nullptr;
    ThemedLabel *m_nameError = nullptr;
    ThemedLabel *m_priceError = nullptr;
    ThemedLabel *m_summaryParts = nullptr;
    QWidget *m_categoryBox = nullptr;
    QList<QPushButton *> m_pills;
    QPushButton *m_variantsWord = nullptr;
    QPushButton *m_inventoryWord = nullptr;
    QWidget *m_variantsOffLine = nullptr;
    QWidget *m_variantCells = nullptr;
    QWidget *m_inventoryOffLine = nullptr;
    QWidget *m_inventoryCells = nullptr;
    FlatDialogButton *m_save = nullptr;
    FlatDialogButton *m_remove = nullptr;
    ProductReceiptPreview *m_preview = nullptr;
    QPointer<SimpleCategoryPickerDialog> m_picker;
};
