/*
 * Draws one row of the cart and turns taps on it into cart changes. setDish copies a dish into the
 * row and fills the child widgets from that copy. The operations ask the cart service whether it
 * still holds the dish, make one change and call the change action; none updates the row itself,
 * so new figures appear only through the next setDish. The two that open a dialog also test that
 * the row still exists when the answer comes. Texts that wrap are measured and drawn through one
 * shared function.
 */
#include "features/billing/ui/cart_item_widget.h"

#include "core/theme/text_style.h"
#include "core/utils/money.h"
#include "design/buttons/edit_icon_button.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/theme/app_theme_context.h"
#include "features/billing/ui/billing_look.h"
#include "features/billing/cart_service.h"
#include "features/billing/ui/cart_strips.h"
#include "features/billing/ui/numeric_keypad_dialog.h"
#include "features/billing/ui/special_notes_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Shared by the delete circle and, at 0.8 opacity, the minus button's accent. fromRgb ignores the
// alpha byte, so the colour is opaque whatever the top two digits say.
const QColor removeRed = QColor::fromRgb(0xFFDC3545);

// Measuring and painting a text must both ask for the same arguments here, or the height worked
// out for it will not fit what is drawn.
QFont rowFont(double px, int weight, bool italic = false, bool underline = false)
{
    QFont f = designFont(FontFamilies::outfit, px, weight);
    f.setItalic(italic);
    f.setUnderline(underline);
    return f;
}

// The text laid out in at most maxLines lines of the width, the last cut with an ellipsis.
QStringList wrapLines(const QString &text, const QFont &f, double width, int maxLines)
{
    QStringList lines;
    // No width gives no lines. The notes widget gets here with any width up to 18, because it
    // takes 18 off for its indent; callers that need a height count the empty list as one line.
    if (width <= 0)
        return lines;
    QTextLayout layout(text, f);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // Setting the width is what breaks the line, so the start and length read below mean
        // nothing before it.
        line.setLineWidth(width);
        // On the last line allowed, the rest of the text is taken rather than what fits. With
        // maxLines 2 the first pass has size 0 and stores a plain line; the second has size 1 and
        // takes everything from there on, which elidedText shortens only if it is too wide.
        if (lines.size() == maxLines - 1) {
            const QString rest = text.mid(line.textStart());
            // simplified turns line breaks and runs of spaces into single spaces, so the remainder
            // can be drawn as one line.
            lines.append(QFontMetricsF(f).elidedText(rest.simplified(), Qt::ElideRight, width));
            break;
        }
        // The space at which the line wrapped belongs to the line; trimmed drops it.
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

// The product name: underlined, at most two lines; a tap opens the notes.
class LineNameButton final : public KitButton
{
public:
    LineNameButton() { setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred); }
    // Makes the layout ask heightForWidth, so the row grows when the name needs a second line.
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int w) const override
    {
        // An empty name, or no width yet, still counts as one line, so the button keeps a height.
        // With a line spacing of 17.6, two lines give 35.2, rounded up to 36, plus 2, so 38.
        const int lines = std::max<qsizetype>(1, wrapLines(text(), nameFont(), w, 2).size());
        return qCeil(QFontMetricsF(nameFont()).lineSpacing() * lines) + 2;
    }
    // Measured at a nominal width of 120; the real height comes from heightForWidth once the
    // layout knows the width.
    [[nodiscard]] QSize sizeHint() const override { return QSize(120, heightForWidth(120)); }
    [[nodiscard]] QSize minimumSizeHint() const override { return QSize(40, 18); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setFont(nameFont());
        QColor color = AppThemeContext::semanticColors().textPrimary;
        if (isHovered())
            color = AppThemeContext::colorScheme().primary;
        painter.setPen(color);
        const double spacing = QFontMetricsF(nameFont()).lineSpacing();
        double y = 0;
        // Wrapped again at the current width on each paint, with the same font and line limit as
        // heightForWidth, so nothing is cached that a resize or a new text could make stale.
        for (const QString &line : wrapLines(text(), nameFont(), width(), 2)) {
            painter.drawText(QRectF(0, y, width(), spacing), Qt::AlignLeft | Qt::AlignVCenter,
                             line);
            y += spacing;
        }
    }

