/*
 * Shows the settings screen: a searchable list of entries and one open section, side by side in a
 * wide window, as two stacked pages in a narrow one. Clicks, search text, resizes and service
 * signals change member state first, then call refresh() or refreshList(), which bring the widgets
 * in line with it. Rows exist once per layout, while the single section moves between two scroll
 * areas. Edits go into m_settings first, then to the settings service or the account;
 * settingsChanged makes the screen read its copy anew. Loading, signing out and deleting are
 * flags, so they must be set before refresh().
 */
#include "features/settings/ui/user_settings_screen.h"

#include "core/exceptions/app_exception.h"
#include "core/theme/theme_controller.h"
#include "design/dialogs/kavrel_message_box.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/accessible_choice.h"
#include "design/widgets/loading_overlay.h"
#include "design/widgets/themed_label.h"
#include "features/account/auth_repository.h"
#include "features/account/auth_state.h"
#include "features/printing/printer_manager.h"
#include "features/printing/printer_profile_repository.h"
#include "features/settings/settings_service.h"
#include "features/settings/ui/about_section.h"
#include "features/settings/ui/action_buttons_section.h"
#include "features/settings/ui/business_day_section.h"
#include "features/settings/ui/business_details_section.h"
#include "features/settings/ui/delete_account_dialog.h"
#include "features/settings/ui/kitchen_prefix_section.h"
#include "features/settings/ui/profile_section.h"
#include "features/settings/ui/settings_blade_theme.h"
#include "features/settings/ui/settings_sections.h"
#include "features/settings/ui/tax_settings_section.h"
#include "features/settings/ui/theme_mode_section.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcoro/qcorotimer.h>

using namespace Qt::StringLiterals;

namespace {

// Used by the sidebar's fixed width, by the rows' size hint and by the screen's own paintEvent,
// which draws the sidebar's background and right border. The three have to agree, or the painted
// strip and the widgets on it drift apart.
constexpr int SidebarWidth = 357;
constexpr int ContentMaxWidth = 720;
constexpr AppIcon searchIcon{0xe8b6};
constexpr AppIcon backIcon{0xe5c4};

// Returns a reference to the static pointer, so the constructor and destructor assign through it.
// It is null until a screen is built and again after the registered one is destroyed.
UserSettingsScreen *&liveScreen()
{
    static UserSettingsScreen *screen = nullptr;
    return screen;
}

// Suspends the calling coroutine for the delay without blocking the event loop. A zero or negative
// delay returns at once, with no trip through the event loop.
QCoro::Task<> waitFor(QObject *owner, std::chrono::milliseconds delay)
{
    if (delay.count() <= 0)
        co_return;
    // The timer lives in the coroutine frame, so it lasts through the suspension and goes with the
    // frame. It must be running before the await, which resumes on its timeout.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(delay);
    co_await timer;
    Q_UNUSED(owner);
}

// A turning arc in the accent colour.
class ProgressRing final : public QWidget
{
public:
    explicit ProgressRing(QWidget *parent) : QWidget(parent)
    {
        setObjectName(u"settingsProgress"_s);
        setFixedSize(40, 40);
        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] {
            // A step of 30 degrees every 50 ms makes a full turn in 12 steps, or 600 ms. The
            // modulo keeps the angle in 0 to 330.
            m_angle = (m_angle + 30) % 360;
            update();
        });
        timer->start(50);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(SettingsBladeTheme::of().accent, 3.5);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // QPainter counts angles in sixteenths of a degree, counter-clockwise, so the negated
        // angle turns the arc clockwise; 270 * 16 leaves a quarter of the circle open. The inset
        // of 4 leaves room for the half of the 3.5 wide pen that falls outside the arc's box.
        painter.drawArc(QRectF(rect()).adjusted(4, 4, -4, -4), -m_angle * 16, 270 * 16);
    }

private:
    int m_angle = 0;
};

// A group header: the group's name in spaced capitals, then a thin rule to the right edge.
class GroupHeader final : public QWidget
{
public:
    GroupHeader(const QString &group, QWidget *parent) : QWidget(parent), m_group(group)
    {
        setObjectName(u"settingsGroup_"_s + group);
        setFixedHeight(34);
    }
    // Keeps the spelling of the entry's group; capitals are made only for drawing. refreshList()
    // compares this value with NavEntry::group, so returning the capitals here would hide the
    // headers.
    [[nodiscard]] QString group() const { return m_group; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const SettingsBladeTheme t = SettingsBladeTheme::of();
        QPainter painter(this);
        QFont font;
        font.setPixelSize(11);
        font.setWeight(QFont::Bold);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
        painter.setFont(font);
        painter.setPen(t.muted);
        const QString text = m_group.toUpper();
        const QRectF box(18, 12, width() - 36, 18);
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, text);
        const qreal textWidth = QFontMetricsF(font).horizontalAdvance(text);
        // The rule starts 10 px after the text and ends at the box's right edge. In a header 356
        // wide the box runs from 18 to 338, so a text 80 wide gives a rule from 108 with a width
        // of 230. A name too long for the box gives zero instead of a negative width.
        painter.fillRect(QRectF(box.left() + textWidth + 10, box.center().y(),
                                std::max(0.0, box.right() - box.left() - textWidth - 10), 1),
                         t.border);
    }

private:
    QString m_group;
};

// The wide sidebar's profile header: an accent avatar with the first letter, the name and the
// access the active person has.
class GlassProfileHeader final : public QWidget
{
public:
    explicit GlassProfileHeader(QWidget *parent) : QWidget(parent)
    {
        setObjectName(u"glassProfileHeader"_s);
        setFixedHeight(84);
    }
    // Works out the three texts once per settings change and keeps them for paintEvent(). The
    // owner's name comes first, then the business name, then "Kavrel"; a name with nothing but
    // spaces still gets the letter K.
    void setSettings(const AppSettings &settings)
    {
        const QString name =
            settings.ownerName.isEmpty() ? settings.businessName : settings.ownerName;
        const QString trimmed = name.trimmed();
        m_letter = trimmed.isEmpty() ? u"K"_s : trimmed.left(1).toUpper();
        m_name = name.isEmpty() ? u"Kavrel"_s : name;
        // An empty selectedCashier means that the owner is using the till. Otherwise the person's
        // role is looked up and its first letter raised, so a role named "cashier" reads "Cashier
        // access".
        if (settings.selectedCashier.isEmpty()) {
            m_access = u"Owner · Full access"_s;
        } else {
            QString role = Enums::name(settings.roleFor(settings.selectedCashier));
            // Indexing the first character needs a string that has one.
            if (!role.isEmpty())
                role[0] = role[0].toUpper();
            m_access = role + u" access"_s;
        }
        setAccessibleName(m_name + u", "_s + m_access);
        update();
    }
    [[nodiscard]] QString letter() const { return m_letter; }
    [[nodiscard]] QString name() const { return m_name; }
    [[nodiscard]] QString access() const { return m_access; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const SettingsBladeTheme t = SettingsBladeTheme::of();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF avatar(20, 20, 44, 44);
        painter.fillRect(avatar, t.accent);
        QFont letter;
        letter.setPixelSize(20);
        letter.setWeight(QFont::Bold);
        painter.setFont(letter);
        painter.setPen(t.onAccent);
        painter.drawText(avatar, Qt::AlignCenter, m_letter);
        QFont name;
        name.setPixelSize(15);
        name.setWeight(QFont::Bold);
        painter.setFont(name);
        painter.setPen(t.text);
        const qreal textLeft = avatar.right() + 14;
        // The avatar ends at 64, so the text starts at 78; in the sidebar's 356 px that leaves 356
        // - 78 - 16 = 262 for the name before it is elided. The lower bound of 0 covers a header
        // narrower than the avatar.
        const int room = std::max(0, width() - int(textLeft) - 16);
        painter.drawText(QRectF(textLeft, 22, room, 20), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(name).elidedText(m_name, Qt::ElideRight, room));
        QFont access;
        access.setPixelSize(12);
        painter.setFont(access);
        painter.setPen(t.muted);
        painter.drawText(QRectF(textLeft, 44, room, 18), Qt::AlignLeft | Qt::AlignVCenter,
                         m_access);
        painter.fillRect(QRectF(0, height() - 1, width(), 1), t.border);
    }

private:
    QString m_letter;
    QString m_name;
    QString m_access;
};

