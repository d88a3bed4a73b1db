/*
 * Decides what fills the window and swaps it. The constructor puts up the splash and starts a
 * coroutine that waits for the restore and the minimum time, then records the outcome in m_error
 * and m_ready. These two and the sign-in status choose the screen; status changes that arrive
 * earlier are skipped, as the status is read again at the end of the wait. Each swap goes through
 * setContent, which also starts the cross-fade and puts the overlays back on top. The factories
 * and the dialog opener are shared by the process and read at the moment of use.
 */
#include "app/app_root.h"

#include "app/home_screen.h"
#include "app/splash_screen.h"
#include "core/exceptions/app_exception.h"
#include "design/icons/app_icons.h"
#include "design/theme/app_theme_context.h"
#include "design/theme/theme_role.h"
#include "design/widgets/themed_label.h"
#include "design/theme/motion.h"
#include "features/account/auth_state.h"
#include "features/account/ui/signed_out_page.h"
#include "features/support/update_service.h"

#include <QEasingCurve>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QRegion>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <qcoro/qcorotimer.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// A static inside a function exists from its first use, so a setter may be called before any root
// is built. An empty factory selects the signed-out page.
AppRoot::ScreenFactory &loginFactory()
{
    static AppRoot::ScreenFactory factory;
    return factory;
}

QList<AppRoot::ScreenFactory> &overlayFactories()
{
    static QList<AppRoot::ScreenFactory> factories;
    return factories;
}

AppRoot::DialogOpener &updateDialogOpener()
{
    static AppRoot::DialogOpener opener;
    return opener;
}

// The splash, the error view and the sign-in view (spinner, home, sign-in screen) are the
// three kinds that cross-fade; changes inside the sign-in view do not.
QString fadeIdentity(const QString &kind)
{
    if (kind == u"splash"_s || kind == u"error"_s)
        return kind;
    return u"auth"_s;
}

} // namespace

ErrorView::ErrorView(const QString &error, std::function<void()> retry, QWidget *parent)
    : QWidget(parent), m_error(error)
{
    setObjectName(u"errorView"_s);
    auto *column = new QVBoxLayout(this);
    column->addStretch(1);

    constexpr AppIcon errorOutline{AppIcons::error.codepoint, true};
    auto *icon = new ThemedLabel(QString(QChar(errorOutline.codepoint)), &AppSemanticColors::error,
                                 this);
    icon->setFont(AppIcons::font(errorOutline, 40.8));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon, 0, Qt::AlignHCenter);

    auto *title = new ThemedLabel(u"Something went wrong"_s, &AppSemanticColors::textPrimary, this);
    title->setObjectName(u"errorTitle"_s);
    title->setTextStyle(22, 400);
    column->addWidget(title, 0, Qt::AlignHCenter);

    auto *text = new ThemedLabel(error, &AppSemanticColors::textSecondary, this);
    text->setObjectName(u"errorText"_s);
    text->setTextStyle(12, 400);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    column->addWidget(text, 0, Qt::AlignHCenter);
    column->addSpacing(12);

    auto *button = new QPushButton(u"Retry"_s, this);
    button->setObjectName(u"retry"_s);
    ThemeRole::set(button, ThemeRole::elevatedButton);
    // The callback replaces this view while its button is still handling the click; that works
    // because setContent removes old content with deleteLater.
    connect(button, &QPushButton::clicked, this, [retry = std::move(retry)] { retry(); });
    column->addWidget(button, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

BusySpinner::BusySpinner(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"spinner"_s);
    auto *timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this] {
        // A step of 30 degrees every 50 ms makes a full turn in 12 steps, or 600 ms.
        m_angle = (m_angle + 30) % 360;
        update();
    });
    timer->start(50);
}

void BusySpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(AppThemeContext::semanticColors().accent, 3.5);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // The inset leaves room for half the pen's width, 1.75, so the stroke is not cut off at the
    // edges.
    const QRectF box = QRectF(rect()).adjusted(4, 4, -4, -4);
    // Qt counts arcs in sixteenths of a degree, anticlockwise. The negated start makes the arc
    // turn clockwise, and 270 degrees leaves a quarter open.
    painter.drawArc(box, -m_angle * 16, 270 * 16);
}

