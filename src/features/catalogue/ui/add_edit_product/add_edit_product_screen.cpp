/*
 * Shows the form for adding or editing one product, with a live receipt preview beside it. The
 * widgets are built first, then filled from the product, and after that refresh redraws the
 * derived parts from fields and members whenever something changes. The product itself is stored
 * only on save, after the form has passed its checks, whereas creating or deleting a category
 * takes effect at once. Dialogs are awaited as coroutines or answer through callbacks, so the
 * screen may be gone by the time they reply. Closing reports whether anything changed and returns
 * to the last page of the stack.
 */
#include "features/catalogue/ui/add_edit_product/add_edit_product_screen.h"

#include "design/buttons/destructive_action.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/buttons/flat_icon_button.h"
#include "design/dialogs/kavrel_dialog_shell.h"
#include "design/dialogs/kavrel_dialog_title_bar.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/themed_label.h"
#include "design/widgets/flow_layout.h"
#include "features/catalogue/product_service.h"
#include "features/catalogue/ui/add_edit_product/product_previews.h"
#include "features/catalogue/ui/add_edit_product/simple_category_picker.h"
#include "features/catalogue/ui/add_edit_product/smart_product_options_manager.h"
#include "features/catalogue/ui/catalogue_look.h"
#include "features/catalogue/ui/catalogue_ui_dependencies.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using CatalogueLook::pt;
using CatalogueLook::px;

namespace {

// What one food-type pill shows: the type it selects, its label and the colour it takes when
// chosen.
struct PillLook
{
    FoodType type;
    const char *label;
    QColor color;
};

// The order here is the order of the pills on screen. refresh pairs m_pills with this table by
// index, so the two must stay equally long and in the same order.
const PillLook pillLooks[] = {
    {FoodType::veg, "Veg", QColor(0x00, 0x64, 0x00)},
    {FoodType::nonVeg, "Non-Veg", QColor(0xB2, 0x22, 0x22)},
    {FoodType::egg, "Egg", QColor(0xFF, 0x57, 0x22)},
};

// The preview has its own, brighter colours, separate from those of the pills. The return after
// the switch covers a value outside the enum and answers with the colour of veg.
QColor previewFoodColor(FoodType type)
{
    switch (type) {
    case FoodType::veg:
        return QColor(0x4C, 0xAF, 0x50);
    case FoodType::egg:
        return QColor(0xFF, 0x98, 0x00);
    case FoodType::nonVeg:
        return QColor(0xF4, 0x43, 0x36);
    }
    return QColor(0x4C, 0xAF, 0x50);
}

// The small upright accent stripe in front of a title. It reads its colour while painting, so a
// repaint after a theme change picks up the new one.
class AccentBar final : public QWidget
{
public:
    explicit AccentBar(QWidget *parent) : QWidget(parent) { setFixedSize(qRound(px(4)), qRound(px(22))); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppThemeContext::semanticColors().accent);
        // A radius of half the width rounds both ends completely.
        painter.drawRoundedRect(QRectF(rect()), width() / 2.0, width() / 2.0);
    }
};

// The category box: the category text, or a muted hint, and a drop-down arrow. Click, Enter or
// Space opens the picker.
class CategoryBox final : public QWidget
{
public:
    explicit CategoryBox(QWidget *parent) : QWidget(parent)
    {
        setObjectName(u"categoryBox"_s);
        // Without strong focus the box could not be reached by Tab, and the key handler below
        // would never run.
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(40);
        setMinimumWidth(qRound(px(180)));
    }
    std::function<void()> onOpen;
    void setText(const QString &text)
    {
        m_text = text;
        // The box paints its own text, so a screen reader learns the category only through this
        // name. An empty category is announced with the same hint that is painted.
        setAccessibleName(u"Category: "_s + (text.isEmpty() ? u"Select a category"_s : text));
        update();
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Opening waits for the release and needs the pointer still inside, so a press can be
        // called off by dragging away.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onOpen)
            onOpen();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // The Down key opens the picker as well, as in an ordinary combo box.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
             event->key() == Qt::Key_Space || event->key() == Qt::Key_Down) && onOpen) {
            onOpen();
            return;
        }
        // Keys that are not handled go to the base class, which leaves them for the parent widget.
        QWidget::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent *) override
    {
        const AppSemanticColors &c = AppThemeContext::semanticColors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(hasFocus() ? c.accent : c.border, 1));
        painter.setBrush(c.surfaceElevated);
        // The half-pixel inset puts the one-pixel outline fully inside the widget; on the bare
        // edge half of it would be cut off.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        const QFont font = CatalogueLook::sans(14);
        painter.setFont(font);
        painter.setPen(m_text.isEmpty() ? c.textSecondary : c.textPrimary);
        // The text starts at 10 and ends 30 before the right edge, just where the arrow's area
        // begins. In a box 180 wide the text gets 10 to 150, and longer names are shortened with
        // an ellipsis.
        const QRectF text(10, 0, width() - 40, height());
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetricsF(font).elidedText(m_text.isEmpty() ? u"Select a category"_s : m_text,
                                                        Qt::ElideRight, text.width()));
        AppIcons::paint(painter, CatalogueIcons::dropDown, QRectF(width() - 30, 0, 24, height()), 22,
                        c.textSecondary);
    }

private:
    QString m_text;
};

QFrame *panelCard(QWidget *parent)
{
    auto *card = new QFrame(parent);
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    card->setObjectName(u"panelCard"_s);
    // The selector names this frame, so frames nested in the card do not inherit its border. The
    // colours are written into the style sheet as text here, so they stay as they are when the
    // theme changes later.
    card->setStyleSheet(u"QFrame#panelCard { background: %1; border: 1px solid %2; border-radius: 10px; }"_s
                            .arg(c.surface.name(), c.border.name()));
    return card;
}

