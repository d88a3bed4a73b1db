/*
 * Turns a static table of entries into grouped rows that paint themselves, and opens the chosen
 * entry once the access gate agrees. The low-stock count is read once in the constructor, before
 * the first rebuild, and later rebuilds after a settings change reuse it. A tap starts a coroutine
 * that waits for the gate and then jumps to the section, switches the tab and closes the drawer,
 * in that order. Rows are replaced on a rebuild, not updated, so a pointer to one is good only
 * until the next rebuild.
 */
#include "app/app_nav_drawer.h"

#include "app/home_screen.h"
#include "core/app/screen_sections.h"
#include "core/exceptions/app_exception.h"
#include "design/marks/kavrel_mark.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/themed_label.h"
#include "features/catalogue/product_service.h"
#include "features/settings/settings_service.h"
#include "features/staff/nav_permission_options.h"
#include "features/staff/staff_dependencies.h"
#include "features/staff/ui/nav_access_gate.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

const AppSemanticColors &colors()
{
    return AppThemeContext::semanticColors();
}

// Badge diameter and row padding. The text starts at 10 + 30.6 + 12 = 52.6; textArea and
// heightForWidth each work this out, so the two must change together or the measured height no
// longer fits the painted text.
constexpr double Badge = 30.6;
constexpr double Pad = 10;

// "OPERATIONS" and a hairline filling the rest of the line.
class GroupLabel final : public QWidget
{
public:
    GroupLabel(const QString &text, QWidget *parent) : QWidget(parent), m_text(text.toUpper())
    {
        setObjectName(u"drawerGroupLabel"_s);
        setAccessibleName(text);
        setFixedHeight(28);
    }
    [[nodiscard]] QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QFont f = designFont(FontFamilies::plexSans, 9, 900, 0.72);
        p.setFont(f);
        p.setPen(colors().inkMuted);
        const double w = QFontMetricsF(f).horizontalAdvance(m_text);
        // In a later group, which rebuildRows makes 40 high, the line starts at y = 12, so the
        // extra space falls above the heading.
        const QRectF line(0, height() - 28, width(), 28); // the text sits at the bottom
        p.drawText(QRectF(0, line.top(), w + 2, 28), Qt::AlignVCenter | Qt::AlignLeft, m_text);
        p.fillRect(QRectF(w + 10, line.center().y(), width() - w - 10, 1), colors().paperHairline);
    }

private:
    QString m_text;
};

} // namespace

