/*
 * The settings page for ordering by QR code: it switches the local server and the cloud channel,
 * picks the address and port, and previews and prints table codes. loadData() gathers settings,
 * addresses and account id behind a spinner, then build() creates the widgets once. From then on
 * handlers change m_state and call resolvePreviewUrl() or refresh(), which redraw everything from
 * it. Busy flags in m_state keep a second action from starting while one runs, and coroutines
 * check that the page still exists after waiting.
 */
#include "features/qr_order/ui/qr_order_section.h"

#include "core/exceptions/app_exception.h"
#include "core/storage/secure_storage.h"
#include "design/buttons/action_button.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/kavrel_dialog_shell.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/icons/app_icons.h"
#include "design/theme/app_theme_context.h"
#include "design/theme/motion.h"
#include "design/widgets/accessible_choice.h"
#include "design/widgets/themed_label.h"
#include "features/qr_order/qr_cloud_ordering_control.h"
#include "features/qr_order/qr_order_server.h"
#include "features/qr_order/qr_table_sheet.h"
#include "features/settings/settings_service.h"
#include "features/settings/ui/settings_blade_theme.h"
#include "features/settings/ui/settings_card.h"
#include "features/tables/table_service.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr AppIcon qrIcon{0xef6b};
constexpr AppIcon dnsIcon{0xe875};   // the server card
constexpr AppIcon cloudIcon{0xe2bd}; // the cloud card
constexpr AppIcon printIcon{0xe8ad};
constexpr AppIcon printAllIcon{0xe8f1}; // a list of sheets
// Stands in when the port field does not exist yet or holds no number.
constexpr int DefaultPort = 8420;

const QString NoAddressToast =
    u"Could not detect this PC's network address. Connect to WiFi/LAN and try again."_s;
const QString PortRangeToast = u"Enter a port between 1024 and 65535"_s;

// Icons are handed the address of this function and of successColor() instead of a colour value,
// so refresh() changes an icon's colour by swapping the function.
QColor mutedColor()
{
    return SettingsBladeTheme::of().muted;
}

QColor successColor()
{
    return AppThemeContext::semanticColors().success;
}

// A label (spaced capitals) over a field.
QLabel *fieldLabel(const QString &text, QWidget *parent)
{
    // The capitals are made in the text itself, so the label's text() differs from what the caller
    // passed.
    QLabel *label = SettingsText::label(text.toUpper(), SettingsText::Tone::muted, 11, 700, parent);
    QFont font = label->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    label->setFont(font);
    return label;
}

QLabel *wrapped(QLabel *label)
{
    // Returns the label it was given, so that a label can be created, set to wrap and stored in
    // one expression.
    label->setWordWrap(true);
    return label;
}

} // namespace

namespace QrOrderSectionParts {

// An on/off switch. Screen readers see a check box named after what it switches, with its state.
class Switch final : public QAbstractButton
{
public:
    // A click does not flip the switch: it only emits clicked. The section acts on that, and
    // refresh() calls setOn() with the state that took effect, so a refused or failed change
    // leaves the switch where it was.
    Switch(const QString &name, QWidget *parent) : QAbstractButton(parent)
    {
        AccessibleChoice::mark(this, AccessibleChoice::onOff);
        setFixedSize(44, 24);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(name);
        // Run once here so that the accessible state and description exist before the first
        // refresh().
        setOn(false);
    }
    void setOn(bool on)
    {
        m_on = on;
        AccessibleChoice::setChosen(this, on);
        setAccessibleDescription(on ? u"On"_s : u"Off"_s);
        update();
    }
    [[nodiscard]] bool isOn() const { return m_on; }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // QAbstractButton presses on Space by itself; this adds Return and Enter. Auto-repeat is
        // left out, or holding the key would switch on and off again and again.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
            !event->isAutoRepeat()) {
            event->accept();
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent *) override
    {
        const SettingsBladeTheme t = SettingsBladeTheme::of();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_on ? t.accent : t.switchTrackOff);
        const double r = height() / 2.0;
        p.drawRoundedRect(QRectF(rect()), r, r);
        p.setBrush(QColor(Qt::white));
        // The knob is 18 pixels across with a gap of 3: at 44 by 24 it sits at x = 3 when off and
        // at 44 - 24 + 3 = 23 when on.
        p.drawEllipse(QRectF(m_on ? width() - height() + 3 : 3, 3, height() - 6, height() - 6));
        if (hasFocus()) {
            p.setPen(QPen(t.accent, 1.2, Qt::DotLine));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
        }
    }

private:
    bool m_on = false;
};

// A turning arc in the accent colour; still while animations are off.
class Spinner final : public QWidget
{
public:
    Spinner(int size, QWidget *parent) : QWidget(parent), m_timer(new QTimer(this))
    {
        setFixedSize(size, size);
        setAccessibleName(u"Please wait"_s);
        // 12 degrees every 40 ms makes 30 steps, a full turn in 1.2 seconds.
        m_timer->setInterval(40);
        connect(m_timer, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 12) % 360;
            update();
        });
    }

protected:
    void showEvent(QShowEvent *) override
    {
        // The timer runs only from show to hide, so a hidden spinner causes no repaints.
        // showBusy() relies on this and just changes visibility.
        if (Motion::animationsEnabled())
            m_timer->start();
    }
    void hideEvent(QHideEvent *) override { m_timer->stop(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(SettingsBladeTheme::of().accent, 2.4, Qt::SolidLine, Qt::RoundCap));
        const QRectF box = QRectF(rect()).adjusted(3, 3, -3, -3);
        // drawArc counts in sixteenths of a degree and counter-clockwise, hence the factor of 16,
        // and the minus sign to turn clockwise. The arc covers three quarters of the circle.
        p.drawArc(box, -m_angle * 16, 270 * 16);
    }