// The sidebar's footer: the accent square, "Kavrel", a dot and the installed version.
class SidebarFooter final : public QWidget
{
public:
    explicit SidebarFooter(QWidget *parent) : QWidget(parent)
    {
        setObjectName(u"sidebarFooter"_s);
        setFixedHeight(44);
        // Read once here, so the application version has to be set before the screen is built.
        // Without one a single space keeps the text non-empty, and no lone "v" is shown.
        const QString version = QCoreApplication::applicationVersion();
        m_version = version.isEmpty() ? u" "_s : u"v"_s + version;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const SettingsBladeTheme t = SettingsBladeTheme::of();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(QRectF(0, 0, width(), 1), t.border);
        QFont word;
        word.setPixelSize(12);
        word.setWeight(QFont::Bold);
        QFont small;
        small.setPixelSize(11);
        const qreal wordWidth = QFontMetricsF(word).horizontalAdvance(u"Kavrel"_s);
        const qreal versionWidth = QFontMetricsF(small).horizontalAdvance(m_version);
        // The full width of the line, needed up front to centre it: square 8, gap 6, word, 12
        // around the dot, version. The steps of x below add up to the same sum (14, then the word
        // plus 4, then 8), so a changed gap must be changed in both places.
        const qreal total = 8 + 6 + wordWidth + 12 + versionWidth;
        qreal x = (width() - total) / 2;
        const qreal mid = height() / 2.0;
        painter.fillRect(QRectF(x, mid - 4, 8, 8), t.accent);
        x += 14;
        QColor wordColor = t.accent;
        wordColor.setAlphaF(0.9);
        painter.setFont(word);
        painter.setPen(wordColor);
        painter.drawText(QRectF(x, 0, wordWidth + 2, height()), Qt::AlignVCenter, u"Kavrel"_s);
        x += wordWidth + 4;
        painter.setPen(Qt::NoPen);
        painter.setBrush(t.muted);
        painter.drawEllipse(QPointF(x + 2, mid), 1.5, 1.5);
        x += 8;
        painter.setFont(small);
        painter.setPen(t.dark ? QColor(0xB8, 0xBE, 0xC6) : QColor(0x7A, 0x80, 0x88));
        painter.drawText(QRectF(x, 0, versionWidth + 2, height()), Qt::AlignVCenter, m_version);
    }

private:
    QString m_version;
};

// The rule under a section's heading: the accent at 60 % fading to nothing.
class FadingRule final : public QWidget
{
public:
    explicit FadingRule(QWidget *parent) : QWidget(parent) { setFixedHeight(2); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QColor from = SettingsBladeTheme::of().accent;
        from.setAlphaF(0.6);
        // Ends in the same colour with zero alpha rather than in a plain transparent colour, so
        // only the opacity changes along the rule and not the hue.
        QColor to = from;
        to.setAlpha(0);
        QLinearGradient gradient(0, 0, width(), 0);
        gradient.setColorAt(0, from);
        gradient.setColorAt(1, to);
        QPainter(this).fillRect(QRectF(0, 0, width(), 1), gradient);
    }
};

// The search field with its search icon; accent outline and icon while focused.
class SearchField final : public QLineEdit
{
public:
    explicit SearchField(QWidget *parent) : QLineEdit(parent)
    {
        setObjectName(u"settingsSearch"_s);
        setPlaceholderText(u"Search settings"_s);
        setAccessibleName(u"Search settings"_s);
        // Its own look wherever it sits: the frame and icon are painted here.
        setStyleSheet(u"QLineEdit { background: transparent; border: none; padding: 0 8px 0 32px; "
                      u"font-size: 13px; }"_s);
        setFixedHeight(38);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        const SettingsBladeTheme t = SettingsBladeTheme::of();
        const bool focused = hasFocus();
        {
            // The inner scope ends this painter before the base class opens its own, as a widget
            // can have only one active painter at a time. The fill has to come first, because
            // QLineEdit draws its text over it with a transparent background.
            QPainter painter(this);
            painter.fillRect(rect(), t.inputFill);
        }
        QLineEdit::paintEvent(event);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The outline is inset by half its width, so the whole stroke lies inside the widget. With
        // a pen of 1.19 that is about 0.6 px on each side; without the inset the outer half would
        // be clipped.
        const qreal w = focused ? 1.19 : 0.85;
        painter.setPen(QPen(focused ? t.accent : t.border, w));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2));
        AppIcons::paint(painter, searchIcon, QRectF(8, 0, 20, height()), 18,
                        focused ? t.accent : t.muted);
    }
    void focusInEvent(QFocusEvent *event) override
    {
        QLineEdit::focusInEvent(event);
        // The outline and the icon take their colour from hasFocus() at paint time, so a change of
        // focus has to repaint the whole field, not just the cursor.
        update();
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        QLineEdit::focusOutEvent(event);
        update();
    }
};

// Shared by the entry lists and the content areas of both layouts. The content follows the
// viewport's width, and neither frame nor viewport paints a background, so the colours drawn by
// the screen's paintEvent() can show through.
QScrollArea *scrollArea(QWidget *parent, const QString &name)
{
    auto *area = new QScrollArea(parent);
    area->setObjectName(name);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setStyleSheet(u"QScrollArea { background: transparent; }"_s);
    area->viewport()->setAutoFillBackground(false);
    return area;
}

// Holds the section, left-aligned and at most ContentMaxWidth wide, except a section that lays
// out columns of its own (the printer's status panel beside its cards), which takes the width
// there is.
class SectionHost final : public QWidget
{
public:
    explicit SectionHost(QWidget *parent = nullptr) : QWidget(parent)
    {
        setObjectName(u"settingsSectionHost"_s);
        m_column = new QVBoxLayout(this);
        m_column->setContentsMargins(0, 0, 0, 24);
    }
    // Meant for one call per host, since each call adds a widget and a stretch; buildSection()
    // makes a new host for every section. The stretch takes the spare height, so a short section
    // stays at the top.
    void setSection(QWidget *section, bool fullWidth)
    {
        if (!fullWidth)
            section->setMaximumWidth(ContentMaxWidth);
        m_column->addWidget(section, 0, Qt::AlignTop);
        m_column->addStretch(1);
    }

private:
    QVBoxLayout *m_column;
};

QString withoutFirstExceptionPrefix(QString text)
{
    // Cuts the first "Exception: " (11 characters) wherever it stands, and leaves later ones
    // alone: "Exception: No network" becomes "No network". A text without it comes back unchanged.
    const qsizetype at = text.indexOf(u"Exception: "_s);
    if (at >= 0)
        text.remove(at, 11);
    return text;
}

} // namespace

QString settingsRelativeTime(const QDateTime &then, const QDateTime &now)
{
    // The divisions below cut off the remainder: 90 seconds give "1M AGO", and 119 minutes give
    // "1H AGO". A time that lies after now gives a negative count and so also reads "JUST NOW".
    const qint64 seconds = then.secsTo(now);
    if (seconds < 60)
        return u"JUST NOW"_s;
    const qint64 minutes = seconds / 60;
    const qint64 hours = seconds / 3600;
    const qint64 days = seconds / 86400;
    if (hours < 1)
        return QString::number(minutes) + u"M AGO"_s;
    if (days < 1)
        return QString::number(hours) + u"H AGO"_s;
    // Whole weeks start on day 7: 6 days read "6D AGO", 7 and 13 days both "1W AGO", 14 days "2W
    // AGO". There is no larger unit, so a year reads "52W AGO".
    if (days > 6)
        return QString::number(days / 7) + u"W AGO"_s;
    return QString::number(days) + u"D AGO"_s;
}

// --- the entry row ---------------------------------------------------------------------------

SettingsEntryRow::SettingsEntryRow(UserSettingsScreen::NavEntry entry, QWidget *parent)
    : QAbstractButton(parent), m_entry(std::move(entry))
{
    AccessibleChoice::mark(this, AccessibleChoice::oneOf);
    // From here on m_entry is read, since the parameter has been moved from. Spaces are dropped
    // from the name, so "Business Day" becomes "settingsEntry_BusinessDay". The wide and the
    // narrow row of one entry share the same object name.
    setObjectName(u"settingsEntry_"_s + QString(m_entry.title).remove(u' '));
    setText(m_entry.title);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    updateAccessibleName();
}

