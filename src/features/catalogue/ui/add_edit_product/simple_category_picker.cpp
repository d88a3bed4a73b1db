/*
 * Lets the user search, pick, create or delete a product category in a floating panel, and asks
 * for a new category's name in a second dialog. Typing in the search field sets the query and
 * rebuilds the rows; arrow keys and the mouse both move one shared highlight, and Return or a
 * click ends in the same choice step. Picking a category closes the panel with its name, while
 * creating and deleting are handed to the callbacks given at construction. The row list does not
 * change itself after those callbacks: new data comes in through setCategories. Both dialogs hide
 * the shell's title bar and work out their own panel size.
 */
#include "features/catalogue/ui/add_edit_product/simple_category_picker.h"

#include "design/buttons/destructive_action.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/buttons/flat_icon_button.h"
#include "design/dialogs/kavrel_dialog_title_bar.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/scaled_empty_state.h"
#include "design/widgets/themed_label.h"
#include "features/catalogue/ui/catalogue_look.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using CatalogueLook::pt;
using CatalogueLook::px;

namespace {

// Rows with exactly this name get no bin. The delete question spells the same word out in its own
// text as the place where items move, so the two must be changed together.
constexpr auto uncategorized = "Uncategorized";

// One row of the picker: a category (name, check mark, count badge, bin while highlighted) or the
// create row (plus icon, "Create "name"").
class PickerRow final : public QWidget
{
public:
    // The index must equal the row's position in the picker's row list, because hovering and
    // clicking pass it straight to the picker's highlight. rebuildRows keeps this true by counting
    // up from 0 and replacing the whole set each time.
    PickerRow(SimpleCategoryPickerDialog *picker, int index, const QString &name, int count,
              bool current, bool create, QWidget *parent)
        : QWidget(parent), m_picker(picker), m_index(index), m_name(name), m_count(count),
          m_current(current), m_create(create)
    {
        setObjectName(create ? u"createRow"_s : u"categoryRow"_s);
        setFixedHeight(qRound(px(44)));
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(label());
        if (!create && name != QLatin1StringView(uncategorized)) {
            m_bin = new FlatIconButton(CatalogueIcons::deleteIcon,
                                       AppThemeContext::semanticColors().error, this);
            m_bin->setObjectName(u"deleteCategory"_s);
            m_bin->setAccessibleName(u"Delete category "_s + name);
            // Keyboard focus has to stay in the search field, since the picker reads its
            // navigation keys through an event filter on that field.
            m_bin->setFocusPolicy(Qt::NoFocus);
            m_bin->hide();
            // The tap handler holds a guarded pointer and its own copy of the name, so it depends
            // on neither the row's members nor the picker still being there.
            QPointer<SimpleCategoryPickerDialog> owner(picker);
            const QString target = name;
            m_bin->setOnTap([owner, target] {
                if (owner)
                    owner->confirmDeleteCategory(target);
            });
        }
    }

    [[nodiscard]] QString label() const
    {
        return m_create ? u"Create \""_s + m_name + u'"' : m_name;
    }
    // Null for the create row and for "Uncategorized".
    [[nodiscard]] FlatIconButton *bin() const { return m_bin; }

