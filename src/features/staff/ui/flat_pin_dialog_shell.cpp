/*
 * Builds the digit field and the dialog frame that the PIN prompts are put together from. The
 * field keeps its error text as state and derives its look from it in one restyle step, run at
 * construction, when the error changes and when the theme changes. The frame stacks a subtitle,
 * one replaceable content widget and two buttons, and passes taps on to callbacks it stores. The
 * buttons look those callbacks up at the moment of the tap, so a prompt can swap them while the
 * dialog is open.
 */
#include "features/staff/ui/flat_pin_dialog_shell.h"

#include "core/theme/theme_controller.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/theme/app_theme_context.h"
#include "design/theme/theme_applier.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// HexArgb keeps the alpha channel, so a translucent theme colour stays translucent in a style
// sheet; opaque black becomes "#ff000000".
QString css(const QColor &c)
{
    return c.name(QColor::HexArgb);
}

} // namespace

QString flatPinFieldDecoration(bool hasError)
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    // An error overrides both states: the resting and the focused border take the error colour, so
    // focusing the field does not hide that something is wrong.
    const QColor border = hasError ? c.error : c.border;
    const QColor focus = hasError ? c.error : c.accent;
    return uR"(QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 0px;
                 padding: 8px 10px; font-size: 22px; font-weight: 700; letter-spacing: 8px;
                 selection-background-color: %4; lineedit-password-character: 8226; }
              QLineEdit:focus { border: 2px solid %5; })"_s
        .arg(css(c.surfaceElevated), css(c.textPrimary), css(border), css(c.accent), css(focus));
}

FlatPinField::FlatPinField(const QString &hint, int maxDigits, bool hidden, QWidget *parent)
    : QWidget(parent), m_edit(new QLineEdit(this)), m_errorLabel(new QLabel(this)), m_hint(hint)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    m_edit->setAlignment(Qt::AlignCenter);
    m_edit->setPlaceholderText(hint);
    m_edit->setMaxLength(maxDigits);
    // For maxDigits 4 the pattern is [0-9]{0,4}. The lower bound of 0 makes short and empty
    // entries acceptable too, so Return emits submitted for them and the receiver has to cope with
    // any length up to the maximum.
    m_edit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(u"[0-9]{0,%1}"_s.arg(maxDigits)), m_edit));
    // This hint only picks the on-screen keyboard; the validator is what keeps other characters
    // out.
    m_edit->setInputMethodHints(Qt::ImhDigitsOnly);
    m_edit->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
    m_edit->setAccessibleName(hint);
    m_edit->setMinimumHeight(48);
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->hide();
    layout->addWidget(m_edit);
    layout->addWidget(m_errorLabel);
    connect(m_edit, &QLineEdit::returnPressed, this, &FlatPinField::submitted);
    connect(&ThemeController::instance(), &ThemeController::themeChanged, this,
            &FlatPinField::restyle);
    restyle();
}

QString FlatPinField::text() const
{
    return m_edit->text();
}

void FlatPinField::clear()
{
    m_edit->clear();
}

void FlatPinField::setErrorText(const std::optional<QString> &errorText)
{
    // Compares the optionals, not just the texts: an empty string still counts as an error and
    // turns the border red, while nullopt clears it.
    if (m_error == errorText)
        return;
    m_error = errorText;
    restyle();
}

void FlatPinField::restyle()
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    m_edit->setStyleSheet(flatPinFieldDecoration(m_error.has_value()));
    // The style sheet sets no colour for the placeholder, so it goes in through the palette and
    // has to be renewed with every restyle.
    QPalette pal = m_edit->palette();
    pal.setColor(QPalette::PlaceholderText, ThemeApplier::hintColor(AppThemeContext::theme()));
    m_edit->setPalette(pal);
    m_errorLabel->setStyleSheet(u"color: %1; font-size: 12px;"_s.arg(css(c.error)));
    m_errorLabel->setText(m_error.value_or(QString()));
    m_errorLabel->setVisible(m_error.has_value());
}

FlatPinDialogShell::FlatPinDialogShell(const QString &title, const QString &subtitle,
                                       QWidget *parent)
    : KavrelDialogShell(title, parent), m_subtitle(new QLabel(subtitle)),
      m_contentSlot(new QVBoxLayout), m_cancelButton(new FlatDialogButton(u"Cancel"_s)),
      m_primaryButton(new FlatDialogButton(QString(), FlatDialogButton::Primary))
{
    auto *inner = new QWidget;
    inner->setFixedWidth(340);
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    m_subtitle->setTextFormat(Qt::PlainText);
    m_subtitle->setWordWrap(true);
    column->addWidget(m_subtitle);
    m_contentSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_contentSlot);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_primaryButton);
    column->addLayout(buttons);

    auto *outer = new QVBoxLayout(body());
    outer->setContentsMargins(22, 18, 22, 20);
    outer->addWidget(inner);

    // Shared by the first paint and the theme signal, because the sheet holds a fixed colour value
    // that would go stale after a theme change.
    auto paintSubtitle = [this] {
        m_subtitle->setStyleSheet(u"color: %1; font-size: 13px;"_s.arg(
            css(AppThemeContext::semanticColors().textSecondary)));
    };
    paintSubtitle();
    connect(&ThemeController::instance(), &ThemeController::themeChanged, this, paintSubtitle);
    // Tested on tap because the callback is set after construction; until then the button does
    // nothing.
    m_cancelButton->setOnTap([this] {
        if (m_cancel)
            m_cancel();
    });
    m_primaryButton->setOnTap([this] {
        if (m_primary)
            m_primary();
    });
}

void FlatPinDialogShell::setSubtitle(const QString &subtitle)
{
    m_subtitle->setText(subtitle);
}

void FlatPinDialogShell::setContent(QWidget *content)
{
    // Without this return, passing the current content again would schedule it for deletion and
    // then put it back into the layout.
    if (m_content == content)
        return;
    if (m_content) {
        m_contentSlot->removeWidget(m_content);
        // Deletion waits for the event loop, so a handler of the old content that is still running
        // keeps its widget; hiding it now stops it from showing beside the new one.
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = content;
    m_contentSlot->addWidget(content);
    // Before the dialog is shown there is no panel to fit again, as when a prompt sets its content
    // in its constructor.
    if (isVisible())
        layoutPanel();
}

void FlatPinDialogShell::setPrimary(const QString &label, std::function<void()> primary)
{
    m_primaryButton->setText(label);
    m_primary = std::move(primary);
    // Reads the member, since the parameter has been moved from. An empty function thus disables
    // the button, which the prompts use while they are busy.
    m_primaryButton->setInteractive(static_cast<bool>(m_primary));
}

void FlatPinDialogShell::closeButtonClicked()
{
    if (m_cancel)
        m_cancel();
    else
        KavrelDialogShell::closeButtonClicked();
}
