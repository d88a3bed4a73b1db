/*
 * Shows either the actions of one room or, with no room given, the number of rooms in each of five
 * states. setContent is the single entry: it replaces the body and has buildRoom or buildOverview
 * fill a new column. The room view relies on the RoomActionLayout functions, which split one flat
 * item list into primary buttons, normal rows and the danger section. Most parts are painted by
 * callbacks that look colours up at paint time, so a theme change needs a repaint and no rebuild.
 * Parts also carry a text property, from which outline() reads the panel's content back in layout
 * order.
 */
#include "features/rooms/ui/room_actions_panel.h"

#include "core/theme/app_semantic_colors.h"
#include "core/theme/text_style.h"
#include "core/theme/theme_controller.h"
#include "features/rooms/room_ledger_source.h"
#include "features/rooms/ui/room_page_parts.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using RoomPageStyle::colors;
using RoomPageStyle::dashboardMono;
using RoomPageStyle::dashboardSans;
using RoomPageStyle::statusColor;

namespace {

// Scale applied to many of the panel's lengths, for example 344 * 0.85 = 292.4, rounded to a width
// of 292. Font sizes and the plain literals in the paint code are not scaled by it.
constexpr double unit = 0.85;
constexpr AppIcon hotelIcon{0xe53a};
// Name of the dynamic property that mark() writes and outline() reads; both must use the same key.
constexpr char outlineKey[] = "panelOutline";

// Works on any widget, since an undeclared property name creates a dynamic property. An empty text
// has the same effect as no mark, because outline() skips it.
void mark(QWidget *widget, const QString &outline)
{
    widget->setProperty(outlineKey, outline);
}

// A painted piece of the panel: paints with the function given, at a fixed height.
class PanelPiece final : public QWidget
{
public:
    using Painter = std::function<void(QPainter &, const QRectF &)>;
    // The callback runs on later paints, long after the function that built the piece has
    // returned, so it must capture by value what it draws.
    PanelPiece(double height, Painter paint, QWidget *parent)
        : QWidget(parent), m_paint(std::move(paint))
    {
        // Widgets have whole-pixel heights, so scaled values are rounded: the 19.7 asked for by
        // divider() becomes 20.
        setFixedHeight(qRound(height));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        m_paint(painter, QRectF(rect()));
    }

private:
    Painter m_paint;
};

// The gold rule: a hairline from the accent at half opacity to transparent.
QWidget *goldRule(QWidget *parent)
{
    auto *rule = new PanelPiece(1, [](QPainter &p, const QRectF &r) {
        QLinearGradient gradient(r.topLeft(), r.topRight());
        gradient.setColorAt(0, withOpacity(colors().accent, 0.5));
        gradient.setColorAt(1, withOpacity(colors().accent, 0));
        p.fillRect(r, gradient);
    }, parent);
    mark(rule, u"rule"_s);
    return rule;
}

// The danger flag changes the colour and also the outline prefix, "danger-label:" instead of
// "label:", so the two kinds of heading can be told apart without painting.
QWidget *sectionLabel(const QString &text, bool danger, QWidget *parent)
{
    auto *label = new PanelPiece(22, [text, danger](QPainter &p, const QRectF &r) {
        p.setFont(dashboardMono(10.5, 700, 1.6));
        p.setPen(danger ? colors().error : colors().inkMuted);
        p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, text);
    }, parent);
    label->setAccessibleName(text);
    mark(label, (danger ? u"danger-label:"_s : u"label:"_s) + text);
    return label;
}

QWidget *divider(QWidget *parent)
{
    // The space around the line is part of the widget: 11 scaled units above and below make 20
    // pixels after rounding, with the line at 10. The column therefore adds no spacing of its own
    // around a divider.
    auto *line = new PanelPiece(1 + 2 * 11 * unit, [](QPainter &p, const QRectF &r) {
        p.fillRect(QRectF(r.left(), r.center().y(), r.width(), 1), colors().paperFill);
    }, parent);
    mark(line, u"divider"_s);
    return line;
}