    // Called by the picker's refreshHighlight on every row, with true for one row at most. The bin
    // appears only on the highlighted row, and the repaint is needed because background, name
    // weight, name colour and the badge position all depend on this flag.
    void setHighlighted(bool highlighted)
    {
        m_highlighted = highlighted;
        if (m_bin)
            m_bin->setVisible(highlighted);
        placeBin();
        update();
    }

protected:
    // Hovering moves the same highlight as the arrow keys, so there is never a second, mouse-only
    // selection.
    void enterEvent(QEnterEvent *) override { m_picker->setHighlighted(m_index); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The release must still be inside the row, so pressing and then dragging off it cancels
        // the pick.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            pickLater();
    }
    void resizeEvent(QResizeEvent *) override { placeBin(); }
    // A category row is laid out from both ends: the right side is filled first, moving the right
    // edge inwards, and the name gets whatever is left and is elided to fit. The create row has no
    // right side and returns early.
    void paintEvent(QPaintEvent *) override
    {
        const AppSemanticColors &c = AppThemeContext::semanticColors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(px(6), 2, -px(6), -2);
        if (m_highlighted) {
            painter.setPen(QPen(withOpacity(c.accent, 0.6), 1));
            painter.setBrush(withOpacity(c.accent, m_create ? 0.18 : 0.10));
            painter.drawRoundedRect(box, px(8), px(8));
        } else if (m_create) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(withOpacity(c.accent, 0.06));
            painter.drawRoundedRect(box, px(8), px(8));
        }
        double x = box.left() + px(12);
        if (m_create) {
            AppIcons::paint(painter, CatalogueIcons::add, QRectF(x, box.top(), px(20), box.height()),
                            px(18), c.accent);
            x += px(28);
            const QFont plain = CatalogueLook::sans(pt(14));
            const QFont heavy = CatalogueLook::sans(pt(14), 700);
            painter.setFont(plain);
            painter.setPen(c.textPrimary);
            const QString lead = u"Create "_s;
            painter.drawText(QRectF(x, box.top(), box.width(), box.height()),
                             Qt::AlignLeft | Qt::AlignVCenter, lead);
            // The lead word and the quoted name use different weights, so they are drawn
            // separately; the name starts where the measured lead ends.
            x += QFontMetricsF(plain).horizontalAdvance(lead);
            painter.setFont(heavy);
            const QString quoted = u'"' + m_name + u'"';
            painter.drawText(QRectF(x, box.top(), box.right() - x - px(8), box.height()),
                             Qt::AlignLeft | Qt::AlignVCenter,
                             QFontMetricsF(heavy).elidedText(quoted, Qt::ElideRight,
                                                             box.right() - x - px(8)));
            return;
        }
        // Right side: [bin] badge [check]
        double right = box.right() - px(10);
        // Room for the bin is kept only while it shows, so the badge shifts left on highlight. The
        // badge then ends px(20) plus the bin's width from the row's edge (6 + 10 + 4), while
        // placeBin starts the bin at px(12) plus its width, which leaves a gap of px(8).
        if (m_bin && m_highlighted)
            right -= m_bin->width() + px(4);
        const QFont badgeFont = CatalogueLook::mono(pt(11.5), 700);
        const QFontMetricsF bm(badgeFont);
        const QString count = QString::number(m_count);
        // The badge grows with its number but keeps a minimum width: in unscaled units, digits 8
        // wide give 22 and are raised to 26, while digits 21 wide give 35.
        const double badgeWidth = std::max(px(26), bm.horizontalAdvance(count) + px(14));
        const QRectF badge(right - badgeWidth, box.center().y() - px(11), badgeWidth, px(22));
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(c.textSecondary, 0.14));
        painter.drawRoundedRect(badge, px(11), px(11));
        painter.setFont(badgeFont);
        painter.setPen(c.textSecondary);
        painter.drawText(badge, Qt::AlignCenter, count);
        right = badge.left() - px(8);
        if (m_current) {
            AppIcons::paint(painter, CatalogueIcons::check,
                            QRectF(right - px(20), box.top(), px(20), box.height()), px(18),
                            c.positive);
            right -= px(26);
        }
        const QFont nameFont = CatalogueLook::sans(pt(14), m_highlighted ? 700 : 500);
        painter.setFont(nameFont);
        painter.setPen(m_highlighted ? c.accent : c.textPrimary);
        painter.drawText(QRectF(x, box.top(), right - x, box.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetricsF(nameFont).elidedText(m_name, Qt::ElideRight, right - x));
    }

private:
    // The bin is not in a layout, so it is placed by hand on each resize and highlight change:
    // centred vertically and px(12) from the right edge. Does nothing for rows without a bin.
    void placeBin()
    {
        if (!m_bin)
            return;
        const QSize size = m_bin->sizeHint();
        m_bin->setGeometry(width() - qRound(px(12)) - size.width(), (height() - size.height()) / 2,
                           size.width(), size.height());
    }
    void pickLater()
    {
        // The row goes away with the picker: act from the event loop, not from inside its handler.
        QPointer<SimpleCategoryPickerDialog> picker(m_picker);
        // Copied because this row may already be deleted when the queued call runs, for example
        // after the rows were rebuilt.
        const int index = m_index;
        // The picker is the context object, so Qt drops the queued call if the picker is destroyed
        // first.
        QMetaObject::invokeMethod(
            picker,
            [picker, index] {
                if (!picker)
                    return;
                // Highlight first, then send Return: the key handler chooses whatever row is
                // highlighted. Going through the key handler gives clicks and the keyboard one
                // path for both picking and creating.
                picker->setHighlighted(index);
                QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                picker->handleKeyEvent(&enter);
            },
            Qt::QueuedConnection);
    }