private:
    QTimer *m_timer;
    int m_angle = 0;
};

// The square preview: the QR code of a link on white, or a QR glyph with two lines.
class Preview final : public QWidget
{
public:
    explicit Preview(QWidget *parent) : QWidget(parent) { setFixedSize(200, 200); }
    // Takes the place of QWidget::show() for callers of this class: it sets the content and does
    // not make the widget visible. `lines` is the text drawn when there is no code.
    void show(const std::optional<QString> &link, const QString &lines)
    {
        m_lines = lines;
        // Cleared first, so that without a link, or with one that cannot be encoded, the old
        // table's code does not stay on screen.
        m_code = {};
        if (link) {
            try {
                m_code = QrTableSheet::encode(*link);
            } catch (const AppException &) {
                m_code = {};
            }
        }
        // A code that is really drawn is announced by its link; in the other cases the reader
        // hears the text that is on screen.
        setAccessibleName(link && m_code.size > 0 ? *link : lines);
        update();
    }
    [[nodiscard]] bool showsCode() const { return m_code.size > 0; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const SettingsBladeTheme t = SettingsBladeTheme::of();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (m_code.size > 0) {
            p.setPen(QPen(t.border, 1));
            p.setBrush(Qt::white);
            p.drawRect(box);
            // A quiet zone of a tenth of the side on every side.
            const double side = width() * 0.8;
            // Modules rarely fall on whole pixels, and smoothing would turn their edges grey.
            // Turned off, they stay pure black and white, which is easier to scan.
            p.setRenderHint(QPainter::Antialiasing, false);
            // At 200 pixels the code is 160 wide and starts at 20.
            QrTableSheet::drawCode(p, m_code,
                                   QRectF((width() - side) / 2, (height() - side) / 2, side, side));
            return;
        }
        p.setPen(QPen(t.border, 1, Qt::DashLine));
        p.setBrush(t.inputFill);
        p.drawRect(box);
        AppIcons::paint(p, qrIcon, QRectF(0, 40, width(), 56), 48, t.muted);
        QFont font = p.font();
        font.setPixelSize(12);
        p.setFont(font);
        p.setPen(t.muted);
        p.drawText(QRectF(12, 104, width() - 24, height() - 112),
                   Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_lines);
    }

private:
    QString m_lines;
    QrTableSheet::Code m_code;
};

