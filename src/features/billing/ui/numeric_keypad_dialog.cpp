/*
 * Asks the user for a number with an on-screen keypad that also takes typing from the keyboard.
 * Taps and key presses both end in the same few edits of one string, m_input, and each edit that
 * changes it redraws the display from it. The number is parsed from that string only when it is
 * needed, and the upper limit is applied on confirming, not while typing. The awaiting caller gets
 * the confirmed number, or nothing if the dialog is closed without a value. The keys and buttons
 * refuse focus so that key presses keep reaching the dialog itself.
 */
#include "features/billing/ui/numeric_keypad_dialog.h"

#include "core/theme/text_style.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/theme/app_theme_context.h"
#include "design/theme/soft_shadow.h"

#include <QtMath>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr AppIcon backspaceIcon{0xe14a};
constexpr int longPressMs = 500;

QFont keyFont(double sizePx, int weight)
{
    return designFont(FontFamilies::outfit, sizePx, weight);
}

} // namespace

// --- KeypadKey ------------------------------------------------------------------------------------

KeypadKey::KeypadKey(const QString &label, bool isBackspace, QWidget *parent)
    : KitButton(parent), m_label(label), m_backspace(isBackspace), m_look(this, ButtonLook{}),
      m_scale(this, AnimatedReal{1.0})
{
    setText(label);
    setObjectName(isBackspace ? u"keypadBackspace"_s : u"keypadKey_"_s + label);
    setAccessibleName(accessibleLabel());
    setFocusPolicy(Qt::NoFocus); // the keyboard belongs to the dialog
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Only the backspace key gets a timer. On the other keys m_longPress stays null, which is why
    // the mouse handlers test it first.
    if (m_backspace) {
        m_longPress = new QTimer(this);
        m_longPress->setSingleShot(true);
        m_longPress->setInterval(longPressMs);
        connect(m_longPress, &QTimer::timeout, this, [this] {
            if (!isDown())
                return;
            // Set so that the release that follows is swallowed. Otherwise one hold would run the
            // long-press action and then the tap action too.
            m_longPressed = true;
            if (m_onLongPress)
                m_onLongPress();
        });
    }
    refreshState();
}

// A screen reader gets a word here instead of the symbol that serves as the key's label.
QString KeypadKey::accessibleLabel() const
{
    return m_backspace ? u"Backspace"_s : m_label;
}

QSize KeypadKey::sizeHint() const
{
    return QSize(72, 48);
}

// Sets only the targets of the look and the scale; paintEvent draws whatever their current values
// are. Down is tested before hovered because a pressed key is normally under the pointer as well.
void KeypadKey::refreshState()
{
    KitButton::refreshState();
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    const QColor primary = AppThemeContext::colorScheme().primary;
    ButtonLook look;
    if (isDown()) {
        look.fill = withOpacity(primary, 0.14);
        look.border = withOpacity(primary, 0.55);
    } else if (isHovered()) {
        // QColor::darker with a factor below 100 lightens, so 80 makes the tile lighter in dark
        // mode, while 104 makes it slightly darker in light mode.
        look.fill = c.surfaceElevated.darker(AppThemeContext::isDarkMode() ? 80 : 104);
        look.border = withOpacity(primary, 0.35);
    } else {
        look.fill = c.surfaceElevated;
        look.border = c.border;
    }
    look.text = c.textPrimary;
    look.borderWidth = 1;
    m_look.retarget(look, 150);
    m_scale.retarget(AnimatedReal{isDown() ? 0.94 : 1.0}, 100);
}

void KeypadKey::mousePressEvent(QMouseEvent *event)
{
    // Cleared on each press, so a long press whose release never arrived cannot swallow the next
    // tap.
    m_longPressed = false;
    KitButton::mousePressEvent(event);
    if (m_longPress && isDown())
        m_longPress->start();
}

void KeypadKey::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_longPress)
        m_longPress->stop();
    if (m_longPressed) { // the long press has acted; the release is not a tap
        m_longPressed = false;
        // The base release handler is skipped on this path, so the down state has to be reset by
        // hand or the key would stay drawn as pressed.
        setDown(false);
        refreshState();
        event->accept();
        return;
    }
    KitButton::mouseReleaseEvent(event);
}

void KeypadKey::mouseMoveEvent(QMouseEvent *event)
{
    KitButton::mouseMoveEvent(event); // a press slid off the tile is no longer down
    // Leaving the tile cancels the long press. Sliding back does not restart the timer, since only
    // a new press starts it.
    if (m_longPress && !isDown())
        m_longPress->stop();
    refreshState();
}

