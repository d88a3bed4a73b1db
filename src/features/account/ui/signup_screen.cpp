/*
 * Creates a cloud account in four steps: owner and contact, e-mail code, password, business
 * details. The fields write into SignupScreenState through setText(); its coroutines call the
 * server and advance the step, and changed() makes sync() redraw the screen from the state. A
 * Google sign-in stores a token and fills the e-mail, after which the code and password steps are
 * skipped. A ticker counts down to the next allowed resend. completeSignup() sends the collected
 * values, saves the business details to the settings and emits accountCreated, which closes the
 * screen.
 */
#include "features/account/ui/signup_screen.h"

#include "core/exceptions/app_exception.h"
#include "core/theme/app_semantic_colors.h"
#include "core/utils/validators.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/accessible_choice.h"
#include "design/widgets/themed_label.h"
#include "features/account/ui/auth_ui.h"
#include "features/settings/settings_service.h"

#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace Qt::StringLiterals;

namespace {

constexpr auto signupPurpose = "SIGNUP";

// The "Use a different customer helpline number" check box: an accent box with a white tick
// when on.
class SignupCheckBox final : public KitButton
{
public:
    SignupCheckBox(const QString &label, QWidget *parent) : KitButton(parent)
    {
        AccessibleChoice::mark(this, AccessibleChoice::onOff);
        setText(label);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // Only draws and announces the choice; a tap doesn't flip it. The state toggles its flag and
    // sync() passes it back here, so box and state can't drift apart.
    void setChecked(bool on)
    {
        m_on = on;
        AccessibleChoice::setChosen(this, on);
        update();
    }
    [[nodiscard]] QSize sizeHint() const override
    {
        // The text starts at 28, right of the box, which ends at 19; the 34 extra pixels are those
        // 28 plus 6 spare on the right.
        return QSize(qCeil(QFontMetricsF(authFont(12.6)).horizontalAdvance(text())) + 34, 30);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppSemanticColors &c = AppThemeContext::semanticColors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box(1, (height() - 18) / 2.0, 18, 18);
        painter.setPen(QPen(m_on ? c.accent : (isHovered() ? c.accent : c.borderStrong), 1.4));
        painter.setBrush(m_on ? c.accent : c.surface);
        painter.drawRoundedRect(box, 4, 4);
        if (m_on)
            AppIcons::paint(painter, AuthIcons::check, box, 14, Qt::white);
        painter.setFont(authFont(12.6));
        painter.setPen(c.textPrimary);
        painter.drawText(QRectF(28, 0, width() - 28, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         text());
        if (hasFocus()) {
            painter.setPen(QPen(withOpacity(c.accent, 0.6), 1.0));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(box.adjusted(-3, -3, 3, 3), 6, 6);
        }
    }

private:
    bool m_on = false;
};

// A turning arc above "Creating your account…".
class CreatingSpinner final : public QWidget
{
public:
    explicit CreatingSpinner(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(40, 40);
        auto *spin = new QVariantAnimation(this);
        spin->setStartValue(0);
        // 360 degrees looks the same as 0, so the endless loop has no visible jump.
        spin->setEndValue(360);
        spin->setDuration(900);
        spin->setLoopCount(-1);
        connect(spin, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_angle = v.toInt();
            update();
        });
        spin->start();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(AppThemeContext::semanticColors().accent, 3.5, Qt::SolidLine,
                            Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise; the minus sign makes
        // it turn clockwise. The span is 270 degrees, three quarters of a circle; at m_angle 90
        // the start is -1440. The 4 pixel inset keeps the 3.5 wide stroke within the widget.
        painter.drawArc(QRectF(4, 4, 32, 32), -m_angle * 16, 270 * 16);
    }

private:
    int m_angle = 0;
};

} // namespace

TimerCountdownTicker::TimerCountdownTicker(QObject *parent) : CountdownTicker(parent)
{
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &CountdownTicker::ticked);
}

// A runner without signIn falls back to the desktop flow, a null ticker to the one-second timer.
// That ticker gets no parent: the unique_ptr is its one owner. Null settings are resolved later,
// in completeSignup().
SignupScreenState::SignupScreenState(GoogleSignInRunner google,
                                     std::unique_ptr<CountdownTicker> ticker,
                                     SettingsService *settings, QObject *parent)
    : QObject(parent), m_google(google.signIn ? std::move(google) : GoogleSignInRunner::desktop(qobject_cast<QWidget *>(parent))),
      m_ticker(ticker ? std::move(ticker) : std::make_unique<TimerCountdownTicker>()),
      m_settings(settings)
{
    connect(m_ticker.get(), &CountdownTicker::ticked, this, &SignupScreenState::tick);
}

QList<bool> SignupScreenState::rules() const
{
    return m_rules.list();
}

// Decides whether the main button is enabled. It isn't a gate for each action: Enter in some
// fields calls the action directly, which is why those actions check their input themselves.
bool SignupScreenState::validateCurrentStep() const
{
    switch (m_step) {
    case 1:
        // setText() marks an empty phone valid, so the required number needs its own emptiness
        // test.
        return !m_texts[ownerName].isEmpty() && Validators::isValidEmail(m_texts[email].trimmed()) &&
               m_phoneValid && !m_texts[phone].trimmed().isEmpty();
    case 2:
        return m_texts[otp].size() == 6;
    case 3:
        return m_rules.allMet();
    // Step 4. The helpline counts only while its box is ticked; otherwise the phone number takes
    // its place.
    default:
        return !m_texts[businessName].isEmpty() && !m_texts[address].isEmpty() &&
               (!m_differentHelpline || (m_helplineValid && !m_texts[helpline].trimmed().isEmpty()));
    }
}

void SignupScreenState::setText(Field field, const QString &text)
{
    // Equal text ends here, which stops the loop when textReplaced puts a text into a field and
    // the field reports it back through textChanged.
    if (m_texts[field] == text)
        return;
    m_texts[field] = text;
    switch (field) {
    case password:
    case confirmPassword:
        m_rules = PasswordRules::of(m_texts[password], m_texts[confirmPassword], MaxPasswordLength);
        break;
    case phone: {
        const QString trimmed = text.trimmed();
        m_phoneValid = trimmed.isEmpty() || Validators::tenDigitPhone(trimmed).has_value();
        break;
    }
    case helpline: {
        const QString trimmed = text.trimmed();
        m_helplineValid = !trimmed.isEmpty() && Validators::tenDigitPhone(trimmed).has_value();
        break;
    }
    default:
        break;
    }
    emit changed();
}

void SignupScreenState::toggleHidePassword()
{
    m_hidePassword = !m_hidePassword;
    emit changed();
}

void SignupScreenState::toggleHideConfirmation()
{
    m_hideConfirm = !m_hideConfirm;
    emit changed();
}

void SignupScreenState::toggleDifferentHelpline()
{
    m_differentHelpline = !m_differentHelpline;
    // Unticking throws the typed number away, so ticking again starts with an empty field.
    // textReplaced is needed because the field widget keeps its own text and sync() doesn't copy
    // texts.
    if (!m_differentHelpline && !m_texts[helpline].isEmpty()) {
        setText(helpline, QString());
        emit textReplaced(helpline);
    }
    emit changed();
}

// Emits even when the text stays the same. Callers set their busy flags first and then call this
// with an empty text, so one changed() shows both.
void SignupScreenState::setError(const QString &error)
{
    m_error = error;
    emit changed();
}

void SignupScreenState::startOtpTimer()
{
    // Stopped first, so that a countdown still running starts over from the full time.
    m_ticker->stop();
    m_secondsLeft = CountdownSeconds;
    m_canResend = false;
    m_ticker->start();
    emit changed();
}

void SignupScreenState::tick()
{
    // Resend opens one tick after zero: from 2 the ticks give 1, then 0, and the third stops the
    // ticker and allows it. The count thus doesn't go below zero.
    if (m_secondsLeft != 0) {
        --m_secondsLeft;
    } else {
        m_ticker->stop();
        m_canResend = true;
    }
    emit changed();
}

// Runs twice for a screen closed by LoginScreen: at once in closeOverlay(), then in the
// SignupScreen destructor after the deferred deletion. It therefore has to stay harmless when
// repeated.
void SignupScreenState::shutDown()
{
    m_ticker->stop();
    if (m_googleLoading && m_google.cancel)
        m_google.cancel();
}

QCoro::Task<> SignupScreenState::sendOtp()
{
    const QString mail = m_texts[email].trimmed();
    // The first failing check sets the banner and ends the call, before any flag changes or
    // request goes out.
    if (!Validators::isValidEmail(mail)) {
        setError(u"Please enter a valid email address"_s);
        co_return;
    }
    if (m_texts[ownerName].isEmpty()) {
        setError(u"Please enter owner name"_s);
        co_return;
    }
    if (!m_phoneValid || m_texts[phone].trimmed().isEmpty()) {
        setError(u"Please enter a valid 10-digit phone number"_s);
        co_return;
    }
    m_busy = true;
    setError(QString());
    // The screen can be closed while the request runs; after the await this pointer is checked
    // before a member is used.
    QPointer self(this);
    try {
        co_await m_repository.sendOtp(mail, QString::fromLatin1(signupPurpose), u"email"_s);
        if (!self)
            co_return;
        // The countdown starts only once the code is sent. Its changed() still shows step 1; the
        // closing one brings step 2 with busy already off.
        startOtpTimer();
        m_step = 2;
    } catch (...) {
        if (!self)
            co_return;
        // Set without setError(), as the closing changed() below announces it together with the
        // busy flag. The step stays 1.
        m_error = AppException::from(std::current_exception()).message();
    }
    m_busy = false;
    emit changed();
}

QCoro::Task<> SignupScreenState::resendOtp()
{
    m_busy = true;
    // The link gives way to the full countdown at once, but the ticker starts only when the new
    // code is on its way.
    m_canResend = false;
    m_secondsLeft = CountdownSeconds;
    setError(QString());
    QPointer self(this);
    try {
        co_await m_repository.sendOtp(m_texts[email].trimmed(), QString::fromLatin1(signupPurpose),
                                      u"email"_s);
        if (!self)
            co_return;
        startOtpTimer();
    } catch (...) {
        if (!self)
            co_return;
        m_error = AppException::from(std::current_exception()).message();
        // No new code went out: offer "Resend" again at once rather than a countdown that never
        // runs.
        m_canResend = true;
    }
    m_busy = false;
    emit changed();
}

QCoro::Task<> SignupScreenState::verifyOtp()
{
    if (m_texts[otp].size() != 6) {
        setError(u"OTP must be 6 digits"_s);
        co_return;
    }
    m_busy = true;
    setError(QString());
    QPointer self(this);
    try {
        co_await m_repository.verifyOtp(m_texts[email].trimmed(), m_texts[otp].trimmed(),
                                        QString::fromLatin1(signupPurpose));
        if (!self)
            co_return;
        m_ticker->stop();
        m_step = 3;
    } catch (...) {
        if (!self)
            co_return;
        m_error = u"Invalid or expired OTP"_s; // whatever the server answered
    }
    m_busy = false;
    emit changed();
}

void SignupScreenState::verifyPassword()
{
    // Enter in the confirmation field comes here without the button's enabled check, so broken
    // rules do occur and are named one at a time. No request is made: the password is sent by
    // completeSignup().
    const QString check =
        brokenPasswordRule(m_texts[password], m_texts[confirmPassword], MaxPasswordLength);
    if (!check.isEmpty()) {
        setError(check);
        return;
    }
    m_error.clear();
    m_step = 4;
    emit changed();
}

// Gets a Google identity for the form without creating the account yet; the token is kept for
// completeSignup(). The loading flag is separate from the busy one, so the other controls stay
// usable.
QCoro::Task<> SignupScreenState::signUpWithGoogle()
{
    m_googleLoading = true;
    setError(QString());
    QPointer self(this);
    try {
        const GoogleSignInResult result = co_await m_google.signIn();
        if (!self)
            co_return;
        // Stored before the texts, so the changed() from setText() already shows the e-mail as
        // verified and locked.
        m_googleIdToken = result.idToken;
        setText(email, result.email);
        emit textReplaced(email);
        // A name the owner typed is kept; Google's fills an empty field.
        if (m_texts[ownerName].trimmed().isEmpty()) {
            setText(ownerName, result.name);
            emit textReplaced(ownerName);
        }
    } catch (const GoogleSignInCancelled &) {
        if (!self)
            co_return;
    } catch (const GoogleSignInFailed &failure) {
        if (!self)
            co_return;
        m_error = failure.message();
    } catch (...) {
        if (!self)
            co_return;
        m_error = AppException::from(std::current_exception()).message();
    }
    m_googleLoading = false;
    emit changed();
}

// Jumps from step 1 to 4, since the token stands in for both code and password. It checks nothing
// itself: the Enter handler tests validateCurrentStep() first, and the button is disabled while
// that fails.
void SignupScreenState::continueAfterGoogle()
{
    m_error.clear();
    m_step = 4;
    emit changed();
}

QCoro::Task<> SignupScreenState::completeSignup()
{
    // The same conditions as validateCurrentStep(), repeated because Enter in the last field calls
    // this directly; here each gets its message.
    if (m_texts[businessName].isEmpty()) {
        setError(u"Please enter restaurant/shop name"_s);
        co_return;
    }
    if (m_texts[address].isEmpty()) {
        setError(u"Please enter address"_s);
        co_return;
    }
    if (m_differentHelpline && (!m_helplineValid || m_texts[helpline].trimmed().isEmpty())) {
        setError(u"Please enter a valid 10-digit helpline number"_s);
        co_return;
    }
    m_busy = true;
    // Makes sync() show the spinner page in place of the form; setError() below announces it.
    m_creating = true;
    setError(QString());

    // Both helpers read members through this, so they are used only before the first await.
    const auto trimmed = [this](Field f) { return m_texts[f].trimmed(); };
    // Numbers are kept as their 10 digits, however they were written ("+91 98765 43210").
    const auto digits = [this](Field f) {
        return Validators::tenDigitPhone(m_texts[f]).value_or(m_texts[f].trimmed());
    };
    const QString phoneNumber = digits(phone);
    // Without a separate helpline the customer number is the owner's phone, so the field is sent
    // filled either way.
    const QString helplineNumber = m_differentHelpline ? digits(helpline) : phoneNumber;
    // Every value is text; optional fields left empty go as empty text.
    QJsonObject fields{
        {u"owner_name"_s, trimmed(ownerName)},
        {u"restaurant_name"_s, trimmed(businessName)},
        {u"shop_name"_s, trimmed(businessName)},
        {u"tagline"_s, trimmed(tagline)},
        {u"address"_s, trimmed(address)},
        {u"phone_number"_s, phoneNumber},
        {u"helpline_number"_s, helplineNumber},
        {u"gstin"_s, trimmed(gstin)},
        {u"fssai_number"_s, trimmed(fssai)},
    };
    // The two kinds of sign-up differ here: e-mail and password, or the Google token in place of
    // both.
    if (m_googleIdToken.isEmpty()) {
        fields.insert(u"email"_s, trimmed(email));
        // The password as typed, as sign-in and reset send it: trimmed, "Abc@1234 " would be
        // stored as a password its owner could never type.
        fields.insert(u"password"_s, m_texts[password]);
    } else {
        fields.insert(u"id_token"_s, m_googleIdToken);
    }

    // The copy for the local settings, taken before the request. It carries neither the password
    // nor the token.
    SignupDetails details;
    details.address = trimmed(address);
    details.businessName = trimmed(businessName);
    details.email = trimmed(email);
    details.gstin = trimmed(gstin);
    details.helplineNumber = helplineNumber;
    details.ownerName = trimmed(ownerName);
    details.phone = phoneNumber;
    details.tagline = trimmed(tagline);
    details.fssaiNumber = trimmed(fssai);
    // Held apart from the screen: the details are saved even when it closed meanwhile.
    SettingsService &settings = m_settings ? *m_settings : SettingsService::instance();
    QPointer self(this);
    try {
        if (m_googleIdToken.isEmpty())
            co_await m_repository.signup(fields);
        else
            co_await m_repository.googleSignup(fields);
        // Reached only when the server accepted the sign-up; a failure throws past it and leaves
        // the settings alone.
        settings.saveFromSignup(details);
        if (!self)
            co_return;
        // The flags are reset and announced before accountCreated, because its receiver closes the
        // screen. The co_return then leaves the members alone.
        m_busy = false;
        m_creating = false;
        emit changed();
        emit accountCreated();
        co_return;
    } catch (...) {
        if (!self)
            co_return;
        m_error = AppException::from(std::current_exception()).message();
    }
    // After a failure the form comes back at step 4 with the typed texts intact and the error in
    // the banner.
    m_busy = false;
    m_creating = false;
    emit changed();
}

// ---------------------------------------------------------------------------------------------

SignupScreen::SignupScreen(GoogleSignInRunner google, std::unique_ptr<CountdownTicker> ticker,
                           QWidget *parent)
    : QWidget(parent),
      m_state(new SignupScreenState(std::move(google), std::move(ticker), nullptr, this))
{
    // The state is a child of this widget and was given no settings, so it uses the process-wide
    // service.
    setObjectName(u"signupScreen"_s);
    using S = SignupScreenState;
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    const AuthStepHead head = addAuthStepHead(column, content, 4);
    m_back = head.back;
    m_dots = head.dots;
    m_title = head.title;
    m_subtitle = head.subtitle;
    m_bannerBlock = head.bannerBlock;
    m_banner = head.banner;

    struct Spec
    {
        S::Field field;
        QString label;
        AppIcon icon;
        AuthTextField::Keyboard keyboard;
        AuthTextField::KeyboardAction action;
        int lines;
        const char *name;
    };
    using K = AuthTextField::Keyboard;
    using A = AuthTextField::KeyboardAction;
    // One row per text field. Its place in the table decides neither layout nor tab order, which
    // are set below; a new Field needs a row here, since access by index assumes the widget
    // exists.
    const Spec specs[] = {
        {S::ownerName, u"Owner name"_s, AuthIcons::person, K::plain, A::next, 1, "signupOwnerName"},
        {S::email, u"Email address"_s, AuthIcons::email, K::email, A::next, 1, "signupEmail"},
        {S::phone, u"Phone number *"_s, AuthIcons::phone, K::phone, A::next, 1, "signupPhone"},
        {S::otp, u"OTP code"_s, AuthIcons::pin, K::number, A::done, 1, "signupOtp"},
        {S::password, u"Password"_s, AuthIcons::lock, K::plain, A::next, 1, "signupPassword"},
        {S::confirmPassword, u"Confirm password"_s, AuthIcons::lock, K::plain, A::done, 1,
         "signupConfirmPassword"},
        {S::businessName, u"Restaurant / shop name *"_s, AuthIcons::store, K::plain, A::next, 1,
         "signupBusinessName"},
        {S::tagline, u"Tagline (optional)"_s, AuthIcons::tag, K::plain, A::next, 1,
         "signupTagline"},
        {S::address, u"Address *"_s, AuthIcons::location, K::plain, A::none, 2, "signupAddress"},
        {S::helpline, u"Helpline number (10 digits) *"_s, AuthIcons::support, K::phone, A::next, 1,
         "signupHelpline"},
        {S::gstin, u"GSTIN (optional)"_s, AuthIcons::receipt, K::plain, A::next, 1, "signupGstin"},
        {S::fssai, u"FSSAI license number (optional)"_s, AuthIcons::verified, K::number, A::done,
         1, "signupFssai"},
    };
    for (const Spec &spec : specs) {
        auto *f = new AuthTextField(spec.label, spec.icon, spec.lines, content);
        f->setObjectName(QString::fromLatin1(spec.name));
        f->setKeyboard(spec.keyboard);
        f->setKeyboardAction(spec.action);
        m_fields[spec.field] = f;
        const S::Field which = spec.field;
        connect(f, &AuthTextField::textChanged, m_state,
                [this, which](const QString &text) { m_state->setText(which, text); });
    }
    // The one path from state to field text: it runs for texts the state replaced itself, so
    // typing isn't overwritten.
    connect(m_state, &SignupScreenState::textReplaced, this,
            [this](SignupScreenState::Field f) { m_fields[f]->setText(m_state->text(f)); });

    // Wraps a state method as an Enter handler. The busy test runs at each key press, so the
    // handlers can be set once, unlike the button's action.
    const auto when = [this](auto action) {
        return [this, action] {
            if (!m_state->isBusy())
                (m_state->*action)();
        };
    };
    // Enter in the phone, the last field of the first step, does what its button does.
    field(S::phone)->setKeyboardAction(AuthTextField::KeyboardAction::done);
    // Validated here because continueAfterGoogle() has no checks of its own; the token picks the
    // way on, as it does for the main button.
    field(S::phone)->setOnSubmit([this] {
        if (m_state->isBusy() || !m_state->validateCurrentStep())
            return;
        if (m_state->hasGoogleToken())
            m_state->continueAfterGoogle();
        else
            m_state->sendOtp();
    });
    field(S::otp)->setOnSubmit(when(&S::verifyOtp));
    field(S::confirmPassword)->setOnSubmit(when(&S::verifyPassword));
    field(S::fssai)->setOnSubmit(when(&S::completeSignup));
    m_passwordToggle = new AuthPasswordToggle(true, [this] { m_state->toggleHidePassword(); });
    field(S::password)->setTrailing(m_passwordToggle);
    m_confirmToggle = new AuthPasswordToggle(true, [this] { m_state->toggleHideConfirmation(); });
    field(S::confirmPassword)->setTrailing(m_confirmToggle);

    // Each step's fields in a block of their own.
    QVBoxLayout *step = nullptr;
    // authBlock() points step at the new block's layout, so the lines after each call fill that
    // block.
    m_steps[0] = authBlock(content, 22, &step);
    m_google = new AuthGoogleButton(m_steps[0]);
    step->addWidget(m_google);
    m_or = new AuthOrDivider(m_steps[0]);
    step->addWidget(m_or);
    step->addWidget(field(S::ownerName));
    auto *emailBlock = new QWidget(m_steps[0]);
    auto *emailColumn = new QVBoxLayout(emailBlock);
    emailColumn->setContentsMargins(0, 0, 0, 0);
    emailColumn->setSpacing(6);
    emailColumn->addWidget(field(S::email));
    m_verified = new QWidget(emailBlock);
    auto *verifiedRow = new QHBoxLayout(m_verified);
    verifiedRow->setContentsMargins(4, 0, 0, 0);
    verifiedRow->setSpacing(5);
    auto *verifiedIcon = new ThemedLabel(QString(QChar(AuthIcons::verified.codepoint)),
                                         &AppSemanticColors::accent, m_verified);
    verifiedIcon->setFont(AppIcons::font(AuthIcons::verified, 14));
    verifiedRow->addWidget(verifiedIcon);
    auto *verifiedText =
        new ThemedLabel(u"Verified via Google"_s, &AppSemanticColors::accent, m_verified);
    verifiedText->setObjectName(u"verifiedViaGoogle"_s);
    verifiedText->setFont(authFont(11.7, 600));
    verifiedRow->addWidget(verifiedText);
    verifiedRow->addStretch(1);
    emailColumn->addWidget(m_verified);
    step->addWidget(emailBlock);
    step->addWidget(field(S::phone));
    column->addWidget(m_steps[0]);

    m_steps[1] = authBlock(content, 22, &step, 12);
    step->addWidget(field(S::otp));
    m_resendLine = authResendLine(m_steps[1], &m_resend, &m_resendWait);
    step->addWidget(m_resendLine);
    column->addWidget(m_steps[1]);

    m_steps[2] = authBlock(content, 22, &step);
    step->addWidget(field(S::password));
    step->addWidget(field(S::confirmPassword));
    m_rules = authPasswordRequirements(m_steps[2]);
    step->addWidget(m_rules);
    column->addWidget(m_steps[2]);

    m_steps[3] = authBlock(content, 22, &step);
    step->addWidget(field(S::businessName));
    step->addWidget(field(S::tagline));
    step->addWidget(field(S::address));
    auto *check = new SignupCheckBox(u"Use a different customer helpline number"_s, m_steps[3]);
    check->setObjectName(u"differentHelpline"_s);
    check->setOnTap([this] { m_state->toggleDifferentHelpline(); });
    // Held as its base class, since SignupCheckBox is known only in this .cpp; sync() casts it
    // back, so nothing else may be stored here.
    m_helplineCheck = check;
    step->addWidget(m_helplineCheck);
    step->addWidget(field(S::helpline));
    step->addWidget(field(S::gstin));
    step->addWidget(field(S::fssai));
    column->addWidget(m_steps[3]);

    column->addSpacing(22);
    m_primary = new AuthPrimaryButton(QString(), content);
    column->addWidget(m_primary);
    column->addSpacing(20);
    m_footer = new AuthFooterLink(u"Already have an account?"_s, u"Sign in"_s, content);
    column->addWidget(m_footer);

    auto *brand = new AuthBrandPanel(
        u"Get started"_s, u"Set up your\nrestaurant."_s,
        u"Tables, billing, inventory, and reports — configured in a few minutes and ready for "
        "your first order today."_s,
        {u"Table management and live order tracking, floor by floor."_s,
         u"Fast billing with instant 58mm/80mm receipt printing."_s,
         u"Inventory that tracks stock as you sell."_s,
         u"Sales reports and GST-ready invoicing built in."_s});
    m_pages = new QStackedWidget(this);
    m_shell = new AuthShell(brand, content);
    m_pages->addWidget(m_shell);

    m_creatingView = new QWidget;
    m_creatingView->setObjectName(u"creatingAccount"_s);
    auto *creating = new QVBoxLayout(m_creatingView);
    creating->addStretch(1);
    creating->addWidget(new CreatingSpinner(m_creatingView), 0, Qt::AlignHCenter);
    creating->addSpacing(18);
    auto *creatingText = new ThemedLabel(u"Creating your account…"_s,
                                         &AppSemanticColors::textPrimary, m_creatingView);
    creatingText->setFont(authFont(14.4, 600));
    creatingText->setAlignment(Qt::AlignHCenter);
    creating->addWidget(creatingText);
    creating->addStretch(1);
    m_pages->addWidget(m_creatingView);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_pages);