// The close icon of the close bar.
class PanelCloseIcon final : public KitButton
{
public:
    explicit PanelCloseIcon(QWidget *parent) : KitButton(parent)
    {
        setObjectName(u"roomPanelClose"_s);
        setAccessibleName(u"Close"_s);
        setFixedSize(28, 28);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Keyboard focus gets the same backing as hover, so the button can be found without a
        // mouse.
        if (isHovered() || hasFocus()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(withOpacity(colors().inkMuted, 0.12));
            painter.drawRoundedRect(QRectF(rect()), 5, 5);
        }
        AppIcons::paint(painter, AppIcons::close, QRectF(rect()), 18, colors().inkMuted);
    }
    // The backing depends on the hover state, so a state refresh has to request a repaint as well.
    void refreshState() override
    {
        KitButton::refreshState();
        update();
    }
};

} // namespace

// --- RoomActionLayout

namespace RoomActionLayout {

namespace {
// Finds the first heading whose text equals dangerZone exactly, or returns -1. An action with the
// same label doesn't match, because only the text alternative of the item is compared.
qsizetype dangerIndex(const QList<RoomActionItem> &items)
{
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (const auto *text = std::get_if<QString>(&items[i]); text && *text == dangerZone)
            return i;
    }
    return -1;
}
} // namespace

// Picks the flagged actions in list order, wherever they stand in the list; headings and dividers
// are passed over.
QList<RoomAction> primaryActions(const QList<RoomActionItem> &items)
{
    QList<RoomAction> primary;
    for (const RoomActionItem &item : items) {
        if (const auto *action = std::get_if<RoomAction>(&item); action && action->isPrimary)
            primary << *action;
    }
    return primary;
}

// Returns what stands before the danger heading, less the primary actions, which have their own
// buttons. For primary A, heading B, action C, danger heading, action D the result is B and C.
// Without a danger heading the whole list is searched.
QList<RoomActionItem> normalItems(const QList<RoomActionItem> &items)
{
    const qsizetype split = dangerIndex(items);
    QList<RoomActionItem> normal;
    for (qsizetype i = 0; i < (split < 0 ? items.size() : split); ++i) {
        if (const auto *action = std::get_if<RoomAction>(&items[i]); action && action->isPrimary)
            continue;
        normal << items[i];
    }
    return normal;
}

// Keeps just the actions after the danger heading; other headings and dividers there are dropped.
// The result is empty both without the heading and with nothing after it, and buildRoom then
// leaves out the whole section.
QList<RoomAction> dangerActions(const QList<RoomActionItem> &items)
{
    const qsizetype split = dangerIndex(items);
    QList<RoomAction> danger;
    if (split < 0)
        return danger;
    for (qsizetype i = split + 1; i < items.size(); ++i) {
        if (const auto *action = std::get_if<RoomAction>(&items[i]))
            danger << *action;
    }
    return danger;
}

} // namespace RoomActionLayout

// --- ActionRow

