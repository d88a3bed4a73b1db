/*
 * Builds the form that confirms an account deletion and turns it into an answer for whoever awaits
 * show(). Edits in the confirmation and password fields both run onTextChanged(), which keeps a
 * capitalised copy of the typed word, sets the error line and enables the delete button. That
 * button runs confirm(), which hands a map to the enclosing KavrelDialogShell, while Cancel closes
 * the shell without a value. show() then passes on the map or nullopt. Nothing here deletes an
 * account; the map is all that comes out.
 */
#include "features/settings/ui/delete_account_dialog.h"

#include "design/buttons/destructive_action.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/kavrel_dialog_shell.h"
#include "features/settings/ui/settings_blade_theme.h"
#include "features/settings/ui/settings_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The tints below copy this colour and change only its alpha. The style sheet of the confirmation
// field repeats it as #D32F2F, so a new shade has to be set in both places.
const QColor Red(0xD3, 0x2F, 0x2F);
constexpr AppIcon deleteForeverIcon{0xe92b};
constexpr AppIcon warningIcon{0xe002};
constexpr AppIcon receiptIcon{0xe8b0};
constexpr AppIcon inventoryIcon{0xe179};
constexpr AppIcon peopleIcon{0xe7fb};
constexpr AppIcon closeIcon{0xe5cd};

// SettingsIcon is given a function for its colour, so this wraps the constant in something that
// can be passed as &red.
QColor red()
{
    return Red;
}

// A box tinted in red with an optional outline.
class RedBox final : public QWidget
{
public:
    explicit RedBox(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QColor fill = Red;
        fill.setAlphaF(0.06);
        QColor line = Red;
        line.setAlphaF(0.25);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(line, 1));
        painter.setBrush(fill);
        // The 1 pixel pen is centred on the path, so the half-pixel inset keeps the outline inside
        // the widget and on whole pixels: the left edge runs along x = 0.5 and covers pixel column
        // 0 exactly.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

// The delete-forever icon in a red-tinted square.
class RedIconSquare final : public QWidget
{
public:
    explicit RedIconSquare(QWidget *parent) : QWidget(parent) { setFixedSize(44, 44); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QColor fill = Red;
        fill.setAlphaF(0.12);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
        AppIcons::paint(painter, deleteForeverIcon, QRectF(rect()), 24, Red);
    }
};

QLabel *redLabel(const QString &text, double size, int weight, double spacing, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    // Pixel sizes are whole numbers, so adding 0.5 before the cut rounds to the nearest: 12.5
    // would give 13, and 11 stays 11.
    font.setPixelSize(int(size + 0.5));
    font.setWeight(QFont::Weight(weight));
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    label->setFont(font);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, Red);
    label->setPalette(p);
    return label;
}

// One consequence line: a red icon and its text.
QWidget *consequenceRow(AppIcon icon, const QString &text, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(new SettingsIcon(icon, 16, &red, row));
    layout->addWidget(SettingsText::label(text, SettingsText::Tone::text, 12.5, 400, row), 1);
    return row;
}

} // namespace

