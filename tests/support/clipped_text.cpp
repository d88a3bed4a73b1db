/*
 * Measures the text of visible widgets below a root and reports what needs more pixels than it
 * gets. For each widget `find` picks a measuring helper by type; the helper returns the text with
 * its needed and available width, or nothing when there is no text to judge. `find` then takes off
 * the pixels that ancestors cut away and keeps the shortfalls. The figures come from current fonts
 * and geometry, so the widgets must be shown and laid out first.
 */
#include "support/clipped_text.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextDocument>
#include <QToolButton>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace ClippedText {

namespace {

// The mark is looked for on the widget and upwards, so one mark covers a whole subtree. `root`
// itself is still checked before the walk stops: a marked root silences everything below it.
bool elidesOnPurpose(const QWidget *widget, const QWidget *root)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (w->property(ElidesProperty).toBool())
            return true;
        if (w == root)
            break;
    }
    return false;
}

// "&&" shows as "&", a single "&" marks the mnemonic and is not drawn.
QString withoutMnemonic(QString text)
{
    // The pair is parked as a control character first, or the removal of single ampersands would
    // take it too: "A && B &C" becomes "A & B C".
    text.replace(u"&&"_s, QString(QChar(0x1)));
    text.remove(u'&');
    text.replace(QChar(0x1), u'&');
    return text;
}

int widestLine(const QFontMetrics &fm, const QString &text)
{
    // `horizontalAdvance` measures text as one line, so lines are measured one by one. Empty text
    // gives 0.
    int widest = 0;
    for (const QString &line : text.split(u'\n'))
        widest = std::max(widest, fm.horizontalAdvance(line));
    return widest;
}

// How many pixels of the widget's width its ancestors cut off at the left and the right, up to
// `root`. A viewport that scrolls sideways cuts nothing: what it hides can be scrolled to.
int hiddenWidth(const QWidget *widget, const QWidget *root)
{
    // All edges are compared in the coordinates of `root`. A widget at x 90, 50 px wide, in a
    // parent that spans 0 to 100 shows 90 to 100, so 40 px are hidden.
    const int left = widget->mapTo(root, QPoint(0, 0)).x();
    const int right = left + widget->width();
    int shownLeft = left;
    int shownRight = right;
    for (const QWidget *p = widget->parentWidget(); p; p = p->parentWidget()) {
        // The walk ends at such a viewport, so ancestors further out are not counted either. A
        // viewport with no sideways range clips like an ordinary parent.
        if (auto *area = qobject_cast<const QAbstractScrollArea *>(p->parentWidget());
            area && area->viewport() == p && area->horizontalScrollBar()->maximum() > 0)
            break;
        const int pl = p->mapTo(root, QPoint(0, 0)).x();
        shownLeft = std::max(shownLeft, pl);
        shownRight = std::min(shownRight, pl + p->width());
        if (p == root)
            break;
    }
    // Right of a parent's edge the shown span turns negative; the clamp makes that "wholly hidden"
    // instead of more than the width.
    return widget->width() - std::max(0, shownRight - shownLeft);
}

// What a helper measured: the text for the report, and the widths in pixels that `find` compares.
struct Need
{
    QString text;
    int needs = 0;
    int has = 0;
};

std::optional<Need> labelNeed(const QLabel *label)
{
    if (label->text().isEmpty())
        return std::nullopt;
    QString text = label->text();
    // Markup must not be measured as text, so rich labels are reduced to their plain text. With
    // AutoText the choice is left to Qt's own guess.
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (rich) {
        QTextDocument doc;
        doc.setHtml(text);
        text = doc.toPlainText();
    }
    const QFontMetrics fm(label->font());
    const int margin = label->margin();
    const QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
    if (!label->wordWrap())
        return Need{text, widestLine(fm, text), room.width()};
    // A wrapped label cuts a word longer than its width, and lines below its height.
    int longestWord = 0;
    for (const QString &word : text.split(QRegularExpression(u"\\s+"_s), Qt::SkipEmptyParts))
        longestWord = std::max(longestWord, fm.horizontalAdvance(word));
    if (longestWord > room.width())
        return Need{text, longestWord, room.width()};
    // The very tall rectangle leaves the height free, so the result is how high the text grows
    // when wrapped at the room's width.
    const int height =
        fm.boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap | int(label->alignment()),
                        text)
            .height();
    if (height > room.height() + 2)
        return Need{text + u" (wrapped, "_s + QString::number(height) + u" px high in "_s +
                        QString::number(room.height()) + u")"_s,
                    longestWord + 1, longestWord};
    return Need{text, longestWord, room.width()};
}