// A link-styled text button ("Not the right address? Pick another (2 found)").
class LinkButton final : public QAbstractButton
{
public:
    explicit LinkButton(QWidget *parent) : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    [[nodiscard]] QSize sizeHint() const override
    {
        // A bare QAbstractButton does not measure its text, so the layout needs this. The width
        // follows the text, which is why refresh() calls updateGeometry() after changing it.
        return {fontMetrics().horizontalAdvance(text()) + 4, fontMetrics().height() + 4};
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // Space already works through the base class; this makes Return and Enter open the picker
        // too.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QFont font = this->font();
        // Underlined under the pointer and also on focus, so that keyboard users can see where
        // they are.
        font.setUnderline(underMouse() || hasFocus());
        p.setFont(font);
        p.setPen(SettingsBladeTheme::of().accent);
        p.drawText(rect().adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
};

// One row of the address picker: the address, and the interface name at the right; the current
// one outlined in the accent colour.
class CandidateRow final : public QAbstractButton
{
public:
    // `current` is fixed for the row's life: a click closes the picker, and the next opening
    // builds new rows.
    CandidateRow(const QrOrderLinks::Candidate &candidate, bool current, QWidget *parent)
        : QAbstractButton(parent), m_candidate(candidate), m_current(current)
    {
        AccessibleChoice::mark(this, AccessibleChoice::oneOf);
        setText(candidate.address);
        // Both parts are painted by hand, so the interface name has to be put into the accessible
        // name to be heard.
        setAccessibleName(candidate.address + u", "_s + candidate.interfaceName);
        AccessibleChoice::setChosen(this, current);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setMinimumSize(360, 44);
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent *) override
    {
        const SettingsBladeTheme t = SettingsBladeTheme::of();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // The thicker accent outline marks the address in use, while the fill below shows hover or
        // focus, so both can be seen on one row.
        p.setPen(QPen(m_current ? t.accent : t.border, m_current ? 1.6 : 1));
        p.setBrush(underMouse() || hasFocus() ? t.primaryContainer : t.surface);
        p.drawRoundedRect(box, 6, 6);
        QFont font = this->font();
        font.setPixelSize(14);
        font.setWeight(QFont::DemiBold);
        p.setFont(font);
        p.setPen(t.text);
        p.drawText(box.adjusted(14, 0, -14, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   m_candidate.address);
        font.setWeight(QFont::Normal);
        font.setPixelSize(12);
        p.setFont(font);
        p.setPen(t.muted);
        p.drawText(box.adjusted(14, 0, -14, 0), Qt::AlignRight | Qt::AlignVCenter,
                   m_candidate.interfaceName);
    }

private:
    QrOrderLinks::Candidate m_candidate;
    bool m_current;
};

} // namespace QrOrderSectionParts

using QrOrderSectionParts::CandidateRow;
using QrOrderSectionParts::LinkButton;
using QrOrderSectionParts::Preview;
using QrOrderSectionParts::Spinner;
using QrOrderSectionParts::Switch;

namespace {

// A settings card whose first row is a state line with its switch and the switch's spinner; the
// rest of the card goes into `body`, which the caller adds to the card's column.
struct SwitchCard
{
    // Plain pointers for build() to store: the widgets belong to the card, and the card to its
    // parent.
    SettingsCard *card;
    QVBoxLayout *body;
    QLabel *label;
    Switch *toggle;
    Spinner *spinner;
};

SwitchCard switchCard(QWidget *parent, AppIcon icon, const QString &title,
                      const QString &switchName)
{
    // Switch and spinner share the row and both start out visible; the first refresh() hides one
    // of them through showBusy().
    SwitchCard parts{};
    parts.card = new SettingsCard(parent);
    parts.card->addHeaderBand(icon, title);
    // Created without a parent: the caller must add it to the card's column, or the rows would
    // never be laid out in the card.
    parts.body = new QVBoxLayout;
    parts.body->setContentsMargins(16, 12, 16, 16);
    parts.body->setSpacing(10);
    auto *row = new QHBoxLayout;
    parts.label = SettingsText::label(QString(), SettingsText::Tone::text, 14, 600, parts.card);
    row->addWidget(parts.label, 1);
    parts.toggle = new Switch(switchName, parts.card);
    row->addWidget(parts.toggle);
    parts.spinner = new Spinner(24, parts.card);
    row->addWidget(parts.spinner);
    parts.body->addLayout(row);
    return parts;
}

} // namespace

// With nothing passed in, each service is looked up through the process-wide instance.
QrOrderSection::QrOrderSection(QWidget *parent) : QrOrderSection(parent, Dependencies{}) {}

QrOrderSection::QrOrderSection(QWidget *parent, Dependencies dependencies)
    : QWidget(parent), m_deps(std::move(dependencies))
{
    setObjectName(u"qrOrderSection"_s);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_loadingSpinner = new Spinner(36, this);
    m_loadingSpinner->setObjectName(u"qrOrderLoading"_s);
    m_column->addWidget(m_loadingSpinner, 0, Qt::AlignHCenter | Qt::AlignTop);
    m_column->addStretch(1);
    // Must stay last. The coroutine starts running at once and may reach build() before it first
    // waits, so the column and the spinner it uses have to exist already.
    loadData();
}

SettingsService &QrOrderSection::settings() const
{
    // Looked up at each call, so a dependency that was passed in wins and the shared instance is
    // touched only when needed. tables() and server() work the same way.
    return m_deps.settings ? *m_deps.settings : SettingsService::instance();
}

TableService &QrOrderSection::tables() const
{
    return m_deps.tables ? *m_deps.tables : TableService::instance();
}

QrOrderServer &QrOrderSection::server() const
{
    return m_deps.server ? *m_deps.server : QrOrderServer::instance();
}

QString QrOrderSection::cloudPageRoot() const
{
    return m_deps.cloudPageRoot.isEmpty() ? QrOrderLinks::cloudOrderPageRoot()
                                          : m_deps.cloudPageRoot;
}

QCoro::Task<> QrOrderSection::loadData()
{
    // The page can be closed while the account id is being read; a raw `this` would then dangle.
    QPointer<QrOrderSection> self(this);
    const AppSettings current = settings().getSettings();
    QrOrderLinks::Detection detection;
    try {
        // Failed detection is treated as "no address found": the page still opens and refresh()
        // shows the hint to connect to the network.
        detection = m_deps.detectLocalIp ? m_deps.detectLocalIp() : QrOrderLinks::detectLocalIp();
    } catch (...) {
        detection = {};
    }
    std::optional<QString> vendorId;
    try {
        if (m_deps.vendorId)
            vendorId = co_await m_deps.vendorId();
        else
            vendorId = co_await SecureStorage::getVendorId();
    } catch (...) {
        // Without the account's id cloud links cannot be made; the card says so.
        vendorId.reset();
    }
    // Nothing of this object may be touched after the wait until this check has passed.
    if (!self)
        co_return;
    m_state.serverEnabled = current.qrOrderingEnabled;
    m_state.cloudEnabled = current.qrOrderingCloudEnabled;
    m_state.lan = detection.chosen;
    m_state.candidates = detection.candidates;
    m_state.vendorId = vendorId;
    // Must be cleared before the preview is resolved, because refresh() returns at once while
    // loading is set.
    m_state.loading = false;
    build();
    // Needs the field that build() has just created. setText() does not emit textEdited, so the
    // preview has to be resolved by hand on the next line.
    m_portField->setText(QString::number(current.qrOrderingPort));
    resolvePreviewUrl();
}

// Returns what is typed, saved or not, so address and links follow the field. The range is not
// checked: "80" gives 80, and an empty field gives 8420. toggleEnabled() and savePort() check it
// themselves.
int QrOrderSection::port() const
{
    if (!m_portField)
        return DefaultPort;
    bool ok = false;
    const int value = m_portField->text().trimmed().toInt(&ok);
    return ok ? value : DefaultPort;
}

std::optional<QString> QrOrderSection::baseUrl() const
{
    // Without a detected or chosen address there is nothing a phone could reach, so there is no
    // URL.
    if (!m_state.lan)
        return std::nullopt;
    return u"http://%1:%2"_s.arg(m_state.lan->address).arg(port());
}

// Empty or unreadable text gives no number. Whether such a table exists is not asked here; that
// shows when its link is made.
std::optional<int> QrOrderSection::tableNumberInField() const
{
    if (!m_tableField)
        return std::nullopt;
    bool ok = false;
    const int number = m_tableField->text().trimmed().toInt(&ok);
    return ok ? std::optional(number) : std::nullopt;
}

// The one place that decides which kind of link a table gets, for preview and print alike. It may
// throw, so callers wrap it in a try block.
std::optional<QString> QrOrderSection::orderUrlForTable(int tableNumber)
{
    if (m_state.cloudEnabled) {
        // Cloud mode without an account id gives no link at all. It does not fall back to the
        // local address, since such a code would not work from other networks as the cloud card
        // promises.
        if (!m_state.vendorId)
            return std::nullopt;
        return QrOrderLinks::cloudOrderUrl(tables(), cloudPageRoot(), *m_state.vendorId,
                                           tableNumber);
    }
    if (!m_state.lan)
        return std::nullopt;
    return QrOrderLinks::lanOrderUrl(tables(), m_state.lan->address, port(), tableNumber);
}

void QrOrderSection::resolvePreviewUrl()
{
    // Cleared first, so that an empty field or a failure cannot leave the previous table's link in
    // place.
    m_state.previewUrl.reset();
    if (const std::optional<int> number = tableNumberInField()) {
        try {
            m_state.previewUrl = orderUrlForTable(*number);
        } catch (...) {
            m_state.previewUrl.reset();
        }
    }
    // Ends in a full redraw, so handlers that finish with this method need no refresh() of their
    // own.
    refresh();
}

QString QrOrderSection::previewText() const
{
    if (m_state.previewUrl)
        return *m_state.previewUrl;
    // Tells the two empty cases apart: a number for which no link could be made, and no number
    // typed yet.
    return tableNumberInField() ? u"Could not generate a QR link for this table"_s
                                : u"Enter a table number to\ngenerate its QR code"_s;
}

void QrOrderSection::toastError(const QString &message)
{
    ScaledAppToast::show(this, message, ToastType::error);
}

void QrOrderSection::toggleEnabled(bool value)
{
    // Clicks are ignored until the settings are loaded and while an earlier switch is still at
    // work.
    if (m_state.loading || m_state.togglingServer)
        return;
    // Turning the server off needs neither the network nor a good port: the owner can always stop
    // it. Only turning it on checks them.
    if (value && !m_state.lan) {
        toastError(NoAddressToast);
        return;
    }
    const int typed = port();
    // The field takes digits only, but "70000" and "80" are digits too: neither reaches the
    // server, nor the settings.
    const bool inRange = typed >= QrOrderLinks::MinPort && typed <= QrOrderLinks::MaxPort;
    if (value && !inRange) {
        toastError(PortRangeToast);
        return;
    }
    // Turning off with a bad port in the field keeps the saved one: with "80" typed and 8420
    // stored, 8420 is written back.
    const int port = inRange ? typed : settings().getSettings().qrOrderingPort;
    m_state.togglingServer = true;
    refresh();
    QrOrderServer &server = this->server();
    // State and port are noted before anything changes, because the undo below needs both.
    const bool wasRunning = server.isRunning();
    const int oldPort = server.port();
    bool switched = false;
    std::optional<QString> error;
    try {
        if (value)
            server.start(port, m_deps.listenAddress);
        else
            server.stop();
        // Marks that the server part is done. An exception after this point came from saving the
        // settings, and only then is there something to undo.
        switched = true;
        // The change is made on a copy of the settings handed in, so that only these two fields
        // differ and the others keep their values.
        settings().updateSettings([value, port](const AppSettings &s) {
            AppSettings changed = s;
            changed.qrOrderingEnabled = value;
            changed.qrOrderingPort = port;
            return changed;
        });
    } catch (...) {
        error = AppException::from(std::current_exception()).message();
    }
    if (error && switched) {
        // The setting kept its old value: so does the server.
        try {
            // Undoes only what this call did: a server that was already running before "on" is
            // left running, and one that was not running before "off" is not started.
            if (value && !wasRunning)
                server.stop();
            else if (!value && wasRunning)
                server.start(oldPort, m_deps.listenAddress);
        } catch (...) {
            // A failed undo is only logged; the user is told about the first error, which caused
            // it.
            qWarning().noquote() << u"QR ordering server undo failed: "_s +
                                        AppException::from(std::current_exception()).message();
        }
    }
    m_state.togglingServer = false;
    if (error) {
        toastError(
            u"Could not start the QR ordering server on port %1: %2"_s.arg(port).arg(*error));
        refresh();
        return;
    }
    // Set only on success. On the error path above, refresh() finds the old value and puts the
    // switch back.
    m_state.serverEnabled = value;
    ScaledAppToast::show(this,
                         value ? u"QR ordering is now live on your WiFi"_s
                               : u"QR ordering turned off"_s,
                         ToastType::success);
    resolvePreviewUrl();
}

void QrOrderSection::savePort()
{
    if (m_state.loading || m_state.togglingServer)
        return;
    // Uses the strict check and not port(), which would quietly turn an empty field into 8420 and
    // save that.
    const std::optional<int> port = QrOrderLinks::validPort(m_portField->text());
    if (!port) {
        toastError(PortRangeToast);
        return;
    }
    // Saved before the server is touched: if saving fails, the server goes on as it was, on its
    // old port.
    try {
        settings().updateSettings([port](const AppSettings &s) {
            AppSettings changed = s;
            changed.qrOrderingPort = *port;
            return changed;
        });
    } catch (...) {
        toastError(AppException::from(std::current_exception()).message());
        return;
    }
    // Only a live server has to be restarted to move. When it is off, the next switch-on takes the
    // port from the field.
    if (m_state.serverEnabled) {
        m_state.togglingServer = true;
        refresh();
        try {
            server().stop();
            server().start(*port, m_deps.listenAddress);
        } catch (...) {
            toastError(u"Could not restart on port %1: %2"_s.arg(*port).arg(
                AppException::from(std::current_exception()).message()));
        }
        m_state.togglingServer = false;
    }
    ScaledAppToast::show(this, u"Port saved"_s, ToastType::success);
    resolvePreviewUrl();
}

QCoro::Task<> QrOrderSection::toggleCloudEnabled(bool value)
{
    if (m_state.loading || m_state.togglingCloud)
        co_return;
    // Set before the first wait. The event loop runs during it, and a second click must find the
    // flag and return.
    m_state.togglingCloud = true;
    refresh();
    QPointer<QrOrderSection> self(this);
    // Services are fetched now and kept in locals, because the work after a wait goes on even if
    // the page has been closed and `this` is gone.
    SettingsService &settings = this->settings();
    QrCloudOrderingControl *control =
        m_deps.cloud ? m_deps.cloud : QrCloudOrderingControl::installed();
    bool switched = false;
    std::optional<QString> error;
    try {
        if (!control)
            throw AppException(u"Cloud ordering is not available in this build"_s);
        if (value)
            co_await control->start();
        else
            co_await control->stop();
        // From here on the relay has changed, so a failure to save the setting must be undone.
        switched = true;
        settings.updateSettings([value](const AppSettings &s) {
            AppSettings changed = s;
            changed.qrOrderingCloudEnabled = value;
            return changed;
        });
    } catch (...) {
        error = AppException::from(std::current_exception()).message();
    }
    // Stands outside the handler above because C++ does not allow co_await inside a catch block;
    // the error is carried out in a variable instead.
    if (error && switched) {
        // The setting kept its old value: so do the relay and the menu publisher.
        try {
            if (value)
                co_await control->stop();
            else
                co_await control->start();
        } catch (...) {
            qWarning().noquote() << u"Cloud ordering undo failed: "_s +
                                        AppException::from(std::current_exception()).message();
        }
    }
    // Checked only now, after saving or undoing, so that closing the page midway cannot leave the
    // setting and the relay out of step.
    if (!self)
        co_return;
    m_state.togglingCloud = false;
    if (error) {
        toastError(*error);
        refresh();
        co_return;
    }
    // Reached only when both the relay and the setting took the new value. The preview is resolved
    // again because links change kind with this flag.
    m_state.cloudEnabled = value;
    ScaledAppToast::show(this,
                         value ? u"Cloud ordering is on — customers can order from any network"_s
                               : u"Cloud ordering turned off"_s,
                         ToastType::success);
    resolvePreviewUrl();
}

QCoro::Task<> QrOrderSection::showCandidatePicker()
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(17, 14, 17, 14);
    column->setSpacing(8);
    column->addWidget(wrapped(SettingsText::label(
        u"Pick the one that matches this PC's actual WiFi/LAN — not a VPN or virtual adapter."_s,
        SettingsText::Tone::muted, 12.5, 400, content)));
    // A copy, so that the index the dialog returns still points into the same list after the wait.
    const QList<QrOrderLinks::Candidate> candidates = m_state.candidates;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        // m_state.lan is optional: when it is empty it equals no candidate, and no row is marked.
        auto *row = new CandidateRow(candidates[i], m_state.lan == candidates[i], content);
        row->setObjectName(u"qrCandidate%1"_s.arg(i));
        connect(row, &QAbstractButton::clicked, content, [content, i] {
            // The dialog around `content` is looked up at the click, because it does not exist yet
            // when the rows are built. The row's index is the dialog's result.
            if (auto *shell = KavrelDialogShell::of(content))
                shell->closeWith(int(i));
        });
        column->addWidget(row);
    }
    auto *close = new FlatDialogButton(u"Close"_s, FlatDialogButton::Outlined, content);
    close->setObjectName(u"qrCandidatesClose"_s);
    connect(close, &QAbstractButton::clicked, content, [content] {
        if (auto *shell = KavrelDialogShell::of(content))
            shell->closeWithoutValue();
    });
    column->addWidget(close, 0, Qt::AlignRight);

