/*
 * Builds the dialog for managing a product's variants and the add-ons offered with the selected
 * variant, plus the two small dialogs that ask for one variant or one add-on. The lists live in a
 * state object: a click or a dialog answer calls a method of the manager, which passes the change
 * to the state and then calls rebuild() to recreate the tiles, the add-on rows and the preview
 * from it. The cells keep no logic of their own; they hold callbacks that rebuild() sets on them.
 * Adding and editing are coroutines that wait for a dialog, so they check that the manager still
 * exists before touching it. Apply asks the state to save and notify, while Cancel closes without
 * that call.
 */
#include "features/catalogue/ui/add_edit_product/smart_product_options_manager.h"

#include "design/buttons/flat_dialog_button.h"
#include "design/buttons/flat_icon_button.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/themed_label.h"
#include "design/widgets/flow_layout.h"
#include "features/catalogue/product_form.h"
#include "features/catalogue/ui/add_edit_product/product_previews.h"
#include "features/catalogue/ui/catalogue_look.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QStackedWidget>
#include <QUuid>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using CatalogueLook::pt;
using CatalogueLook::px;

namespace {

ThemedLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = new ThemedLabel(text, &AppSemanticColors::textSecondary, parent);
    label->setTextStyle(pt(11.5), 800, 1.2);
    return label;
}

