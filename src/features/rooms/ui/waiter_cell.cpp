/*
 * Shows an order's attendant as a button and lets the user choose or type another one in a card
 * that drops down from it. A tap opens a transparent layer over the whole window with the picker
 * card as its child; the card reports a name through its callback, and the cell closes the layer,
 * stores the name through the settings and folio services and then asks its owner to reload. A
 * cell that is read-only or whose order is no longer open just displays the name. The layer
 * belongs to the window, not to the cell, so the cell has to remove it itself.
 */
#include "features/rooms/ui/waiter_cell.h"

#include "design/dialogs/scaled_app_toast.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/themed_label.h"
#include "features/rooms/room_folio_service.h"
#include "features/rooms/ui/room_page_parts.h"
#include "features/settings/settings_service.h"

#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

namespace {

constexpr AppIcon badgeIcon{0xea67};
constexpr AppIcon personAddIcon{0xe7fe};
constexpr AppIcon addIcon{0xe145};
constexpr AppIcon searchIcon{0xe8b6};

// The see-through layer over the whole window under an open picker: a click on it closes the
// picker without choosing.
class PickerLayer final : public QWidget
{
public:
    PickerLayer(QWidget *window, std::function<void()> dismiss)
        : QWidget(window), m_dismiss(std::move(dismiss))
    {
        setObjectName(u"waiterPickerLayer"_s);
        setGeometry(window->rect());
        // The layer is in no layout, so it watches the window to follow its size.
        window->installEventFilter(this);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        event->accept();
        // Queued because dismissing closes this very layer: the press is fully handled first, and
        // the call is dropped if the layer has gone by then.
        if (m_dismiss)
            QMetaObject::invokeMethod(this, m_dismiss, Qt::QueuedConnection);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        // Only observes; the window still gets its own event.
        return false;
    }

private:
    std::function<void()> m_dismiss;
};

} // namespace

// --- WaiterSuggestionRow

WaiterSuggestionRow::WaiterSuggestionRow(AppIcon icon, const QString &label, bool highlight,
                                         QWidget *parent)
    : KitButton(parent), m_icon(icon), m_highlight(highlight)
{
    setText(label);
}

QSize WaiterSuggestionRow::sizeHint() const
{
    return {200, 34};
}

void WaiterSuggestionRow::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isHovered() || hasFocus()) {
        p.fillRect(rect(), c.surface);
    }
    const QColor tone = m_highlight ? c.accent : c.textPrimary;
    AppIcons::paint(p, m_icon, QRectF(8, 0, 20, height()), 17, tone);
    const QFont font = RoomPageStyle::sans(13.5, m_highlight ? 600 : 400);
    p.setFont(font);
    p.setPen(tone);
    // The text starts right of the icon and stops 8 pixels before the edge: a row 200 wide leaves
    // 158 for the label, and a longer one is cut with an ellipsis.
    const QRect area(34, 0, width() - 42, height());
    p.drawText(area, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(font).elidedText(text(), Qt::ElideRight, area.width()));
}

// --- WaiterPickerCard

WaiterPickerCard::WaiterPickerCard(const QString &current, QStringList waiters,
                                   std::function<void(const QString &)> pick, QWidget *parent)
    : QFrame(parent), m_waiters(std::move(waiters)), m_pick(std::move(pick))
{
    setObjectName(u"waiterPickerCard"_s);
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    setStyleSheet(u"QFrame#waiterPickerCard { background: %1; border: 1px solid %2; border-radius: 6px; }"_s
                      .arg(c.surfaceElevated.name(), c.border.name()));
    setFixedWidth(250);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 60));
    setGraphicsEffect(shadow);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);

    // The field starts with the present attendant, so the first list is already narrowed to that
    // name.
    m_field = new QLineEdit(current, this);
    m_field->setObjectName(u"waiterSearch"_s);
    m_field->setPlaceholderText(u"Search or add an attendant"_s);
    m_field->setAccessibleName(u"Search or add an attendant"_s);
    m_field->setStyleSheet(RoomPageStyle::fieldStyle());
    m_field->addAction(RoomPageStyle::glyphIcon(searchIcon, c.textSecondary),
                       QLineEdit::LeadingPosition);
    m_field->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    connect(m_field, &QLineEdit::textChanged, this, [this] { rebuild(); });
    // Enter hands over the text as typed, not the first suggestion: "ra" goes out as "ra" even
    // while Ravi is listed.
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        if (m_pick)
            m_pick(m_field->text());
    });
    column->addWidget(m_field);

    auto *listHost = new QWidget(this);
    m_list = new QVBoxLayout(listHost);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(0);
    column->addWidget(listHost);
    rebuild();
}

QString WaiterPickerCard::emptyText() const
{
    return m_empty ? m_empty->text() : QString();
}