ActionRow::ActionRow(const RoomAction &action, QWidget *parent)
    : KitButton(parent), m_icon(action.icon), m_destructive(action.isDestructive)
{
    // The label is stored as the button's text, which paintEvent reads back through text().
    setObjectName(u"roomActionRow"_s);
    setText(action.label);
    setOnTap(action.onTap);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QColor ActionRow::contentColor() const
{
    // The colour follows the action's own flag and not its section: an action below the danger
    // heading without isDestructive is drawn in normal ink.
    return m_destructive ? colors().error : colors().ink;
}

QColor ActionRow::background() const
{
    // Transparent rather than a special case in paintEvent, which fills the rounded rectangle in
    // either state.
    if (!isHovered())
        return Qt::transparent;
    return withOpacity(m_destructive ? colors().error : colors().accent, 0.10);
}

QSize ActionRow::sizeHint() const
{
    // The vertical policy is Fixed, so this height of 34 pixels is what a layout uses; the width
    // of 200 is a mere preference.
    return QSize(200, qRound(40 * unit));
}

void ActionRow::refreshState()
{
    KitButton::refreshState();
    update();
}

void ActionRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background());
    painter.drawRoundedRect(QRectF(rect()), 5, 5);
    // The ring is inset by one pixel so that its 1.2-pixel stroke stays inside the widget.
    if (hasFocus()) {
        painter.setPen(QPen(withOpacity(colors().accent, 0.7), 1.2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
    }
    const QColor ink = contentColor();
    const double iconSize = 18;
    AppIcons::paint(painter, m_icon, QRectF(8, 0, iconSize, height()), iconSize, ink);
    const QFont font = dashboardSans(14.5, 600);
    painter.setFont(font);
    painter.setPen(ink);
    // The text starts at 36, after the icon and its gaps, and ends 8 pixels before the right edge:
    // a row of 200 gives it 156. Longer labels are shortened to that width.
    const QRectF text(8 + iconSize + 10, 0, width() - iconSize - 26, height());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                     elidedLabel(font, this->text(), text.width()));
}

// --- PrimaryActionButton

PrimaryActionButton::PrimaryActionButton(const RoomAction &action, QWidget *parent)
    : KitButton(parent), m_icon(action.icon)
{
    setObjectName(u"roomPrimaryAction"_s);
    setText(action.label);
    setOnTap(action.onTap);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize PrimaryActionButton::sizeHint() const
{
    // 46 scaled units come to 39 pixels, a little taller than an action row.
    return QSize(200, qRound(46 * unit));
}

void PrimaryActionButton::refreshState()
{
    KitButton::refreshState();
    update();
}

void PrimaryActionButton::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isHovered() ? withOpacity(c.accent, 0.85) : c.accent);
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
    if (hasFocus()) {
        // Uses the contrast colour because a ring in the accent would vanish on the accent fill.
        painter.setPen(QPen(c.onAccent, 1.2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 5, 5);
    }
    const QFont font = dashboardSans(15, 700);
    const QFontMetricsF metrics(font);
    const double iconSize = 19;
    // Shortened before it is measured, since the centring below needs the width of the text really
    // drawn. The limit leaves at least 16 pixels free on either side of icon and text.
    const QString label = elidedLabel(font, text(), width() - iconSize - 40);
    // Icon, gap and text are centred as one block: in a button of 200 with a text of 73 the block
    // is 100 wide, so the icon starts at 50 and the text at 77.
    const double total = iconSize + 8 + metrics.horizontalAdvance(label);
    const double x = (width() - total) / 2;
    AppIcons::paint(painter, m_icon, QRectF(x, 0, iconSize, height()), iconSize, c.onAccent);
    painter.setFont(font);
    painter.setPen(c.onAccent);
    // The rectangle reaches past the right edge on purpose of simplicity of layout alone; the
    // label was already fitted, so nothing is cut.
    painter.drawText(QRectF(x + iconSize + 8, 0, width(), height()),
                     Qt::AlignLeft | Qt::AlignVCenter, label);
}

// --- RoomActionsPanel

