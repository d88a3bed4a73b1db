/*
 * Runs a three-step password reset: ask for a code by email or WhatsApp, confirm the code, then
 * set a new password. The state object holds the inputs, the step, the busy flag and the error,
 * and does the repository calls as coroutines. The widget passes typing and taps to it and redraws
 * from it in sync() whenever it emits changed(). The steps build on each other: confirming the
 * code yields the token that the final call sends along with the email and password. A successful
 * reset ends in closeRequested(true), while the back button and the footer link ask to close with
 * false.
 */
#include "features/account/ui/forgot_password_screen.h"

#include "core/exceptions/app_exception.h"
#include "core/theme/app_semantic_colors.h"
#include "core/utils/validators.h"
#include "features/account/ui/auth_ui.h"
#include "design/widgets/themed_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Goes with each code request, the first one and a resend alike, as both run sendOtp().
constexpr auto resetPurpose = "FORGOT_PASSWORD";

} // namespace

ForgotPasswordScreenState::ForgotPasswordScreenState(QObject *parent) : QObject(parent) {}

QList<bool> ForgotPasswordScreenState::rules() const
{
    return m_rules.list();
}

// Step 2 words its text by the chosen channel: exactly "whatsapp" names WhatsApp, and any other
// value falls to the email wording.
QString ForgotPasswordScreenState::subtitleText() const
{
    switch (m_step) {
    case 1:
        return u"Enter your email to receive a verification code"_s;
    case 2:
        return m_channel == u"whatsapp"_s ? u"Enter the 6-digit code sent to your WhatsApp"_s
                                          : u"Enter the 6-digit code sent to your email"_s;
    default:
        return u"Create a strong and secure password"_s;
    }
}

// Decides whether the primary button is enabled. Step 2 looks only at the length, so five
// characters keep the button off and six turn it on. Enter in a field does not go through the
// button, which is why the actions below check their input again.
bool ForgotPasswordScreenState::validateCurrentStep() const
{
    switch (m_step) {
    case 1:
        return Validators::isValidEmail(m_email.trimmed());
    case 2:
        return m_code.size() == 6;
    default:
        return m_rules.allMet();
    }
}

void ForgotPasswordScreenState::setEmail(const QString &text)
{
    m_email = text;
    emit changed();
}

void ForgotPasswordScreenState::setCode(const QString &text)
{
    m_code = text;
    emit changed();
}

void ForgotPasswordScreenState::setNewPassword(const QString &text)
{
    m_newPassword = text;
    // Both password setters work out the rules from both texts, so the list is current whichever
    // field was edited last.
    m_rules = PasswordRules::of(m_newPassword, m_confirmation); // no upper limit on a reset
    emit changed();
}

void ForgotPasswordScreenState::setConfirmation(const QString &text)
{
    m_confirmation = text;
    m_rules = PasswordRules::of(m_newPassword, m_confirmation);
    emit changed();
}

void ForgotPasswordScreenState::setChannel(const QString &channel)
{
    m_channel = channel;
    emit changed();
}

void ForgotPasswordScreenState::toggleHideNewPassword()
{
    m_hideNew = !m_hideNew;
    emit changed();
}

void ForgotPasswordScreenState::toggleHideConfirmation()
{
    m_hideConfirm = !m_hideConfirm;
    emit changed();
}

// Emits changed() even for an empty text. The actions use this to clear the old error and publish
// the busy flag they set just before in one redraw.
void ForgotPasswordScreenState::setError(const QString &error)
{
    m_error = error;
    emit changed();
}

