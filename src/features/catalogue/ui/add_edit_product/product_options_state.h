#pragma once

#include "features/catalogue/extended_product_variant.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// A suggested add-on of the add-on dialog's quick picks.
struct AddOnTemplate
{
    QString name;
    double price = 0;
    QString category;
};

// The working state of the variants and add-ons manager: the variants being edited, the add-on
// catalogue (the rows of the dialog), the selection and the templates of the business type.
// Every operation that changes the lists hands the whole list back through the two callbacks.
// The dialogs that ask for a variant or an add-on live in the widget; the state takes their answers.
class SmartProductOptionsManagerState final
{
public:
    using VariantsChanged = std::function<void(const QList<ExtendedProductVariant> &)>;
    using AddOnsChanged = std::function<void(const QList<ProductAddOn> &)>;

    SmartProductOptionsManagerState(const QList<ExtendedProductVariant> &variants,
                                    const QString &businessType, VariantsChanged onVariantsChanged,
                                    AddOnsChanged onAddOnsChanged);

    // The templates of a business type (matched exactly), else the "Food" ones.
    [[nodiscard]] static QList<AddOnTemplate> templatesFor(const QString &businessType);
    // The first add-on of each name, variants in order and their add-ons in order.
    [[nodiscard]] static QList<ProductAddOn> dedupeAddOns(const QList<ExtendedProductVariant> &variants);

    [[nodiscard]] const QList<ExtendedProductVariant> &variants() const { return m_variants; }
    [[nodiscard]] const QList<ProductAddOn> &addOnCatalog() const { return m_catalog; }
    [[nodiscard]] const std::optional<ExtendedProductVariant> &selected() const { return m_selected; }
    [[nodiscard]] const QList<AddOnTemplate> &allAddOnTemplates() const { return m_templates; }
    // The templates offered when adding: those whose name is not a catalogue row yet.
    [[nodiscard]] QList<AddOnTemplate> quickPicks() const;

    [[nodiscard]] static bool cellChecked(const ExtendedProductVariant &variant, const QString &name);

    void select(const QString &variantId);
    // Ticks or unticks the catalogue add-on for the variant.
    void toggleCell(const ProductAddOn &addOn, const ExtendedProductVariant &variant);
    // A variant the variant dialog yielded (name, price, description): appended and selected; the
    // first variant of an empty list becomes the default.
    void addVariant(const QString &name, double price, const QString &description);
    void editVariant(const ExtendedProductVariant &variant, const QString &name, double price,
                     const QString &description);
    void deleteVariant(const ExtendedProductVariant &variant);
    void toggleDefaultVariant(const ExtendedProductVariant &variant);
    void addAddOnRow(const ProductAddOn &addOn);
    // The add-on dialog's answer for the row (it keeps the old id).
    void editAddOnRow(const ProductAddOn &old, const ProductAddOn &edited);
    void deleteAddOnRow(const ProductAddOn &addOn);
    void saveAndNotify();

private:
    void resyncSelectedVariant();
    void replace(qsizetype index, const ExtendedProductVariant &variant);

    QList<ExtendedProductVariant> m_variants;
    QList<ProductAddOn> m_catalog;
    std::optional<ExtendedProductVariant> m_selected;
    QList<AddOnTemplate> m_templates;
    VariantsChanged m_onVariantsChanged;
    AddOnsChanged m_onAddOnsChanged;
};