// refreshList() calls this for every row on every pass, so an unchanged value returns early
// without a repaint or a new accessible name. The member is set before updateAccessibleName(),
// which reads it.
void SettingsEntryRow::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    AccessibleChoice::setChosen(this, selected);
    updateAccessibleName();
    update();
}

void SettingsEntryRow::setChip(std::optional<UserSettingsScreen::Chip> chip)
{
    // Equal means both absent, or both present with the same text and colour. The m_chip
    // dereference is reached only when both hold a value, as the first comparison has already
    // failed otherwise. Comparing the colour as well lets a chip follow a change of theme.
    const bool same = chip.has_value() == m_chip.has_value() &&
                      (!chip || (chip->text == m_chip->text && chip->color == m_chip->color));
    if (same)
        return;
    m_chip = std::move(chip);
    updateAccessibleName();
    update();
}

// Puts the state that is otherwise only painted into words for a screen reader, for example
// "Backup & Sync, 2H AGO, selected". It has to run after each change of m_chip or m_selected.
void SettingsEntryRow::updateAccessibleName()
{
    QString name = m_entry.title;
    if (m_chip)
        name += u", "_s + m_chip->text;
    if (m_selected)
        name += u", selected"_s;
    setAccessibleName(name);
    setAccessibleDescription(m_entry.subtitle);
}

QSize SettingsEntryRow::sizeHint() const
{
    // The vertical size policy is Fixed, so 64 is the row's real height. paintEvent() counts on
    // it: the title takes 8 to 28, and the subtitle gets the 31 px from 29 to 60 for its two
    // lines.
    return {SidebarWidth, 64};
}

void SettingsEntryRow::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The button base class presses on Space; Return and Enter are added here and go the same
        // way as a mouse click, through the clicked signal to selectEntry().
        click();
        return;
    case Qt::Key_Down:
    case Qt::Key_Up: {
        // The next (or previous) visible row of the same list.
        const auto rows = parentWidget()->findChildren<SettingsEntryRow *>(
            QString(), Qt::FindDirectChildrenOnly);
        // Rows filtered out by the search or by the staff rules are left out, so an arrow key
        // steps over them. isHidden() asks only whether the row itself was hidden, and
        // refreshList() is what sets that.
        QList<SettingsEntryRow *> visible;
        for (SettingsEntryRow *r : rows)
            if (!r->isHidden())
                visible.append(r);
        std::sort(visible.begin(), visible.end(),
                  [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
        // Only the focus moves; the open section changes when the row is clicked. There is no
        // wrap: with five visible rows, Down on index 4 gives 5 and Up on index 0 gives -1, and
        // both do nothing. The key counts as handled either way, so it does not scroll the list.
        const qsizetype at = visible.indexOf(this);
        const qsizetype to = at + (event->key() == Qt::Key_Down ? 1 : -1);
        if (at >= 0 && to >= 0 && to < visible.size())
            visible[to]->setFocus(Qt::TabFocusReason);
        return;
    }
    default:
        QAbstractButton::keyPressEvent(event);
    }
}

void SettingsEntryRow::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    // The hover fill is read from underMouse() while painting, so the pointer's coming and going
    // needs a repaint.
    update();
}

void SettingsEntryRow::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    update();
}

void SettingsEntryRow::focusInEvent(QFocusEvent *event)
{
    QAbstractButton::focusInEvent(event);
    update();
}

void SettingsEntryRow::focusOutEvent(QFocusEvent *event)
{
    QAbstractButton::focusOutEvent(event);
    update();
}