    SimpleCategoryPickerDialog *m_picker;
    int m_index;
    QString m_name;
    int m_count;
    bool m_current;
    bool m_create;
    bool m_highlighted = false;
    FlatIconButton *m_bin = nullptr;
};

// A small key cap and a word, for the footer.
QWidget *hintChip(const QString &key, const QString &word, QWidget *parent)
{
    auto *chip = new QWidget(parent);
    auto *row = new QHBoxLayout(chip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(qRound(px(5)));
    auto *cap = new ThemedLabel(key, &AppSemanticColors::textPrimary, chip);
    cap->setFont(CatalogueLook::mono(pt(11), 700));
    cap->setContentsMargins(qRound(px(6)), qRound(px(1)), qRound(px(6)), qRound(px(1)));
    cap->setStyleSheet(u"border: 1px solid %1; border-radius: 4px;"_s.arg(
        AppThemeContext::semanticColors().border.name()));
    row->addWidget(cap);
    auto *text = new ThemedLabel(word, &AppSemanticColors::textSecondary, chip);
    text->setTextStyle(pt(12), 500);
    row->addWidget(text);
    return chip;
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(u"background: %1;"_s.arg(AppThemeContext::semanticColors().border.name()));
    return line;
}

// A bin on a tinted tile, for the delete question.
class BinTile final : public QWidget
{
public:
    explicit BinTile(QWidget *parent) : QWidget(parent) { setFixedSize(48, 48); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppSemanticColors &c = AppThemeContext::semanticColors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(c.error, 0.14));
        painter.drawRoundedRect(QRectF(rect()), 12, 12);
        AppIcons::paint(painter, CatalogueIcons::deleteIcon, rect(), 24, c.error);
    }
};

// Yes/no question shown before a category is removed. It only reports the answer, true for Delete
// and false for Cancel; the deletion itself is up to confirmDeleteCategory, which treats closing
// without an answer like Cancel.
class DeleteCategoryDialog final : public KavrelDialogShell
{
public:
    DeleteCategoryDialog(const QString &name, QWidget *parent)
        : KavrelDialogShell(u"Delete Category"_s, parent)
    {
        setObjectName(u"deleteCategoryDialog"_s);
        auto *column = new QVBoxLayout(body());
        column->setContentsMargins(22, 18, 22, 18);
        column->setSpacing(12);
        column->addWidget(new BinTile(body()), 0, Qt::AlignHCenter);
        auto *message = new ThemedLabel(
            u"\""_s + name + u"\" will be removed; its items move to \"Uncategorized\"."_s,
            &AppSemanticColors::textPrimary, body());
        message->setObjectName(u"deleteCategoryMessage"_s);
        message->setTextStyle(14, 500);
        message->setAlignment(Qt::AlignCenter);
        message->setWordWrap(true);
        column->addWidget(message);
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        auto *cancel = new FlatDialogButton(u"Cancel"_s, FlatDialogButton::Secondary, body());
        cancel->setObjectName(u"cancel"_s);
        cancel->setOnTap([this] { closeWith(false); });
        auto *remove = new FlatDialogButton(u"Delete"_s, FlatDialogButton::Primary, body());
        remove->setObjectName(u"confirm"_s);
        DestructiveAction::mark(remove);
        remove->setOnTap([this] { closeWith(true); });
        row->addWidget(cancel, 1);
        row->addWidget(remove, 1);
        column->addLayout(row);
    }

protected:
    // Fixes the width at 380 and takes the height from the shell's own calculation, both cut down
    // to the room available: a room 300 wide gives a panel 300 wide.
    [[nodiscard]] QSize panelSize(const QSize &room) const override
    {
        const QSize natural = KavrelDialogShell::panelSize(room);
        return QSize(std::min(380, room.width()), std::min(natural.height(), room.height()));
    }
};

} // namespace