RoomActionsPanel::RoomActionsPanel(QWidget *parent) : QWidget(parent)
{
    // Sets up the frame that lasts for the panel's life: close bar and scroll area. The content
    // comes from setContent, called at the end so that a body and its column exist from the start.
    setObjectName(u"roomActionsPanel"_s);
    setFixedWidth(qRound(344 * unit));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(1, 0, 0, 0); // the left line
    outer->setSpacing(0);

    m_closeBar = new PanelPiece(40 * unit, [](QPainter &p, const QRectF &r) {
        p.fillRect(QRectF(r.left(), r.bottom() - 1, r.width(), 1), colors().paperHairline);
    }, this);
    auto *bar = new QHBoxLayout(m_closeBar);
    // The bottom margin of 1 keeps the button off the hairline that the bar paints along its lower
    // edge.
    bar->setContentsMargins(8, 0, 8, 1);
    bar->addStretch();
    m_closeButton = new PanelCloseIcon(m_closeBar);
    // Looks m_onClose up at the moment of the click, so setContent can swap the callback without
    // touching the button.
    m_closeButton->setOnTap([this] {
        if (m_onClose)
            m_onClose();
    });
    bar->addWidget(m_closeButton);
    outer->addWidget(m_closeBar);
    m_closeBar->hide();

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(u"roomPanelScroll"_s);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport must not fill itself, or it would cover the surface that the panel's own
    // paintEvent draws.
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setStyleSheet(u"QScrollArea { background: transparent; }"_s);
    outer->addWidget(m_scroll, 1);

    // Repainting the panel also repaints the children on top of it, and their callbacks fetch the
    // new colours then.
    connect(&ThemeController::instance(), &ThemeController::themeChanged, this,
            [this] { update(); });
    setContent(std::nullopt, {}, {});
}

QSize RoomActionsPanel::sizeHint() const
{
    return QSize(qRound(344 * unit), 600);
}

void RoomActionsPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), colors().paperCard);
    painter.fillRect(QRect(0, 0, 1, height()), colors().paperHairline);
}

// Call this again for any change of room, status or actions; the panel holds no link to the
// models. Item lists matter just with a room, the room list just without one.
void RoomActionsPanel::setContent(const std::optional<RoomModel> &room,
                                  const QList<RoomModel> &rooms,
                                  const QList<RoomActionItem> &items, std::function<void()> onClose)
{
    m_onClose = std::move(onClose);
    // The bar appears exactly when a callback was given, so there is no close button without an
    // effect.
    m_closeBar->setVisible(static_cast<bool>(m_onClose));
    if (m_body) {
        m_body->hide();
        m_body->deleteLater(); // a click on one of its actions may be running now
    }
    // Has no parent yet; the scroll area takes ownership in setWidget below.
    m_body = new QWidget;
    m_body->setObjectName(u"roomPanelBody"_s);
    m_body->setAutoFillBackground(false);
    m_column = new QVBoxLayout(m_body);
    const int pad = qRound(20 * unit);
    m_column->setContentsMargins(pad, pad, pad, pad);
    // Gaps are set one by one with addSpacing, so a default spacing here would widen them all.
    m_column->setSpacing(0);
    if (room)
        buildRoom(*room, items);
    else
        buildOverview(rooms);
    // Takes the spare height, so short content stays at the top of a tall panel.
    m_column->addStretch(1);
    // Comes after the layout is filled, because QScrollArea expects the widget's layout to be in
    // place when it is handed over.
    m_scroll->setWidget(m_body);
    m_body->setAutoFillBackground(false); // setWidget turned it on: the panel paints its surface
}