void SettingsEntryRow::paintEvent(QPaintEvent *)
{
    const SettingsBladeTheme t = SettingsBladeTheme::of();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Selection wins over hover: a selected row keeps its tint under the pointer. The fills come
    // first because everything below is drawn on top of them. An alpha of 26 out of 255 is about a
    // tenth of the accent.
    if (m_selected) {
        QColor tint = t.accent;
        tint.setAlpha(26);
        painter.fillRect(rect(), tint);
        painter.fillRect(QRect(0, 0, 3, height()), t.accent);
    } else if (underMouse()) {
        painter.fillRect(rect(), AppThemeContext::semanticColors().surfaceElevated);
    }
    if (hasFocus()) {
        painter.setPen(QPen(t.accent, 1.5, Qt::DotLine));
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
    const QColor tone = m_selected ? t.accent : t.text;
    AppIcons::paint(painter, m_entry.icon, QRectF(16, 0, 28, height()), 22,
                    m_selected ? t.accent : t.muted);
    QFont title;
    title.setPixelSize(14);
    title.setWeight(QFont::DemiBold);
    painter.setFont(title);
    painter.setPen(tone);
    const qreal left = 56;
    const qreal titleWidth = QFontMetricsF(title).horizontalAdvance(m_entry.title);
    painter.drawText(QRectF(left, 8, width() - left - 8, 20), Qt::AlignLeft | Qt::AlignVCenter,
                     m_entry.title);

    // The status chip, else an outlined "OWNER" badge.
    const qreal badgeLeft = left + titleWidth + 10;
    QFont small;
    small.setPixelSize(10);
    small.setWeight(QFont::Bold);
    small.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    painter.setFont(small);
    // The chip replaces the badge, as both start at the same spot, 10 px after the title. For a
    // title 90 wide that is 56 + 90 + 10 = 156, with the dot's centre at 160 and the chip's text
    // from 168.
    if (m_chip) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_chip->color);
        painter.drawEllipse(QPointF(badgeLeft + 4, 18), 3.5, 3.5);
        painter.setPen(m_chip->color);
        painter.drawText(QRectF(badgeLeft + 12, 8, width() - badgeLeft - 16, 20),
                         Qt::AlignLeft | Qt::AlignVCenter, m_chip->text);
    } else if (m_entry.ownerOnly) {
        const qreal w = QFontMetricsF(small).horizontalAdvance(u"OWNER"_s) + 10;
        const QRectF badge(badgeLeft, 11, w, 15);
        painter.setPen(QPen(t.muted, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(badge, 3, 3);
        painter.drawText(badge, Qt::AlignCenter, u"OWNER"_s);
    }

    QFont sub;
    sub.setPixelSize(12);
    painter.setFont(sub);
    painter.setPen(t.muted);
    const QRectF subBox(left, 29, width() - left - 12, height() - 33);
    // At most two lines, the last ending in an ellipsis.
    QFontMetrics metrics(sub);
    QString text = m_entry.subtitle;
    const int room = int(subBox.width());
    QStringList lines;
    // The first pass takes as many whole words as fit, the second puts all that is left into one
    // elided line and stops. A subtitle that fits at once ends the loop after one line, and an
    // empty one leaves no lines.
    while (!text.isEmpty() && lines.size() < 2) {
        if (lines.size() == 1) {
            lines.append(metrics.elidedText(text, Qt::ElideRight, room));
            break;
        }
        int cut = text.size();
        while (cut > 0 && metrics.horizontalAdvance(text.left(cut)) > room) {
            // Goes back one word at a time while the text is too wide. When no space is left to
            // break at, it drops single characters, so one very long word still gets split. The
            // cut lies before the space, and the trimmed() below removes that space from the next
            // line.
            const qsizetype space = text.lastIndexOf(u' ', cut - 1);
            cut = space > 0 ? int(space) : cut - 1;
        }
        lines.append(text.left(cut));
        text = text.mid(cut).trimmed();
    }
    painter.drawText(subBox, Qt::AlignLeft | Qt::AlignTop, lines.join(u'\n'));
}

// --- the screen ------------------------------------------------------------------------------

QList<UserSettingsScreen::NavEntry> UserSettingsScreen::navEntries()
{
    // The title is the key of an entry: selection, rows, chips, registered sections and the
    // branches of buildSection() all compare it, so a title changed here has to be changed there
    // too. Entries of one group must stay next to each other, because the constructor adds a
    // header whenever the group changes. The last value marks an entry for the owner alone and is
    // false when left out.
    QList<NavEntry> list = {
        // The name and GSTIN on receipts and the payee of every pay QR: the owner's alone.
        {u"Business"_s, AppIcon{0xea12}, QString::fromLatin1(BusinessDetails),
         u"Name, contact, and address shown on receipts"_s, true},
        {u"Business"_s, AppIcon{0xef6e}, u"Tax & GST"_s,
         u"GSTIN, tax rate, and your UPI payment ID"_s, true},
        {u"Business"_s, AppIcon{0xe935}, u"Business Day"_s,
         u"The hour a new business day starts"_s},
        {u"Point of Sale"_s, AppIcons::print, QString::fromLatin1(Printer),
         u"Receipt printer connection and test print"_s},
        {u"Point of Sale"_s, AppIcon{0xef6b}, u"QR Ordering"_s,
         u"Let dine-in customers scan a table QR to order from their phone"_s, true},
        {u"Point of Sale"_s, AppIcon{0xe53a}, u"Hotel Module"_s,
         u"Room inventory, booking, and room-service ordering"_s, true},
        {u"Point of Sale"_s, AppIcon{0xef3d}, u"Security & Audit"_s,
         u"Manager PIN, employee PIN, and discount approval"_s, true},
        {u"Appearance"_s, AppIcon{0xe40a}, u"Theme"_s, u"System, light, or dark"_s},
        {u"Data"_s, AppIcons::backup, u"Backup & Sync"_s, u"Google Drive backup and restore"_s,
         true},
        {u"Account"_s, AppIcon{0xf02e}, u"Account"_s, u"Sign out or delete your account"_s},
        {u"Account"_s, AppIcon{0xe62a}, u"Updates"_s,
         u"Check for and install the latest version"_s},
        {u"Account"_s, AppIcon{0xf0e2}, u"Help & Support"_s,
         u"Guides, contact, and report an issue"_s},
        {u"Account"_s, AppIcons::info, u"About"_s, u"Version and legal"_s},
    };
    // Sections registered under another title join the end of their group.
    for (const SettingsSections::Registration &r : SettingsSections::registered()) {
        // A registration under a title already listed adds no second row, and the icon, caption
        // and owner rule given above stay in force. Its factory can still supply the section,
        // because buildSection() looks it up by title.
        const bool known = std::any_of(list.cbegin(), list.cend(),
                                       [&](const NavEntry &e) { return e.title == r.entry.title; });
        if (known)
            continue;
        const NavEntry entry{r.entry.group, r.entry.icon, r.entry.title, r.entry.caption,
                             r.entry.ownerOnly};
        // Ends up one past the last entry of the same group, which keeps the group in one piece. A
        // new "Data" section lands at index 9, right after "Backup & Sync" at 8 and before
        // "Account", if nothing was added earlier. An unknown group goes to the end and gets a
        // header of its own.
        qsizetype at = list.size();
        for (qsizetype i = 0; i < list.size(); ++i)
            if (list[i].group == entry.group)
                at = i + 1;
        list.insert(at, entry);
    }
    return list;
}

UserSettingsScreen::UserSettingsScreen(QWidget *parent, SettingsService *service,
                                       UserSettingsDependencies dependencies)
    : QWidget(parent), m_service(service), m_deps(std::move(dependencies))
{
    setObjectName(u"userSettingsScreen"_s);
    // The screen built last becomes the one that settingsKey() returns, even while an earlier one
    // is alive.
    liveScreen() = this;
    // The parameter named service hides the method, so this-> is needed to reach the accessor,
    // which falls back to the shared instance when the parameter is null. The copy must be read
    // before the widgets are built, as the profile card takes it in its constructor.
    m_settings = this->service().getSettings();
    m_selected = QString::fromLatin1(BusinessDetails);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    outer->addWidget(m_pages);

    // While loading: a centred progress indicator.
    m_loadingPage = new QWidget(m_pages);
    m_loadingPage->setObjectName(u"settingsLoading"_s);
    {
        auto *column = new QVBoxLayout(m_loadingPage);
        column->addWidget(new ProgressRing(m_loadingPage), 0, Qt::AlignCenter);
    }
    m_pages->addWidget(m_loadingPage);

    // Rows are made once, from the unfiltered list, for both layouts. The owner's rows exist for
    // staff too and are merely hidden by refreshList(). A section registered after this point gets
    // no row in this screen.
    const QList<NavEntry> entries = navEntries();

    // Wide: sidebar | content | preview.
    m_wideShell = new QWidget(m_pages);
    m_wideShell->setObjectName(u"settingsWide"_s);
    {
        auto *row = new QHBoxLayout(m_wideShell);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        auto *sidebar = new QWidget(m_wideShell);
        sidebar->setObjectName(u"settingsSidebar"_s);
        sidebar->setFixedWidth(SidebarWidth);
        auto *column = new QVBoxLayout(sidebar);
        // The right margin of 1 keeps the children off the last pixel column, where the screen's
        // paintEvent() draws the sidebar's border.
        column->setContentsMargins(0, 0, 1, 0);
        column->setSpacing(0);
        auto *header = new GlassProfileHeader(sidebar);
        m_profileHeader = header;
        column->addWidget(header);
        auto *searchBox = new QWidget(sidebar);
        auto *searchRow = new QHBoxLayout(searchBox);
        searchRow->setContentsMargins(16, 12, 16, 6);
        m_wideSearch = new SearchField(searchBox);
        searchRow->addWidget(m_wideSearch);
        column->addWidget(searchBox);
        auto *listScroll = scrollArea(sidebar, u"settingsListScroll"_s);
        auto *list = new QWidget;
        list->setObjectName(u"settingsList"_s);
        auto *listColumn = new QVBoxLayout(list);
        listColumn->setContentsMargins(0, 0, 0, 12);
        listColumn->setSpacing(2);
        QString group;
        // Starts a new header each time the group differs from the one before. This works because
        // navEntries() keeps groups together; a group that appeared twice would get two headers.
        for (const NavEntry &entry : entries) {
            if (entry.group != group) {
                group = entry.group;
                auto *gh = new GroupHeader(group, list);
                listColumn->addWidget(gh);
                m_wideHeaders.append(gh);
            }
            auto *r = new SettingsEntryRow(entry, list);
            // The title is captured by value, since entry refers to a list that ends with the
            // constructor.
            connect(r, &QAbstractButton::clicked, this,
                    [this, title = entry.title] { selectEntry(title); });
            listColumn->addWidget(r);
            m_wideRows.append(r);
        }
        listColumn->addStretch(1);
        listScroll->setWidget(list);
        column->addWidget(listScroll, 1);
        column->addWidget(new SidebarFooter(sidebar));
        row->addWidget(sidebar);

        auto *panel = new QWidget(m_wideShell);
        panel->setObjectName(u"settingsContentPanel"_s);
        auto *panelColumn = new QVBoxLayout(panel);
        panelColumn->setContentsMargins(32, 24, 32, 0);
        panelColumn->setSpacing(4);
        auto *breadcrumb = new ThemedLabel(QString(), &AppSemanticColors::accent, panel);
        breadcrumb->setObjectName(u"settingsBreadcrumb"_s);
        breadcrumb->setTextStyle(11, 800, 1.2);
        m_breadcrumb = breadcrumb;
        auto *heading = new ThemedLabel(QString(), &AppSemanticColors::textPrimary, panel);
        heading->setObjectName(u"settingsHeading"_s);
        heading->setTextStyle(24, 800, -0.4);
        m_heading = heading;
        auto *subtitle = new ThemedLabel(QString(), &AppSemanticColors::textSecondary, panel);
        subtitle->setObjectName(u"settingsSubtitle"_s);
        subtitle->setTextStyle(13, 400);
        m_subtitle = subtitle;
        panelColumn->addWidget(m_breadcrumb);
        panelColumn->addWidget(m_heading);
        panelColumn->addWidget(m_subtitle);
        panelColumn->addSpacing(10);
        panelColumn->addWidget(new FadingRule(panel));
        panelColumn->addSpacing(14);
        m_wideContent = scrollArea(panel, u"settingsContent"_s);
        panelColumn->addWidget(m_wideContent, 1);
        row->addWidget(panel, 1);

        // Added to the row without a stretch factor, unlike the content panel, so the panel takes
        // the spare width. refreshSection() hides the slot when there is no preview, which gives
        // its space back to the panel.
        m_previewSlot = new QWidget(m_wideShell);
        m_previewSlot->setObjectName(u"settingsPreviewSlot"_s);
        auto *slotColumn = new QVBoxLayout(m_previewSlot);
        slotColumn->setContentsMargins(0, 0, 0, 0);
        row->addWidget(m_previewSlot);
    }
    m_pages->addWidget(m_wideShell);

    // Narrow: the list page, and the open section with a back arrow.
    m_narrowShell = new QStackedWidget(m_pages);
    m_narrowShell->setObjectName(u"settingsNarrow"_s);
    {
        auto *listScroll = scrollArea(m_narrowShell, u"settingsNarrowList"_s);
        auto *list = new QWidget;
        auto *column = new QVBoxLayout(list);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(2);
        auto *card = new ProfileSection(m_settings, list);
        m_profileCard = card;
        column->addWidget(card);
        column->addSpacing(10);
        m_narrowSearch = new SearchField(list);
        column->addWidget(m_narrowSearch);
        column->addSpacing(6);
        auto *rows = new QWidget(list);
        auto *rowsColumn = new QVBoxLayout(rows);
        rowsColumn->setContentsMargins(0, 0, 0, 0);
        rowsColumn->setSpacing(2);
        QString group;
        for (const NavEntry &entry : entries) {
            if (entry.group != group) {
                group = entry.group;
                auto *gh = new GroupHeader(group, rows);
                rowsColumn->addWidget(gh);
                m_narrowHeaders.append(gh);
            }
            auto *r = new SettingsEntryRow(entry, rows);
            connect(r, &QAbstractButton::clicked, this,
                    [this, title = entry.title] { selectEntry(title); });
            rowsColumn->addWidget(r);
            m_narrowRows.append(r);
        }
        column->addWidget(rows);
        column->addStretch(1);
        listScroll->setWidget(list);
        m_narrowShell->addWidget(listScroll);

        auto *detail = new QWidget(m_narrowShell);
        auto *detailColumn = new QVBoxLayout(detail);
        detailColumn->setContentsMargins(0, 0, 0, 0);
        detailColumn->setSpacing(0);
        auto *bar = new QWidget(detail);
        bar->setObjectName(u"settingsNarrowBar"_s);
        bar->setFixedHeight(56);
        auto *barRow = new QHBoxLayout(bar);
        barRow->setContentsMargins(8, 0, 16, 0);
        auto *back = new QToolButton(bar);
        back->setObjectName(u"settingsBack"_s);
        back->setAccessibleName(u"Back"_s);
        back->setAutoRaise(true);
        back->setCursor(Qt::PointingHandCursor);
        back->setFont(AppIcons::font(backIcon, 22));
        // The arrow is a character of the icon font set on the line above, so the text and the
        // font belong together. The cast to 16 bits is enough because this codepoint lies below
        // 0x10000.
        back->setText(QString(QChar(char16_t(backIcon.codepoint))));
        back->setFixedSize(40, 40);
        connect(back, &QToolButton::clicked, this, &UserSettingsScreen::closeNarrowDetail);
        barRow->addWidget(back);
        auto *title = new ThemedLabel(QString(), &AppSemanticColors::textPrimary, bar);
        title->setObjectName(u"settingsNarrowTitle"_s);
        title->setTextStyle(18, 700);
        m_narrowTitle = title;
        barRow->addWidget(title, 1);
        detailColumn->addWidget(bar);
        m_narrowContent = scrollArea(detail, u"settingsNarrowContent"_s);
        m_narrowContent->setContentsMargins(16, 0, 16, 0);
        detailColumn->addWidget(m_narrowContent, 1);
        // The order of insertion counts: the list is page 0 and the open section page 1, and
        // refresh() picks between them by index.
        m_narrowShell->addWidget(detail);
    }
    m_pages->addWidget(m_narrowShell);

    // textEdited fires only for typing, not for setText(). refreshList() writes the query into
    // both fields, and with textChanged that would call back into setSearchQuery().
    for (QLineEdit *search : {m_wideSearch, m_narrowSearch})
        connect(search, &QLineEdit::textEdited, this, &UserSettingsScreen::setSearchQuery);

    m_overlay = new LoadingOverlay(this);

    connect(&this->service(), &SettingsService::settingsChanged, this,
            &UserSettingsScreen::onSettingsChanged);

    // Only a first value, as the widget may not have its final size yet. resizeEvent() sets it
    // again once the width crosses WideFrom.
    m_wide = width() >= WideFrom;
    refresh();

    // The three start-up jobs, none awaited.
    if (m_deps.loadingDelay.count() <= 0) {
        // Without a delay the list and, unless it has to wait for showEvent(), the section are in
        // place when the constructor returns, with no pass through the event loop.
        m_isLoading = false;
        refresh();
    } else {
        // With this as the context object, the call is dropped if the screen is destroyed before
        // the delay is over.
        QTimer::singleShot(m_deps.loadingDelay, this, [this] {
            m_isLoading = false;
            refresh();
        });
    }
    // The returned tasks are dropped, but a QCoro task starts running at the call and goes on
    // after its handle is gone. This one has no await inside, so it is finished before the next
    // line; the other may end much later.
    loadPrinterProfile();
    loadLastBackup();
}

UserSettingsScreen::~UserSettingsScreen()
{
    // If another screen has been built since, the pointer is that screen's and must stay.
    if (liveScreen() == this)
        liveScreen() = nullptr;
}

UserSettingsScreen *UserSettingsScreen::settingsKey()
{
    return liveScreen();
}

SettingsService &UserSettingsScreen::service() const
{
    // All reads and writes go through this accessor, so an injected service is used consistently.
    // It has to outlive the screen, which does not own it.
    return m_service ? *m_service : SettingsService::instance();
}

QDateTime UserSettingsScreen::now() const
{
    return m_deps.now ? m_deps.now() : QDateTime::currentDateTime();
}

QCoro::Task<> UserSettingsScreen::loadPrinterProfile()
{
    QPointer self(this);
    try {
        PrinterProfileRepository &profiles = m_deps.printer.profiles
                                                 ? *m_deps.printer.profiles
                                                 : PrinterProfileRepository::instance();
        // A failed or empty read leaves the stored profile unset, and signalFor() then gives the
        // printer's row no chip. Only the chips depend on the profile, so refreshList() is enough.
        std::optional<PrinterProfile> profile = profiles.getDefaultProfile();
        if (self) {
            m_defaultPrinterProfile = std::move(profile);
            refreshList();
        }
    } catch (...) {
        // No chip.
    }
    co_return;
}

QCoro::Task<> UserSettingsScreen::loadLastBackup()
{
    QPointer self(this);
    // The reader is optional; without it there is no backup chip and the task ends at once.
    if (!m_deps.lastBackupTime)
        co_return;
    try {
        QCoro::Task<std::optional<QDateTime>> read = m_deps.lastBackupTime();
        const std::optional<QDateTime> time = co_await std::move(read);
        // The screen may have been closed during the await, so no member is touched before this
        // check.
        if (!self)
            co_return;
        m_lastBackupTime = time;
        // Set only after a read that succeeded. An empty time with this flag set means that no
        // backup time was found, and it shows no chip either.
        m_lastBackupLoaded = true;
        refreshList();
    } catch (...) {
        // No chip.
    }
}

void UserSettingsScreen::onSettingsChanged(const AppSettings &)
{
    // Reads the service again instead of using the signal's argument. The draft preview is dropped
    // because the stored values are now the newest, and the changed person may also bring other
    // visible entries, so everything is refreshed.
    m_settings = service().getSettings();
    m_previewSettings.reset();
    refresh();
}

QList<UserSettingsScreen::NavEntry> UserSettingsScreen::visibleEntries() const
{
    // Built anew on each call, so it follows a switch between owner and staff at once. For staff
    // the owner's entries drop out, which leaves "Business Day" as the first one.
    QList<NavEntry> list = navEntries();
    if (staffActive())
        list.removeIf([](const NavEntry &e) { return e.ownerOnly; });
    return list;
}

// The rows the list shows: the visible entries whose title contains the query, without regard to
// case or outer spaces. " gst " finds "Tax & GST"; the subtitles are not searched, and a blank
// query filters nothing.
QList<UserSettingsScreen::NavEntry> UserSettingsScreen::listedEntries() const
{
    QList<NavEntry> list = visibleEntries();
    const QString query = m_query.trimmed().toLower();
    if (!query.isEmpty())
        list.removeIf([&](const NavEntry &e) { return !e.title.toLower().contains(query); });
    return list;
}

// Looks through the visible entries and not the listed ones, so a search that hides the open
// entry's row does not close its section.
UserSettingsScreen::NavEntry UserSettingsScreen::chosenEntry() const
{
    const QList<NavEntry> visible = visibleEntries();
    for (const NavEntry &e : visible)
        if (e.title == m_selected)
            return e;
    // Reached when the remembered entry is not open to the active person. With the default
    // selection and a staff member active this opens "Business Day", while m_selected stays as it
    // is, so the owner later finds the earlier section again. The list is never empty, as several
    // built-in entries are not the owner's alone.
    return visible.first();
}

QStringList UserSettingsScreen::shownGroupHeaders() const
{
    QStringList shown;
    // isHidden() rather than isVisible(), so the answer is right even before the window is shown.
    // The cast holds because the constructor puts only GroupHeader objects into these lists.
    for (QWidget *header : m_wide ? m_wideHeaders : m_narrowHeaders)
        if (!header->isHidden())
            shown.append(static_cast<GroupHeader *>(header)->group().toUpper());
    return shown;
}

// Finds the row of the layout in use. The row may be hidden by the search or the staff rules; an
// unknown title gives null, which the caller has to check.
SettingsEntryRow *UserSettingsScreen::row(const QString &title) const
{
    for (SettingsEntryRow *r : m_wide ? m_wideRows : m_narrowRows)
        if (r->title() == title)
            return r;
    return nullptr;
}

// Gives the chip as things stand at the moment of the call; refreshList() asks for every row on
// each pass, which is also when "5M AGO" moves on. A failure in a lookup counts as no chip, so the
// list still appears.
std::optional<UserSettingsScreen::Chip> UserSettingsScreen::signalFor(const QString &title) const
{
    try {
        if (title == QString::fromLatin1(Printer)) {
            if (!m_defaultPrinterProfile)
                return std::nullopt;
            PrinterManager &manager =
                m_deps.printer.manager ? *m_deps.printer.manager : PrinterManager::instance();
            const PrinterStatus *status = manager.statusOf(m_defaultPrinterProfile->id);
            // A printer without a known status gives null and is treated like one that is not
            // connected. Only a live connection gets a chip.
            if (status && status->value().status == PrinterConnectionStatus::connected)
                return Chip{u"CONNECTED"_s, AppThemeContext::semanticColors().success};
            return std::nullopt;
        }
        if (title == u"Backup & Sync"_s) {
            if (m_lastBackupLoaded && m_lastBackupTime)
                return Chip{settingsRelativeTime(*m_lastBackupTime, now()),
                            AppThemeContext::semanticColors().info};
        }
    } catch (...) {
    }
    return std::nullopt;
}

// Brings all widgets in line with the member state and can be called at any time after
// construction. While loading it only shows the progress page, so nothing below may be relied on
// until the flag is cleared and this runs again.
void UserSettingsScreen::refresh()
{
    if (m_isLoading) {
        m_pages->setCurrentWidget(m_loadingPage);
        return;
    }
    refreshList();
    // On a tab not shown in a window that is up, the section waits until it is shown (showEvent):
    // building one holds the UI thread for a frame or two.
    m_sectionStale = window()->isVisible() && !isVisible();
    // Before the window is up the section is built straight away, so it is ready for the first
    // frame. On a hidden tab the list, the page and the overlay are still brought up to date; only
    // the section is put off.
    if (!m_sectionStale)
        refreshSection();
    // The cast gives both branches of the choice the common type QWidget*, as the narrow shell is
    // declared with another type than the wide one.
    m_pages->setCurrentWidget(m_wide ? m_wideShell : static_cast<QWidget *>(m_narrowShell));
    m_narrowShell->setCurrentIndex(m_narrowDetailOpen ? 1 : 0);
    // Decided anew on each pass, so an unrelated refresh during a sign-out keeps the overlay up.
    // If both flags were set, signing out would be the one shown.
    if (m_isSigningOut)
        m_overlay->showWith(u"Signing out"_s, u"Please wait, this will only take a moment."_s);
    else if (m_isDeletingAccount)
        m_overlay->showWith(u"Deleting your account"_s,
                            u"Please wait while we permanently remove your account and data."_s);
    else
        m_overlay->hide();
}

// Updates the rows of both layouts, whichever is showing, so a resize across the limit needs no
// rebuilding. It leaves the open section alone, which makes it the cheaper choice for a new query
// or chip.
void UserSettingsScreen::refreshList()
{
    const QList<NavEntry> listed = listedEntries();
    const QString chosen = chosenEntry().title;
    auto apply = [&](const QList<SettingsEntryRow *> &rows, const QList<QWidget *> &headers,
                     bool highlight) {
        // Collects the groups that still have a shown row. Headers are set after the rows, so a
        // group emptied by the search loses its header too.
        QSet<QString> groups;
        for (SettingsEntryRow *r : rows) {
            const bool shown = std::any_of(listed.cbegin(), listed.cend(), [&](const NavEntry &e) {
                return e.title == r->title();
            });
            r->setVisible(shown);
            if (shown)
                groups.insert(r->entry().group);
            r->setSelected(highlight && r->title() == chosen);
            r->setChip(signalFor(r->title()));
        }
        for (QWidget *h : headers)
            h->setVisible(groups.contains(static_cast<GroupHeader *>(h)->group()));
    };
    apply(m_wideRows, m_wideHeaders, true);
    // The narrow list marks no row, because there the section opens on a page of its own instead
    // of beside the list.
    apply(m_narrowRows, m_narrowHeaders, false);
    static_cast<GlassProfileHeader *>(m_profileHeader)->setSettings(m_settings);
    static_cast<ProfileSection *>(m_profileCard)->setSettings(m_settings);
    // Copies the query into the field of the other layout. The comparison matters for the field
    // being typed in: setText() would move its cursor to the end at every keystroke.
    for (QLineEdit *search : {m_wideSearch, m_narrowSearch})
        if (search->text() != m_query)
            search->setText(m_query);
}

void UserSettingsScreen::refreshSection()
{
    const NavEntry entry = chosenEntry();
    // Rebuilds only for another entry or when the section is gone. Otherwise the open widget gets
    // the new settings, so changing the GST rate keeps the same section with its focus and scroll
    // position. A section that set no m_sectionUpdate is left as it was built.
    if (entry.title != m_sectionTitle || !m_section)
        buildSection(entry);
    else if (m_sectionUpdate)
        m_sectionUpdate(m_settings);
    m_breadcrumb->setText(u"SETTINGS / "_s + entry.group.toUpper());
    m_heading->setText(entry.title);
    m_subtitle->setText(entry.subtitle);
    m_narrowTitle->setText(entry.title);
    // Must come after buildSection(), which leaves a new host that is in no scroll area yet.
    placeSection();

    // The live receipt preview beside Business Details and Tax & GST, in the wide layout.
    const bool withPreview =
        m_wide && (entry.title == QString::fromLatin1(BusinessDetails) || entry.title == u"Tax & GST"_s);
    if (withPreview) {
        // The draft from Business Details, if there is one, wins over the stored settings, so a
        // refresh in between does not reset the preview.
        const AppSettings shown = m_previewSettings ? *m_previewSettings : m_settings;
        if (!m_preview) {
            m_preview = new LiveReceiptPreview(shown, m_previewSlot, m_deps.printer.profiles);
            m_previewSlot->layout()->addWidget(m_preview);
        } else {
            m_preview->setSettings(shown);
        }
        m_previewSlot->show();
    } else {
        // Deleting null does nothing, so this also covers the case of no preview. The pointer
        // becomes null with the deletion, and the check above then builds a new one when it is
        // next needed.
        delete m_preview.data();
        m_previewSlot->hide();
    }
}

// Puts the single host into the area of the current layout. On a resize from wide to narrow the
// same widget moves over, so text half typed into it is kept.
void UserSettingsScreen::placeSection()
{
    QScrollArea *target = m_wide ? m_wideContent : m_narrowContent;
    QScrollArea *other = m_wide ? m_narrowContent : m_wideContent;
    // The host is taken out of the other area first. takeWidget() gives up ownership, so that area
    // does not delete the host later.
    if (other->widget() == m_sectionHost)
        other->takeWidget();
    if (target->widget() != m_sectionHost) {
        // setWidget() would delete a former widget on the spot. Taking it out and using
        // deleteLater() lets events still running in it finish.
        if (QWidget *old = target->takeWidget())
            old->deleteLater();
        target->setWidget(m_sectionHost);
    }
}

// Replaces the host and its section with those for the entry, picking the section by title. It
// sets m_section, m_sectionHost, m_sectionTitle and, where the section can take new settings,
// m_sectionUpdate; placing the host is left to placeSection().
void UserSettingsScreen::buildSection(const NavEntry &entry)
{
    for (QScrollArea *area : {m_wideContent, m_narrowContent})
        if (area->widget() == m_sectionHost)
            area->takeWidget();
    // Deletes the old section together with its host. The host was taken out of its scroll area
    // just before, so the area holds no pointer to it.
    delete m_sectionHost.data();
    // The old function holds a bare pointer to the section just deleted, so it has to go before a
    // refresh could call it.
    m_sectionUpdate = nullptr;
    m_sectionTitle = entry.title;
    auto *host = new SectionHost;
    m_sectionHost = host;
    // The callbacks below go through this guarded pointer, so a section that reports late finds
    // null instead of a destroyed screen.
    QPointer self(this);
    QWidget *section = nullptr;
    const QString &title = entry.title;
    if (title == QString::fromLatin1(BusinessDetails)) {
        auto *s = new BusinessDetailsSection(
            m_settings,
            [self](const AppSettings &draft) {
                // A draft reaches only the preview; nothing is stored through this path.
                if (self)
                    self->setPreviewSettings(draft);
            },
            [self](const QString &path) {
                if (self)
                    self->updateLogoPath(path);
            },
            m_deps.sections, host);
        m_sectionUpdate = [s](const AppSettings &settings) { s->setSettings(settings); };
        section = s;
    } else if (title == u"Tax & GST"_s) {
        TaxSettingsSection::Callbacks callbacks;
        callbacks.onGstToggle = [self](bool on) {
            if (self)
                self->updateGstSettings(on);
        };
        // The text is taken by value because the coroutine may suspend, and a reference to the
        // caller's string could be gone by the time it resumes.
        callbacks.onGstinChanged = [self](QString text) -> QCoro::Task<> {
            if (!self)
                co_return;
            co_await self->updateGstin(std::move(text));
        };
        callbacks.onGstRateChanged = [self](double rate) {
            if (self)
                self->updateGstRate(rate);
        };
        callbacks.onServiceChargeChanged = [self](double percent) {
            if (self)
                self->updateServiceChargePercent(percent);
        };
        callbacks.onUpiVpaIdChanged = [self](QString id) -> QCoro::Task<> {
            if (!self)
                co_return;
            co_await self->updateUpiVpaId(std::move(id));
        };
        auto *s = new TaxSettingsSection(m_settings, std::move(callbacks), m_deps.sections, host);
        m_sectionUpdate = [s](const AppSettings &settings) { s->setSettings(settings); };
        section = s;
    } else if (title == u"Business Day"_s) {
        // The till's kitchen number prefix is a matter of its day's numbers too.
        section = new QWidget(host);
        auto *column = new QVBoxLayout(section);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new BusinessDaySection(m_settings, section, m_service));
        column->addWidget(new KitchenPrefixSection(section));
    } else if (title == QString::fromLatin1(Printer) && !SettingsSections::find(title)) {
        // Used only when nothing is registered under the printer's title. With a registration the
        // condition above fails, and the title falls through to the last branch, which calls the
        // registered factory.
        section = new PrinterTestSection(host, m_deps.printer);
    } else if (title == u"Theme"_s) {
        auto *s = new ThemeModeSection(
            m_settings,
            [self](AppThemeMode mode) -> QCoro::Task<> {
                if (!self)
                    co_return;
                // An injected handler replaces the controller and may take its time, so the
                // section's click is finished only when it is. Without one the mode is set
                // directly. Neither path touches m_settings here.
                if (self->m_deps.setThemeMode) {
                    QCoro::Task<> applied = self->m_deps.setThemeMode(mode);
                    co_await std::move(applied);
                } else {
                    ThemeController::instance().setThemeMode(mode);
                }
            },
            host);
        m_sectionUpdate = [s](const AppSettings &settings) { s->setSettings(settings); };
        section = s;
    } else if (title == u"Account"_s) {
        auto *s = new ActionButtonsSection(
            [self] {
                if (self)
                    self->confirmLogout();
            },
            [self] {
                if (self)
                    self->confirmDeleteAccount();
            },
            !staffActive(), host);
        m_sectionUpdate = [s](const AppSettings &settings) {
            // Follows a change of person while the section is open: the delete button is for the
            // owner, whose sign is an empty selectedCashier.
            s->setShowDeleteAccount(settings.selectedCashier.isEmpty());
        };
        section = s;
    } else if (title == u"About"_s) {
        section = new AboutSection(host);
    } else if (const auto registered = SettingsSections::find(title)) {
        section = registered->factory(host);
    }
    if (!section) {
        // Its section comes with a later version: the heading over an empty panel.
        section = new QWidget(host);
        section->setObjectName(u"settingsEmptySection"_s);
    } else if (section->objectName().isEmpty()) {
        // A section that named itself keeps its name; only nameless ones get the common one.
        section->setObjectName(u"settingsSection"_s);
    }
    m_section = section;
    // The cast picks out the built-in printer section, the one that may use the full width. Every
    // other section, a registered one included, gets the limit of ContentMaxWidth.
    host->setSection(section, qobject_cast<PrinterTestSection *>(section) != nullptr);
}