// --- picker -----------------------------------------------------------------------------------

SimpleCategoryPickerDialog::SimpleCategoryPickerDialog(const QStringList &categories,
                                                       const QHash<QString, int> &counts,
                                                       const QString &currentCategory,
                                                       Action onDelete, Action onCreateNew,
                                                       QWidget *parent)
    : KavrelDialogShell(u"Category"_s, parent), m_categories(categories), m_counts(counts),
      m_current(currentCategory), m_onDelete(std::move(onDelete)),
      m_onCreateNew(std::move(onCreateNew))
{
    setObjectName(u"categoryPicker"_s);
    titleBar()->hide(); // a floating panel without the standard title frame
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    auto *column = new QVBoxLayout(body());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(qRound(px(16)), qRound(px(10)), qRound(px(10)), qRound(px(10)));
    searchRow->setSpacing(qRound(px(8)));
    auto *icon = new ThemedLabel(QString(QChar(CatalogueIcons::search.codepoint)),
                                 &AppSemanticColors::textSecondary, body());
    icon->setFont(AppIcons::font(CatalogueIcons::search, px(20)));
    searchRow->addWidget(icon);
    m_search = new QLineEdit(body());
    m_search->setObjectName(u"categoryPickerSearch"_s);
    m_search->setPlaceholderText(u"Search or create a category…"_s);
    m_search->setAccessibleName(u"Search or create a category"_s);
    m_search->setFrame(false);
    m_search->setMinimumHeight(qRound(px(36)));
    m_search->setStyleSheet(u"QLineEdit { background: transparent; border: none; color: %1;"
                            " font-size: 16px; }"_s.arg(c.textPrimary.name()));
    // Focus stays in the search field, so the filter is what lets arrows, Return and Escape act on
    // the list while other keys go on to the text.
    m_search->installEventFilter(this);
    searchRow->addWidget(m_search, 1);
    auto *clear = new FlatIconButton(CatalogueIcons::close, c.textSecondary, body());
    clear->setObjectName(u"clearCategorySearch"_s);
    clear->setAccessibleName(u"Clear search"_s);
    clear->setFocusPolicy(Qt::NoFocus);
    // Clearing the field fires textChanged, which resets the query and highlight, hides this
    // button and rebuilds the rows.
    clear->setOnTap([this] { m_search->clear(); });
    clear->hide();
    m_clear = clear;
    searchRow->addWidget(clear);
    column->addLayout(searchRow);
    column->addWidget(divider(body()));

    m_scroll = new QScrollArea(body());
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(u"QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"_s);
    m_list = new QWidget(m_scroll);
    m_listColumn = new QVBoxLayout(m_list);
    m_listColumn->setContentsMargins(0, qRound(px(6)), 0, qRound(px(6)));
    m_listColumn->setSpacing(qRound(px(2)));
    // This stretch stays last in the column: rows are inserted at their index in front of it, so a
    // short list is pushed to the top.
    m_listColumn->addStretch(1);
    m_scroll->setWidget(m_list);
    column->addWidget(m_scroll, 1);

    // Shares its place with the scroll area, with the same stretch factor; rebuildRows shows
    // exactly one of the two.
    m_empty = new ScaledEmptyState(CatalogueIcons::category, u"NO CATEGORIES YET"_s,
                                   u"Create your first category below"_s, true, body());
    m_empty->setObjectName(u"pickerEmpty"_s);
    column->addWidget(m_empty, 1);
    column->addWidget(divider(body()));

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(qRound(px(16)), qRound(px(10)), qRound(px(12)), qRound(px(10)));
    footer->setSpacing(qRound(px(14)));
    footer->addWidget(hintChip(u"↑↓"_s, u"Navigate"_s, body()));
    footer->addWidget(hintChip(u"↵"_s, u"Select"_s, body()));
    footer->addWidget(hintChip(u"ESC"_s, u"Close"_s, body()));
    footer->addStretch(1);
    m_newCategory = new FlatDialogButton(u"New Category"_s, FlatDialogButton::Secondary, body());
    m_newCategory->setObjectName(u"newCategory"_s);
    m_newCategory->setIcon(CatalogueIcons::add);
    // Passes an empty name, unlike the create row, which passes the typed text. The picker does
    // not close itself in either case.
    m_newCategory->setOnTap([this] {
        if (m_onCreateNew)
            m_onCreateNew(QString());
    });
    footer->addWidget(m_newCategory);
    column->addLayout(footer);

    // The highlight returns to the first row because an old index would point at an unrelated row
    // in the newly filtered list.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_query = text;
        m_highlighted = 0;
        m_clear->setVisible(!text.isEmpty());
        rebuildRows();
    });
    // Run once by hand, as no text change has happened yet to fill the list.
    rebuildRows();
}