CrossFadeCover::CrossFadeCover(const QPixmap &old, QWidget *parent)
    : QWidget(parent), m_old(old), m_animation(new QVariantAnimation(this))
{
    setObjectName(u"crossFade"_s);
    // The new content can be clicked while the old one is still fading above it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    findMarks();
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(DurationMs);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_t = value.toDouble();
        update();
    });
    // The cover deletes itself when the fade ends, so its owner must hold it through a guarded
    // pointer.
    connect(m_animation, &QVariantAnimation::finished, this, &QObject::deleteLater);
    m_animation->start();
}

bool CrossFadeCover::isRunning() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

// Takes the top left pixel as the backdrop and finds the smallest box around all pixels that
// differ from it.
void CrossFadeCover::findMarks()
{
    // The old content is mostly its page colour (the splash's mark sits in the middle): found
    // once, so that a frame blends the old picture only where it shows something.
    const QImage image = m_old.toImage().convertToFormat(QImage::Format_ARGB32);
    if (image.isNull())
        return;
    const QRgb backdrop = image.pixel(0, 0);
    // The single fill in paintEvent is worked out for an opaque backdrop. For another one
    // m_backdrop stays invalid, and the whole picture is blended.
    if (qAlpha(backdrop) != 255)
        return;
    // The limits start inverted, so the first differing pixel sets all four. If there is none,
    // right stays -1 and the marks are empty.
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (line[x] == backdrop)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    // The scan counts device pixels. At a ratio of 2, columns 100 to 299 become left 50 and width
    // 100, then 49 and 102 once grown.
    const qreal ratio = m_old.devicePixelRatio();
    m_backdrop = QColor::fromRgb(backdrop);
    // In the widget's own units, grown to whole pixels on both sides.
    m_marks = right < 0 ? QRect()
                        : QRectF(left / ratio, top / ratio, (right - left + 1) / ratio,
                                 (bottom - top + 1) / ratio)
                              .toAlignedRect()
                              .adjusted(-1, -1, 1, 1);
}

void CrossFadeCover::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The new content comes in with an ease-out curve: the page colour over it thins out.
    const double incoming = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(m_t);
    // The old content leaves with an ease-in curve.
    const double outgoing = QEasingCurve(QEasingCurve::InCubic).valueForProgress(m_t);
    const QColor surface = AppThemeContext::semanticColors().surface;
    // The page colour goes down first and the old picture over it, so both veil the new content
    // below.
    const auto layers = [&](QPainter &p) {
        p.setOpacity(1.0 - incoming);
        p.fillRect(rect(), surface);
        p.setOpacity(1.0 - outgoing);
        p.drawPixmap(0, 0, m_old);
    };
    if (!m_backdrop.isValid()) {
        layers(painter);
        return;
    }
    // Where the old picture is its backdrop alone, the page colour and the backdrop laid one
    // over the other are one colour: a single fill instead of two blends of the whole window.
    const double under = 1.0 - incoming;
    // Halfway through, incoming is 0.875 and outgoing 0.125: under is 0.125, over is 0.875, and
    // alpha is 1 - 0.875 * 0.125, about 0.89.
    const double over = 1.0 - outgoing;
    const double alpha = 1.0 - (1.0 - under) * (1.0 - over);
    // At the end both layers are fully transparent and alpha is 0, which mix would divide by.
    if (alpha > 0) {
        // Blends one channel of the two layers. The division by alpha is needed because QColor
        // holds colours that are not premultiplied.
        const auto mix = [&](double a, double b) {
            return (a * under * (1.0 - over) + b * over) / alpha;
        };
        QColor one;
        one.setRgbF(float(mix(surface.redF(), m_backdrop.redF())),
                    float(mix(surface.greenF(), m_backdrop.greenF())),
                    float(mix(surface.blueF(), m_backdrop.blueF())), float(alpha));
        painter.save();
        // The marks are left out here and blended separately below; filling them too would lay the
        // backdrop over them twice.
        painter.setClipRegion(QRegion(rect()) - m_marks);
        painter.fillRect(rect(), one);
        painter.restore();
    }
    if (!m_marks.isEmpty()) {
        painter.setClipRect(m_marks);
        layers(painter);
    }
}