void KeypadKey::paintEvent(QPaintEvent *)
{
    const ButtonLook look = m_look.current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double scale = m_scale.current().value;
    const QRectF full = QRectF(rect()).adjusted(1, 1, -1, -1);
    // Shrinks the tile around its own centre: at scale 0.94 a tile 100 wide is drawn 94 wide, with
    // 3 free on each side. The label keeps its font size.
    const QRectF box(full.center().x() - full.width() * scale / 2,
                     full.center().y() - full.height() * scale / 2, full.width() * scale,
                     full.height() * scale);
    painter.setPen(QPen(look.border, look.borderWidth));
    painter.setBrush(look.fill);
    painter.drawRoundedRect(box, 10, 10);
    if (m_backspace) {
        AppIcons::paint(painter, backspaceIcon, box, 20, look.text);
        return;
    }
    painter.setFont(keyFont(20, 700));
    painter.setPen(look.text);
    painter.drawText(box, Qt::AlignCenter, m_label);
}

// --- KeypadInputDisplay ------------------------------------------------------------------------

KeypadInputDisplay::KeypadInputDisplay(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"keypadValue"_s);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// An empty input is shown as "0", but that zero is not part of the input, so the first digit typed
// takes its place. The prefix is for display only and never reaches the parsed number.
void KeypadInputDisplay::setShown(const QString &prefix, const QString &input)
{
    m_text = prefix + (input.isEmpty() ? u"0"_s : input);
    setAccessibleName(m_text);
    update();
}

QSize KeypadInputDisplay::sizeHint() const
{
    return QSize(240, 62);
}

void KeypadInputDisplay::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(3, 2, -3, -5);
    paintSoftShadow(painter, box, QColor(0, 0, 0, 18), QPointF(0, 2), 4);
    painter.setPen(QPen(c.border, 1));
    painter.setBrush(c.surfaceElevated);
    painter.drawRoundedRect(box, 10, 10);
    painter.setFont(keyFont(26 * 0.85 * 1.33, 700));
    painter.setPen(c.textPrimary);
    // Text that is too long loses its left end, so the digits typed last stay in view. The 28 is
    // the 14 of padding on both sides.
    painter.drawText(box.adjusted(14, 0, -14, 0), Qt::AlignRight | Qt::AlignVCenter,
                     QFontMetricsF(painter.font())
                         .elidedText(m_text, Qt::ElideLeft, box.width() - 28));
}

// --- ScaledNumericKeypadDialog -----------------------------------------------------------------

ScaledNumericKeypadDialog::ScaledNumericKeypadDialog(const QString &title, double value,
                                                     bool allowDecimal,
                                                     std::optional<double> maxValue,
                                                     std::optional<QString> prefixText,
                                                     QWidget *parent)
    : KavrelDialogShell(title.toUpper(), parent), m_allowDecimal(allowDecimal),
      m_maxValue(maxValue), m_prefix(prefixText.value_or(QString())),
      m_display(new KeypadInputDisplay)
{
    setObjectName(u"numericKeypadDialog"_s);
    // A start value of zero or less leaves the input empty. Without decimals the fraction is cut
    // off, not rounded: 12.9 opens as 12. Digits typed next are appended to the start value.
    if (value > 0)
        m_input = allowDecimal ? trimTrailingZeros(value)
                               : QString::number(static_cast<qint64>(value));

    auto *content = new QWidget;
    content->setFixedWidth(272); // 320 base units
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);
    column->addWidget(m_display);

    auto *grid = new QGridLayout;
    grid->setSpacing(8);
    const QStringList rows[] = {{u"7"_s, u"8"_s, u"9"_s},
                                {u"4"_s, u"5"_s, u"6"_s},
                                {u"1"_s, u"2"_s, u"3"_s},
                                {u"."_s, u"0"_s, u"⌫"_s}};
    for (int r = 0; r < 4; ++r) {
        for (int col = 0; col < 3; ++col) {
            const QString label = rows[r].at(col);
            // Cells are placed by row and column index, so skipping the point leaves 0 in the
            // middle column.
            if (label == u"."_s && !allowDecimal)
                continue; // an empty cell without the point
            const bool isBackspace = label == u"⌫"_s;
            auto *key = new KeypadKey(label, isBackspace);
            if (isBackspace) {
                key->setOnTap([this] { backspace(); });
                key->setOnLongPress([this] { clear(); });
            } else {
                key->setOnTap([this, label] { tapDigit(label); });
            }
            grid->addWidget(key, r, col);
        }
    }
    for (int col = 0; col < 3; ++col)
        grid->setColumnStretch(col, 1);
    column->addLayout(grid);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    auto *cancel = new FlatDialogButton(u"Cancel"_s, FlatDialogButton::Secondary);
    cancel->setObjectName(u"keypadCancel"_s);
    auto *ok = new FlatDialogButton(u"Confirm"_s, FlatDialogButton::Primary);
    ok->setObjectName(u"keypadConfirm"_s);
    cancel->setFocusPolicy(Qt::NoFocus);
    ok->setFocusPolicy(Qt::NoFocus);
    cancel->setOnTap([this] { closeWithoutValue(); });
    ok->setOnTap([this] { confirm(); });
    buttons->addWidget(cancel, 1);
    buttons->addWidget(ok, 1);
    column->addLayout(buttons);

    setBodyWidget(content);
    setFocusPolicy(Qt::StrongFocus);
    redraw();
}