// The name serves both as tooltip and as accessible name, since the button shows just an icon.
// TabFocus lets the keyboard reach the button while a mouse click leaves the focus where it was.
FlatIconButton *smallButton(AppIcon icon, const QColor &color, const QString &name, QWidget *parent)
{
    auto *button = new FlatIconButton(icon, color, parent);
    button->setAccessibleName(name);
    button->setToolTip(name);
    button->setFixedSize(qRound(px(26)), qRound(px(26)));
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

// A cell whose small buttons show while the pointer is over it or the focus is inside it.
class HoverCell : public QWidget
{
public:
    explicit HoverCell(QWidget *parent) : QWidget(parent)
    {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        m_buttons = new QWidget(this);
        m_buttonRow = new QHBoxLayout(m_buttons);
        m_buttonRow->setContentsMargins(0, 0, 0, 0);
        m_buttonRow->setSpacing(qRound(px(2)));
        m_buttons->hide();
        // Focus moving between the small buttons sends no focus event to the cell itself, so the
        // cell listens to the application-wide signal instead. Passing this as the context ends
        // the connection when the cell is destroyed, which matters because cells are thrown away
        // on each rebuild.
        connect(qApp, &QApplication::focusChanged, this, [this] { refreshButtons(); });
    }

    // Set by the owner after construction. It may stay empty, in which case a click or key press
    // does nothing.
    std::function<void()> onActivate;

    // Tests the explicit hidden flag rather than isVisible(), so the answer does not depend on
    // whether the parents are on screen.
    [[nodiscard]] bool buttonsShown() const { return !m_buttons->isHidden(); }
    [[nodiscard]] QList<FlatIconButton *> buttons() const
    {
        return m_buttons->findChildren<FlatIconButton *>();
    }

protected:
    // Buttons appear from left to right in the order they are added. The reparenting puts them
    // inside m_buttons, so showing or hiding that one widget affects the whole group.
    void addButton(FlatIconButton *button)
    {
        button->setParent(m_buttons);
        m_buttonRow->addWidget(button);
    }
    // True for the cell itself and for descendants such as its buttons. Without the second test,
    // tabbing from the cell to a button would hide the button that had just received the focus.
    [[nodiscard]] bool focusInside() const
    {
        const QWidget *focus = QApplication::focusWidget();
        return focus && (focus == this || isAncestorOf(focus));
    }
    [[nodiscard]] bool active() const { return underMouse() || focusInside(); }
    // Visibility changes only when the state flips, and the group is then placed from its current
    // size hint. The repaint happens regardless, because the border depends on focus and the
    // add-on row shifts its price when the buttons appear.
    void refreshButtons()
    {
        const bool show = active();
        if (show != buttonsShown()) {
            m_buttons->setVisible(show);
            placeButtons();
        }
        update();
    }
    // m_buttons is in no layout of the cell, so the subclass must set its geometry. This runs on
    // resize and when the buttons are shown or hidden, and not from the base constructor, where a
    // pure virtual call would be invalid.
    virtual void placeButtons() = 0;

    void enterEvent(QEnterEvent *) override { refreshButtons(); }
    void leaveEvent(QEvent *) override { refreshButtons(); }
    void resizeEvent(QResizeEvent *) override { placeButtons(); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Acts on release, and only if the pointer is still inside, so dragging off the cell
        // cancels the click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            activateLater();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
            event->key() == Qt::Key_Enter) {
            activateLater();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    // Shared by mouse and keyboard activation. It returns at once, and the action runs on a later
    // pass of the event loop.
    void activateLater()
    {
        // The cell is rebuilt by its own action: run it from the event loop.
        std::function<void()> action = onActivate;
        // The call is queued on the parent because the cell may be gone by the time it runs, and a
        // call queued on a destroyed object is dropped. For the same reason the lambda holds its
        // own copy of the action instead of reading onActivate through this.
        QMetaObject::invokeMethod(this->parentWidget(), [action] {
            if (action)
                action();
        }, Qt::QueuedConnection);
    }

    QWidget *m_buttons;
    QHBoxLayout *m_buttonRow;
};

// Shows the name, price and default star of one variant. It paints from its own copy of the
// variant and does not follow later changes; rebuild() makes a new tile instead. Call addButtons()
// once after construction, because edit and remove are null until then.
class VariantTile final : public HoverCell
{
public:
    VariantTile(const ExtendedProductVariant &variant, bool selected, QWidget *parent)
        : HoverCell(parent), m_variant(variant), m_selected(selected)
    {
        setObjectName(u"variantTile"_s);
        setFixedSize(qRound(px(150)), qRound(px(70)));
        setAccessibleName(variant.name + u", "_s + CatalogueLook::wholeRupees(variant.price) +
                          (variant.isDefault ? u", default"_s : QString()));
    }

    // Stays null for the default variant, so callers must test it before use.
    FlatIconButton *makeDefault = nullptr;
    FlatIconButton *edit = nullptr;
    FlatIconButton *remove = nullptr;

    void addButtons()
    {
        const AppSemanticColors &c = AppThemeContext::semanticColors();
        // The default variant already shows a star in its painting, so it gets no button for
        // becoming the default. Its group holds two buttons, the others three.
        if (!m_variant.isDefault) {
            makeDefault = smallButton(CatalogueIcons::starOutline, c.warning, u"Make default"_s, this);
            makeDefault->setObjectName(u"makeDefault"_s);
            addButton(makeDefault);
        }
        edit = smallButton(CatalogueIcons::edit, c.textSecondary, u"Edit variant"_s, this);
        edit->setObjectName(u"editVariant"_s);
        addButton(edit);
        remove = smallButton(CatalogueIcons::deleteIcon, c.error, u"Delete variant"_s, this);
        remove->setObjectName(u"deleteVariant"_s);
        addButton(remove);
    }

protected:
    void placeButtons() override
    {
        // Puts the group in the top right corner, 2 pixels from both edges. With px() leaving
        // sizes unchanged, three buttons of 26 with gaps of 2 are 82 wide, so on a 150 wide tile
        // they start at 150 - 82 - 2 = 66.
        const QSize size = m_buttons->sizeHint();
        m_buttons->setGeometry(width() - size.width() - 2, 2, size.width(), size.height());
    }
    void paintEvent(QPaintEvent *) override
    {
        const AppSemanticColors &c = AppThemeContext::semanticColors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double border = m_selected ? 2 : 1;
        // A pen is centred on its path, so the box is inset by half the border width to keep the
        // stroke inside the widget: 1 for the selected border of 2, and 0.5 otherwise.
        const QRectF box = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
        // Selection and focus share the accent colour; the thicker border and the tinted fill are
        // what set a selected tile apart from a focused one.
        painter.setPen(QPen(m_selected ? c.accent : (hasFocus() ? c.accent : c.border), border));
        painter.setBrush(m_selected ? withOpacity(c.accent, 0.12) : c.surfaceElevated);
        painter.drawRoundedRect(box, px(10), px(10));
        const double pad = px(12);
        const QFont nameFont = CatalogueLook::sans(pt(14), 700);
        const QFontMetricsF nm(nameFont);
        // Space for the star is taken off before the name is elided, so a long name is shortened
        // rather than pushing the star out of the tile.
        const double starRoom = m_variant.isDefault ? px(20) : 0;
        const double room = width() - pad * 2 - starRoom;
        // The two text lines are anchored to the bottom, which leaves the top to the hover
        // buttons. With unscaled sizes and a line height of 18, top is 70 - 12 - 36 - 2 = 20. The
        // price line uses the same line height as the name.
        const double top = height() - pad - nm.height() * 2 - px(2);
        const QString name = nm.elidedText(m_variant.name, Qt::ElideRight, room);
        painter.setFont(nameFont);
        painter.setPen(c.textPrimary);
        painter.drawText(QRectF(pad, top, room, nm.height()), Qt::AlignLeft | Qt::AlignVCenter, name);
        if (m_variant.isDefault) {
            // The star follows the elided name directly, so its position depends on the width of
            // the text that was really drawn.
            AppIcons::paint(painter, CatalogueIcons::star,
                            QRectF(pad + nm.horizontalAdvance(name) + px(3), top, px(18), nm.height()),
                            px(16), c.warning);
        }
        painter.setFont(CatalogueLook::mono(pt(13), 600));
        painter.setPen(m_selected ? c.accent : c.textSecondary);
        painter.drawText(QRectF(pad, top + nm.height() + px(2), width() - pad * 2, nm.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, CatalogueLook::wholeRupees(m_variant.price));
    }

private:
    ExtendedProductVariant m_variant;
    bool m_selected;
};

// One add-on of the catalogue, ticked when the selected variant offers it. The tick is fixed at
// construction: clicking runs onActivate, and the new state shows up in the row that rebuild()
// creates afterwards. Unlike the variant tile, it adds its buttons in the constructor, so edit and
// remove can be used at once.
class AddOnToggleRow final : public HoverCell
{
public:
    AddOnToggleRow(const ProductAddOn &addOn, bool ticked, QWidget *parent)
        : HoverCell(parent), m_addOn(addOn), m_ticked(ticked)
    {
        setObjectName(u"addOnRow"_s);
        setFixedHeight(qRound(px(42)));
        setAccessibleName(addOn.name + u", "_s + CatalogueLook::wholeRupees(addOn.price) +
                          (ticked ? u", offered"_s : u", not offered"_s));
        const AppSemanticColors &c = AppThemeContext::semanticColors();
        edit = smallButton(CatalogueIcons::edit, c.textSecondary, u"Edit add-on"_s, this);
        edit->setObjectName(u"editAddOn"_s);
        addButton(edit);
        remove = smallButton(CatalogueIcons::deleteIcon, c.error, u"Delete add-on"_s, this);
        remove->setObjectName(u"deleteAddOn"_s);
        addButton(remove);
    }

    FlatIconButton *edit;
    FlatIconButton *remove;
    [[nodiscard]] bool ticked() const { return m_ticked; }
    [[nodiscard]] const ProductAddOn &addOn() const { return m_addOn; }

protected:
    void placeButtons() override
    {
        const QSize size = m_buttons->sizeHint();
        // Centres the group vertically and keeps it 8 units from the right edge. The width set
        // here is also what paintEvent() reads to move the price aside.
        m_buttons->setGeometry(width() - size.width() - qRound(px(8)), (height() - size.height()) / 2,
                               size.width(), size.height());
    }
    void paintEvent(QPaintEvent *) override
    {
        const AppSemanticColors &c = AppThemeContext::semanticColors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(hasFocus() ? c.accent : (m_ticked ? withOpacity(c.accent, 0.4) : c.border), 1));
        painter.setBrush(m_ticked ? withOpacity(c.accent, 0.08) : QBrush(Qt::NoBrush));
        painter.drawRoundedRect(box, px(8), px(8));
        const double pad = px(12);
        const QRectF check(pad, (height() - px(18)) / 2, px(18), px(18));
        if (m_ticked) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(c.accent);
            painter.drawRoundedRect(check, px(4), px(4));
            AppIcons::paint(painter, CatalogueIcons::check, check, px(15), c.onAccent);
        } else {
            painter.setPen(QPen(c.borderStrong, 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(check.adjusted(0.75, 0.75, -0.75, -0.75), px(4), px(4));
        }
        // Right edge of the price, moved left while the buttons show. With unscaled sizes and a
        // row 400 wide it is 388 without buttons. Two buttons take 26 + 2 + 26 = 54, so it becomes
        // 400 - 12 - 54 - 6 = 328, while the buttons start at 400 - 54 - 8 = 338, leaving a gap of
        // 10.
        const double right = width() - pad - (buttonsShown() ? m_buttons->width() + px(6) : 0);
        const QFont priceFont = CatalogueLook::mono(pt(13), 600);
        const QString price = CatalogueLook::wholeRupees(m_addOn.price);
        const double priceWidth = QFontMetricsF(priceFont).horizontalAdvance(price);
        painter.setFont(priceFont);
        painter.setPen(c.textSecondary);
        painter.drawText(QRectF(right - priceWidth, 0, priceWidth + 1, height()),
                         Qt::AlignRight | Qt::AlignVCenter, price);
        const QFont nameFont = CatalogueLook::sans(pt(14), m_ticked ? 600 : 400);
        const double left = check.right() + px(10);
        // The price keeps its full width and the name gets what is left between the check box and
        // the price. Showing the buttons can therefore shorten a long name further.
        const double room = right - priceWidth - px(10) - left;
        painter.setFont(nameFont);
        painter.setPen(c.textPrimary);
        painter.drawText(QRectF(left, 0, room, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetricsF(nameFont).elidedText(m_addOn.name, Qt::ElideRight, room));
    }

private:
    ProductAddOn m_addOn;
    bool m_ticked;
};

// A dashed tile or row with a plus icon that adds something.
class AddCell final : public QWidget
{
public:
    // As a tile it has the same fixed size as a variant tile, so it lines up with them in the flow
    // layout. As a row only the height is fixed, and the width follows the column.
    AddCell(const QString &label, bool tile, QWidget *parent) : QWidget(parent), m_label(label), m_tile(tile)
    {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(label);
        if (tile)
            setFixedSize(qRound(px(150)), qRound(px(70)));
        else
            setFixedHeight(qRound(px(40)));
    }
    std::function<void()> onActivate;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Runs the action directly from the event handler, unlike HoverCell, which queues it. The
        // cell must therefore outlive the call; rebuild() removes cells with deleteLater(), which
        // leaves this one in place until control is back in the event loop.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onActivate)
            onActivate();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // With no action set, the key goes on to the base class instead of being consumed.
        if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
             event->key() == Qt::Key_Enter) && onActivate) {
            onActivate();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent *) override
    {
        const AppSemanticColors &c = AppThemeContext::semanticColors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(hasFocus() ? c.accent : c.borderStrong, 1, Qt::DashLine);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), px(8), px(8));
        const QFont font = CatalogueLook::sans(pt(13), 600);
        painter.setFont(font);
        if (m_tile) {
            // Icon and label use fractions of the height: on a tile 70 high the icon's band runs
            // from 8.4 to 39.9 and the label's from 38.5 to 63, each centred across the full
            // width.
            AppIcons::paint(painter, CatalogueIcons::add, QRectF(0, height() * 0.12, width(), height() * 0.45),
                            px(22), c.accent);
            painter.setPen(c.accent);
            painter.drawText(QRectF(0, height() * 0.55, width(), height() * 0.35), Qt::AlignCenter, m_label);
        } else {
            AppIcons::paint(painter, CatalogueIcons::add, QRectF(px(10), 0, px(20), height()), px(18), c.accent);
            painter.setPen(c.accent);
            painter.drawText(QRectF(px(36), 0, width() - px(40), height()), Qt::AlignLeft | Qt::AlignVCenter,
                             m_label);
        }
    }

private:
    QString m_label;
    bool m_tile;
};