AppRoot::AppRoot(AuthState *auth, Delay delay, QWidget *parent)
    : QWidget(parent), m_auth(auth ? *auth : AuthState::instance()), m_delay(std::move(delay)),
      m_updates(UpdateService::instance())
{
    setObjectName(u"appRoot"_s);
    if (!m_delay)
        m_delay = [](std::chrono::milliseconds ms) -> QCoro::Task<> { co_await QCoro::sleepFor(ms); };
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    column->addWidget(m_stack);
    connect(&m_auth, &AuthState::statusChanged, this, [this] {
        if (m_ready && !m_error)
            showAuthContent();
    });
    connect(&m_updates, &UpdateService::changed, this, &AppRoot::maybeShowMandatoryUpdate);
    // The coroutine runs at once up to its first real wait, so the splash must be in place before
    // it. If neither wait suspends, the splash is already replaced when the constructor returns.
    buildContent();
    initializeApp();
}

void AppRoot::setLoginScreenFactory(ScreenFactory factory)
{
    loginFactory() = std::move(factory);
}

// Overlays already built stay as they are; new factories are used the next time the overlay list
// is empty, as after a retry.
void AppRoot::setOverlayFactories(QList<ScreenFactory> factories)
{
    overlayFactories() = std::move(factories);
}

void AppRoot::setUpdateDialogOpener(DialogOpener opener)
{
    updateDialogOpener() = std::move(opener);
}

QList<QWidget *> AppRoot::overlays() const
{
    QList<QWidget *> shown;
    for (const QPointer<QWidget> &overlay : m_overlays) {
        if (overlay)
            shown.append(overlay.data());
    }
    return shown;
}

// Called on each change of the update service and again when the start-up ends, so an answer that
// arrives during the splash is not lost.
void AppRoot::maybeShowMandatoryUpdate()
{
    // Put off after a failed download: closed until the next check answers.
    if (m_updates.continuedForNow()) {
        // Clearing the flag lets a later check open the dialog again.
        m_mandatoryUpdateShown = false;
        return;
    }
    if (m_mandatoryUpdateShown || !m_ready || m_error)
        return;
    const std::optional<UpdateCheckResult> &latest = m_updates.lastResult();
    if (!latest || !latest->requiresUpdate())
        return;
    // Set before the dialog is scheduled: a notification arriving before the frame ends must
    // not schedule a second one.
    m_mandatoryUpdateShown = true;
    // Opens the dialog from the event loop, not from inside the notification or the start-up
    // coroutine. With the root as context, the call is dropped if the root is destroyed first.
    QTimer::singleShot(0, this, [this] {
        if (!isVisible())
            return;
        if (const DialogOpener &open = updateDialogOpener())
            open(this);
        else
            qWarning("A mandatory update is pending, but no update dialog is available");
    });
}

QString AppRoot::shownContent() const
{
    return m_kind;
}

HomeScreen *AppRoot::homeScreen() const
{
    return m_home.data();
}

QWidget *AppRoot::currentContent() const
{
    return m_content;
}

QCoro::Task<> AppRoot::initializeApp()
{
    QPointer self(this);
    AuthState &auth = m_auth;
    // Both start now; the splash stays until both have ended.
    QCoro::Task<> restore = auth.initialize();
    QCoro::Task<> minimum = m_delay(MinimumSplash);
    std::optional<QString> error;
    try {
        // The waits overlap: a restore of 200 ms keeps the splash for 480 ms, and one of 900 ms
        // for 900 ms, not 1380.
        co_await std::move(restore);
    } catch (...) {
        error = AppException::from(std::current_exception()).message();
    }
    // Awaited even after a failed restore, so the error view does not cut the splash short. The
    // restore's error is the one kept if both fail.
    try {
        co_await std::move(minimum);
    } catch (...) {
        if (!error)
            error = AppException::from(std::current_exception()).message();
    }
    // The root may have been destroyed during the waits, so no member is touched before this test.
    if (!self)
        co_return;
    // Both are set before the calls below, which read them to choose the content and to allow the
    // update dialog.
    m_error = error;
    m_ready = true;
    buildContent();
    maybeShowMandatoryUpdate();
}

