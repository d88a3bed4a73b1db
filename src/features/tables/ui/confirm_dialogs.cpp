#include "features/tables/ui/confirm_dialogs.h"

#include "design/buttons/flat_dialog_button.h"
#include "design/icons/app_icons.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/themed_label.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// The warning icon on a light red round ground.
class WarningBadge final : public QWidget
{
public:
    explicit WarningBadge(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(56, 56);
        setAccessibleName(u"Warning"_s);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppSemanticColors &c = AppThemeContext::semanticColors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(c.error, AppThemeContext::isDarkMode() ? 0.18 : 0.10));
        painter.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
        AppIcons::paint(painter, AppIcons::warning, rect(), 28, c.error);
    }
};

QHBoxLayout *buttonRow(FlatDialogButton *cancel, FlatDialogButton *primary)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(cancel, 1);
    row->addWidget(primary, 1);
    return row;
}

} // namespace

ConfirmDialog::ConfirmDialog(const QString &title, const QString &message,
                             const QString &confirmText, QWidget *parent)
    : KavrelDialogShell(title, parent)
{
    setObjectName(u"confirmDialog"_s);
    auto *column = new QVBoxLayout(body());
    column->setContentsMargins(24, 22, 24, 20);
    column->setSpacing(14);
    column->addWidget(new WarningBadge(body()), 0, Qt::AlignHCenter);
    m_message = new ThemedLabel(message, &AppSemanticColors::textPrimary, body());
    m_message->setObjectName(u"confirmMessage"_s);
    m_message->setTextStyle(14, 500);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    column->addWidget(m_message);
    column->addSpacing(4);
    m_cancel = new FlatDialogButton(u"Cancel"_s, FlatDialogButton::Secondary, body());
    m_cancel->setObjectName(u"cancel"_s);
    m_cancel->setOnTap([this] { closeWith(false); });
    m_confirm = new FlatDialogButton(confirmText, FlatDialogButton::Primary, body());
    m_confirm->setObjectName(u"confirm"_s);
    m_confirm->setOnTap([this] { closeWith(true); });
    column->addLayout(buttonRow(m_cancel, m_confirm));
}

QString ConfirmDialog::message() const
{
    return m_message->text();
}

QSize ConfirmDialog::panelSize(const QSize &room) const
{
    const QSize natural = KavrelDialogShell::panelSize(room);
    return QSize(std::min(400, room.width()), std::min(natural.height(), room.height()));
}

InputDialog::InputDialog(const QString &title, const QString &hint, const QString &initialValue,
                         InputKeyboard keyboard, QWidget *parent)
    : KavrelDialogShell(title, parent)
{
    setObjectName(u"inputDialog"_s);
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    auto *column = new QVBoxLayout(body());
    column->setContentsMargins(22, 20, 22, 20);
    column->setSpacing(16);
    m_field = new QLineEdit(initialValue, body());
    m_field->setObjectName(u"inputField"_s);
    m_field->setPlaceholderText(hint);
    m_field->setAccessibleName(hint);
    m_field->setMinimumHeight(40);
    // Only a hint for touch keyboards: whatever is typed stays, the caller checks it.
    if (keyboard == InputKeyboard::number)
        m_field->setInputMethodHints(Qt::ImhDigitsOnly);
    m_field->setStyleSheet(u"QLineEdit { background: %1; color: %2; border: 1px solid %3;"
                           " padding: 0 10px; font-size: 15px; }"
                           " QLineEdit:focus { border: 1px solid %4; }"_s.arg(
                               c.surfaceElevated.name(), c.textPrimary.name(), c.border.name(),
                               AppThemeContext::colorScheme().primary.name()));
    column->addWidget(m_field);
    m_cancel = new FlatDialogButton(u"Cancel"_s, FlatDialogButton::Secondary, body());
    m_cancel->setObjectName(u"cancel"_s);
    m_cancel->setOnTap([this] { closeWithoutValue(); });
    m_confirm = new FlatDialogButton(u"Confirm"_s, FlatDialogButton::Primary, body());
    m_confirm->setObjectName(u"confirm"_s);
    m_confirm->setOnTap([this] {
        const QString text = m_field->text().trimmed();
        if (!text.isEmpty())
            closeWith(text);
    });
    column->addLayout(buttonRow(m_cancel, m_confirm));
}

QSize InputDialog::panelSize(const QSize &room) const
{
    const QSize natural = KavrelDialogShell::panelSize(room);
    return QSize(std::min(380, room.width()), std::min(natural.height(), room.height()));
}

void InputDialog::showEvent(QShowEvent *event)
{
    KavrelDialogShell::showEvent(event);
    m_field->setFocus();
    m_field->selectAll();
}

QCoro::Task<bool> showConfirmDialog(QWidget *context, QString title, QString message,
                                    QString confirmText)
{
    auto *dialog = new ConfirmDialog(title, message, confirmText,
                                     context ? context->window() : nullptr);
    const std::optional<QVariant> answer = co_await dialog->showModal(context);
    co_return answer && answer->toBool();
}

QCoro::Task<std::optional<QString>> showInputDialog(QWidget *context, QString title, QString hint,
                                                    QString initialValue, InputKeyboard keyboard)
{
    auto *dialog = new InputDialog(title, hint, initialValue, keyboard,
                                   context ? context->window() : nullptr);
    const std::optional<QVariant> answer = co_await dialog->showModal(context);
    if (!answer)
        co_return std::nullopt;
    co_return answer->toString();
}