// Puts a caption over an editable control. Unlike field(), it has no error line and sets no
// accessible name, so the caller has to name the control.
QWidget *miniCell(const QString &caption, QWidget *value, QWidget *parent)
{
    auto *cell = new QWidget(parent);
    auto *column = new QVBoxLayout(cell);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    auto *label = new ThemedLabel(caption, &AppSemanticColors::textSecondary, cell);
    label->setTextStyle(pt(11.5), 600);
    column->addWidget(label);
    column->addWidget(value);
    return cell;
}

// A small read-only cell: a caption over a value.
QWidget *miniStat(const QString &caption, const QString &value, QWidget *parent)
{
    auto *cell = new QFrame(parent);
    cell->setObjectName(u"miniStat"_s);
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    cell->setStyleSheet(u"QFrame#miniStat { background: %1; border: 1px solid %2; border-radius: 8px; }"_s
                            .arg(c.surfaceElevated.name(), c.border.name()));
    // Caption and value are joined as "Half|" plus the price text. variantCells() reads the cells
    // back through this name, so its form matters beyond accessibility.
    cell->setAccessibleName(caption + u'|' + value);
    auto *column = new QVBoxLayout(cell);
    column->setContentsMargins(10, 6, 10, 6);
    column->setSpacing(1);
    auto *top = new ThemedLabel(caption, &AppSemanticColors::textSecondary, cell);
    top->setTextStyle(pt(11.5), 500);
    column->addWidget(top);
    auto *bottom = new ThemedLabel(value, &AppSemanticColors::textPrimary, cell);
    bottom->setFont(CatalogueLook::mono(pt(13.5), 700));
    column->addWidget(bottom);
    return cell;
}

// Creates the clickable word in a panel's header that shows and switches the panel's state. It is
// born without text; styleStateWord supplies that on each refresh.
QPushButton *stateWord(QWidget *parent, const QString &name)
{
    auto *word = new QPushButton(parent);
    word->setObjectName(name);
    word->setFlat(true);
    word->setCursor(Qt::PointingHandCursor);
    return word;
}

void styleStateWord(QPushButton *word, const QString &text, const QColor &color)
{
    word->setText(text);
    // The border colour carries its opacity, so it needs the form with alpha. The plain name()
    // used for the text colour would drop it and give a solid border.
    word->setStyleSheet(u"QPushButton { color: %1; border: 1px solid %2; border-radius: 10px;"
                        " padding: 2px 10px; font-weight: 800; font-size: 12px; background: transparent; }"
                        " QPushButton:focus { border: 1px solid %1; }"_s
                            .arg(color.name(), withOpacity(color, 0.35).name(QColor::HexArgb)));
}

// The delete question of the editor.
class DeleteItemDialog final : public KavrelDialogShell
{
public:
    DeleteItemDialog(const QString &name, QWidget *parent) : KavrelDialogShell(u"Delete item"_s, parent)
    {
        setObjectName(u"deleteItemDialog"_s);
        // The dialog draws its own header with stripe and warning icon, so the shell's title bar
        // is hidden. The title is still passed to the shell.
        titleBar()->hide();
        auto *column = new QVBoxLayout(body());
        column->setContentsMargins(22, 18, 22, 18);
        column->setSpacing(12);
        auto *header = new QHBoxLayout;
        header->setSpacing(8);
        header->addWidget(new AccentBar(body()));
        auto *icon = new ThemedLabel(QString(QChar(CatalogueIcons::warning.codepoint)),
                                     &AppSemanticColors::error, body());
        icon->setFont(AppIcons::font(CatalogueIcons::warning, 22));
        header->addWidget(icon);
        auto *title = new ThemedLabel(u"Delete item"_s, &AppSemanticColors::textPrimary, body());
        title->setTextStyle(17, 800);
        header->addWidget(title, 1);
        column->addLayout(header);
        auto *message = new ThemedLabel(u"Remove \""_s + name + u"\" permanently?"_s,
                                        &AppSemanticColors::textPrimary, body());
        message->setObjectName(u"deleteItemMessage"_s);
        message->setTextStyle(14, 500);
        message->setWordWrap(true);
        column->addWidget(message);
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        row->addStretch(1);
        auto *cancel = new FlatDialogButton(u"Cancel"_s, FlatDialogButton::Outlined, body());
        cancel->setObjectName(u"cancel"_s);
        // Cancel closes without a value and Delete closes with true; showDeleteDialog goes on only
        // for the second.
        cancel->setOnTap([this] { closeWithoutValue(); });
        auto *remove = new FlatDialogButton(u"Delete"_s, FlatDialogButton::Primary, body());
        remove->setObjectName(u"confirm"_s);
        DestructiveAction::mark(remove);
        remove->setOnTap([this] { closeWith(true); });
        row->addWidget(cancel);
        row->addWidget(remove);
        column->addLayout(row);
    }

protected:
    [[nodiscard]] QSize panelSize(const QSize &room) const override
    {
        // The hidden title bar's height is taken off the shell's size, so no empty strip is left.
        // With a natural height of 240 and a bar of 40 the panel is 200 high. Width is 400, and
        // neither side may exceed the room.
        const QSize natural = KavrelDialogShell::panelSize(room);
        return QSize(std::min(400, room.width()),
                     std::min(natural.height() - titleBar()->height(), room.height()));
    }
};

