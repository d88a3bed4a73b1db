#pragma once

#include <QWidget>

class QLineEdit;

// The customer fields of a dine-in, takeaway or delivery bill: Mobile, Name, Attendant and
// Address, each a label in a fixed column and its field. It validates nothing; its host reads
// the fields. Mobile takes digits only, at most 10.
class DiningTakeawayCustomerForm final : public QWidget
{
    Q_OBJECT
public:
    explicit DiningTakeawayCustomerForm(QWidget *parent = nullptr);

    [[nodiscard]] QLineEdit *mobile() const { return m_mobile; }
    [[nodiscard]] QLineEdit *name() const { return m_name; }
    [[nodiscard]] QLineEdit *attendant() const { return m_attendant; }
    [[nodiscard]] QLineEdit *address() const { return m_address; }

private:
    QLineEdit *m_mobile;
    QLineEdit *m_name;
    QLineEdit *m_attendant;
    QLineEdit *m_address;
};