// Serves both "Send code" in step 1 and "Resend" in step 2. A failure leaves the step as it was
// and shows the message.
QCoro::Task<> ForgotPasswordScreenState::sendOtp()
{
    const QString email = m_email.trimmed();
    if (!Validators::isValidEmail(email)) {
        setError(u"Please enter a valid email address"_s);
        co_return;
    }
    // Set before setError(), whose changed() makes the screen drop its button actions before the
    // request starts.
    m_busy = true;
    setError(QString());
    // The screen owns this object and may be destroyed while the request is pending. The pointer
    // then turns null, and the coroutine must leave without touching a member, after a failure as
    // well as after a success.
    QPointer self(this);
    try {
        co_await m_repository.sendOtp(email, QString::fromLatin1(resetPurpose), m_channel);
        if (!self)
            co_return;
        m_step = 2; // a resend stays on step 2
    } catch (...) {
        if (!self)
            co_return;
        // Assigned directly rather than through setError(), so the error and the end of the busy
        // state reach the screen in the single changed() below.
        m_error = AppException::from(std::current_exception()).message();
    }
    m_busy = false;
    emit changed();
}

QCoro::Task<> ForgotPasswordScreenState::verifyOtp()
{
    if (m_code.size() != 6) {
        setError(u"OTP must be 6 digits"_s);
        co_return;
    }
    m_busy = true;
    setError(QString());
    QPointer self(this);
    try {
        // The result goes into a local first, so that the check for a destroyed object comes
        // before any member is written.
        const QString proof =
            co_await m_repository.verifyResetCode(m_email.trimmed(), m_code.trimmed());
        if (!self)
            co_return;
        // Kept for resetPassword(), which has to send it; step 3 is reached only through here.
        m_resetToken = proof;
        m_step = 3;
    } catch (...) {
        if (!self)
            co_return;
        m_error = AppException::from(std::current_exception()).message();
    }
    m_busy = false;
    emit changed();
}

// Sends the new password with the token from verifyOtp(). On failure the step stays at 3 with the
// typed passwords kept, so the person can try again.
QCoro::Task<> ForgotPasswordScreenState::resetPassword()
{
    const QString password = m_newPassword;
    // An empty result means that no rule is broken; otherwise it is the text to show in the
    // banner.
    const QString check = brokenPasswordRule(password, m_confirmation);
    if (!check.isEmpty()) {
        setError(check);
        co_return;
    }
    m_busy = true;
    setError(QString());
    QPointer self(this);
    try {
        // The password as typed: blanks around it are part of it.
        co_await m_repository.resetPassword(m_email.trimmed(), password, m_resetToken);
        if (!self)
            co_return;
        // The busy state ends before passwordReset() is announced, and the return keeps the lines
        // at the end from emitting changed() a second time.
        m_busy = false;
        emit changed();
        emit passwordReset();
        co_return;
    } catch (...) {
        if (!self)
            co_return;
        m_error = AppException::from(std::current_exception()).message();
    }
    m_busy = false;
    emit changed();
}

