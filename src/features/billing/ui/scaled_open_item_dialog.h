#pragma once

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class FlatDialogButton;
class QLabel;
class QLineEdit;

// The answer of the open item dialog: a trimmed, non-empty name and a price above zero.
struct OpenItemAnswer
{
    QString name;
    double price = 0;
};

// One labelled input of the open item dialog: the label with a red " *", a single-line box and,
// while there is one, the error under it. A numeric field keeps its text to a price: digits,
// at most one point and two decimals.
class FlatInputField final : public QWidget
{
    Q_OBJECT
public:
    FlatInputField(const QString &label, bool isNumeric, QWidget *parent = nullptr);

    [[nodiscard]] QLineEdit *field() const { return m_field; }
    [[nodiscard]] QString text() const;
    void setErrorText(const QString &error);
    [[nodiscard]] QString errorText() const;

    // The price filter: what the text becomes when `next` is typed or pasted over `previous`.
    [[nodiscard]] static QString filterPrice(const QString &previous, const QString &next);

signals:
    void changed(const QString &text);

private:
    QLineEdit *m_field;
    QLabel *m_error;
    bool m_numeric;
    QString m_previous;
};

// The body of the open item dialog: "Item Name", "Price", and the buttons Cancel and Save.
class FlatDialogContent final : public QWidget
{
    Q_OBJECT
public:
    explicit FlatDialogContent(QWidget *parent = nullptr);

    [[nodiscard]] FlatInputField *nameField() const { return m_name; }
    [[nodiscard]] FlatInputField *priceField() const { return m_price; }
    [[nodiscard]] FlatDialogButton *saveButton() const { return m_save; }
    [[nodiscard]] FlatDialogButton *cancelButton() const { return m_cancel; }
    // Checks both fields, shows both errors, and closes the dialog with the answer when there
    // are none.
    void validateAndSave();

signals:
    void saved(const QString &name, double price);
    void cancelled();

private:
    FlatInputField *m_name;
    FlatInputField *m_price;
    FlatDialogButton *m_cancel;
    FlatDialogButton *m_save;
};

// "Add Item": asks for the name and price of something that is not on the menu. A click outside
// does not close it; Cancel and the close button answer nothing.
class ScaledOpenItemDialog final
{
public:
    static QCoro::Task<std::optional<OpenItemAnswer>> show(QWidget *context);
};

Q_DECLARE_METATYPE(OpenItemAnswer)