// Replaces the data while keeping the typed query. The highlight is kept if it fits the new list
// plus a create row: with three categories, indexes 0 to 3 stay and 4 goes back to 0.
void SimpleCategoryPickerDialog::setCategories(const QStringList &categories,
                                               const QHash<QString, int> &counts)
{
    m_categories = categories;
    m_counts = counts;
    if (m_highlighted >= std::max(1, int(categories.size()) + 1))
        m_highlighted = 0;
    rebuildRows();
}

// Case-insensitive substring match that keeps the given order. A blank or whitespace-only query
// returns the full list.
QStringList SimpleCategoryPickerDialog::filteredCategories() const
{
    const QString q = m_query.trimmed().toLower();
    if (q.isEmpty())
        return m_categories;
    QStringList out;
    for (const QString &name : m_categories) {
        if (name.toLower().contains(q))
            out.append(name);
    }
    return out;
}

// Tests for an equal name, ignoring case, in the full list rather than the filtered one. With
// "Pizza" present, "piz" offers both "Pizza" and a create row, while "pizza" offers only the
// existing category. With no categories, any non-blank text can be created.
bool SimpleCategoryPickerDialog::showCreateRow() const
{
    const QString t = m_query.trimmed();
    if (t.isEmpty())
        return false;
    return std::none_of(m_categories.cbegin(), m_categories.cend(), [&t](const QString &name) {
        return name.compare(t, Qt::CaseInsensitive) == 0;
    });
}

// The create row, when shown, comes last, so its index equals the number of filtered categories.
// rebuildRows and choose rely on the same order.
int SimpleCategoryPickerDialog::rowCount() const
{
    return int(filteredCategories().size()) + (showCreateRow() ? 1 : 0);
}

QString SimpleCategoryPickerDialog::emptyTitle() const
{
    // isHidden reports the widget's own hidden flag, so the answer is right even before the dialog
    // is on screen, when isVisible would be false.
    return m_empty->isHidden() ? QString() : m_empty->title();
}

QString SimpleCategoryPickerDialog::rowLabel(const QWidget *row)
{
    // PickerRow is local to this source and has no Q_OBJECT, so qobject_cast cannot be used on it.
    // Null or any other widget gives an empty label.
    const auto *r = dynamic_cast<const PickerRow *>(row);
    return r ? r->label() : QString();
}

bool SimpleCategoryPickerDialog::rowHasBin(const QWidget *row)
{
    const auto *r = dynamic_cast<const PickerRow *>(row);
    return r && r->bin() && !r->bin()->isHidden();
}

