/*
 * Builds two modal text dialogs, one with preset chips above its text field and one with the field
 * alone, and draws the chips. The field's text is the one record of the notes: a chip tap rewrites
 * that comma-separated text, and a text change makes the chips compare their labels with it again.
 * Save closes a dialog with the trimmed text and Cancel closes it without a value. The coroutine
 * waiting in show() then turns the result into a string or nullopt.
 */
#include "features/billing/ui/special_notes_dialog.h"

#include "core/theme/text_style.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/themed_label.h"
#include "design/widgets/flow_layout.h"

#include <QtMath>
#include <QHBoxLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The field comes back without a parent, because both constructors call this in their initialiser
// list, before the content widget exists. Adding it to the column layout later gives it its
// parent.
QPlainTextEdit *noteField(const QString &hint, const QString &text)
{
    auto *field = new QPlainTextEdit;
    field->setPlaceholderText(hint);
    field->setPlainText(text);
    field->setFixedHeight(85); // 100 base units; the text scrolls inside
    // Tab moves the focus on instead of putting a tab character into the notes.
    field->setTabChangesFocus(true);
    field->setFocusPolicy(Qt::ClickFocus); // takes no focus by itself
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    // The colours are read here, once, and written into the style sheet as text. QColor::name()
    // gives #rrggbb without the alpha, so a translucent colour would come out opaque.
    field->setStyleSheet(u"QPlainTextEdit { background: %1; color: %2; border: 1px solid %3;"
                         " border-radius: 8px; padding: 6px; font-size: 13px; }"_s.arg(
                             c.surfaceElevated.name(), c.textPrimary.name(), c.border.name()));
    return field;
}

// Both dialogs use this row. The Save action comes from the caller and runs at the tap, so it sees
// the text as it is then. The Cancel action keeps the shell pointer, so the row must not outlive
// the dialog it sits in.
QHBoxLayout *buttonRow(KavrelDialogShell *shell, std::function<void()> onSave)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    row->addStretch(1);
    auto *cancel = new FlatDialogButton(u"Cancel"_s, FlatDialogButton::Secondary);
    cancel->setObjectName(u"cancel"_s);
    cancel->setOnTap([shell] { shell->closeWithoutValue(); });
    auto *save = new FlatDialogButton(u"Save"_s, FlatDialogButton::Primary);
    save->setObjectName(u"save"_s);
    save->setOnTap(std::move(onSave));
    row->addWidget(cancel);
    row->addWidget(save);
    return row;
}

// Empty parts stay in the result: "a,,b" gives "a", "" and "b", and an empty text gives one empty
// part. togglePreset drops them itself.
QStringList parts(const QString &text)
{
    QStringList out;
    for (const QString &part : text.split(u','))
        out.append(part.trimmed());
    return out;
}

} // namespace

// --- NotePresetChip -----------------------------------------------------------------------------

NotePresetChip::NotePresetChip(const QString &label, QWidget *parent)
    : KitButton(parent), m_look(this, ButtonLook{})
{
    // The label does double duty: redrawChips reads it back with text() and looks for it in the
    // notes, so it must stay equal to the preset.
    setText(label);
    setObjectName(u"preset_"_s + label);
    setAccessibleName(label);
    // A click does not switch the chip by itself. Its state is m_active, which follows the text of
    // the field through setActive.
    setCheckable(false);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A virtual call made while the base class is being constructed cannot reach this override, so
    // the first look has to be set here.
    refreshState();
}

void NotePresetChip::setActive(bool active)
{
    // redrawChips calls this for each chip on every text change. Without the early return, each
    // keystroke would set the look of unchanged chips again.
    if (m_active == active)
        return;
    m_active = active;
    refreshState();
}

// Measures with the same font that paintEvent draws with, so the two must change together. The
// width is rounded up to keep the last letter from being cut: a text 48.2 wide gives 49 + 26 = 75,
// which leaves 13 on either side.
QSize NotePresetChip::sizeHint() const
{
    const QFontMetricsF metrics(designFont(FontFamilies::outfit, 12.5, 600));
    return QSize(qCeil(metrics.horizontalAdvance(text())) + 26, 30);
}

void NotePresetChip::refreshState()
{
    KitButton::refreshState();
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    const QColor primary = AppThemeContext::colorScheme().primary;
    ButtonLook look;
    look.borderWidth = 1;
    // An active chip looks the same with or without the pointer over it; hovering tints only a
    // neutral chip.
    if (m_active) {
        look.fill = primary;
        look.border = primary;
        look.text = Qt::white;
    } else {
        look.fill = isHovered() ? withOpacity(primary, 0.08) : c.surfaceElevated;
        look.border = isHovered() ? withOpacity(primary, 0.5) : c.border;
        look.text = c.textPrimary;
    }
    // The look is handed to the transition and not painted directly; paintEvent draws whatever
    // current() returns at that moment.
    m_look.retarget(look, 120);
}

void NotePresetChip::paintEvent(QPaintEvent *)
{
    const ButtonLook look = m_look.current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen one unit wide is centred on its path, so the box is moved in by half a unit to keep
    // the whole border inside the widget. At a height of 30 the box is 29 high and the corner
    // radius 14.5, which makes the ends half circles.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(look.border, look.borderWidth));
    painter.setBrush(look.fill);
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.setPen(look.text);
    painter.setFont(designFont(FontFamilies::outfit, 12.5, 600));
    painter.drawText(box, Qt::AlignCenter, text());
}

// --- ScaledSpecialNotesDialog -------------------------------------------------------------------