void AppRoot::retry()
{
    // Clearing the flag first makes buildContent choose the splash and layOverlays drop the
    // overlays, which are built anew after the next successful restore.
    m_ready = false;
    m_error.reset();
    buildContent();
    initializeApp();
}

void AppRoot::buildContent()
{
    if (!m_ready) {
        setContent(new SplashScreen(m_stack), u"splash"_s);
        return;
    }
    if (m_error) {
        setContent(new ErrorView(*m_error, [this] { retry(); }, m_stack), u"error"_s);
        return;
    }
    showAuthContent();
}

void AppRoot::showAuthContent()
{
    switch (m_auth.status()) {
    case AuthStatus::loading: {
        auto *page = new QWidget(m_stack);
        auto *column = new QVBoxLayout(page);
        column->addWidget(new BusySpinner(page), 0, Qt::AlignCenter);
        setContent(page, u"loading"_s);
        return;
    }
    case AuthStatus::loggedIn:
        if (m_kind == u"home"_s) // the home screen keeps its tabs and their pages
            return;
        m_home = new HomeScreen(&m_auth, m_stack);
        setContent(m_home, u"home"_s);
        return;
    case AuthStatus::loggedOut:
        // A repeated signed-out status keeps the screen and what has been typed into it.
        if (m_kind == u"login"_s)
            return;
        setContent(loginFactory() ? loginFactory()(m_stack) : new SignedOutPage(&m_auth, m_stack),
                   u"login"_s);
        return;
    }
}

void AppRoot::setContent(QWidget *content, const QString &kind)
{
    QWidget *old = m_content;
    // The first content has nothing to fade from. Splash to home fades, while loading to home does
    // not, as both have the identity "auth". m_kind still holds the old kind here.
    if (old && fadeIdentity(kind) != fadeIdentity(m_kind) && Motion::animationsEnabled()
        && isVisible()) {
        if (m_cover)
            m_cover->deleteLater();
        // The picture is taken before the swap. A running cover and the overlays are children of
        // the root, not of the stack, so they are not in it.
        m_cover = new CrossFadeCover(m_stack->grab(), this);
        m_cover->setGeometry(rect());
        m_cover->show();
    }
    m_stack->addWidget(content);
    m_stack->setCurrentWidget(content);
    m_content = content;
    m_kind = kind;
    // Removed only after the new page is current, and deleted later, because the call can come
    // from a signal of the old page.
    if (old) {
        m_stack->removeWidget(old);
        old->deleteLater();
    }
    layOverlays();
    // Sent last, so a receiver that asks the root finds the new content and kind.
    emit contentChanged(kind);
}

void AppRoot::layOverlays()
{
    const bool wanted = m_ready && !m_error;
    if (!wanted) {
        for (const QPointer<QWidget> &overlay : std::as_const(m_overlays)) {
            if (overlay)
                overlay->deleteLater();
        }
        m_overlays.clear();
        return;
    }
    // Built once and then reused across changes of content. Empty factories and null results are
    // skipped.
    if (m_overlays.isEmpty()) {
        for (const ScreenFactory &factory : std::as_const(overlayFactories())) {
            if (QWidget *overlay = factory ? factory(this) : nullptr)
                m_overlays.append(overlay);
        }
    }
    // Raised before the overlays, so that they end up above the cover and stay visible during a
    // fade.
    if (m_cover)
        m_cover->raise();
    for (const QPointer<QWidget> &overlay : std::as_const(m_overlays)) {
        if (!overlay)
            continue;
        overlay->setGeometry(rect());
        overlay->show();
        overlay->raise(); // in order: the last one lies on top
    }
}

// Only the stack is in the layout; the cover and the overlays must be resized by hand.
void AppRoot::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_cover)
        m_cover->setGeometry(rect());
    for (const QPointer<QWidget> &overlay : std::as_const(m_overlays)) {
        if (overlay)
            overlay->setGeometry(rect());
    }
}