// Compares just what decides a rebuild of the cells: id, name and price, in order. Lists of
// different length are unequal, and so are the same variants in another order. Add-ons are left
// out because the cells do not show them.
bool sameCells(const QList<ExtendedProductVariant> &a, const QList<ExtendedProductVariant> &b)
{
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(),
                      [](const ExtendedProductVariant &x, const ExtendedProductVariant &y) {
                          return x.id == y.id && x.name == y.name && x.price == y.price;
                      });
}

} // namespace

// Opens the editor over the page that from belongs to. It climbs the parents to the nearest
// stacked widget that holds from, directly or deeper down; without one, or with a null from, the
// editor becomes a window of its own.
AddEditProductScreen *AddEditProductScreen::push(QWidget *from, const std::optional<Product> &product)
{
    QStackedWidget *stack = nullptr;
    for (QWidget *w = from; w; w = w->parentWidget()) {
        if ((stack = qobject_cast<QStackedWidget *>(w)) && stack->indexOf(from) >= 0)
            break;
        if (stack && stack->isAncestorOf(from))
            break;
        // Clears a stack that failed both tests, such as from itself being one, so that it is not
        // used after the loop ends.
        stack = nullptr;
    }
    auto *editor = new AddEditProductScreen(product, stack);
    if (stack) {
        stack->addWidget(editor);
        stack->setCurrentWidget(editor);
    } else {
        // A separate window has no parent to delete it, so it must delete itself on closing.
        editor->setAttribute(Qt::WA_DeleteOnClose);
        editor->show();
    }
    // Focus is set after the page switch, because the switch can move the focus itself.
    editor->m_name->setFocus();
    return editor;
}

// The GST setting is read once, so a change made while the editor is open has no effect on it.
// Text fields call refresh on any change, and refresh touches widgets from every panel. No field
// may therefore receive text with its signals on until the last panel and the preview exist.
AddEditProductScreen::AddEditProductScreen(const std::optional<Product> &product, QWidget *parent)
    : QWidget(parent), m_products(CatalogueUiDependencies::get().productService()), m_product(product),
      m_gstEnabled(CatalogueUiDependencies::get().isGstEnabled())
{
    setObjectName(u"addEditProductScreen"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());

    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The form lies inside the scroll area's viewport, and both are made transparent so that the
    // background painted by paintEvent shows through.
    scroll->setStyleSheet(u"QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"_s);
    auto *form = new QWidget(scroll);
    auto *formColumn = new QVBoxLayout(form);
    formColumn->setContentsMargins(qRound(px(22)), qRound(px(8)), qRound(px(22)), qRound(px(22)));
    formColumn->setSpacing(qRound(px(16)));

    auto *summary = new QHBoxLayout;
    summary->setSpacing(4);
    // The lead has its own label because it is muted, while the changing parts behind it use the
    // accent colour.
    auto *lead = new ThemedLabel(u"Editing → "_s, &AppSemanticColors::textSecondary, form);
    lead->setTextStyle(pt(14), 500);
    summary->addWidget(lead);
    m_summaryParts = new ThemedLabel(QString(), &AppSemanticColors::accent, form);
    m_summaryParts->setObjectName(u"editingSummary"_s);
    m_summaryParts->setTextStyle(pt(14), 700);
    summary->addWidget(m_summaryParts, 1);
    formColumn->addLayout(summary);
    formColumn->addWidget(buildFieldStrip(form));

    auto *panels = new QHBoxLayout;
    panels->setSpacing(qRound(px(16)));
    panels->addWidget(buildVariantsPanel(form), 1);
    panels->addWidget(buildInventoryPanel(form), 1);
    formColumn->addLayout(panels);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    m_save = new FlatDialogButton(isEdit() ? u"Update"_s : u"Save"_s, FlatDialogButton::Secondary, form);
    m_save->setObjectName(u"saveItem"_s);
    m_save->setIcon(isEdit() ? CatalogueIcons::taskDone : CatalogueIcons::checkCircle);
    m_save->setOnTap([this] { save(); });
    buttons->addWidget(m_save);
    // The Remove button exists only while editing, as a new product has nothing stored to delete.
    if (isEdit()) {
        m_remove = new FlatDialogButton(u"Remove"_s, FlatDialogButton::Primary, form);
        m_remove->setObjectName(u"removeItem"_s);
        DestructiveAction::mark(m_remove);
        m_remove->setIcon(CatalogueIcons::deleteIcon);
        m_remove->setOnTap([this] { showDeleteDialog(); });
        buttons->addWidget(m_remove);
    }
    formColumn->addLayout(buttons);
    formColumn->addStretch(1);
    scroll->setWidget(form);
    row->addWidget(scroll, 1);
    m_preview = new ProductReceiptPreview(this);
    row->addWidget(m_preview);
    column->addLayout(row, 1);

    // The fields are filled with their signals blocked, so one explicit refresh must follow to
    // bring summary, pills, panels and preview into line.
    applyInitialState();
    refresh();
}

AddEditProductScreen::~AddEditProductScreen() = default;

