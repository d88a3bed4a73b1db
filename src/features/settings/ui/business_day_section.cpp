/*
 * Shows the hour at which a business day starts and lets the user pick another from a dialog of 24
 * hour buttons. A click on the card's button starts a coroutine that waits for the dialog,
 * compares the answer with the shown hour, stores it through the settings service and only then
 * updates the label. The picker keeps its selection to itself and hands it over when it closes the
 * dialog shell around it. One formatting function serves the card, the cells and the toast, so an
 * hour reads the same in each place.
 */
#include "features/settings/ui/business_day_section.h"

#include "core/exceptions/app_exception.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/kavrel_dialog_shell.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/icons/app_icons.h"
#include "design/theme/app_theme_context.h"
#include "design/theme/theme_role.h"
#include "features/settings/settings_service.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTime>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr AppIcon scheduleIcon{0xe8b5}; // the clock of the Material set
constexpr int selectionMs = 150;

// Layout sizes are the base grid scaled by 0.85, font sizes by 0.9.
constexpr int px(double base)
{
    // The cast truncates, so adding 0.5 first rounds a positive size to the nearest pixel: px(44)
    // is 37.4 and gives 37, px(16) is 13.6 and gives 14.
    return static_cast<int>(base * 0.85 + 0.5);
}
constexpr double pt(double base)
{
    // The result stays fractional and sized() rounds it once: pt(12.5) is 11.25, which becomes 11
    // pixels.
    return base * 0.9;
}

QFont sized(double pixelSize, QFont::Weight weight = QFont::Normal, const QString &family = {})
{
    QFont font;
    if (!family.isEmpty())
        font.setFamily(family);
    font.setPixelSize(static_cast<int>(pixelSize + 0.5));
    font.setWeight(weight);
    return font;
}