// Replaces the suggestion rows by those matching the text. With Asha and Ravi as waiters, "ra"
// gives an add row for "ra" and then Ravi; "ravi" gives Ravi alone, since a name equal but for
// case suppresses the add row.
void WaiterPickerCard::rebuild()
{
    while (QLayoutItem *item = m_list->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Deletion is deferred, so the old widgets are hidden at once to keep them from
            // showing among the new ones.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    m_rows.clear();
    m_empty = nullptr;

    const QString query = m_field->text().trimmed();
    const QString lowered = query.toLower();
    QStringList matches;
    bool exact = false;
    for (const QString &name : m_waiters) {
        if (query.isEmpty() || name.toLower().contains(lowered))
            matches << name;
        if (name.compare(query, Qt::CaseInsensitive) == 0)
            exact = true;
    }
    auto addRow = [this](AppIcon icon, const QString &label, bool highlight, const QString &name) {
        auto *row = new WaiterSuggestionRow(icon, label, highlight, m_list->parentWidget());
        // The row's label may be the longer add text, so the plain name is captured separately for
        // the callback.
        row->setOnTap([this, name] {
            if (m_pick)
                m_pick(name);
        });
        m_rows << row;
        m_list->addWidget(row);
    };
    // The add row comes first and does not count towards the six names below.
    if (!query.isEmpty() && !exact)
        addRow(addIcon, u"Add \""_s + query + u'"', true, query);
    const int shown = std::min<int>(static_cast<int>(matches.size()), 6);
    for (int i = 0; i < shown; ++i)
        addRow(badgeIcon, matches[i], false, matches[i]);
    // More names than fit: the rest are reached by typing.
    if (m_rows.isEmpty()) {
        m_empty = new ThemedLabel(u"No waiters yet — type a name to add one"_s,
                                  &AppSemanticColors::textSecondary, m_list->parentWidget());
        m_empty->setFont(RoomPageStyle::sans(12.5));
        m_empty->setWordWrap(true);
        m_list->addWidget(m_empty);
    }
    adjustSize();
}

// --- WaiterCell

WaiterCell::WaiterCell(QJsonObject order, std::function<void()> reload, bool readOnly,
                       RoomScreenServices services, QWidget *parent)
    : KitButton(parent), m_order(std::move(order)), m_reload(std::move(reload)),
      m_services(std::move(services)), m_plain(readOnly || !isRoomOrderOpen(m_order))
{
    // The initialiser list reads m_order to set m_plain, so m_order has to stay declared before
    // it.
    setObjectName(u"waiterCell"_s);
    setOnTap([this] { openPicker(); });
    // A plain cell has nothing to activate, so Tab passes it by.
    if (m_plain)
        setFocusPolicy(Qt::NoFocus);
    updateCursor();
}

WaiterCell::~WaiterCell()
{
    // The open layer is a child of the window and would otherwise stay there, with callbacks into
    // a destroyed cell.
    delete m_layer.data();
}

QString WaiterCell::current() const
{
    // A missing context or name ends up as an empty string, which the other methods treat as no
    // attendant.
    return m_order.value(u"context"_s).toObject().value(u"attendantName"_s).toString().trimmed();
}

// Keeps the staff names whose role is waiter; a name without an entry in the role map is left out.
// The sort goes by character code, so "Zoe" comes before "asha".
QStringList WaiterCell::waiters(const AppSettings &settings)
{
    QStringList names;
    for (const QString &name : settings.cashiers) {
        const auto role = settings.cashierRoles.constFind(name);
        if (role != settings.cashierRoles.constEnd() && *role == StaffRole::waiter)
            names << name;
    }
    std::sort(names.begin(), names.end());
    return names;
}

QString WaiterCell::shownText() const
{
    const QString name = current();
    if (!name.isEmpty())
        return name;
    return m_plain ? u"—"_s : u"Add attendant"_s;
}

WaiterPickerCard *WaiterCell::picker() const
{
    return m_card.data();
}

// Says "none" where a plain cell displays a dash.
QString WaiterCell::accessibleLabel() const
{
    const QString name = current();
    if (m_plain)
        return u"Attendant, "_s + (name.isEmpty() ? u"none"_s : name);
    return name.isEmpty() ? u"Add attendant"_s : u"Attendant, "_s + name;
}

bool WaiterCell::isInteractive() const
{
    return !m_plain && !m_saving && isEnabled();
}

QSize WaiterCell::sizeHint() const
{
    return {150, 30};
}

void WaiterCell::openPicker()
{
    // The last test keeps a second picker from opening over the first.
    if (m_plain || m_saving || m_layer)
        return;
    QWidget *host = window();
    m_layer = new PickerLayer(host, [this] { closePicker(); });
    // As a child of the layer the card lies above it and is deleted with it.
    m_card = new WaiterPickerCard(current(), waiters(m_services.settingsService().getSettings()),
                                  [this](const QString &name) { save(name); }, m_layer);
    // Lets the cell see Escape while the focus is in the field.
    m_card->field()->installEventFilter(this);
    m_layer->show();
    m_layer->raise();
    // Needs both the layer and the card, so it follows their creation.
    placePicker();
    m_card->show();
    m_card->field()->setFocus();
    // With the old name selected, the first key typed replaces it.
    m_card->field()->selectAll();
}

// Puts the card 4 pixels below the cell and keeps it 4 pixels from the window's edges where there
// is room. The layer starts at the window's origin, so window coordinates serve for the card too.
void WaiterCell::placePicker()
{
    if (!m_layer || !m_card)
        return;
    QPoint at = mapTo(window(), QPoint(0, height() + 4));
    const QSize size = m_card->sizeHint();
    // In a layer 800 wide a card with a hint of 250 starts at 546 at most. The inner max keeps the
    // upper bound from falling below 4 in a narrow window, which std::clamp does not allow.
    at.setX(std::clamp(at.x(), 4, std::max(4, m_layer->width() - size.width() - 4)));
    // No room below means above: with the cell's top at 560, its height 30 and a layer of 600, a
    // card 200 high would reach from 594 to 794, so it moves to 356.
    if (at.y() + size.height() > m_layer->height() - 4)
        at.setY(std::max(4, mapTo(window(), QPoint(0, 0)).y() - size.height() - 4));
    m_card->move(at);
}

void WaiterCell::closePicker()
{
    if (!m_layer)
        return;
    QWidget *layer = m_layer.data();
    // The members are cleared first, so a repeated call returns early and a new picker can open
    // before the old layer is deleted.
    m_layer = nullptr;
    m_card = nullptr;
    layer->hide();
    // The call can come from the field's or a row's own handler, and save() still reads a name
    // that a row's handler may hold, so the layer must not be deleted on the spot.
    layer->deleteLater();
    update();
}

// Takes the picker's choice. The picker closes in any case, but an empty name or the present one
// stores nothing. The comparison minds case, so "ravi" over "Ravi" counts as a change.
void WaiterCell::save(const QString &name)
{
    closePicker();
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || trimmed == current())
        return;
    // While set, the cell is not interactive and openPicker() refuses to open.
    m_saving = true;
    updateCursor();
    update();
    try {
        // The staff entry comes first: if it throws, the order is not touched. An exception from
        // the reload callback also ends in the handler below.
        m_services.settingsService().ensureStaffExists(trimmed);
        m_services.folioService().setRoomOrderAttendant(m_order, trimmed);
        if (m_reload)
            m_reload();
    } catch (const std::exception &error) {
        qWarning().noquote() << u"Saving the attendant failed: "_s + QString::fromUtf8(error.what());
        ScaledAppToast::show(this, ToastType::error, u"Couldn't save waiter — try again"_s);
    }
    // Reached after success and failure alike, so the cell can be used again for another try.
    m_saving = false;
    updateCursor();
    update();
}

