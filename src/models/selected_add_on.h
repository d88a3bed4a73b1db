#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// One chosen add-on on a receipt line. Each one has an id of its own, drawn when it is made, so
// two made from the same catalogue add-on are still two different add-ons.
struct SelectedAddOn
{
    SelectedAddOn(QString addOnId, QString addOnName, double price, int quantity, bool isTaxable,
                  double gstPercent, std::optional<QString> addOnCategory = std::nullopt,
                  std::optional<QString> notes = std::nullopt);

    QString id;
    QString addOnId; // the catalogue add-on
    QString addOnName;
    double price = 0.0; // one unit
    int quantity = 0;   // the builders set the line's quantity: charged once per unit
    std::optional<QString> addOnCategory;
    bool isTaxable = false;
    double gstPercent = 0.0;
    std::optional<QString> notes;

    [[nodiscard]] double gstAmount() const;
    [[nodiscard]] double totalWithTax() const;

    // Ten keys; "addedAt" is always null.
    [[nodiscard]] QJsonObject toMap() const;
    [[nodiscard]] QJsonObject toJson() const { return toMap(); }
    [[nodiscard]] QString toString() const;

    friend bool operator==(const SelectedAddOn &a, const SelectedAddOn &b) { return a.id == b.id; }
};