// The card starts at its resting value, 1 for the active row and 0 for the others, so a rebuild
// shows the active card at once instead of fading it in.
DrawerRow::DrawerRow(const DrawerItem &item, bool active, std::optional<int> lowStock,
                     QWidget *parent)
    : KitButton(parent), m_item(item), m_active(active), m_lowStock(lowStock),
      m_card(this, AnimatedReal{active ? 1.0 : 0.0})
{
    setObjectName(u"drawerRow"_s);
    setAccessibleName(item.label);
    setAccessibleDescription(item.description);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The description wraps, so the height follows from the width the layout gives.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QString DrawerRow::pillText() const
{
    // No count, as after a failed read or on a row other than Inventory, and a count of 0 both
    // leave the pill out.
    if (!m_lowStock || *m_lowStock < 1)
        return QString();
    return QString::number(*m_lowStock) + u" LOW"_s;
}

QFont DrawerRow::labelFont() const
{
    return designFont(FontFamilies::plexSans, 13.05, 700);
}

QFont DrawerRow::descriptionFont() const
{
    return designFont(FontFamilies::plexSans, 10.35, 400);
}

QRectF DrawerRow::textArea() const
{
    const double left = Pad + Badge + 12;
    // A row narrower than 62.6 gets an empty text area instead of one with a negative width.
    return QRectF(left, Pad, std::max(0.0, width() - left - Pad), height() - 2 * Pad);
}

int DrawerRow::heightForWidth(int width) const
{
    const double left = Pad + Badge + 12;
    // At a width of 280 the column is 217.4, cut to 217, so the text is never measured wider than
    // it is painted. The floor of 40 keeps the wrap meaningful before the layout has given the row
    // a real width.
    const int textWidth = std::max(40, int(width - left - Pad));
    const QFontMetricsF label(labelFont());
    const QRectF desc = QFontMetricsF(descriptionFont())
                            .boundingRect(QRectF(0, 0, textWidth, 1000), Qt::TextWordWrap,
                                          m_item.description);
    // The 3 is the gap paintEvent leaves under the label. The description gets 15% more than its
    // measured height, and rounding up keeps the last fraction of a pixel.
    return qCeil(Pad * 2 + label.height() + 3 + desc.height() * 1.15);
}

QSize DrawerRow::sizeHint() const
{
    return QSize(280, heightForWidth(280));
}

void DrawerRow::refreshState()
{
    updateCursor();
    // Keyboard focus raises the card just as hovering does. An active row has the target 1 in
    // either case, so its card does not fade when the pointer leaves.
    m_card.retarget(AnimatedReal{m_active || isHovered() || hasFocus() ? 1.0 : 0.0}, 130,
                    QEasingCurve::OutCubic);
}

void DrawerRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppSemanticColors &c = colors();
    const double card = m_card.current().value;
    if (card > 0.001) {
        // The painter's opacity multiplies the alpha of the card's colours. It goes back to 1
        // afterwards, because the badge and the text must not fade with the card.
        p.setOpacity(card);
        if (m_active) {
            p.setBrush(withOpacity(c.accent, 0.10));
            p.setPen(QPen(withOpacity(c.accent, 0.40), 1));
        } else {
            p.setBrush(c.paperRaised);
            p.setPen(Qt::NoPen);
        }
        // A one-pixel pen is centred on its path, so the inset of half a pixel keeps the outline
        // inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8.5, 8.5);
        p.setOpacity(1);
    }
    const QColor accent = m_active ? c.accent : QColor::fromRgba(m_item.accent);
    const QRectF badge(Pad, Pad, Badge, Badge);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(accent, m_active ? 0.16 : 0.15));
    p.drawEllipse(badge);
    AppIcons::paint(p, m_item.icon, badge, 15.3, accent);

    const QRectF text = textArea();
    const QFont label = labelFont();
    const QFontMetricsF lm(label);
    const QString pill = pillText();
    double pillWidth = 0;
    const QFont pillFont = designFont(FontFamilies::plexSans, 8.55, 900, 0.27);
    if (!pill.isEmpty())
        pillWidth = QFontMetricsF(pillFont).horizontalAdvance(pill) + 12;
    // The pill is measured first and the label gives way to it: with 217.4 of text width and a
    // pill of 42, the label is elided at 169.4.
    const double labelRoom = std::max(0.0, text.width() - (pillWidth > 0 ? pillWidth + 6 : 0));
    const QString shown = lm.elidedText(m_item.label, Qt::ElideRight, labelRoom);
    p.setFont(label);
    p.setPen(c.ink);
    const QRectF labelBox(text.left(), text.top(), labelRoom, lm.height());
    p.drawText(labelBox, Qt::AlignLeft | Qt::AlignVCenter, shown);
    if (!pill.isEmpty()) {
        // Placed after the text as shown, elided or not, so the pill follows a short label closely
        // instead of sitting at the right edge.
        const QRectF pillBox(text.left() + lm.horizontalAdvance(shown) + 6,
                             labelBox.center().y() - 8, pillWidth, 16);
        p.setBrush(withOpacity(c.warning, 0.14));
        p.setPen(QPen(withOpacity(c.warning, 0.40), 1));
        p.drawRoundedRect(pillBox, 8, 8);
        p.setFont(pillFont);
        p.setPen(c.warning);
        p.drawText(pillBox, Qt::AlignCenter, pill);
    }
    p.setFont(descriptionFont());
    p.setPen(c.inkMuted);
    p.drawText(QRectF(text.left(), labelBox.bottom() + 3, text.width(),
                      text.bottom() - labelBox.bottom()),
               Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, m_item.description);
}

// ---------------------------------------------------------------------------------------------

const QList<DrawerItem> &AppNavDrawer::items()
{
    // The order here is the order on screen. Entries of one group must stay together, because
    // rebuildRows adds a heading wherever the group changes. Values are matched to DrawerItem's
    // fields by position, and an entry without a last value falls in the group "Operations".
    static const QList<DrawerItem> list{
        {9, u"Inventory"_s, u"Stock levels, low-stock alerts, and quick restocking"_s,
         AppIcon{0xe1a1}, 0xFF4E8B85, u"Inventory"_s},
        {9, u"Staff"_s, u"Manage your team, their roles, and who's active on this device"_s,
         AppIcon{0xe7ef}, 0xFF5B6EA8, u"Staff"_s},
        {9, u"Cash Reconciliation"_s, u"Count the drawer and check it against expected cash sales"_s,
         AppIcon{0xef63}, 0xFFA6873F, u"Cash Reconciliation"_s},
        {9, u"Activity Log"_s, u"Audit trail of cancels, voids, and discount overrides"_s,
         AppIcon{0xe889}, 0xFF8B5E83, u"Activity Log"_s},
        {8, u"Kitchen Display"_s, u"Orders cooking and ready to serve, for the kitchen screen"_s,
         AppIcon{0xeb47}, 0xFFB5653A, QString(), u"Kitchen"_s},
    };
    return list;
}