std::optional<Need> buttonNeed(const QAbstractButton *button)
{
    if (button->text().isEmpty())
        return std::nullopt;
    const QStyle *style = button->style();
    // An icon costs its width plus a 4 px gap. Check boxes and radio buttons take that from the
    // room; the other buttons add it to the need.
    const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
    if (qobject_cast<const QCheckBox *>(button)) {
        const QString text = withoutMnemonic(button->text());
        const int has = button->width() - style->pixelMetric(QStyle::PM_IndicatorWidth) -
                        style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing) - icon;
        return Need{text, button->fontMetrics().horizontalAdvance(text), has};
    }
    if (qobject_cast<const QRadioButton *>(button)) {
        const QString text = withoutMnemonic(button->text());
        const int has = button->width() - style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth) -
                        style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing) - icon;
        return Need{text, button->fontMetrics().horizontalAdvance(text), has};
    }
    if (qobject_cast<const QPushButton *>(button) || qobject_cast<const QToolButton *>(button)) {
        const QString text = withoutMnemonic(button->text());
        const auto *tool = qobject_cast<const QToolButton *>(button);
        // An icon-only tool button does not draw its text, so there is nothing to cut.
        const bool iconOnly = tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly;
        if (iconOnly)
            return std::nullopt;
        return Need{text, button->fontMetrics().horizontalAdvance(text) + icon,
                    button->width() - 4};
    }
    // A button that paints itself keeps the font it draws its text in as its font, and its
    // paddings (and a painted icon) as its contents margins.
    const QString text = button->text();
    // The text is measured with its ampersands, since no mnemonic is stripped for this kind of
    // button.
    return Need{text, button->fontMetrics().horizontalAdvance(text) + icon,
                button->contentsRect().width()};
}

std::optional<Need> placeholderNeed(const QLineEdit *edit)
{
    // The hint is drawn only while the field is empty.
    if (!edit->text().isEmpty() || edit->placeholderText().isEmpty())
        return std::nullopt;
    // The line edit's own `initStyleOption` is protected, so the option is filled by hand to ask
    // the style for the text rectangle.
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = edit->contentsRect();
    option.lineWidth = edit->hasFrame()
                           ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit)
                           : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    option.features = QStyleOptionFrame::None;
    QRect room = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    room = room.marginsRemoved(edit->textMargins());
    // The icons and clear buttons inside the field take their room from the text.
    for (const QWidget *side : edit->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (!side->isVisible())
            continue;
        // The side a child's centre lies on decides which edge moves. In a field 200 px wide, an
        // icon covering x 4 to 19 moves the left edge to at least 20.
        if (side->geometry().center().x() < edit->width() / 2)
            room.setLeft(std::max(room.left(), side->geometry().right() + 1));
        else
            room.setRight(std::min(room.right(), side->geometry().left() - 1));
    }
    constexpr int textMargin = 2; // the line edit's own margin on each side of its text
    return Need{edit->placeholderText(),
                edit->fontMetrics().horizontalAdvance(edit->placeholderText()),
                room.width() - 2 * textMargin};
}

QString pathOf(const QWidget *widget, const QWidget *root)
{
    // Names are prepended, so the outermost comes first; widgets without an object name are
    // skipped.
    QStringList parts;
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (!w->objectName().isEmpty())
            parts.prepend(w->objectName());
        if (w == root)
            break;
    }
    return parts.join(u'/');
}

} // namespace

QStringList find(QWidget *root)
{
    QStringList findings;
    // `findChildren` leaves out the root, which may itself be a label or button.
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *widget : std::as_const(widgets)) {
        // `isVisible` is also false below a hidden ancestor, so a root that was never shown yields
        // no findings.
        if (!widget->isVisible() || elidesOnPurpose(widget, root))
            continue;
        std::optional<Need> need;
        if (auto *label = qobject_cast<QLabel *>(widget))
            need = labelNeed(label);
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            need = buttonNeed(button);
        else if (auto *edit = qobject_cast<QLineEdit *>(widget))
            need = placeholderNeed(edit);
        if (!need)
            continue;
        const int hidden = hiddenWidth(widget, root);
        // A label 80 px wide with 30 px cut off has 50 left: a text of 60 is reported although the
        // label alone could hold it.
        const int has = need->has - hidden;
        // One pixel of shortfall is tolerated: with 100 px of room a need of 101 passes and 102 is
        // reported.
        if (need->needs <= has + 1)
            continue;
        // The values go in with a single `arg` call, so a "%1" inside a widget's text is not
        // replaced.
        findings << u"%1 '%2' (%3): needs %4 px, has %5 px%6"_s.arg(
            QString::fromLatin1(widget->metaObject()->className()), need->text,
            pathOf(widget, root), QString::number(need->needs), QString::number(has),
            hidden > 0 ? u", %1 px cut off by its parent"_s.arg(hidden) : QString());
    }
    return findings;
}

} // namespace ClippedText
