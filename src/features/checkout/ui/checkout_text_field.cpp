/*
 * Wraps a frameless line edit in a painted box for amounts, with optional labels before and after
 * it. The line edit holds the text and the focus while this widget draws the border, so changes of
 * focus or error must ask this widget to repaint. Edits reach m_onChanged, which setText()
 * silences for its own change. Theme changes arrive through applyColors().
 */
#include "features/checkout/ui/checkout_text_field.h"

#include "core/theme/text_style.h"
#include "core/theme/theme_controller.h"
#include "design/theme/app_theme_context.h"
#include "design/theme/theme_applier.h"
#include "features/checkout/amount_text.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QRegularExpressionValidator>

using namespace Qt::StringLiterals;

CheckoutTextField::CheckoutTextField(const QString &hint, const QString &prefix,
                                     const QString &suffix, QWidget *parent)
    : QWidget(parent), m_edit(new QLineEdit(this))
{
    const QFont font = designFont(AppThemeContext::theme().fontFamily, 14, 500);
    m_edit->setFont(font);
    m_edit->setPlaceholderText(hint);
    m_edit->setFrame(false);
    m_edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_edit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(AmountText::pattern()), m_edit));
    m_edit->setAccessibleName(hint);
    // The edit receives the focus events, not this widget, so the filter is how the border learns
    // of them.
    m_edit->installEventFilter(this);
    // Focus given to this widget goes on to the edit, which is why paintEvent() asks the edit
    // whether it has focus.
    setFocusProxy(m_edit);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(42);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(4);
    // An empty prefix gets no label and takes up no room in the row; applyColors() skips a label
    // that is missing.
    if (!prefix.isEmpty()) {
        m_prefix = new QLabel(prefix, this);
        m_prefix->setTextFormat(Qt::PlainText);
        m_prefix->setFont(font);
        row->addWidget(m_prefix);
    }
    row->addWidget(m_edit, 1);
    if (!suffix.isEmpty()) {
        m_suffix = new QLabel(suffix, this);
        m_suffix->setTextFormat(Qt::PlainText);
        m_suffix->setFont(font);
        row->addWidget(m_suffix);
    }
    // Every change but the field's own setText: typing, pasting, and text put in from outside
    // (which skips the validator, so the dialogs still check what they read).
    connect(m_edit, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (m_onChanged && !m_settingText)
            m_onChanged(text);
    });
    // Called once the labels exist, so that they get their colours too.
    applyColors();
    connect(&ThemeController::instance(), &ThemeController::themeChanged, this,
            &CheckoutTextField::applyColors);
}

void CheckoutTextField::setText(const QString &text)
{
    // textChanged is emitted inside the edit's setText(), so the flag has to be set before that
    // call and can be cleared right after it.
    m_settingText = true;
    m_edit->setText(text);
    m_settingText = false;
    m_edit->setCursorPosition(text.size());
}

void CheckoutTextField::setErrorText(std::optional<QString> errorText)
{
    // No value and an empty string are different here: an empty error text still draws the error
    // border, and only nullopt removes it.
    if (m_error == errorText)
        return;
    m_error = std::move(errorText);
    update();
}

QSize CheckoutTextField::sizeHint() const
{
    return QSize(160, 42);
}

bool CheckoutTextField::eventFilter(QObject *watched, QEvent *event)
{
    // Only asks for a repaint and lets the event pass on, so the edit still handles its own focus.
    if (watched == m_edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return QWidget::eventFilter(watched, event);
}

void CheckoutTextField::applyColors()
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    // The style sheet gives the colour of typed text only; the placeholder's colour is set through
    // the palette below.
    m_edit->setStyleSheet(u"QLineEdit { background: transparent; border: none; padding: 0; "
                          u"margin: 0; min-height: 0; color: %1; }"_s.arg(c.textPrimary.name()));
    QPalette p = m_edit->palette();
    p.setColor(QPalette::PlaceholderText, ThemeApplier::hintColor(AppThemeContext::theme()));
    m_edit->setPalette(p);
    for (QLabel *label : {m_prefix, m_suffix}) {
        if (!label)
            continue;
        QPalette lp = label->palette();
        lp.setColor(QPalette::WindowText, c.textSecondary);
        label->setPalette(lp);
    }
    update();
}

void CheckoutTextField::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor border = c.border;
    double width = 1.0;
    // An error outranks focus, so the error border stays while the user is correcting the text.
    if (m_error) {
        border = c.error;
        width = 1.5;
    } else if (m_edit->hasFocus()) {
        border = AppThemeContext::colorScheme().primary;
        width = 1.5;
    }
    painter.setPen(QPen(border, width));
    painter.setBrush(c.surfaceElevated);
    // The inset is half of the widest pen, 1.5, so the thicker border is not clipped at the
    // widget's edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 8, 8);
}