ForgotPasswordScreen::ForgotPasswordScreen(QWidget *parent)
    : QWidget(parent), m_state(new ForgotPasswordScreenState(this))
{
    setObjectName(u"forgotPasswordScreen"_s);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The count of 3 has to agree with m_steps and with the tables in sync() and focusStep(),
    // which are all indexed by step - 1.
    const AuthStepHead head = addAuthStepHead(column, content, 3);
    m_back = head.back;
    m_dots = head.dots;
    m_title = head.title;
    m_subtitle = head.subtitle;
    m_bannerBlock = head.bannerBlock;
    m_banner = head.banner;
    // Each authBlock() call points this at the layout of the step it creates, so a step's widgets
    // must be added before the next step's block is made.
    QVBoxLayout *block = nullptr;

    // Step 1
    m_steps[0] = authBlock(content, 22, &block);
    m_email = new AuthTextField(u"Email address"_s, AuthIcons::email, 1, m_steps[0]);
    m_email->setObjectName(u"resetEmail"_s);
    m_email->setKeyboard(AuthTextField::Keyboard::email);
    m_email->setKeyboardAction(AuthTextField::KeyboardAction::done);
    // The fields stay editable during a request, so Enter has to check the busy flag itself or it
    // would start a second one.
    m_email->setOnSubmit([this] {
        if (!m_state->isBusy())
            run(&ForgotPasswordScreenState::sendOtp);
    });
    block->addWidget(m_email);
    block->addSpacing(4);
    auto *via = new ThemedLabel(u"Send code via"_s, &AppSemanticColors::textSecondary, m_steps[0]);
    via->setFont(authFont(11.7, 600));
    block->addWidget(via);
    m_channel = new AuthChannelToggle(m_state->channel(), m_steps[0]);
    m_channel->setOnChanged([this](const QString &channel) { m_state->setChannel(channel); });
    block->addWidget(m_channel);
    column->addWidget(m_steps[0]);

    // Step 2
    m_steps[1] = authBlock(content, 22, &block, 12);
    m_code = new AuthTextField(u"OTP code"_s, AuthIcons::pin, 1, m_steps[1]);
    m_code->setObjectName(u"resetCode"_s);
    m_code->setKeyboard(AuthTextField::Keyboard::number);
    m_code->setKeyboardAction(AuthTextField::KeyboardAction::done);
    m_code->setOnSubmit([this] {
        if (!m_state->isBusy())
            run(&ForgotPasswordScreenState::verifyOtp);
    });
    block->addWidget(m_code);
    block->addWidget(authResendLine(m_steps[1], &m_resend));
    column->addWidget(m_steps[1]);

    // Step 3
    m_steps[2] = authBlock(content, 22, &block);
    m_newPassword = new AuthTextField(u"New password"_s, AuthIcons::lock, 1, m_steps[2]);
    m_newPassword->setObjectName(u"resetNewPassword"_s);
    // The starting value is provisional: sync() sets the eye and the field from the same flag,
    // which keeps the two in agreement.
    m_newToggle = new AuthPasswordToggle(true, [this] { m_state->toggleHideNewPassword(); });
    m_newPassword->setTrailing(m_newToggle);
    m_newPassword->setKeyboardAction(AuthTextField::KeyboardAction::next);
    block->addWidget(m_newPassword);
    m_confirmation = new AuthTextField(u"Confirm password"_s, AuthIcons::lock, 1, m_steps[2]);
    m_confirmation->setObjectName(u"resetConfirmation"_s);
    m_confirmToggle = new AuthPasswordToggle(true, [this] { m_state->toggleHideConfirmation(); });
    m_confirmation->setTrailing(m_confirmToggle);
    m_confirmation->setKeyboardAction(AuthTextField::KeyboardAction::done);
    m_confirmation->setOnSubmit([this] {
        if (!m_state->isBusy())
            run(&ForgotPasswordScreenState::resetPassword);
    });
    block->addWidget(m_confirmation);
    m_rules = authPasswordRequirements(m_steps[2]);
    block->addWidget(m_rules);
    column->addWidget(m_steps[2]);

    column->addSpacing(22);
    // Created without a label or an action; sync() supplies both for the current step.
    m_primary = new AuthPrimaryButton(QString(), content);
    column->addWidget(m_primary);
    column->addSpacing(20);
    m_footer = new AuthFooterLink(u"Remember your password?"_s, u"Sign in"_s, content);
    column->addWidget(m_footer);

    auto *brand = new AuthBrandPanel(
        u"Account recovery"_s, u"Let's get you\nback in."_s,
        u"Verify your email, confirm the one-time code, and set a new password — your tables, "
        "orders, and data stay exactly as you left them."_s,
        {u"A one-time code is sent straight to your registered email."_s,
         u"Your existing data, orders, and settings are never touched."_s,
         u"Back to billing in under a minute once the new password is set."_s});
    m_shell = new AuthShell(brand, content, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_shell);

    // Text flows one way, from the fields to the state. sync() never writes it back, so a redraw
    // on each keystroke does not disturb the cursor.
    connect(m_email, &AuthTextField::textChanged, m_state, &ForgotPasswordScreenState::setEmail);
    connect(m_code, &AuthTextField::textChanged, m_state, &ForgotPasswordScreenState::setCode);
    connect(m_newPassword, &AuthTextField::textChanged, m_state,
            &ForgotPasswordScreenState::setNewPassword);
    connect(m_confirmation, &AuthTextField::textChanged, m_state,
            &ForgotPasswordScreenState::setConfirmation);
    connect(m_state, &ForgotPasswordScreenState::changed, this, &ForgotPasswordScreen::sync);
    connect(m_state, &ForgotPasswordScreenState::passwordReset, this,
            [this] { emit closeRequested(true); });

    // One list covers the controls of all three steps, so the order need not be rebuilt when the
    // step changes.
    authTabOrder({m_back, m_email->editor(), m_channel->segment(u"email"_s),
                  m_channel->segment(u"whatsapp"_s), m_code->editor(), m_resend,
                  m_newPassword->editor(), m_newToggle, m_confirmation->editor(), m_confirmToggle,
                  m_primary, m_footer->link()});
    // Must come last, as it touches the widgets of every step and gives the buttons their first
    // texts and actions.
    sync();
}

