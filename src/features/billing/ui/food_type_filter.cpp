/*
 * Lets the user narrow the bill's items by food type, through a button that opens a small panel of
 * tickable rows. The button holds the chosen set and gives the panel a copy to work on; a tapped
 * row changes that copy, and the new set travels back through the panel's callback to the button
 * and on to the button's own listener. The open panel sits on a transparent layer that belongs to
 * the window, so the button has to take the layer down itself, also when it is destroyed. The
 * mark's drawing code is shared by the standalone mark and the panel rows.
 */
#include "features/billing/ui/food_type_filter.h"

#include "core/theme/text_style.h"
#include "design/theme/app_theme_context.h"
#include "design/theme/soft_shadow.h"
#include "design/widgets/accessible_choice.h"
#include "features/billing/ui/billing_look.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using BillingLook::pt;
using BillingLook::px;

namespace {

// The order of the panel's rows from top to bottom. A type missing here would get no row, and
// FoodTypeFilterPanel::row would return null for it.
constexpr FoodType allTypes[] = {FoodType::veg, FoodType::egg, FoodType::nonVeg};

// The transparent layer over the window that holds the open panel; a press outside the panel
// closes it.
class FilterLayer final : public QWidget
{
public:
    // The layer is a child of the window and covers it from (0, 0), so positions in the window are
    // also positions in the layer. The event filter lets it follow when the window is resized.
    FilterLayer(QWidget *window, std::function<void()> onOutside)
        : QWidget(window), m_onOutside(std::move(onOutside))
    {
        setObjectName(u"foodTypeFilterLayer"_s);
        setGeometry(window->rect());
        window->installEventFilter(this);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // Accepting the press keeps it from going on to the window. The callback comes last
        // because it ends in closePanel, which hides this layer and marks it for deletion.
        event->accept();
        if (m_onOutside)
            m_onOutside();
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parent() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        return QWidget::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onOutside;
};

// "Clear" in the panel's heading.
class ClearLink final : public KitButton
{
public:
    explicit ClearLink(QWidget *parent) : KitButton(parent)
    {
        setObjectName(u"clearFoodTypes"_s);
        setText(u"Clear"_s);
        setFocusPolicy(Qt::NoFocus);
    }
    [[nodiscard]] QSize sizeHint() const override
    {
        const QFontMetricsF metrics(font());
        return QSize(qCeil(metrics.horizontalAdvance(text()) + px(8)), qCeil(metrics.height() + 2));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QFont f = designFont(FontFamilies::plexSans, pt(12), 600);
        painter.setFont(f);
        painter.setPen(isHovered() ? lerpColor(BillingLook::firebrick(), Qt::black, 0.2)
                                   : BillingLook::firebrick());
        painter.drawText(rect(), Qt::AlignRight | Qt::AlignVCenter, text());
    }
};

} // namespace

// --- marks ------------------------------------------------------------------------------------

void TrianglePainter::paint(QPainter &painter, const QRectF &box) const
{
    QPainterPath path;
    path.moveTo(box.center().x(), box.top());
    path.lineTo(box.bottomRight());
    path.lineTo(box.bottomLeft());
    path.closeSubpath();
    painter.fillPath(path, m_color);
}

FoodMark::FoodMark(FoodType type, double size, QWidget *parent)
    : QWidget(parent), m_type(type), m_size(size)
{
    // The mark may have a fractional size, so the widget is rounded up: 11.9 gives 12 by 12, and
    // the edge of the drawing is not cut off.
    setFixedSize(qCeil(size), qCeil(size));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(BillingLook::foodTypeLabel(type));
}

void FoodMark::setType(FoodType type)
{
    if (type == m_type)
        return;
    m_type = type;
    setAccessibleName(BillingLook::foodTypeLabel(type));
    update();
}

QSize FoodMark::sizeHint() const
{
    return QSize(qCeil(m_size), qCeil(m_size));
}

// Sizes each shape from the box's width alone and centres it, so the box should be square. save
// and restore give the caller back its own pen, brush and render hints.
void FoodMark::paint(QPainter &painter, const QRectF &box, FoodType type, const QColor &color)
{
    const double s = box.width();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1.2));
    painter.setBrush(Qt::NoBrush);
    // Half the pen width of 1.2 is taken off each side, so the stroke stays inside the box.
    painter.drawRect(box.adjusted(0.6, 0.6, -0.6, -0.6));
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    const QPointF c = box.center();
    switch (type) {
    case FoodType::veg: {
        const double d = 0.42 * s;
        painter.drawEllipse(QRectF(c.x() - d / 2, c.y() - d / 2, d, d));
        break;
    }
    case FoodType::egg: {
        const double w = 0.5 * s, h = 0.62 * s, r = 0.3 * s;
        // The radius is capped at half of each side. With s = 10 the oblong is 5 by 6.2 and r is
        // 3, so the horizontal radius becomes 2.5 and the vertical one stays 3.
        painter.drawRoundedRect(QRectF(c.x() - w / 2, c.y() - h / 2, w, h), std::min(r, w / 2),
                                std::min(r, h / 2));
        break;
    }
    case FoodType::nonVeg: {
        const double w = 0.5 * s, h = 0.46 * s;
        TrianglePainter(color).paint(painter, QRectF(c.x() - w / 2, c.y() - h / 2, w, h));
        break;
    }
    }
    painter.restore();
}

void FoodMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QRectF(0, 0, m_size, m_size), m_type, BillingLook::foodTypeColor(m_type));
}

// --- rows and panel ---------------------------------------------------------------------------

FoodTypeFilterRow::FoodTypeFilterRow(FoodType type, QWidget *parent) : KitButton(parent), m_type(type)
{
    // Each row is a box of its own, ticked while its food type is shown.
    AccessibleChoice::follow(this, AccessibleChoice::onOff);
    setObjectName(u"foodTypeRow_"_s + Enums::name(type));
    setCheckable(true);
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(qRound(px(38)));
}

void FoodTypeFilterRow::setSelected(bool selected)
{
    setChecked(selected);
    notifyAccessibleState();
    update();
}

QString FoodTypeFilterRow::accessibleLabel() const
{
    return BillingLook::foodTypeLabel(m_type);
}

QSize FoodTypeFilterRow::sizeHint() const
{
    return QSize(qRound(183.6), qRound(px(38)));
}

void FoodTypeFilterRow::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    const QColor color = BillingLook::foodTypeColor(m_type);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(px(4), 1, -px(4), -1);
    // The tick's tint takes the place of the hover tint, so a checked row looks the same under the
    // mouse.
    if (isChecked())
        painter.fillPath([&] {
            QPainterPath p;
            p.addRoundedRect(box, px(6), px(6));
            return p;
        }(), withOpacity(color, 0.08));
    else if (isHovered())
        painter.fillRect(box, withOpacity(c.textPrimary, 0.04));
    const double mark = 11.9;
    FoodMark::paint(painter, QRectF(box.left() + px(8), box.center().y() - mark / 2, mark, mark),
                    m_type, color);
    painter.setFont(designFont(FontFamilies::plexSans, pt(13), 500));
    painter.setPen(c.textPrimary);
    const double textLeft = box.left() + px(8) + mark + px(10);
    const double boxSize = px(16);
    // The label ends px(10) plus the check box's width before the right edge, while the check box
    // starts px(8) plus its width before it, so a small gap stays between them.
    painter.drawText(QRectF(textLeft, box.top(), box.right() - textLeft - boxSize - px(10),
                            box.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, BillingLook::foodTypeLabel(m_type));
    const QRectF check(box.right() - px(8) - boxSize, box.center().y() - boxSize / 2, boxSize,
                       boxSize);
    if (isChecked()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRoundedRect(check, 3, 3);
        AppIcons::paint(painter, BillingIcons::check, check, boxSize * 0.85, Qt::white);
    } else {
        painter.setPen(QPen(c.borderStrong, 1.4));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(check.adjusted(0.7, 0.7, -0.7, -0.7), 3, 3);
    }
}