void UserSettingsScreen::setPreviewSettings(std::optional<AppSettings> draft)
{
    // The draft is kept even if no preview exists, because refreshSection() reads it when it
    // builds one. Passing nullopt returns the preview to the stored settings.
    m_previewSettings = std::move(draft);
    if (m_preview)
        m_preview->setSettings(m_previewSettings ? *m_previewSettings : m_settings);
}

// Opens an entry from its row. A title that is unknown, or closed to the active staff member, is
// ignored and the open section stays.
void UserSettingsScreen::selectEntry(const QString &title)
{
    const QList<NavEntry> visible = visibleEntries();
    if (std::none_of(visible.cbegin(), visible.cend(),
                     [&](const NavEntry &e) { return e.title == title; }))
        return;
    m_selected = title;
    m_previewSettings.reset();
    // Only the narrow layout changes pages. A choice made in the wide layout leaves the flag
    // alone, so it does not by itself open the section page when the window is later narrowed.
    if (!m_wide)
        m_narrowDetailOpen = true;
    refresh();
}

void UserSettingsScreen::jumpToSection(const QString &label)
{
    const QList<NavEntry> visible = visibleEntries();
    if (std::none_of(visible.cbegin(), visible.cend(),
                     [&](const NavEntry &e) { return e.title == label; }))
        return;
    m_selected = label;
    m_previewSettings.reset();
    // Unlike selectEntry(), this sets the flag in the wide layout too, so the section asked for
    // stays in view if the window is then narrowed.
    m_narrowDetailOpen = true;
    refresh();
}