const QStringList &ScaledSpecialNotesDialog::presets()
{
    // A preset must not contain a comma. The notes are split at commas, so such a preset would
    // never equal a single part and its chip would never become active.
    static const QStringList list = {u"No onion"_s, u"Extra spicy"_s, u"Less oil"_s,
                                     u"Extra gravy"_s, u"No garlic"_s};
    return list;
}

// Whole parts are compared, not substrings: "Extra gravy, no onion" holds the preset "No onion",
// but "no onions" does not.
bool ScaledSpecialNotesDialog::isPresetActive(const QString &text, const QString &preset)
{
    const QString wanted = preset.toLower();
    for (const QString &part : parts(text))
        if (part.toLower() == wanted)
            return true;
    return false;
}

// For the preset "No onion", the text "no onion, , call me" becomes "call me", and a second toggle
// gives "call me, No onion". The other parts keep their order and their own spelling.
QString ScaledSpecialNotesDialog::togglePreset(const QString &text, const QString &preset)
{
    QStringList kept;
    for (const QString &part : parts(text))
        if (!part.isEmpty())
            kept.append(part);
    if (isPresetActive(text, preset))
        kept.removeIf([&preset](const QString &part) {
            return part.compare(preset, Qt::CaseInsensitive) == 0;
        });
    else
        kept.append(preset);
    return kept.join(u", "_s);
}

ScaledSpecialNotesDialog::ScaledSpecialNotesDialog(const QString &notes, QWidget *parent)
    : KavrelDialogShell(u"Special Notes"_s, parent),
      m_field(noteField(u"e.g., no onions, extra spicy..."_s, notes))
{
    setObjectName(u"specialNotesDialog"_s);
    setBarrierDismissible(false);
    m_field->setObjectName(u"notesField"_s);

    auto *content = new QWidget;
    content->setFixedWidth(357); // 420 base units
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(12);

    auto *intro = new ThemedLabel(u"Add instructions or notes for this item"_s,
                                  &AppSemanticColors::textSecondary);
    intro->setTextStyle(12.5, 500);
    column->addWidget(intro);

    auto *chipRow = new QWidget;
    auto *flow = new FlowLayout(chipRow, 8, 8);
    for (const QString &preset : presets()) {
        auto *chip = new NotePresetChip(preset);
        // The tap uses the overload with one argument, which writes to the field; the static one
        // with two arguments only computes the new text.
        chip->setOnTap([this, preset] { togglePreset(preset); });
        flow->addWidget(chip);
        m_chips.append(chip);
    }
    column->addWidget(chipRow);
    column->addWidget(m_field);
    column->addLayout(buttonRow(this, [this] { closeWith(m_field->toPlainText().trimmed()); }));
    setBodyWidget(content);

    // The initial notes were set before this connection existed, so no signal reported them. The
    // direct call below lights the chips whose presets are already in the notes.
    connect(m_field, &QPlainTextEdit::textChanged, this, [this] { redrawChips(); });
    redrawChips();
}

QCoro::Task<std::optional<QString>> ScaledSpecialNotesDialog::show(QWidget *context, QString notes)
{
    auto *dialog = new ScaledSpecialNotesDialog(notes, context ? context->window() : nullptr);
    const std::optional<QVariant> answer = co_await dialog->showModal(context);
    // An empty string is still an answer, so saving an empty field stays distinct from cancelling.
    if (!answer)
        co_return std::nullopt;
    co_return answer->toString();
}

void ScaledSpecialNotesDialog::togglePreset(const QString &preset)
{
    // setPlainText puts the cursor at the start and clears the undo history. The cursor is
    // therefore moved to the end, so that typing goes on after the last note.
    m_field->setPlainText(togglePreset(m_field->toPlainText(), preset));
    QTextCursor cursor = m_field->textCursor();
    cursor.movePosition(QTextCursor::End);
    m_field->setTextCursor(cursor);
    redrawChips();
}

void ScaledSpecialNotesDialog::redrawChips()
{
    const QString text = m_field->toPlainText();
    // as_const keeps the loop from detaching the list, which would copy it if it were shared.
    for (NotePresetChip *chip : std::as_const(m_chips))
        chip->setActive(isPresetActive(text, chip->text()));
}

// --- ScaledOrderCommentDialog -------------------------------------------------------------------

ScaledOrderCommentDialog::ScaledOrderCommentDialog(const QString &initialComment, QWidget *parent)
    : KavrelDialogShell(u"Order Wise Comments"_s, parent),
      m_field(noteField(u"Add a comment..."_s, initialComment))
{
    setObjectName(u"orderCommentDialog"_s);
    setBarrierDismissible(false);
    m_field->setObjectName(u"commentField"_s);

    auto *content = new QWidget;
    content->setFixedWidth(357);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(10);
    auto *label = new ThemedLabel(u"Comments"_s, &AppSemanticColors::textPrimary);
    label->setTextStyle(13, 600);
    column->addWidget(label);
    column->addWidget(m_field);
    // The text is read when Save is tapped, and there are no chips to update, so this dialog needs
    // no connection to textChanged.
    column->addLayout(buttonRow(this, [this] { closeWith(m_field->toPlainText().trimmed()); }));
    setBodyWidget(content);
}

QCoro::Task<std::optional<QString>> ScaledOrderCommentDialog::show(QWidget *context,
                                                                  QString initialComment)
{
    auto *dialog =
        new ScaledOrderCommentDialog(initialComment, context ? context->window() : nullptr);
    const std::optional<QVariant> answer = co_await dialog->showModal(context);
    if (!answer)
        co_return std::nullopt;
    co_return answer->toString();
}