DeleteAccountDialog::DeleteAccountDialog(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"deleteAccountDialog"_s);
    setFixedWidth(Width);
    SettingsBladeTheme::styleFields(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 18, 22, 20);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new RedIconSquare(this));
    auto *headerTexts = new QVBoxLayout;
    headerTexts->setSpacing(2);
    headerTexts->addWidget(redLabel(u"DELETE ACCOUNT"_s, 11, 800, 1.4, this));
    headerTexts->addWidget(
        SettingsText::label(u"This action is permanent"_s, SettingsText::Tone::text, 16, 700, this));
    header->addLayout(headerTexts, 1);
    column->addLayout(header);

    auto *warning = new RedBox(this);
    auto *warningColumn = new QVBoxLayout(warning);
    warningColumn->setContentsMargins(14, 12, 14, 12);
    warningColumn->setSpacing(6);
    auto *warningTitle = new QHBoxLayout;
    warningTitle->setSpacing(6);
    warningTitle->addWidget(new SettingsIcon(warningIcon, 16, &red, warning));
    warningTitle->addWidget(redLabel(u"IRREVERSIBLE ACTION"_s, 11, 800, 1.2, warning), 1);
    warningColumn->addLayout(warningTitle);
    auto *intro = SettingsText::label(
        u"Deleting your account will permanently erase all data. This includes:"_s,
        SettingsText::Tone::muted, 12.5, 400, warning);
    intro->setWordWrap(true);
    warningColumn->addWidget(intro);
    warningColumn->addWidget(
        consequenceRow(receiptIcon, u"All transactions, receipts, and history"_s, warning));
    warningColumn->addWidget(
        consequenceRow(inventoryIcon, u"Products, inventory, and categories"_s, warning));
    warningColumn->addWidget(
        consequenceRow(peopleIcon, u"Staff accounts and permissions"_s, warning));
    column->addWidget(warning);

    column->addWidget(
        SettingsText::label(u"CONFIRMATION"_s, SettingsText::Tone::muted, 11, 800, this));
    column->addWidget(SettingsText::label(
        u"Type the word \"DELETE\" in the field below to confirm."_s, SettingsText::Tone::text,
        13, 400, this));
    auto *word = new RedBox(this);
    auto *wordColumn = new QVBoxLayout(word);
    wordColumn->setContentsMargins(0, 8, 0, 8);
    auto *wordLabel = redLabel(u"DELETE"_s, 22, 800, 6, word);
    wordLabel->setAlignment(Qt::AlignCenter);
    wordColumn->addWidget(wordLabel);
    column->addWidget(word);

    m_confirm = new QLineEdit(this);
    m_confirm->setObjectName(u"deleteConfirmField"_s);
    m_confirm->setPlaceholderText(u"Type here…"_s);
    m_confirm->setAccessibleName(u"Confirmation"_s);
    m_confirm->setStyleSheet(u"QLineEdit:focus { border: 1.5px solid #D32F2F; }"_s);
    connect(m_confirm, &QLineEdit::textChanged, this, &DeleteAccountDialog::onTextChanged);
    column->addWidget(m_confirm);
    m_error = SettingsText::label(QString(), SettingsText::Tone::error, 12, 500, this);
    m_error->setObjectName(u"deleteConfirmError"_s);
    // A hidden widget takes no room in the layout, so the password part moves down only while an
    // error is shown.
    m_error->hide();
    column->addWidget(m_error);

    column->addWidget(
        SettingsText::label(u"Your password"_s, SettingsText::Tone::muted, 12.5, 600, this));
    m_password = new QLineEdit(this);
    m_password->setObjectName(u"deletePasswordField"_s);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setAccessibleName(u"Your password"_s);
    connect(m_password, &QLineEdit::textChanged, this, &DeleteAccountDialog::onTextChanged);
    column->addWidget(m_password);

    column->addWidget(SettingsText::label(u"Reason for leaving (optional)"_s,
                                          SettingsText::Tone::muted, 12.5, 600, this));
    m_reason = new QPlainTextEdit(this);
    m_reason->setObjectName(u"deleteReasonField"_s);
    m_reason->setAccessibleName(u"Reason for leaving (optional)"_s);
    // Otherwise Tab would be typed into the text instead of moving on to the buttons.
    m_reason->setTabChangesFocus(true);
    m_reason->setFixedHeight(QFontMetrics(m_reason->font()).lineSpacing() * 3 + 22);
    column->addWidget(m_reason);

    auto *footer = new QHBoxLayout;
    footer->setSpacing(12);
    m_cancelButton = new FlatDialogButton(u"Cancel"_s, FlatDialogButton::Secondary, this);
    m_cancelButton->setIcon(closeIcon);
    m_confirmButton = new FlatDialogButton(u"Delete Account"_s, FlatDialogButton::Primary, this);
    m_confirmButton->setIcon(deleteForeverIcon);
    m_confirmButton->setObjectName(u"deleteAccountConfirm"_s);
    DestructiveAction::mark(m_confirmButton);
    // The shell is looked up at the click, because show() constructs the dialog before handing it
    // to the shell. With no shell around it the click does nothing.
    connect(m_cancelButton, &QAbstractButton::clicked, this, [this] {
        if (KavrelDialogShell *shell = KavrelDialogShell::of(this))
            shell->closeWithoutValue();
    });
    connect(m_confirmButton, &QAbstractButton::clicked, this, &DeleteAccountDialog::confirm);
    footer->addWidget(m_cancelButton, 1);
    footer->addWidget(m_confirmButton, 1);
    column->addSpacing(4);
    column->addLayout(footer);
    // Sets the starting state through the same code as later edits: both fields are empty, so the
    // delete button starts disabled and no error shows. It has to come last, since it uses the
    // error label, the password field and the button created above.
    onTextChanged();
}

