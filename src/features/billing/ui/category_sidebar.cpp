/*
 * Shows the billing categories as a searchable column of tiles and reports which one was tapped.
 * Search text is kept in m_query, and rebuild turns the matching names into visible tiles;
 * setCategories and clearSearch end in the same rebuild. A tap changes no selection here: it calls
 * m_onSelect with the tile's name, and the highlight moves once setCategories brings the new
 * selected name. Tiles are reused, so one tile can stand for different categories over time.
 */
#include "features/billing/ui/category_sidebar.h"

#include "core/theme/text_style.h"
#include "design/widgets/accessible_choice.h"
#include "design/theme/app_theme_context.h"
#include "design/theme/soft_shadow.h"
#include "features/billing/ui/billing_look.h"
#include "features/billing/ui/search_box.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using BillingLook::pt;
using BillingLook::px;

namespace {

QColor tileGrey(bool hovered)
{
    if (AppThemeContext::isDarkMode())
        return hovered ? QColor(0x26, 0x2B, 0x34) : QColor(0x20, 0x24, 0x2C);
    return hovered ? QColor(0xEE, 0xEE, 0xEE) : QColor(0xF5, 0xF5, 0xF5);
}

// Up to three lines of text in the width, the last cut with an ellipsis.
QStringList wrapLines(const QString &text, const QFont &font, double width, int maxLines)
{
    QStringList lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // The last allowed line takes all the text that is left, not just what fits on it, so
        // elidedText can see that something is cut off. With maxLines 3 this happens once two
        // lines are stored; a remainder that fits comes back unchanged.
        if (lines.size() == maxLines - 1) {
            const QFontMetricsF metrics(font);
            lines.append(metrics.elidedText(text.mid(line.textStart()), Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

} // namespace

CategoryTileLook CategoryTileLook::lerp(const CategoryTileLook &other, double t) const
{
    return {lerpColor(fill, other.fill, t), bar + (other.bar - bar) * t};
}

// --- tile -------------------------------------------------------------------------------------

ScaledBillCategoryTile::ScaledBillCategoryTile(const QString &name, bool selected, QWidget *parent)
    : KitButton(parent), m_name(name), m_selected(selected), m_look(this, CategoryTileLook{})
{
    setObjectName(u"categoryTile"_s);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(qRound(px(62)));
    setToolTip(BillingLook::plainToolTip(name));
    AccessibleChoice::mark(this, AccessibleChoice::oneOf);
    AccessibleChoice::setChosen(this, selected);
    // Starts at the settled look, so a new tile does not animate in from the empty default.
    // lookFor reads m_selected, which the initialiser list has already set.
    m_look.snap(lookFor(false));
}

void ScaledBillCategoryTile::set(const QString &name, bool selected)
{
    if (name != m_name) {
        m_name = name;
        setToolTip(BillingLook::plainToolTip(name));
        notifyAccessibleState();
    }
    if (selected != m_selected) {
        m_selected = selected;
        AccessibleChoice::setChosen(this, selected);
        refreshState();
    }
    update();
}

CategoryTileLook ScaledBillCategoryTile::lookFor(bool hovered) const
{
    if (m_selected)
        return {BillingLook::firebrick(), px(4)};
    return {tileGrey(hovered), 0};
}

void ScaledBillCategoryTile::refreshState()
{
    KitButton::refreshState();
    m_look.retarget(lookFor(isHovered()), 180);
}

QSize ScaledBillCategoryTile::sizeHint() const
{
    return QSize(qRound(px(110.5)), qRound(px(62)));
}

void ScaledBillCategoryTile::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    const CategoryTileLook look = m_look.current();
    const bool dark = AppThemeContext::isDarkMode();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    const double radius = px(8);
    if (m_selected)
        paintSoftShadow(painter, box, withOpacity(BillingLook::firebrick(), 0.25), QPointF(0, 2), 6);
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    painter.fillPath(shape, look.fill);
    // Tests the animated width, not m_selected, so the bar is still drawn while it shrinks after
    // deselection. The clip makes its left corners follow the rounded tile, and save and restore
    // keep that clip off the outline and the text.
    if (look.bar > 0) {
        const QColor barColor = lerpColor(BillingLook::firebrick(), Qt::black, dark ? 0.30 : 0.15);
        painter.save();
        painter.setClipPath(shape);
        painter.fillRect(QRectF(box.left(), box.top(), look.bar, box.height()), barColor);
        painter.restore();
    }
    if (m_selected) {
        painter.setPen(QPen(lerpColor(BillingLook::firebrick(), Qt::black, 0.25), 1));
        painter.drawPath(shape);
    }
    const QFont font = designFont(FontFamilies::plexSans, pt(13), m_selected ? 700 : 500);
    // px(4) is kept free for the bar even when there is none, so the text's left edge does not
    // move when the tile is selected.
    const double textLeft = box.left() + px(4) + px(8);
    const double width = box.right() - px(8) - textLeft;
    const QStringList lines = wrapLines(m_name, font, width, 3);
    const QFontMetricsF metrics(font);
    const double lineHeight = metrics.height();
    // Centres the block of lines as a whole. With a line height of 16, two lines and a centre at
    // 31, the first line starts at 31 - 16 * 2 / 2 = 15 and the second at 31.
    double y = box.center().y() - lineHeight * lines.size() / 2.0;
    painter.setFont(font);
    painter.setPen(m_selected ? QColor(Qt::white) : c.textPrimary);
    for (const QString &line : lines) {
        painter.drawText(QRectF(textLeft, y, width, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         line);
        y += lineHeight;
    }
}

// --- sidebar ----------------------------------------------------------------------------------

ScaledCategorySelectorWithSearch::ScaledCategorySelectorWithSearch(const QStringList &categories,
                                                                   const QString &selected,
                                                                   SelectAction onSelect,
                                                                   QWidget *parent)
    : QWidget(parent), m_categories(categories), m_selected(selected), m_onSelect(std::move(onSelect))
{
    setObjectName(u"categorySidebar"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(qRound(px(6)), qRound(px(8)), qRound(px(6)), 0);
    column->setSpacing(qRound(px(8)));
    m_search = new SearchBox(u"Search categories..."_s, u"Clear search"_s, px(40), this);
    m_search->setObjectName(u"categorySearch"_s);
    column->addWidget(m_search);
    connect(m_search, &SearchBox::textChanged, this, [this](const QString &text) {
        m_query = text;
        rebuild();
    });

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(u"categoryList"_s);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(u"QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"_s);
    m_list = new QWidget(m_scroll);
    m_column = new QVBoxLayout(m_list);
    m_column->setContentsMargins(0, 0, 0, qRound(px(8)));
    m_column->setSpacing(qRound(px(4)));
    // The stretch stays the last item, as rebuild inserts tiles in front of it; it takes the spare
    // height and keeps a short list at the top.
    m_column->addStretch(1);
    m_scroll->setWidget(m_list);
    column->addWidget(m_scroll, 1);
    rebuild();
}

void ScaledCategorySelectorWithSearch::setCategories(const QStringList &categories,
                                                    const QString &selected)
{
    m_categories = categories;
    m_selected = selected;
    rebuild();
}

// Both sides are lowered before comparing: "TE" finds "Hot Tea" but not "Soup". A typed space
// counts, so " tea" finds "Hot Tea" but not "Tea".
QStringList ScaledCategorySelectorWithSearch::filteredCategories() const
{
    if (m_query.isEmpty())
        return m_categories;
    const QString query = m_query.toLower();
    QStringList out;
    for (const QString &name : m_categories) {
        if (name.toLower().contains(query))
            out.append(name);
    }
    return out;
}

// Resets the query and rebuilds here as well, so the full list returns whether or not clearing the
// field reports a text change.
void ScaledCategorySelectorWithSearch::clearSearch()
{
    m_search->clear();
    m_query.clear();
    rebuild();
}

// Asks isHidden rather than isVisible: isVisible is also false while a parent is not shown, and
// only the spare tiles hidden by rebuild are to be left out.
QList<ScaledBillCategoryTile *> ScaledCategorySelectorWithSearch::tiles() const
{
    QList<ScaledBillCategoryTile *> shown;
    for (ScaledBillCategoryTile *tile : m_tiles) {
        if (!tile->isHidden())
            shown.append(tile);
    }
    return shown;
}

void ScaledCategorySelectorWithSearch::rebuild()
{
    const QStringList names = filteredCategories();
    // Tiles are kept and handed new names, so a redraw after every tap creates nothing.
    while (m_tiles.size() < names.size()) {
        auto *tile = new ScaledBillCategoryTile(QString(), false, m_list);
        // The tile is captured, not its name, because set may rename it later; name() is read at
        // the moment of the tap. Surplus tiles are hidden, not deleted, so m_onSelect may call
        // setCategories while the tapped tile is still handling its tap.
        connect(tile, &KitButton::tapped, this, [this, tile] {
            if (m_onSelect)
                m_onSelect(tile->name());
        });
        m_column->insertWidget(int(m_tiles.size()), tile);
        m_tiles.append(tile);
    }
    for (qsizetype i = 0; i < m_tiles.size(); ++i) {
        ScaledBillCategoryTile *tile = m_tiles.at(i);
        // With five tiles and two matching names, tiles 0 and 1 take the names and 2 to 4 are
        // hidden. Selection is matched by name, so a name listed twice lights both tiles.
        if (i < names.size()) {
            tile->set(names.at(i), names.at(i) == m_selected);
            tile->show();
        } else {
            tile->hide();
        }
    }
}

void ScaledCategorySelectorWithSearch::paintEvent(QPaintEvent *)
{
    // Its own surface, so the grey tiles stand out from the page behind.
    QPainter painter(this);
    painter.fillRect(rect(), AppThemeContext::semanticColors().surface);
}