ThemedLabel *fieldLabel(const QString &text, QWidget *parent)
{
    auto *label = new ThemedLabel(text, &AppSemanticColors::textSecondary, parent);
    label->setTextStyle(12.5, 600);
    return label;
}

QLineEdit *textInput(const QString &text, const QString &name, QWidget *parent)
{
    auto *field = new QLineEdit(text, parent);
    field->setObjectName(name);
    field->setMinimumHeight(38);
    field->setStyleSheet(CatalogueLook::fieldStyle());
    return field;
}

// Gives the starting text of a price field: 12.5 becomes "12.50", and no price gives an empty
// field rather than "0.00". Two decimals is also the most that makePriceField() lets the user
// type.
QString priceText(std::optional<double> price)
{
    return price ? QString::number(*price, 'f', 2) : QString();
}

// Text that readDecimal() cannot turn into a number counts as 0. The dialogs accept only prices
// above 0, so such input ends up as no answer.
double readPrice(const QString &text)
{
    return ProductForm::readDecimal(text).value_or(0);
}

// The variant and add-on dialogs: labelled fields, "Cancel" and "Save".
class OptionDialog final : public KavrelDialogShell
{
public:
    OptionDialog(const QString &title, QWidget *parent) : KavrelDialogShell(title, parent)
    {
        setObjectName(u"optionDialog"_s);
        column = new QVBoxLayout(body());
        column->setContentsMargins(20, 16, 20, 18);
        column->setSpacing(6);
    }