bool WaiterCell::eventFilter(QObject *watched, QEvent *event)
{
    if (m_card && watched == m_card->field() && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        closePicker();
        setFocus();
        // Consumes Escape, so it closes the picker and goes no further.
        return true;
    }
    return KitButton::eventFilter(watched, event);
}

void WaiterCell::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_saving) {
        paintSpinner(p, QRectF(2, height() / 2.0 - 8, 16, 16), 2, c.accent);
        // The spinner stands in for both icon and name.
        return;
    }
    const QString name = current();
    QColor tone;
    AppIcon icon = badgeIcon;
    QFont font;
    if (m_plain) {
        tone = c.textSecondary;
        font = RoomPageStyle::sans(13, name.isEmpty() ? 400 : 600);
    } else if (!name.isEmpty()) {
        tone = c.accent;
        font = RoomPageStyle::sans(13, 700);
    } else {
        tone = c.textSecondary;
        icon = personAddIcon;
        font = RoomPageStyle::sans(13, 500);
    }
    if (hasFocus()) {
        p.setPen(QPen(c.accent, 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
    double x = 2;
    // A plain cell without a name shows its dash with no icon, starting at 2. Otherwise the text
    // starts at 24, which in a cell 150 wide leaves 124 before it is elided.
    if (!(m_plain && name.isEmpty())) {
        AppIcons::paint(p, icon, QRectF(x, 0, 18, height()), 16, tone);
        x += 22;
    }
    p.setFont(font);
    p.setPen(tone);
    const QRectF area(x, 0, width() - x - 2, height());
    p.drawText(area, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(font).elidedText(shownText(), Qt::ElideRight,
                                             static_cast<int>(area.width())));
}