// Cancelling gives nullopt, while confirming an empty input gives 0.0, so callers can tell the two
// apart. The arguments are taken by value, so the coroutine holds its own copies while it waits.
QCoro::Task<std::optional<double>>
ScaledNumericKeypadDialog::show(QWidget *context, QString title, double value, bool allowDecimal,
                                std::optional<double> maxValue, std::optional<QString> prefixText)
{
    auto *dialog = new ScaledNumericKeypadDialog(title, value, allowDecimal, maxValue, prefixText,
                                                 context ? context->window() : nullptr);
    const std::optional<QVariant> answer = co_await dialog->showModal(context);
    if (!answer)
        co_return std::nullopt;
    co_return answer->toDouble();
}

// Formats with two decimals, then strips: 12.50 becomes "12.5", and 100.00 becomes "100." and then
// "100". The zeros of 100 itself survive because the point stands between them and the end when
// the pattern runs.
QString ScaledNumericKeypadDialog::trimTrailingZeros(double value)
{
    QString text = QString::number(value, 'f', 2);
    static const QRegularExpression zeros(u"0+$"_s);
    text.remove(zeros);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

QString ScaledNumericKeypadDialog::shownText() const
{
    return m_display->shownText();
}

// A trailing point is dropped before parsing, so "12." reads as 12. An empty input fails to parse
// and counts as 0.
double ScaledNumericKeypadDialog::value() const
{
    bool ok = false;
    QString text = m_input;
    if (text.endsWith(u'.'))
        text.chop(1);
    const double v = text.toDouble(&ok);
    return ok ? v : 0.0;
}

void ScaledNumericKeypadDialog::tapDigit(const QString &key)
{
    const bool point = key == u"."_s;
    const qsizetype dot = m_input.indexOf(u'.');
    if (point && (!m_allowDecimal || dot >= 0))
        return;
    // A point typed first becomes "0.", so the input never starts with a bare point.
    if (point && m_input.isEmpty()) {
        m_input = u"0."_s;
        redraw();
        return;
    }
    // With "12.34" the point is at index 2 and the size is 5, so 5 - 2 - 1 = 2 decimals are
    // already there and the key is dropped.
    if (dot >= 0 && m_input.size() - dot - 1 >= 2)
        return; // a third decimal is ignored
    m_input += key;
    redraw();
}

void ScaledNumericKeypadDialog::backspace()
{
    if (m_input.isEmpty())
        return;
    m_input.chop(1);
    redraw();
}

void ScaledNumericKeypadDialog::clear()
{
    m_input.clear();
    redraw();
}

void ScaledNumericKeypadDialog::confirm()
{
    double v = value();
    if (v < 0)
        v = 0;
    // A number above the limit is lowered to it without a message: with a limit of 500, typing 750
    // returns 500.
    if (m_maxValue && v > *m_maxValue)
        v = *m_maxValue;
    closeWith(v);
}

void ScaledNumericKeypadDialog::redraw()
{
    m_display->setShown(m_prefix, m_input);
}

void ScaledNumericKeypadDialog::showEvent(QShowEvent *event)
{
    KavrelDialogShell::showEvent(event);
    // The zero timer sets the focus once control is back in the event loop, after the show event
    // has been handled. With this as its context, it does not fire if the dialog is destroyed
    // first.
    QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
}

void ScaledNumericKeypadDialog::keyPressEvent(QKeyEvent *event)
{
    // Repeats are accepted for every key, so holding Backspace removes one character; clearing
    // everything needs the long press on the on-screen key.
    if (event->isAutoRepeat()) { // a held key types once
        event->accept();
        return;
    }
    const int key = event->key();
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        tapDigit(QString(QChar(u'0' + (key - Qt::Key_0))));
        event->accept();
        return;
    }
    // The comma counts as a point only on the number pad, where some layouts have it in place of
    // the point. The key is consumed even when decimals are not allowed.
    if (key == Qt::Key_Period ||
        (key == Qt::Key_Comma && event->modifiers().testFlag(Qt::KeypadModifier))) {
        if (m_allowDecimal)
            tapDigit(u"."_s);
        event->accept();
        return;
    }
    if (key == Qt::Key_Backspace) {
        backspace();
        event->accept();
        return;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        confirm();
        event->accept();
        return;
    }
    KavrelDialogShell::keyPressEvent(event); // Escape closes without a value
}
