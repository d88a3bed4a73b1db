#pragma once

#include <QFrame>

#include <functional>
#include <optional>

class FlatDialogButton;
class QLabel;
class QLineEdit;

// The settings card of this till's kitchen number prefix ("A" numbers its bills, …).
// Set once per till: until it is set (by hand here, or by the first bill's number) it can be
// typed and saved; then it is shown and stays.
class KitchenPrefixSection final : public QFrame
{
    Q_OBJECT
public:
    struct Store
    {
        std::function<std::optional<QString>()> read;
        std::function<void(const QString &)> write; // throws AppException
    };
    // `store` empty: KitchenPrefix's, this till's own.
    explicit KitchenPrefixSection(QWidget *parent = nullptr, Store store = {});

    [[nodiscard]] QString shownPrefix() const;
    [[nodiscard]] QLineEdit *field() const { return m_field; }
    [[nodiscard]] FlatDialogButton *saveButton() const { return m_save; }
    // Saves what the field holds; a refusal is shown in a toast.
    void save();

private:
    void showStored();

    Store m_store;
    QLabel *m_prefix;
    QLabel *m_example;
    QLineEdit *m_field;
    FlatDialogButton *m_save;
};