    QPointer<QrOrderSection> self(this);
    const std::optional<int> chosen =
        co_await KavrelDialogShell::show<int>(this, content, u"Detected network addresses"_s);
    // No value means the dialog was closed without a choice, and the address in use stays.
    if (!self || !chosen || *chosen < 0 || *chosen >= candidates.size())
        co_return;
    selectCandidate(candidates[*chosen]);
}

void QrOrderSection::selectCandidate(const QrOrderLinks::Candidate &candidate)
{
    // Kept in the page's state and not written to the settings; a page opened later starts from
    // fresh detection.
    m_state.lan = candidate;
    resolvePreviewUrl();
}

QCoro::Task<> QrOrderSection::printForTable()
{
    // The number is read once, at the tap, so typing during the print does not change which table
    // is printed.
    const std::optional<int> number = tableNumberInField();
    if (!number)
        co_return;
    QList<int> numbers;
    numbers.append(*number);
    co_await print(std::move(numbers), true);
}

QCoro::Task<> QrOrderSection::printAllTables()
{
    // Checked here as well as in print(), so that a second tap neither reads the tables nor shows
    // a toast while printing.
    if (m_state.printingOne || m_state.printingAll)
        co_return;
    QList<int> numbers;
    try {
        for (const TableModel &table : tables().getTables())
            numbers.append(table.tableNumber);
    } catch (...) {
        toastError(AppException::from(std::current_exception()).message());
        co_return;
    }
    if (numbers.isEmpty()) {
        toastError(u"No tables found to print"_s);
        co_return;
    }
    // Sheets come out in the order of the numbers passed on, so they are sorted by value: 2 before
    // 10.
    std::sort(numbers.begin(), numbers.end());
    co_await print(numbers, false);
}