// Worked out from the word and the password on each call, not from the button's state, so
// confirm() can use it as its own check. One character is enough for the password, a space
// included; whether it is the right one is not tested here.
bool DeleteAccountDialog::isConfirmButtonEnabled() const
{
    return m_confirmationText == u"DELETE"_s && !m_password->text().isEmpty();
}

QString DeleteAccountDialog::shownError() const
{
    // isHidden() tells whether the label itself was hidden, whereas isVisible() would also be
    // false while the dialog is not yet on screen.
    return m_error->isHidden() ? QString() : m_error->text();
}

// Typing "del" letter by letter stores "D", "DE" and "DEL", and each time the field is rewritten
// in capitals. The error stays until the sixth letter completes "DELETE". An empty field is no
// mismatch, so an untouched dialog shows no error. A change of the password leaves the word alone
// and in effect only refreshes the button.
void DeleteAccountDialog::onTextChanged()
{
    const QString upper = m_confirm->text().toUpper();
    if (upper != m_confirmationText) {
        m_confirmationText = upper;
        if (m_confirm->text() != upper) {
            // Without the blocker setText() would emit textChanged and run this slot again from
            // within itself.
            const QSignalBlocker block(m_confirm);
            m_confirm->setText(upper);
            m_confirm->setCursorPosition(int(upper.size()));
        }
    }
    const bool mismatch = !m_confirmationText.isEmpty() && m_confirmationText != u"DELETE"_s;
    m_error->setText(mismatch ? u"Text must match exactly"_s : QString());
    m_error->setVisible(mismatch);
    m_confirmButton->setEnabled(isConfirmButtonEnabled());
}

void DeleteAccountDialog::confirm()
{
    if (!isConfirmButtonEnabled())
        return;
    // Only the reason is trimmed, so one made of blanks arrives as empty text. The password goes
    // out exactly as typed, since spaces may belong to it.
    const QVariantMap answer{{u"confirmationText"_s, m_confirmationText},
                             {u"password"_s, m_password->text()},
                             {u"reason"_s, m_reason->toPlainText().trimmed()}};
    if (KavrelDialogShell *shell = KavrelDialogShell::of(this))
        shell->closeWith(answer);
}

QCoro::Task<std::optional<QVariantMap>> DeleteAccountDialog::show(QWidget *context)
{
    QCoro::Task<std::optional<QVariant>> shown =
        KavrelDialogShell::show(context, new DeleteAccountDialog, u"Delete Account"_s, true);
    const std::optional<QVariant> value = co_await std::move(shown);
    // An empty optional means the shell closed without a value, as after Cancel. Otherwise the
    // value holds the map built in confirm(), so callers must test the result before reading its
    // keys.
    if (!value)
        co_return std::nullopt;
    co_return value->toMap();
}