QWidget *SimpleCategoryPickerDialog::rowBin(const QWidget *row)
{
    const auto *r = dynamic_cast<const PickerRow *>(row);
    return r ? r->bin() : nullptr;
}

// Throws away all rows and builds them again from the query, category list, counts and current
// category. Call it after any of these change.
void SimpleCategoryPickerDialog::rebuildRows()
{
    // A rebuild can be set off while a row or its bin is still handling an event, so deletion is
    // deferred. Hiding takes the old rows out of view at once, until the event loop deletes them.
    for (QWidget *row : std::as_const(m_rows)) {
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();
    const QStringList names = filteredCategories();
    int index = 0;
    for (const QString &name : names) {
        auto *row = new PickerRow(this, index, name, m_counts.value(name), name == m_current, false,
                                  m_list);
        // Counting from 0 puts new rows ahead of the old hidden ones that may still sit in the
        // layout; hidden widgets take up no space there.
        m_listColumn->insertWidget(index, row);
        m_rows.append(row);
        ++index;
    }
    if (showCreateRow()) {
        auto *row = new PickerRow(this, index, m_query.trimmed(), 0, false, true, m_list);
        m_listColumn->insertWidget(index, row);
        m_rows.append(row);
    }
    // A query that matches nothing still yields a create row, so the list is empty only when there
    // are no categories and the query is blank.
    const bool empty = m_rows.isEmpty();
    m_scroll->setVisible(!empty);
    m_empty->setVisible(empty);
    if (empty) {
        if (m_query.isEmpty())
            m_empty->setContent(CatalogueIcons::category, u"NO CATEGORIES YET"_s,
                                u"Create your first category below"_s);
        else
            m_empty->setContent(CatalogueIcons::searchOff, u"NO MATCHES"_s,
                                u"Try a different search term"_s);
    }
    // New rows start without a highlight, so the current index has to be applied again.
    refreshHighlight();
}

void SimpleCategoryPickerDialog::setHighlighted(int index)
{
    // Skips the repaint and scrolling when the mouse enters the row that is already highlighted.
    if (index == m_highlighted)
        return;
    m_highlighted = index;
    refreshHighlight();
}

void SimpleCategoryPickerDialog::refreshHighlight()
{
    // The static cast holds because only rebuildRows fills this list, and only with PickerRow
    // objects. An index outside the list simply leaves every row plain.
    for (int i = 0; i < m_rows.size(); ++i)
        static_cast<PickerRow *>(m_rows.at(i))->setHighlighted(i == m_highlighted);
    if (m_highlighted >= 0 && m_highlighted < m_rows.size())
        m_scroll->ensureWidgetVisible(m_rows.at(m_highlighted), 0, 0);
}

// Maps a row index to its action: with two matches, 0 and 1 close the panel with that name, and 2
// is the create row. Only the upper bound is checked, so the index must not be negative.
void SimpleCategoryPickerDialog::choose(int index)
{
    const QStringList names = filteredCategories();
    if (index < names.size()) {
        closeWith(names.at(index));
        return;
    }
    if (showCreateRow() && m_onCreateNew)
        m_onCreateNew(m_query.trimmed());
}

// Returns true when the key was used. Key repeats are refused, so holding Return cannot choose
// again and again.
bool SimpleCategoryPickerDialog::handleKeyEvent(QKeyEvent *event)
{
    if (event->type() != QEvent::KeyPress || event->isAutoRepeat())
        return false;
    const int total = rowCount();
    // Prevents a modulo by zero below. With no rows every key, Escape included, is left to the
    // caller.
    if (total == 0)
        return false;
    switch (event->key()) {
    case Qt::Key_Down:
        setHighlighted((m_highlighted + 1) % total);
        return true;
    case Qt::Key_Up:
        // Adding the total keeps the result non-negative: from row 0 of 3, (0 - 1 + 3) % 3 gives
        // 2, the last row. Down wraps the other way, from 2 to 0.
        setHighlighted((m_highlighted - 1 + total) % total);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        choose(m_highlighted);
        return true;
    case Qt::Key_Escape:
        closeWithoutValue();
        return true;
    default:
        return false;
    }
}

bool SimpleCategoryPickerDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_search && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (handleKeyEvent(key))
            return true;
        // A held arrow moves one step only; it is not passed on to the field either.
        if (key->isAutoRepeat() && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down))
            return true;
    }
    return KavrelDialogShell::eventFilter(watched, event);
}