QWidget *AddEditProductScreen::buildHeader()
{
    auto *bar = new QWidget(this);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(qRound(px(18)), qRound(px(12)), qRound(px(18)), qRound(px(8)));
    row->setSpacing(qRound(px(10)));
    row->addWidget(new AccentBar(bar));
    auto *back = new FlatIconButton(CatalogueIcons::arrowBack, AppThemeContext::semanticColors().textPrimary, bar);
    back->setObjectName(u"back"_s);
    back->setAccessibleName(u"Back"_s);
    back->setToolTip(u"Back"_s);
    // Leaving by Back reports false, and unsaved input is dropped without a question.
    back->setOnTap([this] { closeScreen(false); });
    auto *square = new QFrame(bar);
    square->setObjectName(u"backSquare"_s);
    square->setStyleSheet(u"QFrame#backSquare { border: 1px solid %1; border-radius: 8px; }"_s.arg(
        AppThemeContext::semanticColors().border.name()));
    auto *squareLayout = new QHBoxLayout(square);
    squareLayout->setContentsMargins(2, 2, 2, 2);
    squareLayout->addWidget(back);
    row->addWidget(square);
    auto *title = new ThemedLabel(isEdit() ? u"EDIT ITEM"_s : u"ADD ITEM"_s,
                                  &AppSemanticColors::textPrimary, bar);
    title->setTextStyle(pt(20), 800, 1.2);
    row->addWidget(title, 1);
    return bar;
}

// Creates a styled input whose text changes, typed or set by code, lead to refresh.
QLineEdit *AddEditProductScreen::textField(const QString &name, const QString &hint, QWidget *parent,
                                           bool number)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setPlaceholderText(hint);
    field->setMinimumHeight(40);
    field->setStyleSheet(CatalogueLook::fieldStyle());
    // The hint only selects a suitable on-screen keyboard. Letters can still be typed or pasted,
    // so the text has to be checked when it is read.
    if (number)
        field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    connect(field, &QLineEdit::textChanged, this, [this] { refresh(); });
    return field;
}

// Stacks a caption, the control and, if asked for, a hidden error label. The label is returned
// through error; a null pointer means the field never shows an error.
QWidget *AddEditProductScreen::field(const QString &label, QWidget *control, ThemedLabel **error,
                                     QWidget *parent)
{
    auto *cell = new QWidget(parent);
    auto *column = new QVBoxLayout(cell);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *caption = new ThemedLabel(label, &AppSemanticColors::textSecondary, cell);
    caption->setTextStyle(pt(12.5), 600);
    column->addWidget(caption);
    column->addWidget(control);
    control->setAccessibleName(label);
    if (error) {
        *error = new ThemedLabel(QString(), &AppSemanticColors::error, cell);
        (*error)->setTextStyle(pt(12), 500);
        (*error)->hide();
        column->addWidget(*error);
    }
    // The stretch keeps caption and control at the top when a neighbouring field grows by its
    // error line.
    column->addStretch(1);
    return cell;
}

QWidget *AddEditProductScreen::buildFieldStrip(QWidget *parent)
{
    auto *strip = new QWidget(parent);
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(qRound(px(14)));
    m_name = textField(u"itemName"_s, u"Enter item name"_s, strip);
    // textEdited fires for typing but not for setText, so the message goes away once the user
    // corrects the field. The label it hides is created by the field() call that follows, before
    // anyone can type.
    connect(m_name, &QLineEdit::textEdited, this, [this] { m_nameError->hide(); });
    row->addWidget(field(u"Item Name"_s, m_name, &m_nameError, strip), 3);
    m_price = textField(u"price"_s, u"0.00"_s, strip, true);
    m_price->setMaximumWidth(qRound(px(140)));
    connect(m_price, &QLineEdit::textEdited, this, [this] { m_priceError->hide(); });
    row->addWidget(field(u"Price"_s, m_price, &m_priceError, strip), 1);

    auto *pills = new QWidget(strip);
    pills->setObjectName(u"foodTypePills"_s);
    auto *pillRow = new QHBoxLayout(pills);
    pillRow->setContentsMargins(0, 0, 0, 0);
    pillRow->setSpacing(6);
    for (const PillLook &look : pillLooks) {
        auto *pill = new QPushButton(QString::fromLatin1(look.label), pills);
        // The hyphen is removed from the object name, so "Non-Veg" becomes pillNonVeg.
        pill->setObjectName(u"pill"_s + QString::fromLatin1(look.label).remove(u'-'));
        pill->setCursor(Qt::PointingHandCursor);
        pill->setMinimumHeight(40);
        const FoodType type = look.type;
        connect(pill, &QPushButton::clicked, this, [this, type] { setFoodType(type); });
        pillRow->addWidget(pill);
        m_pills.append(pill);
    }
    row->addWidget(field(u"Food Type"_s, pills, nullptr, strip));

    auto *category = new CategoryBox(strip);
    category->onOpen = [this] { showCategoryPicker(); };
    // The member is kept as a plain widget because CategoryBox is known in this source file alone;
    // refresh casts it back.
    m_categoryBox = category;
    row->addWidget(field(u"Category"_s, category, nullptr, strip), 2);
    m_code = textField(u"productCode"_s, u"Optional"_s, strip);
    m_code->setMaximumWidth(qRound(px(150)));
    row->addWidget(field(u"Code"_s, m_code, nullptr, strip), 1);
    return strip;
}

QWidget *AddEditProductScreen::buildVariantsPanel(QWidget *parent)
{
    QFrame *card = panelCard(parent);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 12, 16, 14);
    column->setSpacing(10);
    auto *header = new QHBoxLayout;
    auto *title = new ThemedLabel(u"VARIANTS & ADD-ONS"_s, &AppSemanticColors::textPrimary, card);
    title->setTextStyle(pt(13), 800, 1);
    header->addWidget(title, 1);
    m_variantsWord = stateWord(card, u"variantsState"_s);
    // The handler turns the present state around at the time of the click, so the word itself
    // holds no state.
    connect(m_variantsWord, &QPushButton::clicked, this, [this] { toggleVariants(!m_variantsOn); });
    header->addWidget(m_variantsWord);
    column->addLayout(header);
    auto *off = new ThemedLabel(u"Tap OFF to add size or weight options with their own prices"_s,
                                &AppSemanticColors::textSecondary, card);
    off->setTextStyle(pt(12.5), 400);
    off->setWordWrap(true);
    m_variantsOffLine = off;
    column->addWidget(off);
    // The container starts empty, and refresh fills it the first time variants are on. Its
    // FlowLayout wraps the cells when a row is full, with gaps of 8.
    m_variantCells = new QWidget(card);
    new FlowLayout(m_variantCells, 8, 8);
    column->addWidget(m_variantCells);
    column->addStretch(1);
    return card;
}