FoodTypeFilterPanel::FoodTypeFilterPanel(const FoodTypeSet &selected, ChangeAction onChanged,
                                         QWidget *parent)
    : QWidget(parent), m_working(selected), m_onChanged(std::move(onChanged))
{
    setObjectName(u"foodTypeFilterPanel"_s);
    setAccessibleName(u"Food type"_s);
    setFixedWidth(qRound(183.6));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(qRound(px(6)), qRound(px(8)), qRound(px(6)), qRound(px(8)));
    column->setSpacing(qRound(px(2)));
    auto *heading = new QHBoxLayout;
    heading->setContentsMargins(qRound(px(8)), 0, qRound(px(4)), qRound(px(4)));
    auto *title = new QLabel(u"FOOD TYPE"_s, this);
    title->setObjectName(u"foodTypeHeading"_s);
    title->setFont(designFont(FontFamilies::plexSans, pt(11), 700, 0.8));
    title->setStyleSheet(u"color: palette(placeholder-text);"_s);
    heading->addWidget(title);
    heading->addStretch(1);
    m_clear = new ClearLink(this);
    connect(m_clear, &KitButton::tapped, this, &FoodTypeFilterPanel::clearAll);
    heading->addWidget(m_clear);
    column->addLayout(heading);
    auto *rule = new QFrame(this);
    rule->setFixedHeight(1);
    rule->setObjectName(u"foodTypeRule"_s);
    rule->setStyleSheet(u"background: palette(mid);"_s);
    column->addWidget(rule);
    for (FoodType type : allTypes) {
        auto *row = new FoodTypeFilterRow(type, this);
        connect(row, &KitButton::tapped, this, [this, type] { toggle(type); });
        m_rows.append(row);
        column->addWidget(row);
    }
    sync();
}

FoodTypeFilterRow *FoodTypeFilterPanel::row(FoodType type) const
{
    for (FoodTypeFilterRow *r : m_rows) {
        if (r->type() == type)
            return r;
    }
    return nullptr;
}

// erase tells whether the type was in the set, so one call both tests and removes; only a missing
// type is inserted. With {veg, egg}, toggling egg leaves {veg}, and toggling it again restores
// both. The rows are synced before the listener runs, and the listener gets a copy, which later
// changes to m_working cannot alter.
void FoodTypeFilterPanel::toggle(FoodType type)
{
    if (!m_working.erase(type))
        m_working.insert(type);
    sync();
    if (m_onChanged)
        m_onChanged(FoodTypeSet(m_working));
}

void FoodTypeFilterPanel::clearAll()
{
    m_working.clear();
    sync();
    if (m_onChanged)
        m_onChanged(FoodTypeSet());
}

// m_working decides what the rows show: each tick is set from it, whatever the tapped button did
// to its own checked state.
void FoodTypeFilterPanel::sync()
{
    for (FoodTypeFilterRow *r : m_rows)
        r->setSelected(m_working.contains(r->type()));
    m_clear->setVisible(!m_working.empty());
}

void FoodTypeFilterPanel::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(c.border, 1));
    painter.setBrush(AppThemeContext::isDarkMode() ? c.surfaceElevated : c.surface);
    painter.drawRoundedRect(box, px(10), px(10));
}

// --- button -----------------------------------------------------------------------------------

FoodTypeFilterButton::FoodTypeFilterButton(const FoodTypeSet &selected, ChangeAction onChanged,
                                           QWidget *parent)
    : KitButton(parent), m_selected(selected), m_onChanged(std::move(onChanged))
{
    setObjectName(u"foodTypeFilterButton"_s);
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(qRound(px(36)));
    connect(this, &KitButton::tapped, this, [this] {
        if (isPanelOpen())
            closePanel();
        else
            openPanel();
    });
}