// The list is taken by value, as the coroutine still reads it later. It must not be empty when
// `one` is set, since the title uses its first entry. `one` also picks which button says
// "Printing…".
QCoro::Task<> QrOrderSection::print(QList<int> tableNumbers, bool one)
{
    if (m_state.loading || m_state.printingOne || m_state.printingAll)
        co_return;
    (one ? m_state.printingOne : m_state.printingAll) = true;
    refresh();
    QPointer<QrOrderSection> self(this);
    // Copied to a local, so the function object lives as long as this coroutine, even if the page
    // and its dependencies go while the dialog is open.
    const QrSheetPrintDialog dialog =
        m_deps.printDialog ? m_deps.printDialog : QrSheetPrinting::systemPrintDialog();
    std::optional<QString> error;
    try {
        // Every link first: a table without one stops everything before a page is drawn.
        QList<QrTableSheet::Sheet> sheets;
        for (const int number : tableNumbers) {
            const std::optional<QString> link = orderUrlForTable(number);
            if (!link)
                throw AppException(u"Could not generate a QR link for table %1"_s.arg(number));
            sheets.append({number, *link});
        }
        const QString title = one ? u"Table %1 QR sheet"_s.arg(tableNumbers.first())
                                  : u"Table QR sheets"_s;
        co_await dialog(this, title, sheets);
    } catch (...) {
        // Kept until after the check below: a toast needs a page that still exists.
        error = AppException::from(std::current_exception()).message();
    }
    if (!self)
        co_return;
    (one ? m_state.printingOne : m_state.printingAll) = false;
    if (error)
        toastError(*error);
    refresh();
}