QWidget *AddEditProductScreen::buildInventoryPanel(QWidget *parent)
{
    QFrame *card = panelCard(parent);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 12, 16, 14);
    column->setSpacing(10);
    auto *header = new QHBoxLayout;
    auto *title = new ThemedLabel(u"INVENTORY"_s, &AppSemanticColors::textPrimary, card);
    title->setTextStyle(pt(13), 800, 1);
    header->addWidget(title, 1);
    m_inventoryWord = stateWord(card, u"inventoryState"_s);
    connect(m_inventoryWord, &QPushButton::clicked, this, [this] { toggleTrackInventory(!m_tracking); });
    header->addWidget(m_inventoryWord);
    column->addLayout(header);
    auto *off = new ThemedLabel(u"Tap OFF to track stock counts and get low-stock alerts"_s,
                                &AppSemanticColors::textSecondary, card);
    off->setTextStyle(pt(12.5), 400);
    off->setWordWrap(true);
    m_inventoryOffLine = off;
    column->addWidget(off);
    m_inventoryCells = new QWidget(card);
    auto *row = new QHBoxLayout(m_inventoryCells);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // The three fields always exist, even with tracking off. The container is merely hidden, so
    // their texts survive switching tracking off and on.
    m_stock = textField(u"stock"_s, u"0"_s, m_inventoryCells, true);
    m_threshold = textField(u"lowStockThreshold"_s, u"10"_s, m_inventoryCells, true);
    m_cost = textField(u"costPrice"_s, u"0.00"_s, m_inventoryCells, true);
    row->addWidget(miniCell(u"Stock"_s, m_stock, m_inventoryCells));
    row->addWidget(miniCell(u"Low at"_s, m_threshold, m_inventoryCells));
    row->addWidget(miniCell(u"Cost (₹)"_s, m_cost, m_inventoryCells));
    // miniCell leaves its controls unnamed, so they get their names here; the cost is named
    // without the currency sign.
    m_stock->setAccessibleName(u"Stock"_s);
    m_threshold->setAccessibleName(u"Low at"_s);
    m_cost->setAccessibleName(u"Cost"_s);
    column->addWidget(m_inventoryCells);
    column->addStretch(1);
    return card;
}

// Brings members and fields to their opening values, from the product or from the defaults for a
// new one. It runs once, after the widgets are built.
void AddEditProductScreen::applyInitialState()
{
    // Without the blockers each setText would call refresh on a form that is only half loaded.
    const QSignalBlocker blockName(m_name), blockPrice(m_price), blockCode(m_code),
        blockStock(m_stock), blockThreshold(m_threshold), blockCost(m_cost);
    if (!m_product) {
        m_businessType = u"Food"_s;
        // A new item starts as Food, which takes 5 percent when GST is enabled and 0 otherwise.
        m_gstPercent = m_gstEnabled ? 5 : 0;
        m_stock->setText(u"0"_s);
        m_threshold->setText(u"10"_s);
        m_unit = u"piece"_s;
    } else {
        const Product &p = *m_product;
        m_name->setText(p.name);
        m_price->setText(QString::number(p.price, 'f', 2));
        m_category = p.category;
        m_code->setText(p.productCode);
        m_businessType = p.businessType;
        m_variantsOn = p.hasVariants;
        // Variants are loaded even when the product has them switched off, so they reappear when
        // the panel is turned on.
        for (const ProductVariant &variant : p.variants) {
            // Add-ons are kept beside the variants under the variant's id. A variant without an
            // entry there gets an empty list.
            const QList<ProductAddOn> addOns =
                p.variantAddOns ? p.variantAddOns->value(variant.id) : QList<ProductAddOn>();
            m_variants.append(ExtendedProductVariant::fromBase(variant, addOns));
        }
        m_foodType = p.foodType;
        m_tracking = p.trackInventory;
        m_stock->setText(QString::number(p.stockQuantity));
        m_threshold->setText(QString::number(p.lowStockThreshold));
        // A cost of zero is shown as an empty field, so the 0.00 hint appears instead of a typed
        // value.
        m_cost->setText(p.costPrice > 0 ? QString::number(p.costPrice, 'f', 2) : QString());
        m_unit = p.unit;
        // For Food with GST enabled, 5 replaces the stored rate: a stored 12 becomes 5. With
        // another business type, or with GST disabled, the 12 is kept.
        m_gstPercent = (p.businessType == u"Food"_s && m_gstEnabled) ? 5 : p.gstPercent;
    }
    // Taken after the field is filled, so it is the exact text the form opened with. formValues
    // passes it on beside the current text.
    m_initialStockText = m_stock->text();
}

// Category lookups need a business type, so an empty one is treated as Food here. The member stays
// empty, and formValues passes it on as it is.
QString AddEditProductScreen::businessTypeOrFood() const
{
    return m_businessType.isEmpty() ? u"Food"_s : m_businessType;
}