    connect(m_state, &SignupScreenState::changed, this, &SignupScreen::sync);
    connect(m_state, &SignupScreenState::accountCreated, this,
            [this] { emit closeRequested(true); });

    // One chain over the four steps; Tab passes over hidden widgets, so each step walks just its
    // own fields and the shared controls.
    authTabOrder({m_back, m_google, field(S::ownerName)->editor(), field(S::email)->editor(),
                  field(S::phone)->editor(), field(S::otp)->editor(), m_resend,
                  field(S::password)->editor(), m_passwordToggle,
                  field(S::confirmPassword)->editor(), m_confirmToggle,
                  field(S::businessName)->editor(), field(S::tagline)->editor(),
                  field(S::address)->editor(), m_helplineCheck, field(S::helpline)->editor(),
                  field(S::gstin)->editor(), field(S::fssai)->editor(), m_primary,
                  m_footer->link()});
    sync();
}

SignupScreen::~SignupScreen()
{
    // The state is still alive here: as a child it is deleted after this body has run.
    m_state->shutDown();
}

bool SignupScreen::showsCreatingView() const
{
    return m_pages->currentWidget() == m_creatingView;
}

// Redraws the screen from the state alone, so it can run on any change. Nothing here may change
// the state directly, or changed() would call it again.
void SignupScreen::sync()
{
    using S = SignupScreenState;
    const S &s = *m_state;
    const int step = s.step();
    const bool busy = s.isBusy();
    m_pages->setCurrentWidget(s.isCreating() ? m_creatingView : static_cast<QWidget *>(m_shell));

    static const QString titles[] = {u"Create account"_s, u"Verify email"_s, u"Set password"_s,
                                     u"Business details"_s};
    static const QString subtitles[] = {
        u"Enter your details to get started"_s, u"Enter the OTP sent to your email"_s,
        u"Create a strong password for security"_s, u"Tell us about your restaurant or shop"_s};
    m_dots->setStep(step);
    // Steps count from 1 and the arrays from 0: step 2 takes titles[1], "Verify email".
    m_title->setText(titles[step - 1]);
    m_subtitle->setText(subtitles[step - 1]);
    m_banner->setMessage(s.error());
    m_bannerBlock->setVisible(!s.error().isEmpty());

    const auto show = [](QWidget *w, bool on) { w->setVisible(on); };
    for (int i = 0; i < 4; ++i)
        show(m_steps[i], step == i + 1);
    show(m_verified, s.hasGoogleToken());
    // The address belongs to the Google token, so it can't be edited once one is held.
    field(S::email)->setInputEnabled(!s.hasGoogleToken());
    field(S::phone)->setErrorText(!s.isPhoneValid() && !s.text(S::phone).isEmpty()
                                      ? u"Must be 10 digits"_s
                                      : QString());
    m_google->setLoading(s.isGoogleLoading());
    m_google->setAction(s.isGoogleLoading() ? std::function<void()>()
                                            : [this] { m_state->signUpWithGoogle(); });

    m_resend->setVisible(s.canResend());
    m_resend->setAction([this] { m_state->resendOtp(); });
    m_resendWait->setVisible(!s.canResend());
    m_resendWait->setText(u"Resend in %1s"_s.arg(s.secondsLeft()));

    field(S::password)->setHideText(s.hidePassword());
    m_passwordToggle->setHidden(s.hidePassword());
    field(S::confirmPassword)->setHideText(s.hideConfirmation());
    m_confirmToggle->setHidden(s.hideConfirmation());
    m_rules->setMet(s.rules());

    static_cast<SignupCheckBox *>(m_helplineCheck)->setChecked(s.usesDifferentHelpline());
    show(field(S::helpline), s.usesDifferentHelpline());
    field(S::helpline)->setErrorText(!s.isHelplineValid() && !s.text(S::helpline).isEmpty()
                                         ? u"Must be 10 digits"_s
                                         : QString());

    static const QString buttons[] = {u"Send OTP"_s, u"Verify OTP"_s, u"Continue"_s,
                                      u"Create account"_s};
    // With a Google token no code is sent, so the button of step 1 says Continue.
    m_primary->setLabel(step == 1 && s.hasGoogleToken() ? u"Continue"_s : buttons[step - 1]);
    m_primary->setLoading(busy);
    // Disabled for incomplete input, while the empty action below is what stops clicks during a
    // request.
    m_primary->setEnabled(s.validateCurrentStep());
    std::function<void()> action;
    if (!busy) {
        switch (step) {
        case 1:
            if (s.hasGoogleToken())
                action = [this] { m_state->continueAfterGoogle(); };
            else
                action = [this] { m_state->sendOtp(); };
            break;
        case 2:
            action = [this] { m_state->verifyOtp(); };
            break;
        case 3:
            action = [this] { m_state->verifyPassword(); };
            break;
        default:
            action = [this] { m_state->completeSignup(); };
            break;
        }
    }
    m_primary->setAction(action);
    // Back closes the whole sign-up from any step; it doesn't return to the previous one.
    const std::function<void()> close = [this] { emit closeRequested(false); };
    m_back->setAction(busy ? std::function<void()>() : close);
    m_footer->setAction(busy ? std::function<void()>() : close);

    // The focus moves only when the step changes; otherwise each typed character would send it
    // back to the first field. The first sync() runs in the constructor and moves nothing: the
    // opener calls focusStep() once the page is shown.
    if (step != m_shownStep) {
        const bool first = m_shownStep == 0;
        m_shownStep = step;
        if (!first)
            focusStep();
    }
}

void SignupScreen::focusStep()
{
    using S = SignupScreenState;
    // The first field of each step, in step order: step 3 takes firsts[2], the password.
    static const S::Field firsts[] = {S::ownerName, S::otp, S::password, S::businessName};
    field(firsts[m_state->step() - 1])->editor()->setFocus(Qt::OtherFocusReason);
}