void UserSettingsScreen::setSearchQuery(const QString &query)
{
    // Stored as typed and trimmed only when used. refreshList() writes this value back into the
    // fields, so a trimmed copy would swallow the space between two words while it is being typed.
    m_query = query;
    refreshList();
}

void UserSettingsScreen::closeNarrowDetail()
{
    // The selection stays, and with it the built section, so opening the same entry again shows it
    // without a rebuild.
    m_narrowDetailOpen = false;
    refresh();
}

void UserSettingsScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Makes up for the section that refresh() put off while the tab was hidden. isVisible() is
    // true by now, so this call builds it and clears the flag.
    if (m_sectionStale)
        refresh();
}

void UserSettingsScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const bool wide = width() >= WideFrom;
    // Acts only when the width crosses WideFrom; other resizes are left to the layouts and cost no
    // refresh.
    if (wide != m_wide) {
        m_wide = wide;
        refresh();
    }
}

void UserSettingsScreen::paintEvent(QPaintEvent *)
{
    const SettingsBladeTheme t = SettingsBladeTheme::of();
    QPainter painter(this);
    painter.fillRect(rect(), t.background);
    // The sidebar's fill and border are drawn here, under the child widgets, and only while the
    // wide shell is showing. The border takes the last column, x = 356.
    if (m_wide && !m_isLoading) {
        painter.fillRect(QRect(0, 0, SidebarWidth, height()), t.surface);
        painter.fillRect(QRect(SidebarWidth - 1, 0, 1, height()), t.border);
    }
}