// Starts the coroutine and drops its task: a QCoro task begins at once and carries on without its
// handle. Nobody awaits the result, so the actions must catch request failures themselves and
// report them through the state.
void ForgotPasswordScreen::run(QCoro::Task<> (ForgotPasswordScreenState::*action)())
{
    (m_state->*action)();
}

// Rebuilds the whole look from the state on every changed(), so it may run any number of times.
// Steps count from 1 and the tables from 0: in step 2 it takes titles[1], shows only m_steps[1]
// and gives the primary button actions[1], verifyOtp.
void ForgotPasswordScreen::sync()
{
    const ForgotPasswordScreenState &s = *m_state;
    const int step = s.step();
    const bool busy = s.isBusy();
    static const QString titles[] = {u"Reset password"_s, u"Verify code"_s, u"New password"_s};
    static const QString buttons[] = {u"Send code"_s, u"Verify code"_s, u"Reset password"_s};
    m_dots->setStep(step);
    m_title->setText(titles[step - 1]);
    m_subtitle->setText(s.subtitleText());
    m_banner->setMessage(s.error());
    m_bannerBlock->setVisible(!s.error().isEmpty());
    for (int i = 0; i < 3; ++i)
        m_steps[i]->setVisible(step == i + 1);
    m_channel->setSelected(s.channel());
    m_newPassword->setHideText(s.hideNewPassword());
    m_newToggle->setHidden(s.hideNewPassword());
    m_confirmation->setHideText(s.hideConfirmation());
    m_confirmToggle->setHidden(s.hideConfirmation());
    m_rules->setMet(s.rules());

    // Wraps a state method as a button action. While busy the buttons get an empty function
    // instead, which makes them inert.
    const auto idle = [this](auto action) -> std::function<void()> {
        return [this, action] { run(action); };
    };
    m_resend->setAction(busy ? std::function<void()>() : idle(&ForgotPasswordScreenState::sendOtp));
    // Back leaves the whole reset from any step; it does not return to the step before.
    m_back->setAction(busy ? std::function<void()>() : [this] { emit closeRequested(false); });
    m_footer->setAction(busy ? std::function<void()>() : [this] { emit closeRequested(false); });

    m_primary->setLabel(buttons[step - 1]);
    m_primary->setLoading(busy);
    m_primary->setEnabled(s.validateCurrentStep());
    static constexpr QCoro::Task<> (ForgotPasswordScreenState::*actions[])() = {
        &ForgotPasswordScreenState::sendOtp, &ForgotPasswordScreenState::verifyOtp,
        &ForgotPasswordScreenState::resetPassword};
    m_primary->setAction(busy ? std::function<void()>() : idle(actions[step - 1]));

    // Focus moves only when the step changes; otherwise each keystroke would pull it back to the
    // first field. It runs after the blocks were switched, since a hidden field cannot take the
    // keys. An m_shownStep of 0 marks the first run, which leaves the focus alone.
    if (step != m_shownStep) {
        const bool first = m_shownStep == 0;
        m_shownStep = step;
        if (!first)
            focusStep();
    }
}

void ForgotPasswordScreen::focusStep()
{
    AuthTextField *const firsts[] = {m_email, m_code, m_newPassword};
    firsts[m_state->step() - 1]->editor()->setFocus(Qt::OtherFocusReason);
}