// The name is taken by value because the coroutine outlives the call that started it; a reference
// could dangle once it is suspended.
QCoro::Task<> SimpleCategoryPickerDialog::confirmDeleteCategory(QString name)
{
    // The picker may be destroyed while the question is open, so its members may be read after the
    // wait only if this pointer is still set.
    QPointer self(this);
    auto *dialog = new DeleteCategoryDialog(name, window());
    const std::optional<QVariant> answer = co_await dialog->showModal(this);
    if (!answer || !answer->toBool())
        co_return;
    // Works on a local copy, so the callback stays alive even if calling it brings down the
    // picker.
    Action onDelete = self ? m_onDelete : Action();
    if (onDelete)
        onDelete(name);
}

// Sized from the whole dialog area, not the room passed in. An area of 1000 by 800 gives 500 by
// 480; 1400 by 1000 is capped at 560 by 560. The final minimum wins over the lower limits, so an
// area 400 wide gives 400 rather than 420.
QSize SimpleCategoryPickerDialog::panelSize(const QSize &) const
{
    const QSize window = size();
    const int width = std::clamp(window.width() / 2, 420, 560);
    const int height = std::clamp(int(window.height() * 0.6), 360, 560);
    return QSize(std::min(width, window.width()), std::min(height, window.height()));
}

void SimpleCategoryPickerDialog::placePanel()
{
    // Above the middle: vertical alignment -0.35.
    const QRect geometry = panel()->geometry();
    // An area 800 high with a 480 high panel leaves 320 free; half of that times 0.65 puts the top
    // at 104, where centring would give 160. A panel taller than the area stays at 0.
    const int free = height() - geometry.height();
    panel()->move(geometry.x(), std::max(0, qRound(free / 2.0 * 0.65)));
}

void SimpleCategoryPickerDialog::showEvent(QShowEvent *event)
{
    KavrelDialogShell::showEvent(event);
    // Must follow the shell's handler, as it adjusts the panel geometry found at that point;
    // resizeEvent keeps the same order.
    placePanel();
    m_search->setFocus();
}

void SimpleCategoryPickerDialog::resizeEvent(QResizeEvent *event)
{
    KavrelDialogShell::resizeEvent(event);
    placePanel();
}

// --- new category -----------------------------------------------------------------------------