private:
    static QFont nameFont() { return rowFont(14, 600, false, true); }
};

// The line's notes under a short rule, in italics, at most two lines.
class LineNotes final : public QWidget
{
public:
    LineNotes() { setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred); }
    // New notes can change the height between one and two lines, so the layout is told as well as
    // the painting.
    void setNotes(const QString &notes)
    {
        m_notes = notes;
        setAccessibleName(notes);
        updateGeometry();
        update();
    }
    [[nodiscard]] QString notes() const { return m_notes; }
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int w) const override
    {
        // The 18 is the indent that paintEvent leaves for the rule; the two must change together
        // or the text wraps differently from the height reserved. Empty notes still measure one
        // line, which is why setDish hides the widget for them.
        const int lines = std::max<qsizetype>(1, wrapLines(m_notes, notesFont(), w - 18, 2).size());
        return qCeil(QFontMetricsF(notesFont()).lineSpacing() * lines);
    }
    [[nodiscard]] QSize sizeHint() const override { return QSize(120, heightForWidth(120)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppSemanticColors &c = AppThemeContext::semanticColors();
        QPainter painter(this);
        const double spacing = QFontMetricsF(notesFont()).lineSpacing();
        // The rule sits at half the first line's height and is 12 wide. The text starts at 18,
        // which leaves a gap of 6, and a second line keeps the same indent.
        painter.fillRect(QRectF(0, spacing / 2, 12, 1.2), c.textSecondary);
        painter.setFont(notesFont());
        painter.setPen(c.textSecondary);
        double y = 0;
        for (const QString &line : wrapLines(m_notes, notesFont(), width() - 18, 2)) {
            painter.drawText(QRectF(18, y, width() - 18, spacing), Qt::AlignLeft | Qt::AlignVCenter,
                             line);
            y += spacing;
        }
    }

private:
    static QFont notesFont() { return rowFont(12, 400, true); }
    QString m_notes;
};

// A 6-pixel dot in the primary colour, which setDish shows beside the name of a dish whose product
// has variants or add-ons.
class PrimaryDot final : public QWidget
{
public:
    PrimaryDot() { setFixedSize(6, 6); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppThemeContext::colorScheme().primary);
        painter.drawEllipse(rect());
    }
};

// The outlined "NEW · QR" label. setDish shows it while a dish from a QR order has units that have
// not been printed yet.
class QrBadge final : public QWidget
{
public:
    QrBadge()
    {
        setAccessibleName(u"NEW · QR"_s);
        // Fixed once from the text's own width, with 6 pixels spare on each side, so the painting
        // must keep to the same text and badgeFont.
        setFixedSize(QFontMetrics(badgeFont()).horizontalAdvance(u"NEW · QR"_s) + 12, 17);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QColor primary = AppThemeContext::colorScheme().primary;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(primary, 1));
        painter.setBrush(withOpacity(primary, 0.06));
        // The half-pixel inset puts the one-pixel outline on whole pixels: at a height of 17 it
        // runs from 0.5 to 16.5. Without it the line would blur over two rows and lose its outer
        // half.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        painter.setFont(badgeFont());
        painter.drawText(rect(), Qt::AlignCenter, u"NEW · QR"_s);
    }

private:
    static QFont badgeFont() { return rowFont(9.5, 700); }
};