// --- handlers --------------------------------------------------------------------------------

void UserSettingsScreen::updateGstSettings(bool enabled)
{
    // The pattern of the simple handlers: change the local copy, refresh so that the screen shows
    // it at once, then store. The function given to the service sets one field on the settings it
    // receives, so it does not write this screen's older values over the other fields.
    m_settings.gstEnabled = enabled;
    refresh();
    service().updateSettings([enabled](AppSettings s) {
        s.gstEnabled = enabled;
        return s;
    });
}

void UserSettingsScreen::updateGstRate(double rate)
{
    m_settings.gstRate = rate;
    refresh();
    // The value is captured by copy, so the function depends neither on the screen nor on this
    // call's parameters.
    service().updateSettings([rate](AppSettings s) {
        s.gstRate = rate;
        return s;
    });
}

void UserSettingsScreen::updateServiceChargePercent(double percent)
{
    m_settings.serviceChargePercent = percent;
    refresh();
    service().updateSettings([percent](AppSettings s) {
        s.serviceChargePercent = percent;
        return s;
    });
}

QCoro::Task<> UserSettingsScreen::updateUpiVpaId(QString id)
{
    m_settings.upiVpaId = id;
    refresh();
    service().updateSettings([id](AppSettings s) {
        s.upiVpaId = id;
        return s;
    });
    co_return;
}