void RoomActionsPanel::buildRoom(const RoomModel &room, const QList<RoomActionItem> &items)
{
    const QString title = u"ROOM %1 ACTIONS"_s.arg(room.roomNumber);
    const QString label = RoomStatusText::ledgerLabel(room.status);
    // Copied out of the room, because the paint callback outlives the reference passed in.
    const RoomStatus status = room.status;
    auto *header = new PanelPiece(44, [title, label, status](QPainter &p, const QRectF &r) {
        const QColor color = statusColor(status);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(r.left(), r.top() + 4, 4, r.height() - 8), 2, 2);
        const QFont titleFont = dashboardMono(14.5, 700, 1.2);
        p.setFont(titleFont);
        p.setPen(colors().ink);
        // The title sits on the bottom of the upper half and the status below it starts 4 pixels
        // under the middle: in 44 pixels the title ends at 24 and the status begins at 26.
        p.drawText(QRectF(r.left() + 14, r.top(), r.width() - 14, r.height() / 2 + 2),
                   Qt::AlignLeft | Qt::AlignBottom, elidedLabel(titleFont, title, r.width() - 14));
        p.setFont(dashboardMono(10.5, 800, 2.2));
        p.setPen(color);
        p.drawText(QRectF(r.left() + 14, r.center().y() + 4, r.width() - 14, r.height() / 2 - 4),
                   Qt::AlignLeft | Qt::AlignTop, label);
    }, m_body);
    // Painted text is invisible to assistive tools, so title and status are given as the
    // accessible name too.
    header->setAccessibleName(title + u", "_s + label);
    mark(header, u"header:"_s + title + u"|"_s + label);
    m_column->addWidget(header);

    const QList<RoomAction> primary = RoomActionLayout::primaryActions(items);
    if (!primary.isEmpty()) {
        m_column->addSpacing(qRound(16 * unit));
        for (const RoomAction &action : primary) {
            auto *button = new PrimaryActionButton(action, m_body);
            mark(button, u"primary:"_s + action.label);
            m_column->addWidget(button);
            // Follows the last button as well, adding to the gap before the gold rule: 9 and 12
            // pixels make 21.
            m_column->addSpacing(qRound(10 * unit));
        }
    }
    m_column->addSpacing(qRound(14 * unit));
    m_column->addWidget(goldRule(m_body));
    m_column->addSpacing(qRound(10 * unit));

    for (const RoomActionItem &item : RoomActionLayout::normalItems(items)) {
        if (const auto *text = std::get_if<QString>(&item)) {
            m_column->addSpacing(6);
            m_column->addWidget(sectionLabel(*text, false, m_body));
        } else if (const auto *action = std::get_if<RoomAction>(&item)) {
            auto *row = new ActionRow(*action, m_body);
            mark(row, u"action:"_s + action->label);
            m_column->addWidget(row);
        } else {
            // An item that is neither text nor action is a divider.
            m_column->addWidget(divider(m_body));
        }
    }
    const QList<RoomAction> danger = RoomActionLayout::dangerActions(items);
    if (!danger.isEmpty()) {
        // normalItems stops before the danger heading, so divider and heading are put back here.
        // The item list thus needs no divider of its own in front of that heading.
        m_column->addWidget(divider(m_body));
        m_column->addWidget(sectionLabel(RoomActionLayout::dangerZone, true, m_body));
        for (const RoomAction &action : danger) {
            auto *row = new ActionRow(action, m_body);
            mark(row, u"danger:"_s + action.label);
            m_column->addWidget(row);
        }
    }
}