AppNavDrawer::AppNavDrawer(HomeScreen &home, QWidget *parent, ProductService *products)
    : QWidget(parent), m_home(home), m_products(products)
{
    setObjectName(u"appNavDrawer"_s);
    setAccessibleName(u"Navigation"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget(this);
    header->setFixedHeight(54);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(20, 0, 20, 0);
    headerRow->addWidget(new KavrelMark(18.0, header), 0, Qt::AlignVCenter | Qt::AlignLeft);
    headerRow->addStretch(1);
    column->addWidget(header);
    auto *rule = new QWidget(this);
    // Paints nothing itself: it keeps a pixel free at y = 54, where paintEvent draws the hairline.
    // The header's height and that 54 must change together.
    rule->setFixedHeight(1);
    column->addWidget(rule);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the card colour painted by the drawer show through the scroll area and its host.
    scroll->setStyleSheet(u"QScrollArea, QScrollArea > QWidget > QWidget"
                          " { background: transparent; }"_s);
    auto *host = new QWidget(scroll);
    m_list = new QVBoxLayout(host);
    m_list->setContentsMargins(14, 14, 14, 14);
    m_list->setSpacing(4);
    // The stretch stays last, since rebuildRows inserts in front of it; it takes the spare height
    // and keeps the rows packed at the top.
    m_list->addStretch(1);
    scroll->setWidget(host);
    column->addWidget(scroll, 1);

    m_lowStock = lowStockCount(); // taken each time the drawer is built (opened)
    connect(&StaffDependencies::settings(), &SettingsService::settingsChanged, this,
            &AppNavDrawer::rebuildRows);
    rebuildRows();
}

// Runs inside the constructor, so no exception may leave it: a failed read is logged and the
// drawer opens without the pill.
std::optional<int> AppNavDrawer::lowStockCount() const
{
    try {
        ProductService &products = m_products ? *m_products : ProductService::instance();
        return int(products.getLowStockProducts().size());
    } catch (...) {
        qWarning().noquote() << u"Low-stock count failed: "_s +
                                    AppException::from(std::current_exception()).message();
        return std::nullopt;
    }
}

// Four entries share tab 9, so a matching tab is enough only for an entry without a section label.
// The others also compare the label of the section now showing.
bool AppNavDrawer::isActive(const DrawerItem &item) const
{
    if (m_home.currentTab() != item.tab)
        return false;
    if (item.sectionLabel.isEmpty())
        return true;
    // Without a handle, or without its callback, none of the section rows is marked active.
    const auto handle = ScreenSections::find(QString::fromLatin1(ScreenSections::Operations));
    return handle && handle->currentSectionLabel &&
           handle->currentSectionLabel() == item.sectionLabel;
}

void AppNavDrawer::rebuildRows()
{
    // Hidden at once so that old and new rows do not show together, but deleted later, so that a
    // rebuild reached from a row's own tap does not destroy it under its caller.
    for (DrawerRow *r : std::as_const(m_rows)) {
        r->hide();
        r->deleteLater();
    }
    m_rows.clear();
    qDeleteAll(m_groupLabels);
    m_groupLabels.clear();
    QWidget *host = m_list->parentWidget();
    // Insert position: the Operations heading goes to 0, its rows to 1 to 4, the Kitchen heading
    // to 5 and Kitchen Display to 6. Old rows waiting for deletion are pushed behind these.
    int at = 0;
    QString group;
    for (const DrawerItem &item : items()) {
        if (item.group != group) {
            group = item.group;
            auto *label = new GroupLabel(group, host);
            if (at > 0)
                label->setFixedHeight(40); // a gap above a later group
            m_list->insertWidget(at++, label);
            m_groupLabels.append(label);
        }
        // The count is tied to the label text, so renaming the Inventory entry must be matched
        // here.
        auto *r = new DrawerRow(item, isActive(item),
                                item.label == u"Inventory"_s ? m_lowStock : std::nullopt, host);
        // The entry is copied into the handler and again into the coroutine, which may still be
        // waiting after a rebuild has deleted the row. The dropped task runs on by itself.
        r->setOnTap([this, item] { open(item); });
        m_list->insertWidget(at++, r);
        m_rows.append(r);
    }
}

DrawerRow *AppNavDrawer::row(const QString &label) const
{
    for (DrawerRow *r : m_rows)
        if (r->item().label == label)
            return r;
    return nullptr;
}

QCoro::Task<> AppNavDrawer::open(DrawerItem item)
{
    const AppSettings settings = StaffDependencies::settings().getSettings();
    const QString name = settings.selectedCashier;
    const bool allowed = NavPermissions::allowedTabsFor(settings, name).contains(item.tab);
    // Taken before the wait, during which the drawer can be closed or destroyed.
    QPointer<AppNavDrawer> self(this);
    QCoro::Task<bool> gate =
        NavAccessGate::authorize(this, settings.selectedCashierRole(), allowed, !name.isEmpty(),
                                 u"Open "_s + item.label, item.tab);
    const bool yes = co_await std::move(gate);
    // The pointer is tested before isVisible(), which would otherwise be called on a destroyed
    // drawer. A drawer hidden in the meantime does not navigate either.
    if (!yes || !self || !isVisible())
        co_return;
    if (!item.sectionLabel.isEmpty())
        if (const auto handle =
                ScreenSections::find(QString::fromLatin1(ScreenSections::Operations));
            handle && handle->jumpToSection)
            handle->jumpToSection(item.sectionLabel);
    // Reached even when no section could be jumped to, so the tab still opens. Closing comes last,
    // and nothing of the drawer is used after it.
    m_home.handleNavigation(item.tab);
    m_home.closeDrawer();
}

void AppNavDrawer::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), colors().paperCard);
    p.fillRect(QRect(0, 54, width(), 1), colors().paperHairline);
    // The shadow it casts to its right is left to the dimmed screen behind it.
    p.fillRect(QRect(width() - 1, 0, 1, height()), colors().paperHairline);
}
