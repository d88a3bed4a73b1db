#include "app/app_root.h"

#include "app/home_screen.h"
#include "app/splash_screen.h"
#include "core/exceptions/app_exception.h"
#include "design/icons/app_icons.h"
#include "design/theme/app_theme_context.h"
#include "design/theme/theme_role.h"
#include "design/widgets/themed_label.h"
#include "features/account/auth_state.h"

#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorotimer.h>

using namespace Qt::StringLiterals;

namespace {

AppRoot::ScreenFactory &loginFactory()
{
    static AppRoot::ScreenFactory factory;
    return factory;
}

QWidget *placeholderLogin(QWidget *parent)
{
    auto *page = new QWidget(parent);
    auto *column = new QVBoxLayout(page);
    auto *label = new ThemedLabel(u"Sign in"_s, &AppSemanticColors::textSecondary, page);
    label->setTextStyle(20, 600);
    column->addWidget(label, 0, Qt::AlignCenter);
    return page;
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
    connect(button, &QPushButton::clicked, this, [retry = std::move(retry)] { retry(); });
    column->addWidget(button, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

BusySpinner::BusySpinner(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"spinner"_s);
    auto *timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this] {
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
    const QRectF box = QRectF(rect()).adjusted(4, 4, -4, -4);
    painter.drawArc(box, -m_angle * 16, 270 * 16);
}

AppRoot::AppRoot(AuthState *auth, Delay delay, QWidget *parent)
    : QWidget(parent), m_auth(auth ? *auth : AuthState::instance()), m_delay(std::move(delay))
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
    buildContent();
    initializeApp();
}

void AppRoot::setLoginScreenFactory(ScreenFactory factory)
{
    loginFactory() = std::move(factory);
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
        co_await std::move(restore);
    } catch (...) {
        error = AppException::from(std::current_exception()).message();
    }
    try {
        co_await std::move(minimum);
    } catch (...) {
        if (!error)
            error = AppException::from(std::current_exception()).message();
    }
    if (!self)
        co_return;
    m_error = error;
    m_ready = true;
    buildContent();
}

void AppRoot::retry()
{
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
        if (m_kind == u"login"_s)
            return;
        setContent(loginFactory() ? loginFactory()(m_stack) : placeholderLogin(m_stack),
                   u"login"_s);
        return;
    }
}

void AppRoot::setContent(QWidget *content, const QString &kind)
{
    QWidget *old = m_content;
    m_stack->addWidget(content);
    m_stack->setCurrentWidget(content);
    m_content = content;
    m_kind = kind;
    if (old) {
        m_stack->removeWidget(old);
        old->deleteLater();
    }
    emit contentChanged(kind);
}