// Joins name, price, food type and, with variants on, their number. An empty name reads "Item
// Name", an unreadable price counts as 0, and 249.75 is rounded to ₹250. One variant gives "1
// variant", none or several take the plural.
QString AddEditProductScreen::editingSummary() const
{
    QStringList parts;
    const QString name = m_name->text().trimmed();
    parts.append(name.isEmpty() ? u"Item Name"_s : name);
    parts.append(u"₹"_s + QString::number(ProductForm::readDecimal(m_price->text()).value_or(0), 'f', 0));
    parts.append(CatalogueLook::foodTypeWord(m_foodType));
    if (m_variantsOn) {
        const qsizetype n = m_variants.size();
        parts.append(QString::number(n) + u" variant"_s + (n == 1 ? QString() : u"s"_s));
    }
    return u"Editing → "_s + parts.join(u" · "_s);
}

QString AddEditProductScreen::nameError() const
{
    // isHidden looks at the label's own flag, so the answer is right even while the whole screen
    // is not visible. The text alone would not do, because hiding an error leaves its old text in
    // place.
    return m_nameError->isHidden() ? QString() : m_nameError->text();
}

QString AddEditProductScreen::priceError() const
{
    return m_priceError->isHidden() ? QString() : m_priceError->text();
}

// Reads back what the panel shows, as the accessible names of the cells in the form caption|value.
// The "+ Manage" button is a child with a name too, so it is part of the list.
QStringList AddEditProductScreen::variantCells() const
{
    QStringList cells;
    for (QWidget *cell : m_variantCells->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        // Replaced cells remain children until the event loop deletes them; they are hidden
        // already, and this test leaves them out.
        if (!cell->isHidden() && !cell->accessibleName().isEmpty())
            cells.append(cell->accessibleName());
    }
    return cells;
}

QString AddEditProductScreen::variantsStateWord() const
{
    return m_variantsWord->text();
}

QString AddEditProductScreen::inventoryStateWord() const
{
    return m_inventoryWord->text();
}

// Throws the present cells away and builds one per variant, with the Manage button last. The
// button is rebuilt as well, because it lies in the same layout.
void AddEditProductScreen::refreshVariantCells()
{
    QLayout *flow = m_variantCells->layout();
    while (QLayoutItem *item = flow->takeAt(0)) {
        if (item->widget()) {
            item->widget()->hide(); // gone from the screen now, deleted from the event loop
            item->widget()->deleteLater();
        }
        // takeAt hands over the layout item but not its widget, so the two are freed separately.
        delete item;
    }
    for (const ExtendedProductVariant &variant : m_variants) {
        QWidget *cell = miniStat(variant.name, CatalogueLook::rupees(variant.price), m_variantCells);
        flow->addWidget(cell);
        // A child created under a parent that is already on screen stays hidden until it is shown.
        cell->show();
    }
    auto *manage = new QPushButton(u"+ Manage"_s, m_variantCells);
    manage->setObjectName(u"manageVariants"_s);
    manage->setAccessibleName(u"+ Manage"_s);
    manage->setCursor(Qt::PointingHandCursor);
    manage->setMinimumHeight(44);
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    manage->setStyleSheet(u"QPushButton { color: %1; border: 1px dashed %1; border-radius: 8px;"
                          " padding: 0 14px; font-weight: 700; background: transparent; }"
                          " QPushButton:focus { border: 2px solid %1; }"_s.arg(c.accent.name()));
    connect(manage, &QPushButton::clicked, this, [this] { showProductOptionsPopup(); });
    flow->addWidget(manage);
    manage->show();
}

// Brings everything derived up to date: summary, category box, pills, both panels and the preview.
// It reads the text fields but never writes to them, so calling it from their change signal cannot
// loop.
void AddEditProductScreen::refresh()
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    const QString summary = editingSummary();
    // Cuts the first 10 characters, "Editing → ", because the label in front already shows them.
    // The literal must match the one in editingSummary().
    m_summaryParts->setText(summary.mid(QStringLiteral("Editing → ").size()));
    static_cast<CategoryBox *>(m_categoryBox)->setText(m_category);

    for (qsizetype i = 0; i < m_pills.size(); ++i) {
        const PillLook &look = pillLooks[i];
        const bool chosen = look.type == m_foodType;
        QString style;
        // In dark mode the label colour is lightened, since the deep tones are hard to read there:
        // the green of Veg goes from #006400 to #00AA00.
        if (chosen) {
            style = u"QPushButton { background: %1; border: 1px solid %2; color: %3; border-radius: 18px;"
                    " padding: 0 14px; font-weight: 700; }"_s.arg(
                        withOpacity(look.color, 0.16).name(QColor::HexArgb),
                        withOpacity(look.color, 0.5).name(QColor::HexArgb),
                        (AppThemeContext::isDarkMode() ? look.color.lighter(170) : look.color).name());
        } else {
            style = u"QPushButton { background: transparent; border: 1px solid %1; color: %2;"
                    " border-radius: 18px; padding: 0 14px; font-weight: 500; }"_s.arg(
                        c.border.name(), c.textSecondary.name());
        }
        style += u" QPushButton:focus { border: 2px solid %1; }"_s.arg(c.accent.name());
        m_pills[i]->setStyleSheet(style);
        // Selection is otherwise visible through colour and weight alone, so it is also given as a
        // description.
        m_pills[i]->setAccessibleDescription(chosen ? u"selected"_s : QString());
    }

    if (m_variantsOn) {
        const qsizetype n = m_variants.size();
        styleStateWord(m_variantsWord, QString::number(n) + u" VARIANT"_s + (n == 1 ? QString() : u"S"_s),
                       c.accent);
    } else {
        styleStateWord(m_variantsWord, u"OFF"_s, c.textSecondary);
    }
    m_variantsOffLine->setVisible(!m_variantsOn);
    m_variantCells->setVisible(m_variantsOn);
    // The cells are built again only when the variants changed, not at every keystroke.
    if (m_variantsOn &&
        (m_variantCells->layout()->count() == 0 || !sameCells(m_shownCells, m_variants))) {
        refreshVariantCells();
        // Remembers what the cells now show, for the comparison at the next refresh. While
        // variants are off nothing is rebuilt or remembered, so edits made meanwhile are noticed
        // when they are turned on.
        m_shownCells = m_variants;
    }
    styleStateWord(m_inventoryWord, m_tracking ? u"TRACKING"_s : u"OFF"_s,
                   m_tracking ? c.positive : c.textSecondary);
    m_inventoryOffLine->setVisible(!m_tracking);
    m_inventoryCells->setVisible(m_tracking);

    ReceiptPreviewData data;
    data.name = m_name->text();
    // Half-typed numbers must not disturb the preview: an unreadable price or stock counts as 0,
    // and an unreadable threshold as 10, the same as its hint.
    data.price = ProductForm::readDecimal(m_price->text()).value_or(0);
    data.category = m_category;
    data.productCode = m_code->text();
    data.foodTypeLabel = CatalogueLook::foodTypeWord(m_foodType);
    data.foodTypeColor = previewFoodColor(m_foodType);
    data.variantsOn = m_variantsOn;
    // The preview gets no variants while they are off, although m_variants still holds them.
    if (m_variantsOn) {
        for (const ExtendedProductVariant &v : m_variants)
            data.variants.append({v.name, v.price});
    }
    data.tracking = m_tracking;
    data.stock = ProductForm::readWholeNumber(m_stock->text()).value_or(0);
    data.lowStockThreshold = ProductForm::readWholeNumber(m_threshold->text()).value_or(10);
    m_preview->setData(data);
}