    QLineEdit *addField(const QString &label, const QString &name, const QString &text)
    {
        column->addWidget(fieldLabel(label, body()));
        QLineEdit *field = textInput(text, name, body());
        field->setAccessibleName(label);
        column->addWidget(field);
        column->addSpacing(6);
        return field;
    }
    void addButtons()
    {
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        auto *cancel = new FlatDialogButton(u"Cancel"_s, FlatDialogButton::Secondary, body());
        cancel->setObjectName(u"cancel"_s);
        cancel->setOnTap([this] { closeWithoutValue(); });
        auto *save = new FlatDialogButton(u"Save"_s, FlatDialogButton::Primary, body());
        save->setObjectName(u"save"_s);
        // The value true is just a mark that Save was pressed. The fields are not checked here;
        // the show functions check them once the dialog has closed.
        save->setOnTap([this] { closeWith(true); });
        row->addWidget(cancel, 1);
        row->addWidget(save, 1);
        column->addSpacing(6);
        column->addLayout(row);
    }

    QVBoxLayout *column;

protected:
    [[nodiscard]] QSize panelSize(const QSize &room) const override
    {
        const QSize natural = KavrelDialogShell::panelSize(room);
        // The width is 420, or less if the room is narrower, whatever the content asks for. The
        // height follows the content up to the height of the room, so adding a field makes the
        // dialog taller.
        return QSize(std::min(420, room.width()), std::min(natural.height(), room.height()));
    }
    void showEvent(QShowEvent *event) override
    {
        KavrelDialogShell::showEvent(event);
        // Fields are direct children of the body, so this finds the one added first, which is the
        // name in both dialogs. The quick pick strip is created earlier but contains no line edit.
        if (auto *first = body()->findChild<QLineEdit *>())
            first->setFocus();
    }
};

} // namespace

// Limits typing to digits with at most one point and two decimals: "12.50", ".5" and "5." pass,
// "12.345" does not. Empty text passes too, so the field can be cleared while editing. The
// validator is a child of the field and is deleted with it.
void makePriceField(QLineEdit *field)
{
    field->setValidator(
        new QRegularExpressionValidator(QRegularExpression(u"^\\d*\\.?\\d{0,2}$"_s), field));
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
}