SimpleNewCategoryDialog::SimpleNewCategoryDialog(const QString &initialName, QWidget *parent)
    : KavrelDialogShell(u"New Category"_s, parent)
{
    setObjectName(u"newCategoryDialog"_s);
    titleBar()->hide();
    auto *column = new QVBoxLayout(body());
    column->setContentsMargins(22, 18, 22, 18);
    column->setSpacing(8);
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    auto *bar = new QFrame(body());
    bar->setFixedSize(4, 18);
    bar->setStyleSheet(u"background: %1; border-radius: 2px;"_s.arg(
        AppThemeContext::semanticColors().accent.name()));
    header->addWidget(bar);
    auto *title = new ThemedLabel(u"NEW CATEGORY"_s, &AppSemanticColors::textPrimary, body());
    title->setTextStyle(16, 800, 1);
    header->addWidget(title, 1);
    column->addLayout(header);
    auto *subtitle = new ThemedLabel(u"Used to group similar items on the menu"_s,
                                     &AppSemanticColors::textSecondary, body());
    subtitle->setTextStyle(13, 400);
    column->addWidget(subtitle);
    column->addSpacing(6);
    auto *label = new ThemedLabel(u"CATEGORY NAME"_s, &AppSemanticColors::textSecondary, body());
    label->setTextStyle(11.5, 700, 0.8);
    column->addWidget(label);
    m_field = new QLineEdit(initialName, body());
    m_field->setObjectName(u"newCategoryName"_s);
    m_field->setPlaceholderText(u"e.g., Beverages, Snacks"_s);
    m_field->setAccessibleName(u"Category name"_s);
    m_field->setMinimumHeight(40);
    m_field->setStyleSheet(CatalogueLook::fieldStyle());
    column->addWidget(m_field);
    m_counter = new ThemedLabel(QString(), &AppSemanticColors::textSecondary, body());
    m_counter->setObjectName(u"nameCounter"_s);
    m_counter->setTextStyle(12, 600);
    column->addWidget(m_counter, 0, Qt::AlignRight);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    m_cancel = new FlatDialogButton(u"Cancel"_s, FlatDialogButton::Secondary, body());
    m_cancel->setObjectName(u"cancel"_s);
    m_cancel->setOnTap([this] { closeWithoutValue(); });
    m_create = new FlatDialogButton(u"Create"_s, FlatDialogButton::Primary, body());
    m_create->setObjectName(u"create"_s);
    m_create->setIcon(CatalogueIcons::add);
    m_create->setOnTap([this] {
        // Checked again here, so an invalid name cannot close the dialog however the tap arrives.
        // The result is trimmed, matching what was validated and counted.
        if (isNameValid())
            closeWith(m_field->text().trimmed());
    });
    row->addWidget(m_cancel, 1);
    row->addWidget(m_create, 1);
    column->addSpacing(6);
    column->addLayout(row);
    connect(m_field, &QLineEdit::textChanged, this, [this] { refresh(); });
    // The initial name was set before the signal was connected, so the counter and button need
    // this first update.
    refresh();
}

// Counts the trimmed text in UTF-16 units: "  Tea " has length 3, and spaces alone have length 0
// and are refused.
bool SimpleNewCategoryDialog::isNameValid() const
{
    const qsizetype length = m_field->text().trimmed().size();
    return length >= 1 && length <= 50;
}

QString SimpleNewCategoryDialog::counterText() const
{
    return m_counter->text();
}

// Keeps the counter and the Create button in step with the field. The field sets no length limit
// here, so a long name stays typed, shows for example "51 / 50" and disables Create.
void SimpleNewCategoryDialog::refresh()
{
    m_counter->setText(u"%1 / 50"_s.arg(m_field->text().trimmed().size()));
    const bool valid = isNameValid();
    m_counter->setColorRole(valid ? &AppSemanticColors::positive : &AppSemanticColors::textSecondary);
    m_create->setInteractive(valid);
}

QSize SimpleNewCategoryDialog::panelSize(const QSize &room) const
{
    const QSize natural = KavrelDialogShell::panelSize(room);
    // 35 percent of the dialog's width within limits: 2000 gives 700, capped at 480, and 900 gives
    // 315, raised to 360.
    const int width = std::clamp(int(size().width() * 0.35), 360, 480);
    return QSize(std::min(width, room.width()),
                 std::min(natural.height() - titleBar()->height(), room.height()));
}

void SimpleNewCategoryDialog::showEvent(QShowEvent *event)
{
    KavrelDialogShell::showEvent(event);
    m_field->setFocus();
    // Puts the cursor after a prefilled name without selecting it, so typing continues the name
    // instead of replacing it.
    m_field->end(false);
}

// Resolves to the trimmed name, or to nullopt when the dialog closes without a value. The initial
// name is passed by value so the coroutine owns it, and a null context gives a dialog without a
// parent.
QCoro::Task<std::optional<QString>> showSimpleNewCategoryDialog(QWidget *context, QString initialName)
{
    auto *dialog = new SimpleNewCategoryDialog(initialName, context ? context->window() : nullptr);
    const std::optional<QVariant> answer = co_await dialog->showModal(context);
    if (!answer)
        co_return std::nullopt;
    co_return answer->toString();
}
