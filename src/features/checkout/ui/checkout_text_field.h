#pragma once

#include <QLineEdit>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

// The bordered one-line number field of the checkout dialogs: an optional prefix and suffix
// around the text, digits and one decimal point only (see AmountText; a paste that breaks the
// rule is refused). Its border takes the alert colour while an error is set; the dialog shows
// the error's text itself.
class CheckoutTextField final : public QWidget
{
    Q_OBJECT
public:
    CheckoutTextField(const QString &hint, const QString &prefix = {}, const QString &suffix = {},
                      QWidget *parent = nullptr);

    [[nodiscard]] QLineEdit *edit() const { return m_edit; }
    [[nodiscard]] QString text() const { return m_edit->text(); }
    // Replaces the text (no change notification is sent for it).
    void setText(const QString &text);
    void setOnChanged(std::function<void(const QString &)> onChanged)
    {
        m_onChanged = std::move(onChanged);
    }
    void setErrorText(std::optional<QString> errorText);
    [[nodiscard]] const std::optional<QString> &errorText() const { return m_error; }
    void setAlignment(Qt::Alignment alignment) { m_edit->setAlignment(alignment); }

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyColors();

    QLineEdit *m_edit;
    QLabel *m_prefix = nullptr;
    QLabel *m_suffix = nullptr;
    std::optional<QString> m_error;
    bool m_settingText = false;
    std::function<void(const QString &)> m_onChanged;
};