QAbstractButton *QrOrderSection::serverSwitch() const
{
    // The Switch type is defined in this source, so callers get its base class, which is enough to
    // press it.
    return m_serverSwitch;
}

QAbstractButton *QrOrderSection::cloudSwitch() const
{
    return m_cloudSwitch;
}

// Called once, from loadData(). It creates the widgets and their connections but leaves the
// changing texts empty; the first refresh() fills them in.
void QrOrderSection::build()
{
    m_loadingSpinner->hide();
    m_content = new QWidget(this);
    m_content->setObjectName(u"qrOrderContent"_s);
    // Index 0 puts the content above the hidden spinner and the stretch, which were added first.
    m_column->insertWidget(0, m_content);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(14);

    // 1. Status panel.
    {
        auto *panel = new SettingsCard(m_content);
        panel->setObjectName(u"qrStatusPanel"_s);
        m_statusPanel = panel;
        auto *row = new QHBoxLayout;
        row->setContentsMargins(16, 14, 16, 14);
        row->setSpacing(14);
        auto *icon = new SettingsIcon(qrIcon, 30, &mutedColor, panel);
        icon->setObjectName(u"qrStatusIcon"_s);
        row->addWidget(icon, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(3);
        // Held as a ThemedLabel here to set its style; refresh() casts m_headline back to this
        // type, so it must stay one.
        auto *headline = new ThemedLabel(QString(), &AppSemanticColors::textSecondary, panel);
        headline->setTextStyle(14, 800, 0.8);
        m_headline = headline;
        m_headline->setObjectName(u"qrHeadline"_s);
        m_statusLine = wrapped(SettingsText::label(QString(), SettingsText::Tone::muted, 12.5, 400,
                                                   panel));
        m_statusLine->setObjectName(u"qrStatusLine"_s);
        texts->addWidget(m_headline);
        texts->addWidget(m_statusLine);
        row->addLayout(texts, 1);
        panel->column()->addLayout(row);
        column->addWidget(panel);
    }

    // 2. Server.
    {
        const SwitchCard parts = switchCard(m_content, dnsIcon, u"SERVER"_s, u"Server"_s);
        SettingsCard *card = parts.card;
        QVBoxLayout *body = parts.body;
        card->setObjectName(u"qrServerCard"_s);
        m_runningLabel = parts.label;
        m_runningLabel->setObjectName(u"qrRunningLabel"_s);
        m_serverSwitch = parts.toggle;
        m_serverSwitch->setObjectName(u"qrServerSwitch"_s);
        // Asks for the opposite of the stored state, not of what the switch shows, so the request
        // rests on the last change that succeeded.
        connect(m_serverSwitch, &QAbstractButton::clicked, this,
                [this] { toggleEnabled(!m_state.serverEnabled); });
        m_serverSpinner = parts.spinner;
        m_serverSpinner->setObjectName(u"qrServerBusy"_s);

        m_noAddress = wrapped(SettingsText::label(
            u"Could not detect a WiFi/LAN address on this PC — connect it to the restaurant "
            u"network first."_s,
            SettingsText::Tone::error, 12.5, 400, card));
        m_noAddress->setObjectName(u"qrNoAddress"_s);
        body->addWidget(m_noAddress);

        m_addressBlock = new QWidget(card);
        auto *block = new QVBoxLayout(m_addressBlock);
        block->setContentsMargins(0, 0, 0, 0);
        block->setSpacing(6);
        block->addWidget(fieldLabel(u"Address"_s, m_addressBlock));
        m_addressLabel =
            SettingsText::label(QString(), SettingsText::Tone::text, 15, 600, m_addressBlock);
        m_addressLabel->setObjectName(u"qrAddress"_s);
        m_addressLabel->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                                Qt::TextSelectableByKeyboard);
        block->addWidget(m_addressLabel);
        auto *link = new LinkButton(m_addressBlock);
        link->setObjectName(u"qrPickAddress"_s);
        // The returned task is dropped on purpose: the coroutine goes on by itself and guards its
        // own lifetime with a QPointer.
        connect(link, &QAbstractButton::clicked, this, [this] { showCandidatePicker(); });
        m_pickLink = link;
        block->addWidget(link, 0, Qt::AlignLeft);
        block->addSpacing(4);
        block->addWidget(fieldLabel(u"Port"_s, m_addressBlock));
        auto *portRow = new QHBoxLayout;
        portRow->setSpacing(10);
        m_portField = new QLineEdit(m_addressBlock);
        m_portField->setObjectName(u"qrPortField"_s);
        m_portField->setAccessibleName(u"Port"_s);
        // Limits typing to five digits, which still lets 0 or 99999 through; the range is checked
        // when the port is used or saved.
        m_portField->setValidator(new QRegularExpressionValidator(
            QRegularExpression(u"\\d{0,5}"_s), m_portField));
        m_portField->setFixedWidth(140);
        m_portField->setMinimumHeight(38);
        // Follows typing only, so the link shows the new port before it is saved. Text set by
        // loadData() does not fire it.
        connect(m_portField, &QLineEdit::textEdited, this, [this] { resolvePreviewUrl(); });
        connect(m_portField, &QLineEdit::returnPressed, this, [this] { savePort(); });
        portRow->addWidget(m_portField);
        m_savePort = new FlatDialogButton(u"SAVE"_s, FlatDialogButton::Primary, m_addressBlock);
        m_savePort->setObjectName(u"qrSavePort"_s);
        connect(m_savePort, &QAbstractButton::clicked, this, [this] { savePort(); });
        portRow->addWidget(m_savePort);
        portRow->addStretch(1);
        block->addLayout(portRow);
        body->addWidget(m_addressBlock);
        card->column()->addLayout(body);
        column->addWidget(card);
    }

    // 3. Cloud ordering.
    {
        const SwitchCard parts = switchCard(m_content, cloudIcon,
                                            u"CLOUD ORDERING (ANY NETWORK)"_s,
                                            u"Cloud ordering (any network)"_s);
        SettingsCard *card = parts.card;
        QVBoxLayout *body = parts.body;
        card->setObjectName(u"qrCloudCard"_s);
        m_cloudLabel = parts.label;
        m_cloudLabel->setObjectName(u"qrCloudLabel"_s);
        m_cloudSwitch = parts.toggle;
        m_cloudSwitch->setObjectName(u"qrCloudSwitch"_s);
        connect(m_cloudSwitch, &QAbstractButton::clicked, this,
                [this] { toggleCloudEnabled(!m_state.cloudEnabled); });
        m_cloudSpinner = parts.spinner;
        m_cloudSpinner->setObjectName(u"qrCloudBusy"_s);
        m_cloudText =
            wrapped(SettingsText::label(QString(), SettingsText::Tone::muted, 12.5, 400, card));
        m_cloudText->setObjectName(u"qrCloudText"_s);
        body->addWidget(m_cloudText);
        card->column()->addLayout(body);
        column->addWidget(card);
    }

    // 4. Printing.
    {
        auto *card = new SettingsCard(m_content);
        card->setObjectName(u"qrPrintCard"_s);
        card->addHeaderBand(printIcon, u"PRINT TABLE QR CODES"_s);
        auto *body = new QVBoxLayout;
        body->setContentsMargins(16, 12, 16, 16);
        body->setSpacing(10);
        m_printUnavailable = wrapped(SettingsText::label(
            u"Connect this PC to the restaurant WiFi/LAN, or turn on cloud ordering above, to "
            u"generate table QR codes."_s,
            SettingsText::Tone::muted, 12.5, 400, card));
        m_printUnavailable->setObjectName(u"qrPrintUnavailable"_s);
        body->addWidget(m_printUnavailable);

        m_printBody = new QWidget(card);
        m_printBody->setObjectName(u"qrPrintBody"_s);
        auto *split = new QHBoxLayout(m_printBody);
        split->setContentsMargins(0, 0, 0, 0);
        split->setSpacing(20);
        auto *left = new QVBoxLayout;
        left->setSpacing(8);
        left->addWidget(wrapped(SettingsText::label(
            u"Print one QR sheet per table, or preview a single one on the right before "
            u"printing."_s,
            SettingsText::Tone::muted, 12.5, 400, m_printBody)));
        left->addWidget(fieldLabel(u"Table #"_s, m_printBody));
        // Starts at table 1, so that a code can appear as soon as the page has loaded. The text is
        // set before textChanged is connected, so it does not fire during build().
        m_tableField = new QLineEdit(u"1"_s, m_printBody);
        m_tableField->setObjectName(u"qrTableField"_s);
        m_tableField->setAccessibleName(u"Table #"_s);
        // Six digits at most always fit an int, so reading the field cannot overflow.
        m_tableField->setValidator(
            new QRegularExpressionValidator(QRegularExpression(u"\\d{0,6}"_s), m_tableField));
        m_tableField->setFixedWidth(140);
        m_tableField->setMinimumHeight(38);
        connect(m_tableField, &QLineEdit::textChanged, this, [this] { resolvePreviewUrl(); });
        left->addWidget(m_tableField);
        auto *buttons = new QHBoxLayout;
        buttons->setSpacing(10);
        const QColor accent = SettingsBladeTheme::of().accent;
        m_printOne = new ActionButton(printIcon, u"Print Table"_s, u"One QR sheet"_s, accent,
                                      m_printBody);
        m_printOne->setObjectName(u"qrPrintOne"_s);
        m_printOne->setOnTap([this] { printForTable(); });
        m_printAll = new ActionButton(printAllIcon, u"Print All Tables"_s, QString(), accent,
                                      m_printBody);
        m_printAll->setObjectName(u"qrPrintAll"_s);
        m_printAll->setOnTap([this] { printAllTables(); });
        buttons->addWidget(m_printOne);
        buttons->addWidget(m_printAll);
        buttons->addStretch(1);
        left->addLayout(buttons);
        left->addStretch(1);
        split->addLayout(left, 1);
        m_preview = new Preview(m_printBody);
        m_preview->setObjectName(u"qrPreview"_s);
        split->addWidget(m_preview, 0, Qt::AlignTop);
        body->addWidget(m_printBody);
        card->column()->addLayout(body);
        column->addWidget(card);
    }
    // Comes after all the fields have been added, so that one call can style those in every card.
    SettingsBladeTheme::styleFields(m_content);
    // The tables change while the section is open (added on the floor plan, from a peer): the
    // count and the preview follow.
    connect(&tables(), &TableService::tablesChanged, this, [this] { refresh(); });
}

