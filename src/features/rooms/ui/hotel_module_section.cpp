/*
 * Shows the settings card that turns the hotel module on and off. The section holds the state: a
 * click on the switch asks toggle() for the opposite value, toggle() writes it through the
 * settings service, and showState() then redraws title, switch and spinner from m_enabled and
 * m_busy. The switch never flips itself; it paints what setOn() last gave it. When the write
 * throws, m_enabled is left alone and the card shows the earlier state again.
 */
#include "features/rooms/ui/hotel_module_section.h"

#include "design/widgets/accessible_choice.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/themed_label.h"
#include "features/rooms/ui/room_page_parts.h"
#include "features/settings/settings_service.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QPainter>
#include <QVBoxLayout>

#include <exception>

using namespace Qt::StringLiterals;

namespace {

constexpr AppIcon hotelIcon{0xe53a};

// The hotel glyph in a small square tinted with the info colour.
class HotelIconTile final : public QWidget
{
public:
    explicit HotelIconTile(QWidget *parent) : QWidget(parent) { setFixedSize(40, 40); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppSemanticColors &c = AppThemeContext::semanticColors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(RoomPageStyle::withAlpha(c.info, 0.15));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
        AppIcons::paint(p, hotelIcon, QRectF(rect()), 22, c.info);
    }
};

} // namespace

// --- HotelModuleSwitch

HotelModuleSwitch::HotelModuleSwitch(QWidget *parent) : QAbstractButton(parent)
{
    // Pairs with setChosen() in setOn(), which passes on each new state; the description set there
    // carries the same state as text.
    AccessibleChoice::mark(this, AccessibleChoice::onOff);
    setObjectName(u"hotelModuleSwitch"_s);
    setFixedSize(44, 24);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(u"Hotel Module"_s);
}

// Only updates the display and emits nothing, so showState() can call it without starting another
// toggle.
void HotelModuleSwitch::setOn(bool on)
{
    m_on = on;
    AccessibleChoice::setChosen(this, on);
    setAccessibleDescription(on ? u"On"_s : u"Off"_s);
    update();
}

void HotelModuleSwitch::keyPressEvent(QKeyEvent *event)
{
    // Enter acts like a click, but a held key counts once: auto-repeats go to the base class
    // instead of switching back and forth.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !event->isAutoRepeat()) {
        event->accept();
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void HotelModuleSwitch::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_on ? c.success : c.borderStrong);
    p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    p.setBrush(QColor(Qt::white));
    // At 44 by 24 the knob is 18 across. It starts at x = 3 when off and at 44 - 24 + 3 = 23 when
    // on, which leaves a gap of 3 at either end.
    p.drawEllipse(QRectF(m_on ? width() - height() + 3 : 3, 3, height() - 6, height() - 6));
    if (hasFocus()) {
        p.setPen(QPen(c.accent, 1.2, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), height() / 2.0,
                          height() / 2.0);
    }
}

// --- HotelModuleSection

HotelModuleSection::HotelModuleSection(QWidget *parent, SettingsService *service)
    : QFrame(parent), m_service(service),
      m_enabled(this->service().getSettings().hotelModuleEnabled)
{
    // The initial m_enabled is read through service(), which looks at m_service, so m_service has
    // to be initialised first. Members are initialised in the order the class declares them,
    // whatever the list says.
    setObjectName(u"hotelModuleSection"_s);
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    // The selector names this one frame; a bare QFrame rule would also put the border on child
    // labels, as QLabel derives from QFrame.
    setStyleSheet(u"QFrame#hotelModuleSection { background: %1; border: 1px solid %2; }"_s.arg(
        c.surface.name(), c.border.name()));
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(18, 16, 18, 16);
    line->setSpacing(14);
    line->addWidget(new HotelIconTile(this), 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    // Starts empty because showState(), called at the end of the constructor, writes "On" or "Off"
    // into it.
    auto *title = new ThemedLabel(QString(), &AppSemanticColors::textPrimary, this);
    title->setObjectName(u"hotelModuleTitle"_s);
    title->setFont(RoomPageStyle::sans(15, 700));
    m_title = title;
    texts->addWidget(m_title);
    auto *caption = new ThemedLabel(u"Enables room inventory, booking, and room-service ordering."_s,
                                    &AppSemanticColors::textSecondary, this);
    caption->setFont(RoomPageStyle::sans(13));
    caption->setWordWrap(true);
    texts->addWidget(caption);
    line->addLayout(texts, 1);
    m_switch = new HotelModuleSwitch(this);
    connect(m_switch, &QAbstractButton::clicked, this, [this] {
        if (!m_busy)
            toggle(!m_enabled);
    });
    line->addWidget(m_switch, 0, Qt::AlignVCenter);
    m_spinner = new RoomSpinner(20, this);
    line->addWidget(m_spinner, 0, Qt::AlignVCenter);
    showState();
}

SettingsService &HotelModuleSection::service() const
{
    // Looked up at each call: null means the process-wide service. A service passed in is kept as
    // a plain pointer and must outlive this section.
    return m_service ? *m_service : SettingsService::instance();
}

QString HotelModuleSection::titleText() const
{
    return m_title->text();
}

// Writes the new value first and adopts it afterwards. m_busy is up during the write, so a second
// toggle arriving from within it is dropped.
void HotelModuleSection::toggle(bool on)
{
    if (m_busy)
        return;
    m_busy = true;
    showState();
    try {
        // The change works on a copy of the settings handed in and touches one field, so the other
        // settings pass through unchanged.
        service().updateSettings([on](const AppSettings &settings) {
            AppSettings changed = settings;
            changed.hotelModuleEnabled = on;
            return changed;
        });
        // Reached only when the write did not throw; a failure skips both the new state and the
        // toast.
        m_enabled = on;
        ScaledAppToast::show(this, ToastType::info,
                             on ? u"Hotel module turned on"_s : u"Hotel module turned off"_s);
    } catch (const std::exception &error) {
        // The stored settings are those of before; the switch stays where it was.
        qWarning().noquote() << u"Hotel module switch failed: "_s + QString::fromUtf8(error.what());
    }
    // Runs after success and failure alike, so the spinner gives way to the switch again and the
    // next click is accepted.
    m_busy = false;
    showState();
}

// The one place where state reaches the widgets; call it after each change of m_enabled or m_busy.
// The switch and the spinner are hidden in turn, so one of them fills the end of the row.
void HotelModuleSection::showState()
{
    m_title->setText(m_enabled ? u"On"_s : u"Off"_s);
    m_switch->setOn(m_enabled);
    m_switch->setHidden(m_busy);
    m_spinner->setHidden(!m_busy);
}
