/*
 * Builds and runs the small form that asks for a name and a price. Each input passes its accepted
 * text on through changed, which the form uses to take down that input's error. Save runs
 * validateAndSave, which trims both texts, shows or clears both errors and, when neither is left,
 * emits saved and closes the surrounding shell with an OpenItemAnswer. Cancel closes the same
 * shell without a value, and show waits as a coroutine for the outcome.
 */
#include "features/billing/ui/scaled_open_item_dialog.h"

#include "core/theme/text_style.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/kavrel_dialog_shell.h"
#include "design/widgets/themed_label.h"
#include "features/billing/ui/billing_look.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using BillingLook::pt;
using BillingLook::px;

// --- FlatInputField ---------------------------------------------------------------------------

FlatInputField::FlatInputField(const QString &label, bool isNumeric, QWidget *parent)
    : QWidget(parent), m_numeric(isNumeric)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(qRound(px(6)));
    auto *title = new QLabel(this);
    title->setObjectName(u"fieldLabel"_s);
    // A fixed label of our own with its red mark; no data goes into it.
    title->setTextFormat(Qt::RichText);
    // The label is escaped because it is joined to markup here: a "<" or "&" in it would otherwise
    // be read as HTML.
    title->setText(label.toHtmlEscaped() + u"<span style=\"color:#E53935\"> *</span>"_s);
    title->setFont(designFont(FontFamilies::plexSans, pt(13), 600));
    column->addWidget(title);
    m_field = new QLineEdit(this);
    m_field->setAccessibleName(label);
    m_field->setFixedHeight(qRound(px(40)));
    m_field->setFont(designFont(FontFamilies::plexSans, pt(14)));
    if (isNumeric)
        m_field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    column->addWidget(m_field);
    m_error = new QLabel(this);
    m_error->setObjectName(u"fieldError"_s);
    m_error->setTextFormat(Qt::PlainText);
    m_error->setStyleSheet(u"color: #E53935;"_s);
    m_error->setFont(designFont(FontFamilies::plexSans, pt(11.5)));
    // Hidden from the start, so it takes no room in the column and errorText reports no error.
    m_error->hide();
    column->addWidget(m_error);
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (m_numeric) {
            const QString kept = filterPrice(m_previous, text);
            if (kept != text) {
                // Signals are blocked so that writing the filtered text back does not run this
                // handler again.
                const QSignalBlocker block(m_field);
                m_field->setText(kept);
            }
            // A refused keystroke is not a change: with "12.34" in the box, typing 5 gives
            // "12.345", which is cut back to "12.34", and nothing is emitted.
            if (kept == m_previous)
                return;
            m_previous = kept;
        } else {
            m_previous = text;
        }
        emit changed(m_previous);
    });
}

QString FlatInputField::text() const
{
    return m_field->text();
}

void FlatInputField::setErrorText(const QString &error)
{
    m_error->setText(error);
    m_error->setVisible(!error.isEmpty());
}

QString FlatInputField::errorText() const
{
    // isHidden looks only at the label's own hide state, so an error can be read even before the
    // dialog is on screen, when isVisible would still be false.
    return m_error->isHidden() ? QString() : m_error->text();
}

QString FlatInputField::filterPrice(const QString &previous, const QString &next)
{
    static const QRegularExpression leading(u"^\\d+\\.?\\d{0,2}"_s);
    // Keeps the price at the start of the text and drops the rest: "12.3.4" becomes "12.3" and
    // "7a" becomes "7". A digit has to come first, so ".5" and "abc" give an empty string.
    const QRegularExpressionMatch match = leading.match(next);
    const QString kept = match.hasMatch() ? match.captured(0) : QString();
    if (kept.isEmpty())
        return kept;
    const qsizetype point = kept.indexOf(u'.');
    if (kept.count(u'.') > 1 || (point >= 0 && kept.size() - point - 1 > 2))
        return previous;
    return kept;
}

// --- FlatDialogContent ------------------------------------------------------------------------

FlatDialogContent::FlatDialogContent(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"openItemContent"_s);
    setFixedWidth(qRound(px(440)));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(qRound(px(20)), qRound(px(18)), qRound(px(20)), qRound(px(18)));
    column->setSpacing(qRound(px(14)));
    m_name = new FlatInputField(u"Item Name"_s, false, this);
    m_name->setObjectName(u"itemName"_s);
    column->addWidget(m_name);
    m_price = new FlatInputField(u"Price"_s, true, this);
    m_price->setObjectName(u"itemPrice"_s);
    column->addWidget(m_price);
    // An error goes away with the next accepted edit of its own field; the other field keeps its
    // error.
    connect(m_name, &FlatInputField::changed, this, [this] {
        if (!m_name->errorText().isEmpty())
            m_name->setErrorText(QString());
    });
    connect(m_price, &FlatInputField::changed, this, [this] {
        if (!m_price->errorText().isEmpty())
            m_price->setErrorText(QString());
    });
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(qRound(px(10)));
    buttons->addStretch(1);
    m_cancel = new FlatDialogButton(u"Cancel"_s, FlatDialogButton::Secondary, this);
    m_cancel->setObjectName(u"cancelButton"_s);
    m_cancel->setFixedWidth(qRound(px(90)));
    m_save = new FlatDialogButton(u"Save"_s, FlatDialogButton::Primary, this);
    m_save->setObjectName(u"saveButton"_s);
    m_save->setFixedWidth(qRound(px(90)));
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    column->addLayout(buttons);
    connect(m_cancel, &KitButton::tapped, this, [this] {
        emit cancelled();
        // The form also works without a shell around it: the signal has gone out by now either
        // way.
        if (KavrelDialogShell *shell = KavrelDialogShell::of(this))
            shell->closeWithoutValue();
    });
    connect(m_save, &KitButton::tapped, this, &FlatDialogContent::validateAndSave);
}

void FlatDialogContent::validateAndSave()
{
    const QString name = m_name->text().trimmed();
    const QString priceText = m_price->text().trimmed();
    // Written on every attempt, so an error that no longer holds is cleared here too.
    m_name->setErrorText(name.isEmpty() ? u"Item name is required"_s : QString());
    bool ok = false;
    const double price = priceText.toDouble(&ok);
    // The first rule that fails gives the message. "0.00" passes the filter and parses as a
    // number, and is turned down by the last rule.
    QString priceError;
    if (priceText.isEmpty())
        priceError = u"Price is required"_s;
    else if (!ok)
        priceError = u"Invalid price"_s;
    else if (!(price > 0))
        priceError = u"Price must be greater than zero"_s;
    m_price->setErrorText(priceError);
    if (!name.isEmpty() && priceError.isEmpty()) {
        emit saved(name, price);
        if (KavrelDialogShell *shell = KavrelDialogShell::of(this))
            shell->closeWith(QVariant::fromValue(OpenItemAnswer{name, price}));
    }
}

// --- ScaledOpenItemDialog ---------------------------------------------------------------------

QCoro::Task<std::optional<OpenItemAnswer>> ScaledOpenItemDialog::show(QWidget *context)
{
    auto *content = new FlatDialogContent;
    const QString title = u"Add Item"_s; // named: a temporary in a co_await is destroyed twice
    QCoro::Task<std::optional<OpenItemAnswer>> dialog =
        KavrelDialogShell::show<OpenItemAnswer>(context, content, title, false);
    // The coroutine is suspended here while the dialog is open; title lives in its frame and so
    // outlasts the wait.
    const std::optional<OpenItemAnswer> answer = co_await std::move(dialog);
    co_return answer;
}