void RoomActionsPanel::buildOverview(const QList<RoomModel> &rooms)
{
    auto *title = new PanelPiece(26, [](QPainter &p, const QRectF &r) {
        AppIcons::paint(p, hotelIcon, QRectF(r.left(), r.top(), 20, r.height()), 19,
                        colors().accent);
        p.setFont(dashboardMono(13, 700, 1.6));
        p.setPen(colors().accent);
        p.drawText(r.adjusted(28, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   u"ROOM OVERVIEW"_s);
    }, m_body);
    title->setAccessibleName(u"ROOM OVERVIEW"_s);
    mark(title, u"overview:ROOM OVERVIEW"_s);
    m_column->addWidget(title);
    m_column->addSpacing(6);
    const QString hintText = u"Click a room in the ledger to see its actions."_s;
    auto *hint = new PanelPiece(36, [hintText](QPainter &p, const QRectF &r) {
        p.setFont(dashboardSans(13, 400));
        p.setPen(colors().inkMuted);
        p.drawText(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, hintText);
    }, m_body);
    mark(hint, u"hint:"_s + hintText);
    m_column->addWidget(hint);
    m_column->addSpacing(qRound(12 * unit));
    m_column->addWidget(goldRule(m_body));
    m_column->addSpacing(qRound(16 * unit));

    auto *grid = new QGridLayout;
    grid->setSpacing(qRound(10 * unit));
    // Sets the order of the blocks. The loop bound and the grid positions below count on five
    // entries, so a new state means changing all three.
    const RoomStatus order[] = {RoomStatus::vacant, RoomStatus::occupied, RoomStatus::reserved,
                                RoomStatus::dirty, RoomStatus::maintenance};
    for (int i = 0; i < 5; ++i) {
        const RoomStatus status = order[i];
        // A state without rooms still gets its block, showing 0; this is what the panel shows
        // right after construction.
        const int count = int(std::count_if(rooms.cbegin(), rooms.cend(),
                                             [status](const RoomModel &r) {
                                                 return r.status == status;
                                             }));
        const QString label = RoomStatusText::overviewLabel(status);
        auto *block = new PanelPiece(74 * unit, [label, count, status](QPainter &p,
                                                                      const QRectF &r) {
            p.setPen(QPen(colors().paperHairline, 1));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
            p.setPen(Qt::NoPen);
            p.setBrush(statusColor(status));
            p.drawRect(QRectF(r.left() + 12, r.top() + 14, 8, 8));
            p.setFont(dashboardMono(10, 700, 1.0));
            p.setPen(colors().inkMuted);
            p.drawText(QRectF(r.left() + 26, r.top() + 8, r.width() - 30, 20),
                       Qt::AlignLeft | Qt::AlignVCenter, label);
            p.setFont(dashboardMono(24, 700));
            p.setPen(colors().ink);
            p.drawText(QRectF(r.left() + 12, r.top() + 28, r.width() - 20, r.height() - 32),
                       Qt::AlignLeft | Qt::AlignVCenter, QString::number(count));
        }, m_body);
        block->setAccessibleName(QString::number(count) + u" "_s + label);
        mark(block, u"stat:"_s + label + u"="_s + QString::number(count));
        // The first four fill two rows of two, index 3 landing in row 1, column 1. The fifth takes
        // row 2 across both columns, so no gap is left beside it.
        if (i < 4)
            grid->addWidget(block, i / 2, i % 2);
        else
            grid->addWidget(block, 2, 0, 1, 2);
    }
    m_column->addLayout(grid);
}

bool RoomActionsPanel::showsCloseBar() const
{
    // Asks isHidden rather than isVisible, since isVisible is also false while the panel itself
    // isn't on screen.
    return !m_closeBar->isHidden();
}

// Gives the marks in the order the items were added to the layouts, for example "overview:ROOM
// OVERVIEW", the hint, "rule" and five "stat:" lines.
QStringList RoomActionsPanel::outline() const
{
    QStringList lines;
    // A std::function so that the lambda can call itself: the overview's blocks sit in a grid
    // nested in the column. Spacers are neither widget nor layout and drop out, and children
    // inside a widget aren't searched.
    std::function<void(QLayout *)> walk = [&](QLayout *layout) {
        for (int i = 0; i < layout->count(); ++i) {
            QLayoutItem *item = layout->itemAt(i);
            if (QWidget *w = item->widget()) {
                const QString line = w->property(outlineKey).toString();
                if (!line.isEmpty())
                    lines << line;
            } else if (QLayout *inner = item->layout()) {
                walk(inner);
            }
        }
    };
    if (m_column)
        walk(m_column);
    return lines;
}

// Includes the rows of the danger section. The rows belong to the current body, so the pointers
// must not be kept across a setContent call.
QList<ActionRow *> RoomActionsPanel::actionRows() const
{
    return m_body ? m_body->findChildren<ActionRow *>() : QList<ActionRow *>{};
}

QList<PrimaryActionButton *> RoomActionsPanel::primaryButtons() const
{
    return m_body ? m_body->findChildren<PrimaryActionButton *>() : QList<PrimaryActionButton *>{};
}