// The quantity in the middle of the box: a tap opens the keypad.
class QuantityLabel final : public KitButton
{
public:
    QuantityLabel()
    {
        setToolTip(u"Tap to type quantity"_s);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    // Built from the text each time it is asked for, so setDish only has to set the number.
    [[nodiscard]] QString accessibleLabel() const override
    {
        return u"Quantity "_s + text();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        if (isHovered())
            painter.fillRect(rect(), withOpacity(AppThemeContext::colorScheme().primary, 0.08));
        painter.setFont(rowFont(14, 700));
        painter.setPen(AppThemeContext::semanticColors().textPrimary);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

// The quantity box's frame and the rules between its parts.
class QuantityBox final : public QWidget
{
public:
    // The height equals that of the minus and plus buttons, which the row's constructor lays out
    // inside with no margins.
    QuantityBox() { setFixedSize(CartColumns::quantityWidth, 26); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppSemanticColors &c = AppThemeContext::semanticColors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(c.border, 1));
        painter.setBrush(c.surfaceElevated);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        // These rules fall into the one-pixel gaps the box's layout leaves. At a width of 100 the
        // minus covers 0 to 25 and this rule 26; the quantity runs from 27 to 72, the second rule
        // is at 73 and the plus starts at 74. Changing the button width or the layout's spacing
        // means moving both rules.
        painter.fillRect(QRectF(26, 1, 1, height() - 2), c.border);
        painter.fillRect(QRectF(width() - 27, 1, 1, height() - 2), c.border);
    }
};

// The line total over the unit price (without add-ons, underlined).
class PriceColumn final : public QWidget
{
public:
    PriceColumn() { setFixedWidth(CartColumns::priceWidth); }
    // Both texts are drawn inside a fixed width, so a repaint is enough and the layout need not be
    // asked again.
    void setPrices(const QString &total, const QString &unit)
    {
        m_total = total;
        m_unit = unit;
        setAccessibleName(total);
        update();
    }
    [[nodiscard]] QSize sizeHint() const override { return QSize(CartColumns::priceWidth, 36); }
    QString m_total;
    QString m_unit;

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppSemanticColors &c = AppThemeContext::semanticColors();
        QPainter painter(this);
        // The two lines are placed around the middle, so they stay together in a taller row. At
        // the hinted height of 36, mid is 18: the total spans -1 to 19 and the unit price 19 to
        // 35.
        const double mid = height() / 2.0;
        painter.setFont(rowFont(14, 700));
        painter.setPen(c.textPrimary);
        painter.drawText(QRectF(0, mid - 19, width(), 20), Qt::AlignRight | Qt::AlignVCenter,
                         m_total);
        painter.setFont(rowFont(11.5, 400, false, true));
        painter.setPen(c.textSecondary);
        painter.drawText(QRectF(0, mid + 1, width(), 16), Qt::AlignRight | Qt::AlignVCenter,
                         m_unit);
    }
};

} // namespace

// --- ScaledQtyButton, DeleteButton ---------------------------------------------------------------

ScaledQtyButton::ScaledQtyButton(AppIcon icon, const QColor &accent, const QString &name,
                                 QWidget *parent)
    : KitButton(parent), m_icon(icon), m_accent(accent)
{
    // The button shows only an icon, so the name serves both as the accessible name and as the
    // tooltip.
    setAccessibleName(name);
    setToolTip(name);
    setFixedSize(26, 26);
}

// Lets setDish hand over the current primary colour, since the one given to the constructor was
// read only once.
void ScaledQtyButton::setAccent(const QColor &accent)
{
    m_accent = accent;
    update();
}

QSize ScaledQtyButton::sizeHint() const
{
    return QSize(26, 26);
}

void ScaledQtyButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isHovered()) {
        painter.setPen(QPen(withOpacity(m_accent, 0.6), 1));
        painter.setBrush(withOpacity(m_accent, 0.12));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 5, 5);
    }
    // The glyph's strokes are thin and blur at their edges: its colour aims well above 4.5:1 so
    // what shows on screen still reads.
    const QColor backdrop = AppThemeContext::semanticColors().surface;
    // The glyph colour is worked out against the backdrop it lies on. The 0.12 blend under the
    // mouse matches the opacity of the hover fill above; change them together, or the contrast is
    // measured against the wrong tint.
    AppIcons::paint(painter, m_icon, rect(), 16,
                    BillingLook::readableOn(m_accent, isHovered() ? lerpColor(backdrop, m_accent, 0.12)
                                                                  : backdrop,
                                            7.0));
}

DeleteButton::DeleteButton(QWidget *parent) : KitButton(parent)
{
    setAccessibleName(u"Remove item"_s);
    setToolTip(u"Remove item"_s);
    setFixedSize(24, 24);
}

QSize DeleteButton::sizeHint() const
{
    return QSize(24, 24);
}

void DeleteButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isHovered() ? removeRed.darker(112) : removeRed);
    // The inset of 2 leaves a circle 20 pixels across in the 24-pixel widget.
    painter.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
    AppIcons::paint(painter, AppIcons::close, rect(), 14, Qt::white);
}