// Only the switch changes; the variants are kept, so turning it on again brings them back.
void AddEditProductScreen::toggleVariants(bool on)
{
    m_variantsOn = on;
    refresh();
}

void AddEditProductScreen::toggleTrackInventory(bool on)
{
    m_tracking = on;
    refresh();
}

void AddEditProductScreen::setFoodType(FoodType type)
{
    m_foodType = type;
    refresh();
}

// Takes the complete list from the options manager and replaces the old one. Its refresh rebuilds
// the cells if id, name or price differ.
void AddEditProductScreen::setEditingVariants(const QList<ExtendedProductVariant> &variants)
{
    m_variants = variants;
    refresh();
}

// Copies the form's state for ProductForm. Numbers go along as raw text, because parsing and
// judging them is left to ProductForm::check and build.
ProductForm::Values AddEditProductScreen::formValues() const
{
    ProductForm::Values v;
    v.name = m_name->text();
    v.priceText = m_price->text();
    v.category = m_category;
    v.productCode = m_code->text();
    v.stockText = m_stock->text();
    v.thresholdText = m_threshold->text();
    v.costText = m_cost->text();
    // The form has no control for unit, business type or GST rate, so these travel from
    // applyInitialState to the saved product through the members.
    v.unit = m_unit;
    v.businessType = m_businessType;
    v.gstPercent = m_gstPercent;
    v.foodType = m_foodType;
    v.trackInventory = m_tracking;
    v.variants = m_variants;
    v.initialStockText = m_initialStockText;
    return v;
}

// Checks the form, builds the product and stores it. A failure at any stage restores the button
// and leaves the form open with its input; success closes the screen.
void AddEditProductScreen::save()
{
    // Blocks a second save while one is under way. The flag is not cleared on success, so a late
    // click cannot save again before the screen is gone.
    if (m_saving)
        return;
    m_saving = true;
    m_nameError->hide();
    m_priceError->hide();
    m_save->setText(u"Saving…"_s);
    m_save->setInteractive(false);
    // Each exit that leaves the screen open has to call this, or the button would remain disabled
    // with the text "Saving…".
    auto stop = [this] {
        m_saving = false;
        m_save->setText(isEdit() ? u"Update"_s : u"Save"_s);
        m_save->setInteractive(true);
    };
    const ProductForm::Values values = formValues();
    const ProductForm::Check check = ProductForm::check(values);
    // Name and price are both examined before returning, so the user sees both messages at once.
    if (!check.nameError.isEmpty()) {
        m_nameError->setText(check.nameError);
        m_nameError->show();
    }
    if (!check.priceError.isEmpty()) {
        m_priceError->setText(check.priceError);
        m_priceError->show();
    }
    if (!check.nameError.isEmpty() || !check.priceError.isEmpty()) {
        stop();
        return;
    }
    // The stock cell has no error line of its own, so this failure is reported as a toast.
    if (check.stockInvalid) {
        ScaledAppToast::show(this, QString::fromLatin1(ProductForm::StockInvalid), ToastType::error);
        stop();
        return;
    }
    // The product is read afresh because it may have changed since the editor opened, for example
    // its stock through a sale. build receives both the opened and the current state.
    const std::optional<Product> storedNow = isEdit() ? m_products.getById(m_product->id) : std::nullopt;
    // Dereferencing the price relies on check supplying one whenever priceError is empty; the
    // returns above ensure that this line is not reached with a price error.
    const Product product = ProductForm::build(values, *check.price, m_product, storedNow);
    try {
        m_products.save(product);
    } catch (const std::exception &error) {
        ScaledAppToast::show(this, QString::fromUtf8(error.what()), ToastType::error);
        stop();
        return;
    }
    closeScreen(true);
}