QLabel *plainLabel(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // A QLabel otherwise guesses the format from the text and could render markup in it.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

class IconTile final : public QWidget
{
public:
    explicit IconTile(QWidget *parent) : QWidget(parent) { setFixedSize(px(44), px(44)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const auto &scheme = AppThemeContext::colorScheme();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(scheme.primaryContainer);
        painter.drawRoundedRect(QRectF(rect()), px(10), px(10));
        AppIcons::paint(painter, scheduleIcon, QRectF(rect()), px(22), scheme.onPrimaryContainer);
    }
};

} // namespace

QString businessDayHourText(int hour)
{
    // An hour outside 0 to 23 would make an invalid QTime, whose text is empty; clamped, 24 is
    // shown as 23 and -1 as 0.
    const QTime time(std::clamp(hour, 0, 23), 0);
    const QLocale locale;
    // The fixed pattern gives 12:00 AM for 0 and 1:00 PM for 13; the C locale is treated as
    // English.
    if (locale.language() == QLocale::English || locale.language() == QLocale::C)
        return time.toString(u"h:mm AP"_s);
    return locale.toString(time, QLocale::ShortFormat);
}

// --- the card -------------------------------------------------------------------------------

BusinessDaySection::BusinessDaySection(const AppSettings &settings, QWidget *parent,
                                       SettingsService *service)
    : QFrame(parent), m_service(service), m_hour(settings.businessStartHour)
{
    setObjectName(u"businessDaySection"_s);
    ThemeRole::set(this, ThemeRole::card);

    auto *tile = new IconTile(this);
    auto *title = plainLabel(u"Business Day Starts At"_s, sized(pt(15), QFont::DemiBold), this);
    auto *subtitle =
        plainLabel(u"Orders before this time count as the previous day"_s, sized(pt(12.5)), this);
    subtitle->setObjectName(u"businessDaySubtitle"_s);
    subtitle->setWordWrap(true);

    m_hourLabel = plainLabel({}, sized(pt(16), QFont::Bold, u"RobotoMono"_s), this);
    m_hourLabel->setObjectName(u"businessDayStartHour"_s);
    // The hint lets Qt look for another fixed-width font when the named family is not installed.
    QFont mono = m_hourLabel->font();
    mono.setStyleHint(QFont::Monospace);
    m_hourLabel->setFont(mono);

    m_change = new FlatDialogButton(u"Change"_s, FlatDialogButton::Primary, this);
    m_change->setObjectName(u"changeBusinessDayStart"_s);
    m_change->setIcon(AppIcons::edit);
    // The returned task is dropped here and the coroutine runs on without it, so it has to handle
    // its own errors.
    connect(m_change, &QAbstractButton::clicked, this, [this] { changeStartHour(); });

    auto *texts = new QVBoxLayout;
    texts->setSpacing(px(4));
    texts->addWidget(title);
    texts->addWidget(subtitle);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(px(16), px(16), px(16), px(16));
    row->setSpacing(px(14));
    row->addWidget(tile);
    row->addLayout(texts, 1);
    row->addWidget(m_hourLabel);
    row->addWidget(m_change);

    showHour(m_hour);
}

SettingsService &BusinessDaySection::service() const
{
    return m_service ? *m_service : SettingsService::instance();
}

void BusinessDaySection::showHour(int hour)
{
    m_hour = hour;
    m_hourLabel->setText(businessDayHourText(hour));
}

QCoro::Task<> BusinessDaySection::changeStartHour()
{
    // The card can be destroyed while the dialog is open; the guarded pointer then turns null, and
    // the code after the wait can tell.
    QPointer self(this);
    try {
        const std::optional<int> chosen = co_await KavrelDialogShell::show<int>(
            this, new BusinessDayHourPicker(m_hour), u"Business Day Start"_s);
        // Nothing is saved when the card is gone, when the dialog closed without a value or when
        // the hour is the one already shown. The order matters, since m_hour may be read only
        // while the card exists.
        if (!self || !chosen || *chosen == m_hour)
            co_return;
        const int hour = *chosen;
        // Only the start hour changes, on the record current now: a copy of the record this
        // card was built with would undo every change made since.
        service().updateSettings([hour](AppSettings s) {
            s.businessStartHour = hour;
            return s;
        });
        // Reached only if updateSettings did not throw, so after an error the card still shows the
        // old hour.
        showHour(hour);
        ScaledAppToast::show(this, u"Business day start updated to "_s + businessDayHourText(hour),
                             ToastType::success);
    } catch (const std::exception &e) {
        if (self)
            ScaledAppToast::show(this, AppException::from(e).message(), ToastType::error);
    }
}

// --- the picker -----------------------------------------------------------------------------

BusinessDayHourCell::BusinessDayHourCell(int hour, QWidget *parent)
    : QAbstractButton(parent), m_hour(hour), m_selection(this, {0})
{
    setObjectName(u"hourCell%1"_s.arg(hour));
    setText(businessDayHourText(hour));
    setAccessibleName(text());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void BusinessDayHourCell::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    m_selection.retarget({selected ? 1.0 : 0.0}, selectionMs);
}

QSize BusinessDayHourCell::sizeHint() const
{
    return {px(96), px(40)};
}

void BusinessDayHourCell::paintEvent(QPaintEvent *)
{
    const auto &scheme = AppThemeContext::colorScheme();
    const double t = m_selection.current().value;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The outline is centred on the box edge and grows to 2 pixels at full selection, so 1 pixel
    // of it lies outside; the inset keeps that from being cut off.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setPen(QPen(lerpColor(scheme.outlineVariant, scheme.primary, t), 1 + t));
    painter.setBrush(lerpColor(scheme.surface, scheme.primaryContainer, t));
    painter.drawRoundedRect(box, px(8), px(8));

    painter.setPen(lerpColor(scheme.onSurface, scheme.onPrimaryContainer, t));
    // The colours blend with t, but the weight jumps from normal to bold halfway through the fade.
    painter.setFont(sized(pt(13), t >= 0.5 ? QFont::Bold : QFont::Normal));
    painter.drawText(box, Qt::AlignCenter, text());
}

BusinessDayHourPicker::BusinessDayHourPicker(int initialHour, QWidget *parent)
    : QWidget(parent), m_selected(std::clamp(initialHour, 0, 23))
{
    setObjectName(u"businessDayHourPicker"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(px(20), px(16), px(20), px(20));
    column->setSpacing(px(16));

    auto *hint = plainLabel(u"Orders placed before this hour count toward the previous business "
                            u"day."_s,
                            sized(pt(13)), this);
    hint->setWordWrap(true);
    column->addWidget(hint);

    auto *grid = new QGridLayout;
    grid->setSpacing(px(8));
    for (int hour = 0; hour < 24; ++hour) {
        auto *cell = new BusinessDayHourCell(hour, this);
        cell->setSelected(hour == m_selected);
        connect(cell, &QAbstractButton::clicked, this, [this, hour] { select(hour); });
        // Hour 13 goes to row 3, column 1, so the hours read from left to right, then down.
        grid->addWidget(cell, hour / 4, hour % 4);
        m_cells.append(cell);
    }
    column->addLayout(grid);

    auto *cancel = new FlatDialogButton(u"Cancel"_s, FlatDialogButton::Secondary, this);
    cancel->setObjectName(u"cancelBusinessDayStart"_s);
    // The shell is looked up at the click, not at construction, when the picker is not yet inside
    // one; without a shell the buttons do nothing.
    connect(cancel, &QAbstractButton::clicked, this, [this] {
        if (auto *shell = KavrelDialogShell::of(this))
            shell->closeWithoutValue();
    });
    auto *confirm = new FlatDialogButton(u"Confirm"_s, FlatDialogButton::Primary, this);
    confirm->setObjectName(u"confirmBusinessDayStart"_s);
    connect(confirm, &QAbstractButton::clicked, this, [this] {
        if (auto *shell = KavrelDialogShell::of(this))
            shell->closeWith(m_selected);
    });
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(px(12));
    buttons->addWidget(cancel, 1);
    buttons->addWidget(confirm, 1);
    column->addLayout(buttons);
}

// Every cell is told, which clears the old choice and marks the new one; cells whose state stays
// the same ignore the call. The hour has to be one of the grid's, as it is not clamped here.
void BusinessDayHourPicker::select(int hour)
{
    m_selected = hour;
    for (auto *cell : std::as_const(m_cells))
        cell->setSelected(cell->hour() == hour);
}