// --- CartItemWidget ----------------------------------------------------------------------------

CartItemWidget::CartItemWidget(CartService &cart, std::function<void()> onChanged,
                               std::function<void(qsizetype)> onEdit, QWidget *parent)
    : QWidget(parent), m_cart(cart), m_onChanged(std::move(onChanged)), m_onEdit(std::move(onEdit)),
      m_delete(new DeleteButton), m_name(new LineNameButton), m_dot(new PrimaryDot),
      m_edit(new EditIconButton), m_qrBadge(new QrBadge), m_sent(new QLabel),
      m_notes(new LineNotes),
      m_minus(new ScaledQtyButton(AppIcons::remove, withOpacity(removeRed, 0.8),
                                  u"Decrease quantity"_s)),
      m_quantity(new QuantityLabel),
      m_plus(new ScaledQtyButton(AppIcons::add, AppThemeContext::colorScheme().primary,
                                 u"Increase quantity"_s)),
      m_price(new PriceColumn)
{
    // The children were created without a parent. Adding them to the layouts below makes this row,
    // or the quantity box inside it, their owner, so a child left out of a layout would belong to
    // nobody.
    setObjectName(u"cartItem"_s);
    m_delete->setObjectName(u"removeItem"_s);
    m_name->setObjectName(u"itemName"_s);
    m_edit->setObjectName(u"editItem"_s);
    m_qrBadge->setObjectName(u"qrBadge"_s);
    m_sent->setObjectName(u"sentUnits"_s);
    m_sent->setTextFormat(Qt::PlainText);
    m_sent->setFont(rowFont(11.5, 500));
    QPalette sentPalette = m_sent->palette();
    sentPalette.setColor(QPalette::WindowText, AppThemeContext::semanticColors().textSecondary);
    m_sent->setPalette(sentPalette);
    m_notes->setObjectName(u"itemNotes"_s);
    m_minus->setObjectName(u"minus"_s);
    m_quantity->setObjectName(u"quantity"_s);
    m_plus->setObjectName(u"plus"_s);
    m_price->setObjectName(u"price"_s);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 7, 10, 7);
    row->setSpacing(8);
    row->addWidget(m_delete, 0, Qt::AlignVCenter);
    auto *rule = new QWidget;
    rule->setFixedWidth(1);
    rule->setObjectName(u"rule"_s);
    // A plain QWidget paints no background by itself; filling it with the palette's Window colour
    // is what makes it a visible line. It is added without an alignment, so it stretches over the
    // row's full height.
    rule->setAutoFillBackground(true);
    QPalette pal = rule->palette();
    pal.setColor(QPalette::Window, AppThemeContext::semanticColors().border);
    rule->setPalette(pal);
    row->addWidget(rule);

    auto *text = new QVBoxLayout;
    text->setSpacing(3);
    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(6);
    nameRow->addWidget(m_name, 1);
    nameRow->addWidget(m_dot, 0, Qt::AlignVCenter);
    nameRow->addWidget(m_edit, 0, Qt::AlignVCenter);
    text->addLayout(nameRow);
    text->addWidget(m_qrBadge, 0, Qt::AlignLeft);
    text->addWidget(m_sent, 0, Qt::AlignLeft);
    text->addWidget(m_notes);
    row->addLayout(text, 1);

    auto *box = new QuantityBox;
    auto *boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(0, 0, 0, 0);
    boxRow->setSpacing(1);
    boxRow->addWidget(m_minus);
    boxRow->addWidget(m_quantity, 1);
    boxRow->addWidget(m_plus);
    row->addWidget(box, 0, Qt::AlignVCenter);
    row->addWidget(m_price, 0, Qt::AlignVCenter);

    m_delete->setOnTap([this] { removeItem(); });
    // The tap starts the coroutine and drops its task. Nothing waits for the result, so each
    // operation catches its own exceptions and reports them as a toast.
    m_plus->setOnTap([this] { updateQty(+1); });
    m_minus->setOnTap([this] { updateQty(-1); });
    m_quantity->setOnTap([this] { typeQuantity(); });
    m_name->setOnTap([this] { showScaledSpecialNotesDialog(); });
    m_edit->setOnTap([this] {
        // m_index is read at the tap, so a row that was given another dish hands over its present
        // place.
        if (m_onEdit)
            m_onEdit(m_index);
    });
    // The casts give the list one element type. With TabFocus the buttons are reached by the Tab
    // key, while a click leaves the keyboard focus where it was.
    for (KitButton *b : {static_cast<KitButton *>(m_delete), m_name, static_cast<KitButton *>(m_edit),
                         static_cast<KitButton *>(m_minus), m_quantity,
                         static_cast<KitButton *>(m_plus)})
        b->setFocusPolicy(Qt::TabFocus);
}