// Asks before deleting and closes the screen once the product is removed. The method is suspended
// while the dialog is open, and other events go on meanwhile.
QCoro::Task<> AddEditProductScreen::showDeleteDialog()
{
    // A product that was never stored has no id to delete.
    if (!m_product)
        co_return;
    QPointer self(this);
    const QString id = m_product->id;
    // The question names the item as it stands in the field now, which may differ from the stored
    // name.
    auto *dialog = new DeleteItemDialog(m_name->text(), window());
    const std::optional<QVariant> answer = co_await dialog->showModal(this);
    // Closing without a value and a false value both mean that the product stays.
    if (!answer || !answer->toBool())
        co_return;
    try {
        m_products.remove(id);
    } catch (const std::exception &error) {
        if (self)
            ScaledAppToast::show(this, QString::fromUtf8(error.what()), ToastType::error);
        co_return;
    }
    // The screen may have been closed during the wait, and then there is nothing left to close.
    if (self)
        closeScreen(true);
}

// Fills both arguments afresh, discarding their old content. Only products of this business type
// in a listed category are counted, and a category without products has no entry in counts at all.
void AddEditProductScreen::recountCategories(QStringList &categories, QHash<QString, int> &counts) const
{
    categories = m_products.getCategories(businessTypeOrFood(), false);
    counts.clear();
    for (const Product &product : m_products.getAll()) {
        if (product.businessType == businessTypeOrFood() && categories.contains(product.category))
            counts[product.category] += 1;
    }
}

// Lets the user choose, delete or create a category. A choice arrives as the dialog's answer,
// while deletion and creation come through the two callbacks while it is open.
QCoro::Task<> AddEditProductScreen::showCategoryPicker()
{
    // One picker at a time: another click while it is open does nothing.
    if (m_picker)
        co_return;
    QPointer self(this);
    QStringList categories;
    QHash<QString, int> counts;
    recountCategories(categories, counts);
    auto *picker = new SimpleCategoryPickerDialog(
        categories, counts, m_category,
        [self](const QString &name) {
            if (!self)
                return;
            // The deletion is stored at once and is not undone by leaving the editor. Names and
            // counts are then read again, so the open picker shows the new state.
            self->m_products.deleteCategory(name, self->businessTypeOrFood());
            QStringList names;
            QHash<QString, int> newCounts;
            self->recountCategories(names, newCounts);
            if (self->m_picker)
                self->m_picker->setCategories(names, newCounts);
            // A form that had the deleted category selected falls back to the hint, so the
            // vanished name is not carried into a save.
            if (self->m_category == name) {
                self->m_category.clear();
                self->refresh();
            }
        },
        [self](const QString &text) {
            if (!self)
                return;
            // The picker must go before the next dialog opens. It closes without a value, so the
            // waiting coroutine ends and leaves the category to createCategory.
            if (self->m_picker)
                self->m_picker->closeWithoutValue();
            self->createCategory(text);
        },
        window());
    // Set before the wait, because the callbacks reach the picker through this member while it is
    // open.
    m_picker = picker;
    const std::optional<QVariant> answer = co_await picker->showModal(this);
    // The pointer is tested first: if the screen was destroyed during the wait, no member may be
    // touched.
    if (!self || !answer)
        co_return;
    const QString name = answer->toString();
    if (!name.isEmpty()) {
        m_category = name;
        refresh();
    }
}

// The name is taken by value because a coroutine outlives the call that started it; a reference to
// the callback's text could dangle after the first suspension.
QCoro::Task<> AddEditProductScreen::createCategory(QString initialName)
{
    QPointer self(this);
    const std::optional<QString> name = co_await showSimpleNewCategoryDialog(this, initialName);
    // Cancelling and an empty name both leave the present category alone.
    if (!self || !name || name->isEmpty())
        co_return;
    m_category = *name;
    // The new category is recorded immediately under the business type, even if the product is
    // never saved.
    m_products.addCustomCategory(businessTypeOrFood(), *name);
    refresh();
}

// Opens the variants manager on the current list. Its changes return through the callback, which
// tests the pointer because the manager belongs to the window and may outlast this screen.
void AddEditProductScreen::showProductOptionsPopup()
{
    QPointer self(this);
    auto *manager = new SmartProductOptionsManager(
        m_variants,
        [self](const QList<ExtendedProductVariant> &variants) {
            if (self)
                self->setEditingVariants(variants);
        },
        {}, m_name->text(), businessTypeOrFood(), window());
    manager->openOver(this);
}

// Announces the result, then takes the screen away. changed is true after a save or a deletion and
// false for Back.
void AddEditProductScreen::closeScreen(bool changed)
{
    emit closed(changed);
    if (auto *stack = qobject_cast<QStackedWidget *>(parentWidget())) {
        stack->removeWidget(this);
        // The last remaining page becomes current, which suits screens pushed on top of each
        // other: with the editor as the last of three pages, two remain and index 1 is shown.
        stack->setCurrentIndex(stack->count() - 1);
    } else {
        // A window of its own is deleted by its close attribute, so this branch returns before
        // deleteLater.
        close();
        return;
    }
    // Taking a page out of the stack does not delete it. Deletion is deferred because this may run
    // inside a click handler of one of the screen's own buttons.
    deleteLater();
}

// A plain QWidget subclass has no themed background by itself, so it is filled here, with the
// colour looked up at each repaint.
void AddEditProductScreen::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), AppThemeContext::semanticColors().appBackground);
}