void UserSettingsScreen::updateLogoPath(QString path)
{
    m_settings.logoPath = path;
    refresh();
    service().updateSettings([path](AppSettings s) {
        s.logoPath = path;
        return s;
    });
}

QCoro::Task<> UserSettingsScreen::updateGstin(QString text)
{
    const QString value = text.trimmed().toUpper();
    // The same GSTIN applied again is stored and sent too: it is how an owner puts a till or the
    // account that holds another back in step.
    if (m_isUpdatingGstin)
        co_return;
    // A second call while one is waiting for the account has ended above without doing anything.
    // This keeps the old values saved below from being taken from a change that is not confirmed
    // yet.
    QPointer self(this);
    // Saved before the change, as these are what a failure puts back.
    const QString oldGstin = m_settings.gstin;
    const bool oldGstEnabled = m_settings.gstEnabled;
    // A new GSTIN leaves GST as it was; only the first one, where there was no GST to charge,
    // switches it on. Without a GSTIN there is no GST.
    const bool switchOn = !value.isEmpty() && oldGstin.isEmpty() && !m_settings.gstEnabled;
    // From no GSTIN with GST off to "ABC", GST goes on; from "ABC" to "XYZ" with GST off, it stays
    // off; from "ABC" to an empty text, it goes off. The flag is set before the first await, since
    // other calls can come in from there on.
    m_isUpdatingGstin = true;
    m_settings.gstin = value;
    if (switchOn)
        m_settings.gstEnabled = true;
    if (value.isEmpty())
        m_settings.gstEnabled = false;
    refresh();
    const QString email = m_settings.email;
    std::exception_ptr failure;
    try {
        QJsonObject changes;
        // An empty value is sent as an explicit null, which keeps the key in the request; leaving
        // the key out would not mention the GSTIN at all.
        changes.insert(u"gstin"_s, value.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(value));
        AuthRepository &account = m_deps.sections.accountRepository();
        QCoro::Task<> sent = account.updateUserSettings(email, changes);
        co_await std::move(sent);
        // Stored only after the account has taken the GSTIN. If the await throws, this step and
        // the sharing below are skipped.
        if (switchOn) {
            service().updateSettings([](AppSettings s) {
                s.gstEnabled = true;
                return s;
            });
        }
        // The other tills take the GSTIN as the account now holds it, also when this one had it.
        service().shareGst();
    } catch (...) {
        // Kept for the code after the block, which undoes the change and then passes the same
        // failure on.
        failure = std::current_exception();
    }
    if (failure) {
        if (self) {
            // Both values the change touched come back, so the screen's copy is the stored one.
            m_settings.gstin = oldGstin;
            m_settings.gstEnabled = oldGstEnabled;
            refresh();
            // Runs after the refresh, so the old values are already back on screen when the
            // message appears.
            showSnackbar(withoutFirstExceptionPrefix(AppException::from(failure).message()));
            m_isUpdatingGstin = false;
        }
        // The caller gets the failure too, even if the screen is gone, so the section that awaited
        // the change can tell that it did not go through.
        std::rethrow_exception(failure);
    }
    if (self)
        m_isUpdatingGstin = false;
}

void UserSettingsScreen::showSnackbar(const QString &message)
{
    ScaledAppToast::show(this, message, ToastType::error);
}

QCoro::Task<> UserSettingsScreen::confirmLogout()
{
    QPointer self(this);
    QCoro::Task<MessageBoxResult> asked = KavrelMessageBox::show(
        this, u"Sign out?"_s, u"Sign Out"_s, MessageBoxButtons::yesNo,
        u"You will need to sign in again to use this device. Your staff and settings will stay saved."_s);
    const MessageBoxResult answer = co_await std::move(asked);
    // An answer other than yes ends it, and so does a screen that was closed while the question
    // was open.
    if (answer != MessageBoxResult::yes || !self)
        co_return;
    // Set and refreshed before the logout starts, so the overlay is up while the coroutine waits.
    m_isSigningOut = true;
    refresh();
    try {
        AuthState &auth = m_deps.auth ? *m_deps.auth : AuthState::instance();
        QCoro::Task<> out = auth.logout();
        co_await std::move(out);
        if (!self)
            co_return;
        // Stays inside the try block, after the logout itself. With a settle time of zero or less
        // it goes on at once.
        co_await waitFor(this, m_deps.signOutSettle);
    } catch (...) {
        const QString message =
            withoutFirstExceptionPrefix(AppException::from(std::current_exception()).message());
        if (!self)
            co_return;
        // The flag is cleared before the refresh, which then takes the overlay down; the message
        // follows on the uncovered screen.
        m_isSigningOut = false;
        refresh();
        ScaledAppToast::show(this, message, ToastType::error);
    }
}

QCoro::Task<> UserSettingsScreen::confirmDeleteAccount()
{
    QPointer self(this);
    // Checked before the dialog, because the account is deleted by its email and the question
    // would be pointless without one. The copy also stays the same if the settings change while
    // the dialog is open.
    const QString email = m_settings.email.trimmed();
    if (email.isEmpty()) {
        ScaledAppToast::show(this, u"Email not found. Please login again."_s, ToastType::error);
        co_return;
    }
    QCoro::Task<std::optional<QVariantMap>> asked = DeleteAccountDialog::show(this);
    const std::optional<QVariantMap> answer = co_await std::move(asked);
    // No value means that the dialog was left without confirming. Otherwise the map carries the
    // reason and the password used below.
    if (!answer || !self)
        co_return;
    m_isDeletingAccount = true;
    refresh();
    try {
        const QString reason = answer->value(u"reason"_s).toString();
        // The order matters: the account goes first, then the local settings, then the sign-in. If
        // the account is not deleted, the exception skips the other two, so the till keeps its
        // settings and stays signed in.
        QCoro::Task<> deleted = m_deps.sections.accountRepository().deleteAccount(
            email, reason, answer->value(u"password"_s).toString());
        co_await std::move(deleted);
        service().clearSettings();
        AuthState &auth = m_deps.auth ? *m_deps.auth : AuthState::instance();
        QCoro::Task<> out = auth.logout();
        co_await std::move(out);
        if (!self)
            co_return;
        // The application root follows the sign-in state to the sign-in screen.
        m_isDeletingAccount = false;
        refresh();
    } catch (...) {
        const QString message =
            withoutFirstExceptionPrefix(AppException::from(std::current_exception()).message());
        if (!self)
            co_return;
        // Cleared before the refresh so that the overlay goes away and the owner can try again. A
        // failure in the later steps ends here as well, with the same kind of message.
        m_isDeletingAccount = false;
        refresh();
        ScaledAppToast::show(this, u"Failed: "_s + message, ToastType::error);
    }
}