bool CartItemWidget::hasCustomization() const
{
    return !m_dish.line.product.variants.isEmpty() || !m_dish.line.product.addOns.isEmpty();
}

// Refills the whole row. Because rows are reused, each optional part is set and shown or hidden on
// every call; a part skipped here would keep the previous dish's state.
void CartItemWidget::setDish(const CartDish &dish, qsizetype row)
{
    // The row keeps its own copy, which the operations later hold against the cart to see whether
    // the dish is still there.
    m_dish = dish;
    m_index = row;
    const CartItem &line = m_dish.line;
    m_name->setText(line.product.name);
    m_name->setAccessibleName(line.product.name);
    const bool custom = hasCustomization();
    m_dot->setVisible(custom);
    m_edit->setVisible(custom);
    // With 3 units of which 2 are printed the badge shows; once all 3 are printed it goes.
    m_qrBadge->setVisible(line.fromQrOrder && line.printedQty < line.qty);
    // What the kitchen has, so the cashier sees what the next ticket will carry.
    const QString sent =
        line.printedQty > 0 ? u"%1 · %2 sent"_s.arg(line.qty).arg(line.printedQty) : QString();
    m_sent->setText(sent);
    m_sent->setAccessibleName(sent);
    // A hidden label takes no height or spacing in the column, which an empty one would.
    m_sent->setVisible(!sent.isEmpty());
    const QString notes = line.specialNotes.value_or(QString());
    // The header knows this member only as a QWidget, since LineNotes is local to this source; the
    // constructor creates nothing else for it, so the cast holds. The price column below is
    // handled the same way.
    static_cast<LineNotes *>(m_notes)->setNotes(notes);
    m_notes->setVisible(!notes.isEmpty());
    m_quantity->setText(QString::number(line.qty));
    // A chosen variant's price replaces the product's price. The total is built from
    // totalUnitPrice instead, so it need not equal this figure times the quantity.
    const double unit = line.variant ? line.variant->price : line.product.price;
    static_cast<PriceColumn *>(m_price)
        ->setPrices(Money::format(line.totalUnitPrice() * line.qty), Money::format(unit));
    // Only the plus follows the colour scheme; the minus keeps its red.
    m_plus->setAccent(AppThemeContext::colorScheme().primary);
    setAccessibleName(sent.isEmpty() ? line.product.name : line.product.name + u", "_s + sent);
    updateGeometry();
}

bool CartItemWidget::showsQrBadge() const
{
    // Visibility is asked relative to the row, so the answer is right even while the row or its
    // window is not on screen. notesShown and sentShown do the same.
    return m_qrBadge->isVisibleTo(this);
}

QString CartItemWidget::notesShown() const
{
    return m_notes->isVisibleTo(this) ? static_cast<LineNotes *>(m_notes)->notes() : QString();
}

QString CartItemWidget::sentShown() const
{
    return m_sent->isVisibleTo(this) ? m_sent->text() : QString();
}

void CartItemWidget::changed()
{
    if (m_onChanged)
        m_onChanged();
}

void CartItemWidget::toast(const QString &message)
{
    ScaledAppToast::show(this, message, ToastType::warning);
}