// Builds the fixed frame once: the empty page, the two panes and the bottom buttons. Whatever
// depends on the variants is left to rebuild(). Both callbacks are moved into the state, so this
// dialog does not call them itself.
SmartProductOptionsManager::SmartProductOptionsManager(
    const QList<ExtendedProductVariant> &variants,
    SmartProductOptionsManagerState::VariantsChanged onVariantsChanged,
    SmartProductOptionsManagerState::AddOnsChanged onAddOnsChanged, const QString &productName,
    const QString &businessType, QWidget *parent)
    : KavrelDialogShell(u"VARIANTS & ADD-ONS"_s, parent),
      m_state(std::make_unique<SmartProductOptionsManagerState>(
          variants, businessType, std::move(onVariantsChanged), std::move(onAddOnsChanged))),
      m_productName(productName)
{
    setObjectName(u"productOptionsManager"_s);
    auto *column = new QVBoxLayout(body());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_pages = new QStackedWidget(body());

    // Empty state.
    auto *empty = new QWidget(m_pages);
    empty->setObjectName(u"noVariants"_s);
    auto *emptyColumn = new QVBoxLayout(empty);
    emptyColumn->addStretch(1);
    auto *icon = new ThemedLabel(QString(QChar(CatalogueIcons::layers.codepoint)),
                                 &AppSemanticColors::accent, empty);
    icon->setFont(AppIcons::font(CatalogueIcons::layers, px(44)));
    icon->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(icon);
    auto *title = new ThemedLabel(u"No variants yet"_s, &AppSemanticColors::textPrimary, empty);
    title->setTextStyle(pt(17), 700);
    title->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(title);
    auto *hint = new ThemedLabel(u"Add a size or weight option to get started"_s,
                                 &AppSemanticColors::textSecondary, empty);
    hint->setTextStyle(pt(13.5), 400);
    hint->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(hint);
    emptyColumn->addSpacing(10);
    auto *addFirst = new FlatDialogButton(u"Add Variant"_s, FlatDialogButton::Primary, empty);
    addFirst->setObjectName(u"addFirstVariant"_s);
    addFirst->setIcon(CatalogueIcons::add);
    addFirst->setOnTap([this] { addVariant(); });
    emptyColumn->addWidget(addFirst, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    // The order of the two addWidget() calls on m_pages matters: rebuild() and showsEmptyState()
    // rely on the empty page being index 0 and the panes index 1.
    m_pages->addWidget(empty);

    // Two panes.
    auto *panes = new QWidget(m_pages);
    auto *paneRow = new QHBoxLayout(panes);
    paneRow->setContentsMargins(0, 0, 0, 0);
    paneRow->setSpacing(0);
    auto *left = new QWidget(panes);
    auto *leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(qRound(px(18)), qRound(px(14)), qRound(px(14)), qRound(px(10)));
    leftColumn->setSpacing(qRound(px(8)));
    leftColumn->addWidget(caption(u"VARIANTS"_s, left));
    m_tilesBox = new QWidget(left);
    // The layout installs itself on m_tilesBox, and rebuild() gets it back through
    // m_tilesBox->layout(), so no member is kept for it.
    new FlowLayout(m_tilesBox, qRound(px(8)), qRound(px(8)));
    leftColumn->addWidget(m_tilesBox);
    leftColumn->addSpacing(qRound(px(6)));
    m_addOnsCaption = caption(u"ADD-ONS"_s, left);
    leftColumn->addWidget(m_addOnsCaption);
    auto *scroll = new QScrollArea(left);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the scroll area stretch m_rowsBox to its own width. The rows fix only their height, so
    // they fill the pane and scroll vertically.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(u"QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"_s);
    m_rowsBox = new QWidget(scroll);
    m_rowsColumn = new QVBoxLayout(m_rowsBox);
    m_rowsColumn->setContentsMargins(0, 0, qRound(px(4)), 0);
    m_rowsColumn->setSpacing(qRound(px(6)));
    scroll->setWidget(m_rowsBox);
    leftColumn->addWidget(scroll, 1);
    paneRow->addWidget(left, 1);
    auto *line = new QFrame(panes);
    line->setFixedWidth(1);
    line->setStyleSheet(u"background: %1;"_s.arg(AppThemeContext::semanticColors().border.name()));
    paneRow->addWidget(line);
    m_preview = new LiveMenuPreview(panes);
    m_preview->setFixedWidth(qRound(px(300) / CatalogueLook::scale));
    paneRow->addWidget(m_preview);
    m_pages->addWidget(panes);
    column->addWidget(m_pages, 1);

    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(qRound(px(18)), qRound(px(10)), qRound(px(18)), qRound(px(14)));
    bottom->setSpacing(10);
    bottom->addStretch(1);
    auto *cancel = new FlatDialogButton(u"Cancel"_s, FlatDialogButton::Secondary, body());
    cancel->setObjectName(u"cancel"_s);
    cancel->setOnTap([this] { closeWithoutValue(); });
    auto *apply = new FlatDialogButton(u"Apply"_s, FlatDialogButton::Primary, body());
    apply->setObjectName(u"apply"_s);
    apply->setOnTap([this] {
        // Saving comes before closing, so the state's work is done by the time whoever awaits the
        // dialog gets the answer.
        m_state->saveAndNotify();
        closeWith(true);
    });
    bottom->addWidget(cancel);
    bottom->addWidget(apply);
    column->addLayout(bottom);
    // Must come last, since it uses the pages, the preview, the tile layout, the caption and the
    // rows column created above.
    rebuild();
}

SmartProductOptionsManager::~SmartProductOptionsManager() = default;

bool SmartProductOptionsManager::showsEmptyState() const
{
    return m_pages->currentIndex() == 0;
}

QSize SmartProductOptionsManager::panelSize(const QSize &room) const
{
    // Takes 60% of the dialog's width and 72% of its height within fixed limits: 1366 x 768 gives
    // 819 x 552. The room is applied afterwards and wins over the lower limits, so with a room 640
    // wide the panel is 640 wide and not 700.
    const int width = std::clamp(int(size().width() * 0.6), 700, 920);
    const int height = std::clamp(int(size().height() * 0.72), 480, 640);
    return QSize(std::min(width, room.width()), std::min(height, room.height()));
}

// Brings the whole dialog in line with the state by discarding the old cells and creating new
// ones. Each method that changes the state must call it afterwards, because the cells hold copies
// and would go on showing old data. Keyboard focus inside an old cell is not carried over to its
// replacement.
void SmartProductOptionsManager::rebuild()
{
    const SmartProductOptionsManagerState &s = *m_state;
    m_pages->setCurrentIndex(s.variants().isEmpty() ? 0 : 1);
    m_preview->setData(m_productName, s.variants(), s.selected());

    // Old tiles are hidden now but deleted later, because this can run while a signal or callback
    // of one of them is still on the stack. The loop over the layout below meets the same tiles
    // again, which is harmless, as repeated deleteLater() calls delete an object once.
    for (QWidget *w : std::as_const(m_tiles)) {
        w->hide();
        w->deleteLater();
    }
    m_tiles.clear();
    QLayout *flow = m_tilesBox->layout();
    // Also removes the "Add Variant" cell, which is not in m_tiles. Deleting a layout item does
    // not delete its widget, so the two are handled separately.
    while (QLayoutItem *item = flow->takeAt(0)) {
        if (item->widget()) {
            item->widget()->hide(); // gone from the screen now, deleted from the event loop
            item->widget()->deleteLater();
        }
        delete item;
    }
    for (const ExtendedProductVariant &variant : s.variants()) {
        // Compared by id, so two variants with the same name and price are not both marked as
        // selected.
        const bool selected = s.selected() && s.selected()->id == variant.id;
        auto *tile = new VariantTile(variant, selected, m_tilesBox);
        tile->addButtons();
        const QString id = variant.id;
        // The callbacks capture the variant by value. A reference into the state's list could
        // dangle once the list changes, and these calls may run from the event loop or wait on a
        // dialog.
        tile->onActivate = [this, variant] { selectVariant(variant); };
        if (tile->makeDefault)
            tile->makeDefault->setOnTap([this, variant] { toggleDefaultVariant(variant); });
        tile->edit->setOnTap([this, variant] { editVariant(variant); });
        tile->remove->setOnTap([this, variant] { deleteVariant(variant); });
        flow->addWidget(tile);
        m_tiles.append(tile);
    }
    auto *addTile = new AddCell(u"Add Variant"_s, true, m_tilesBox);
    addTile->setObjectName(u"addVariantTile"_s);
    addTile->onActivate = [this] { addVariant(); };
    flow->addWidget(addTile);

    // The caption names the selected variant in capitals: with "Large" selected it reads "ADD-ONS
    // FOR LARGE".
    static_cast<QLabel *>(m_addOnsCaption)
        ->setText(s.selected() ? u"ADD-ONS FOR "_s + s.selected()->name.toUpper() : u"ADD-ONS"_s);

    for (QWidget *w : std::as_const(m_rows)) {
        w->hide();
        w->deleteLater();
    }
    m_rows.clear();
    // Besides the rows, this clears the hint, the add cell and the stretch from the previous run.
    // The stretch has no widget, hence the test; left in place, stretches would pile up with each
    // rebuild.
    while (QLayoutItem *item = m_rowsColumn->takeAt(0)) {
        if (item->widget()) {
            item->widget()->hide(); // gone from the screen now, deleted from the event loop
            item->widget()->deleteLater();
        }
        delete item;
    }
    // Ticks belong to a variant, so without a selection there is nothing to show them for. The
    // hint then replaces both the rows and the "Add-on" cell.
    if (!s.selected()) {
        auto *none = new ThemedLabel(u"Select a variant above"_s, &AppSemanticColors::textSecondary,
                                     m_rowsBox);
        none->setTextStyle(pt(13.5), 400);
        m_rowsColumn->addWidget(none);
    } else {
        for (const ProductAddOn &addOn : s.addOnCatalog()) {
            auto *row = new AddOnToggleRow(
                addOn, SmartProductOptionsManagerState::cellChecked(*s.selected(), addOn.name), m_rowsBox);
            row->onActivate = [this, addOn] { toggleCell(addOn); };
            row->edit->setOnTap([this, addOn] { editAddOnRow(addOn); });
            row->remove->setOnTap([this, addOn] { deleteAddOnRow(addOn); });
            m_rowsColumn->addWidget(row);
            m_rows.append(row);
        }
        auto *addRow = new AddCell(u"Add-on"_s, false, m_rowsBox);
        addRow->setObjectName(u"addAddOnRow"_s);
        addRow->onActivate = [this] { addAddOnRow(); };
        m_rowsColumn->addWidget(addRow);
    }
    // Takes up the spare height, so that a few rows stay at the top instead of spreading over the
    // pane.
    m_rowsColumn->addStretch(1);
}

void SmartProductOptionsManager::selectVariant(const ExtendedProductVariant &variant)
{
    m_state->select(variant.id);
    rebuild();
}

void SmartProductOptionsManager::toggleCell(const ProductAddOn &addOn)
{
    // A row's click arrives through the event loop, so the selection is tested here again before
    // it is dereferenced.
    if (!m_state->selected())
        return;
    m_state->toggleCell(addOn, *m_state->selected());
    rebuild();
}

// The callers drop the returned task. That works because a QCoro task starts running at once and
// carries on without being awaited.
QCoro::Task<> SmartProductOptionsManager::addVariant()
{
    // The manager can be destroyed while the dialog is open. The pointer then turns null, and the
    // coroutine ends before it touches m_state.
    QPointer self(this);
    const std::optional<VariantAnswer> answer =
        co_await showVariantDialog(this, u"Add Variant"_s, QString(), std::nullopt, QString());
    if (!self || !answer)
        co_return;
    m_state->addVariant(answer->name, answer->price, answer->description);
    rebuild();
}

// Takes the variant by value so that the copy lives in the coroutine for as long as the dialog is
// open. The tile that started the edit, and the lambda holding its copy, may be gone by then.
QCoro::Task<> SmartProductOptionsManager::editVariant(ExtendedProductVariant variant)
{
    QPointer self(this);
    const std::optional<VariantAnswer> answer = co_await showVariantDialog(
        this, u"Edit Variant"_s, variant.name, variant.price, variant.description.value_or(QString()));
    if (!self || !answer)
        co_return;
    m_state->editVariant(variant, answer->name, answer->price, answer->description);
    rebuild();
}

void SmartProductOptionsManager::deleteVariant(const ExtendedProductVariant &variant)
{
    m_state->deleteVariant(variant);
    rebuild();
}

void SmartProductOptionsManager::toggleDefaultVariant(const ExtendedProductVariant &variant)
{
    m_state->toggleDefaultVariant(variant);
    rebuild();
}

QCoro::Task<> SmartProductOptionsManager::addAddOnRow()
{
    QPointer self(this);
    // The picks are read before the dialog opens and passed by value, so the chips do not depend
    // on the state while the user is typing.
    const QList<AddOnTemplate> picks = m_state->quickPicks();
    const std::optional<ProductAddOn> answer = co_await showAddOnDialog(
        this, u"Add Add-on"_s, std::nullopt, QString(), std::nullopt, QString(), picks);
    if (!self || !answer)
        co_return;
    m_state->addAddOnRow(*answer);
    rebuild();
}

QCoro::Task<> SmartProductOptionsManager::editAddOnRow(ProductAddOn addOn)
{
    QPointer self(this);
    const std::optional<ProductAddOn> answer =
        co_await showAddOnDialog(this, u"Edit Add-on"_s, addOn.id, addOn.name, addOn.price,
                                 addOn.description.value_or(QString()), {});
    if (!self || !answer)
        co_return;
    m_state->editAddOnRow(addOn, *answer);
    rebuild();
}

void SmartProductOptionsManager::deleteAddOnRow(const ProductAddOn &addOn)
{
    m_state->deleteAddOnRow(addOn);
    rebuild();
}

// Gives the trimmed input, or nothing when the dialog is cancelled, the name is blank or the price
// is not above 0. The parameters are taken by value because the coroutine still needs them after
// its first suspension.
QCoro::Task<std::optional<VariantAnswer>>
SmartProductOptionsManager::showVariantDialog(QWidget *context, QString title, QString initialName,
                                              std::optional<double> initialPrice,
                                              QString initialDescription)
{
    auto *dialog = new OptionDialog(title, context ? context->window() : nullptr);
    dialog->setObjectName(u"variantDialog"_s);
    QPointer<QLineEdit> name = dialog->addField(u"Variant name"_s, u"variantName"_s, initialName);
    QPointer<QLineEdit> price = dialog->addField(u"Price (₹)"_s, u"variantPrice"_s, priceText(initialPrice));
    makePriceField(price);
    QPointer<QLineEdit> description =
        dialog->addField(u"Description (optional)"_s, u"variantDescription"_s, initialDescription);
    dialog->addButtons();
    // The fields are read when Save closes the dialog, before it goes.
    VariantAnswer typed;
    // Writes into typed by reference, which is valid because that variable lives in the suspended
    // coroutine. If the fields are already gone, typed keeps its empty name and the check below
    // returns nothing.
    QObject::connect(dialog, &KavrelDialogShell::closed, dialog, [&typed, name, price, description] {
        if (name)
            typed = {name->text().trimmed(), readPrice(price->text().trimmed()),
                     description->text().trimmed()};
    });
    const std::optional<QVariant> accepted = co_await dialog->showModal(context);
    // The signal handler fills typed on Cancel as well, so the dialog's result has to be tested
    // too. Writing the price test as a negated comparison also rejects NaN.
    if (!accepted || typed.name.isEmpty() || !(typed.price > 0))
        co_return std::nullopt;
    co_return typed;
}

// Works like showVariantDialog(), with an optional strip of templates that fill in the fields.
// Without an initial id the answer is a new add-on.
QCoro::Task<std::optional<ProductAddOn>>
SmartProductOptionsManager::showAddOnDialog(QWidget *context, QString title,
                                            std::optional<QString> initialId, QString initialName,
                                            std::optional<double> initialPrice,
                                            QString initialCategory, QList<AddOnTemplate> templates)
{
    auto *dialog = new OptionDialog(title, context ? context->window() : nullptr);
    dialog->setObjectName(u"addOnDialog"_s);
    // The strip is filled in two steps: it goes into the column first so that it sits above the
    // fields, but the chips have to wait until the fields they write to exist. A null value means
    // there are no templates.
    QWidget *picks = nullptr;
    if (!templates.isEmpty()) {
        dialog->column->addWidget(caption(u"QUICK PICK"_s, dialog->body()));
        auto *strip = new QScrollArea(dialog->body());
        strip->setFrameShape(QFrame::NoFrame);
        strip->setWidgetResizable(true);
        strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        strip->setFixedHeight(qRound(px(48)));
        strip->setStyleSheet(u"QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"_s);
        picks = new QWidget(strip);
        picks->setObjectName(u"quickPicks"_s);
        auto *row = new QHBoxLayout(picks);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        strip->setWidget(picks);
        dialog->column->addWidget(strip);
        dialog->column->addSpacing(6);
    }
    QPointer<QLineEdit> name = dialog->addField(u"Add-on name"_s, u"addOnName"_s, initialName);
    QPointer<QLineEdit> price = dialog->addField(u"Price (₹)"_s, u"addOnPrice"_s, priceText(initialPrice));
    makePriceField(price);
    QPointer<QLineEdit> category =
        dialog->addField(u"Category (optional)"_s, u"addOnCategory"_s, initialCategory);
    if (picks) {
        auto *row = static_cast<QHBoxLayout *>(picks->layout());
        for (const AddOnTemplate &t : templates) {
            auto *chip = new FlatDialogButton(t.name + u" · ₹"_s + QString::number(t.price, 'f', 0),
                                              FlatDialogButton::Outlined, picks);
            chip->setObjectName(u"quickPick"_s);
            chip->setFontSize(12);
            // Tapping a chip overwrites the three fields but does not close the dialog, so the
            // values can still be changed before Save. The price is written without decimals, in
            // the same form as on the chip: 30 gives "30".
            chip->setOnTap([name, price, category, t] {
                if (!name)
                    return;
                name->setText(t.name);
                price->setText(QString::number(t.price, 'f', 0));
                category->setText(t.category);
            });
            row->addWidget(chip);
        }
        row->addStretch(1);
    }
    dialog->addButtons();
    QString typedName;
    double typedPrice = 0;
    QString typedCategory;
    QObject::connect(dialog, &KavrelDialogShell::closed, dialog,
                     [&typedName, &typedPrice, &typedCategory, name, price, category] {
                         if (!name)
                             return;
                         typedName = name->text().trimmed();
                         typedPrice = readPrice(price->text().trimmed());
                         typedCategory = category->text().trimmed();
                     });
    const std::optional<QVariant> accepted = co_await dialog->showModal(context);
    if (!accepted || typedName.isEmpty() || !(typedPrice > 0))
        co_return std::nullopt;
    ProductAddOn addOn;
    // An edited add-on keeps its id. A new one gets a random UUID as plain text without braces.
    addOn.id = initialId.value_or(QUuid::createUuid().toString(QUuid::WithoutBraces));
    addOn.name = typedName;
    addOn.price = typedPrice;
    // The category is carried in the description field, and editAddOnRow() reads it back from
    // there. Both places must change together.
    addOn.description = typedCategory;
    co_return addOn;
}