// The layer belongs to the window, not to this button, and its callbacks hold this button's
// pointer, so it has to be taken down before the button goes.
FoodTypeFilterButton::~FoodTypeFilterButton()
{
    closePanel();
}

// Takes a new set without calling m_onChanged; the panel's callback in openPanel does that itself
// afterwards. The label's width depends on the count, hence updateGeometry.
void FoodTypeFilterButton::setSelected(const FoodTypeSet &selected)
{
    m_selected = selected;
    updateGeometry();
    notifyAccessibleState();
    update();
}

QString FoodTypeFilterButton::label() const
{
    if (m_selected.empty())
        return u"Filter"_s;
    return u"Filter · %1"_s.arg(m_selected.size());
}

// Mirrors paintEvent: two icons of px(18), two side margins of px(10), and px(8) for the gaps on
// both sides of the label. A change in one place needs the same change in the other, or the label
// no longer fits.
QSize FoodTypeFilterButton::sizeHint() const
{
    const QFontMetricsF metrics(designFont(FontFamilies::plexSans, pt(13), 600));
    return QSize(qCeil(metrics.horizontalAdvance(label()) + px(18) * 2 + px(10) * 2 + px(8)),
                 qRound(px(36)));
}

void FoodTypeFilterButton::openPanel()
{
    if (isPanelOpen() || !window())
        return;
    QWidget *win = window();
    auto *layer = new FilterLayer(win, [this] { closePanel(); });
    m_layer = layer;
    // The panel starts from m_selected and keeps its own working set; its changes come back
    // through this callback, which updates the button before telling the button's listener.
    m_panel = new FoodTypeFilterPanel(m_selected, [this](const FoodTypeSet &types) {
        m_selected = types;
        setSelected(types);
        if (m_onChanged)
            m_onChanged(types);
    }, layer);
    // The panel needs its final size before it is placed, as its width sets the left edge: a
    // corner at x = 400 and a width of 184 put it at 216, with its right edge in line with the
    // button's.
    m_panel->adjustSize();
    const QPoint corner = mapTo(win, QPoint(width(), height()));
    m_panel->move(corner.x() - m_panel->width(), corner.y() + qRound(5.1));
    layer->show();
    layer->raise();
    m_panel->show();
    update();
}

// The pointers are cleared first, so isPanelOpen and panel() answer for a closed panel at once,
// although the layer lives on until deleteLater takes effect. Deletion has to wait because this
// can be called from the layer's own mouse press. m_layer is a QPointer, so it is already null if
// the window has deleted the layer, and then only the repaint is left to do.
void FoodTypeFilterButton::closePanel()
{
    if (m_layer) {
        QWidget *layer = m_layer;
        m_layer = nullptr;
        m_panel = nullptr;
        layer->hide();
        layer->deleteLater();
    }
    update();
}

void FoodTypeFilterButton::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    const bool active = !m_selected.empty();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = active ? BillingLook::firebrick() : (AppThemeContext::isDarkMode() ? c.surfaceElevated : c.surface);
    if (isHovered())
        fill = active ? lerpColor(fill, Qt::black, 0.15) : lerpColor(fill, c.textPrimary, 0.05);
    // An active button's outline takes the fill colour, hover shade included, so it shows no
    // separate rim.
    painter.setPen(QPen(active ? fill : c.border, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(box, px(8), px(8));
    const QColor ink = active ? QColor(Qt::white) : c.textPrimary;
    const double icon = px(18);
    AppIcons::paint(painter, BillingIcons::filter, QRectF(px(10), 0, icon, height()), icon, ink);
    painter.setFont(designFont(FontFamilies::plexSans, pt(13), 600));
    painter.setPen(ink);
    painter.drawText(QRectF(px(10) + icon + px(4), 0, width() - 2 * (px(10) + icon) - px(8), height()),
                     Qt::AlignCenter, label());
    AppIcons::paint(painter, isPanelOpen() ? BillingIcons::arrowUp : BillingIcons::arrowDown,
                    QRectF(width() - px(10) - icon, 0, icon, height()), icon, ink);
}