// Only the sign of delta counts: a positive one adds a single unit, anything else takes one away.
// Nothing is awaited here, so the change is done when the tap returns.
QCoro::Task<> CartItemWidget::updateQty(int delta)
{
    // A copy, because setDish can replace m_dish while the change runs, and the rest must still
    // mean the dish that was tapped.
    const CartDish dish = m_dish;
    try {
        if (!m_cart.stillHolds(dish))
            co_return;
        if (delta > 0) {
            // A false answer is reported as the stock limit, and the change action is not called.
            if (!m_cart.addOneToDish(dish)) {
                toast(u"Only %1 %2 in stock — already in this order"_s.arg(
                    QString::number(dish.line.product.stockQuantity), dish.line.product.name));
                co_return;
            }
        } else {
            // This dish's lines, not the first with the same product: the stored units less one.
            int stored = 0;
            // The dish can be spread over several cart lines. With positions 0 and 3 holding 2 and
            // 1 units, stored becomes 3 and the cart is asked for 2. The positions may be used as
            // indexes only because stillHolds has just confirmed them. At one unit the request is
            // for 0, the same call removeItem makes.
            const QList<CartItem> lines = m_cart.items();
            for (const qsizetype i : dish.positions)
                stored += lines.at(i).qty;
            m_cart.setDishQuantity(dish, stored - 1);
        }
        changed();
    } catch (const std::exception &error) {
        ScaledAppToast::show(this, QString::fromUtf8(error.what()), ToastType::error);
    }
}

QCoro::Task<> CartItemWidget::typeQuantity()
{
    // The copy lives in the coroutine, so it and the reference into it stay valid while the keypad
    // is open, even if the row is refilled or deleted.
    const CartDish dish = m_dish;
    const CartItem &line = dish.line;
    QPointer<CartItemWidget> self(this);
    // Unset means no known limit: the keypad then gets no maximum and the stock message below
    // cannot appear.
    const std::optional<int> remaining = m_cart.remainingStockFor(line.product.id, dish.positions);
    const std::optional<double> maxValue =
        remaining ? std::optional<double>(*remaining) : std::nullopt;
    const QString title = u"Quantity"_s;
    QCoro::Task<std::optional<double>> keypad =
        ScaledNumericKeypadDialog::show(this, title, line.qty, false, maxValue);
    const std::optional<double> answer = co_await std::move(keypad);
    // The row may have been deleted while the keypad was open, so from here on members are reached
    // only through self. An unset answer changes nothing.
    if (!self || !answer)
        co_return;
    try {
        if (!self->m_cart.stillHolds(dish))
            co_return;
        // Held at 9999 before it becomes a whole number: a long entry would not fit an int.
        const double held = std::clamp(*answer, 0.0, double(maxTypedQuantity));
        // The fraction is cut off, not rounded: 2.9 becomes 2, and an entry of 12500 has already
        // been held at 9999.
        const int n = static_cast<int>(std::trunc(held));
        // Equality counts too: with 5 remaining, an answer of 5 brings the message and 4 does not.
        if (remaining && n >= *remaining)
            self->toast(u"Capped at %1 — that's all the %2 in stock"_s.arg(
                QString::number(*remaining), line.product.name));
        self->m_cart.setDishQuantity(dish, n);
        self->changed();
    } catch (const std::exception &error) {
        ScaledAppToast::show(self, QString::fromUtf8(error.what()), ToastType::error);
    }
}

QCoro::Task<> CartItemWidget::showScaledSpecialNotesDialog()
{
    const CartDish dish = m_dish;
    QPointer<CartItemWidget> self(this);
    const QString current = dish.line.specialNotes.value_or(QString());
    QCoro::Task<std::optional<QString>> dialog = ScaledSpecialNotesDialog::show(this, current);
    const std::optional<QString> answer = co_await std::move(dialog);
    // An unset answer or an unchanged text ends here without touching the cart. A text that was
    // emptied differs from the current notes, so it goes on as a real change.
    if (!self || !answer || *answer == current)
        co_return;
    try {
        if (!self->m_cart.stillHolds(dish))
            co_return;
        self->m_cart.updateDishNotes(dish, *answer);
        self->changed();
    } catch (const std::exception &error) {
        ScaledAppToast::show(self, QString::fromUtf8(error.what()), ToastType::error);
    }
}

// No dialog comes between, so check and change follow each other directly and the row's own copy
// can be used.
void CartItemWidget::removeItem()
{
    try {
        if (!m_cart.stillHolds(m_dish))
            return;
        m_cart.setDishQuantity(m_dish, 0);
        changed();
    } catch (const std::exception &error) {
        ScaledAppToast::show(this, QString::fromUtf8(error.what()), ToastType::error);
    }
}