void QrOrderSection::showBusy(QWidget *control, QWidget *spinner, bool busy)
{
    // Hiding the focused switch would send the keys to the next field; they come back to it.
    if (busy && control->hasFocus())
        m_focusAfterBusy = control;
    // Switch and spinner take turns in the same place, which also keeps the switch from being
    // pressed while the work runs.
    control->setHidden(busy);
    spinner->setVisible(busy);
    // Focus goes back only to the control that lost it, and only once: the note is cleared before
    // focus is set.
    if (!busy && m_focusAfterBusy == control) {
        m_focusAfterBusy.clear();
        control->setFocus(Qt::OtherFocusReason);
    }
}

// Brings every widget in line with m_state and is cheap enough to call after any change. It
// changes no setting or service, so calling it twice gives the same page.
void QrOrderSection::refresh()
{
    // Handlers and signals may ask for a redraw early; before build() there are no widgets to
    // fill.
    if (m_state.loading || !m_content)
        return;
    const bool live = m_state.serverEnabled;
    m_headline->setText((live ? u"QR Ordering Live"_s : u"QR Ordering Off"_s).toUpper());
    m_headline->setAccessibleName(m_headline->text());
    m_statusLine->setText(
        live ? u"Customers on your restaurant WiFi can scan a table's QR and add items straight "
               u"into that table's cart. Staff still taps Send to Kitchen."_s
             : u"Off by default — turning this on opens a small server on your WiFi so customers "
               u"can order from their own phone."_s);
    if (auto *icon = m_statusPanel->findChild<SettingsIcon *>(u"qrStatusIcon"_s))
        icon->setColor(live ? &successColor : &mutedColor);
    static_cast<ThemedLabel *>(m_headline)
        ->setColorRole(live ? &AppSemanticColors::success : &AppSemanticColors::textSecondary);

    // Server card.
    m_runningLabel->setText(live ? u"Running"_s : u"Not running"_s);
    m_serverSwitch->setOn(live);
    showBusy(m_serverSwitch, m_serverSpinner, m_state.togglingServer);
    // The hint and the address block exclude each other: with no address there is also no port to
    // set.
    m_noAddress->setVisible(!m_state.lan);
    m_addressBlock->setVisible(m_state.lan.has_value());
    if (m_state.lan) {
        // Shows the typed port, not the saved one, so that it agrees with the link in the preview.
        QString address = m_state.lan->address + u':' + QString::number(port());
        if (!m_state.lan->interfaceName.isEmpty())
            address += u"  · "_s + m_state.lan->interfaceName;
        m_addressLabel->setText(address);
        m_addressLabel->setAccessibleName(address);
    }
    const qsizetype found = m_state.candidates.size();
    m_pickLink->setText(u"Not the right address? Pick another (%1 found)"_s.arg(found));
    m_pickLink->setAccessibleName(m_pickLink->text());
    // With a single candidate there is nothing else to pick, so the link is hidden.
    m_pickLink->setVisible(m_state.lan.has_value() && found > 1);
    m_pickLink->updateGeometry();
    // Saving restarts a live server, so it has to wait until a switch in progress is done.
    m_savePort->setInteractive(!m_state.togglingServer);

    // Cloud card.
    m_cloudLabel->setText(m_state.cloudEnabled ? u"On"_s : u"Off"_s);
    m_cloudSwitch->setOn(m_state.cloudEnabled);
    showBusy(m_cloudSwitch, m_cloudSpinner, m_state.togglingCloud);
    m_cloudText->setText(
        m_state.vendorId
            ? u"Lets a customer order from their own mobile data, not just this restaurant's "
              u"WiFi. Printed QR codes automatically use this instead of the WiFi-only address "
              u"below whenever it's on."_s
            : u"Could not load your account — sign in again to enable cloud ordering."_s);

    // Print card.
    const bool printable = m_state.lan.has_value() || m_state.cloudEnabled;
    m_printUnavailable->setVisible(!printable);
    m_printBody->setVisible(printable);
    const std::optional<int> number = tableNumberInField();
    const bool printing = m_state.printingOne || m_state.printingAll;
    m_printOne->setText(m_state.printingOne ? u"Printing…"_s
                        : number            ? u"Print Table %1"_s.arg(*number)
                                            : u"Print Table"_s);
    // Needs a number in the field and no print under way; either button's print blocks both.
    m_printOne->setActionable(number.has_value() && !printing);
    qsizetype tableCount = 0;
    // This runs from signal handlers, so an exception must not escape. A failed read counts as 0
    // tables, which turns "Print All Tables" off.
    try {
        tableCount = tables().getTables().size();
    } catch (...) {
        tableCount = 0;
    }
    m_printAll->setText(m_state.printingAll ? u"Printing…"_s : u"Print All Tables"_s);
    m_printAll->setCaption(tableCount == 0 ? u"No tables yet"_s
                           : tableCount == 1
                               ? u"1 sheet total"_s
                               : u"%1 sheets total"_s.arg(tableCount));
    m_printAll->setActionable(tableCount > 0 && !printing);
    // Without a link the preview falls back to previewText(), which says what is still needed.
    m_preview->show(m_state.previewUrl, previewText());
}
