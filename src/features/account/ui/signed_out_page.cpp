/*
 * Shows a plain e-mail and password form and signs in to the cloud account with it. The button and
 * Enter in the password field both lead to signIn(), which checks the input, asks AuthRepository
 * for a login and hands the answer to AuthState::completeLogin. A busy flag keeps the runs apart,
 * and a failure is shown in the label under the fields.
 */
#include "features/account/ui/signed_out_page.h"

#include "core/exceptions/app_exception.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/themed_label.h"
#include "features/account/auth_repository.h"
#include "features/account/auth_state.h"

#include <QLineEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

SignedOutPage::SignedOutPage(AuthState *auth, QWidget *parent)
    : QWidget(parent), m_auth(auth ? *auth : AuthState::instance())
{
    setObjectName(u"signedOutPage"_s);
    auto *form = new QWidget(this);
    form->setMaximumWidth(360);
    auto *column = new QVBoxLayout(form);
    column->setSpacing(10);

    auto *title = new ThemedLabel(u"Sign in"_s, &AppSemanticColors::textPrimary, form);
    title->setTextStyle(20, 600);
    column->addWidget(title);

    m_email = new QLineEdit(form);
    m_email->setObjectName(u"email"_s);
    m_email->setPlaceholderText(u"Email"_s);
    m_email->setAccessibleName(u"Email"_s);
    column->addWidget(m_email);

    m_password = new QLineEdit(form);
    m_password->setObjectName(u"password"_s);
    m_password->setPlaceholderText(u"Password"_s);
    m_password->setAccessibleName(u"Password"_s);
    m_password->setEchoMode(QLineEdit::Password);
    column->addWidget(m_password);

    m_error = new ThemedLabel(QString(), &AppSemanticColors::error, form);
    m_error->setObjectName(u"signInError"_s);
    m_error->setWordWrap(true);
    m_error->hide();
    column->addWidget(m_error);

    m_signIn = new FlatDialogButton(u"Sign In"_s, FlatDialogButton::Primary, form);
    m_signIn->setObjectName(u"signIn"_s);
    connect(m_signIn, &QAbstractButton::clicked, this, [this] { signIn(); });
    connect(m_password, &QLineEdit::returnPressed, this, [this] { signIn(); });
    column->addWidget(m_signIn);

    auto *page = new QVBoxLayout(this);
    page->addStretch(1);
    page->addWidget(form, 0, Qt::AlignHCenter);
    page->addStretch(1);
}

QCoro::Task<> SignedOutPage::signIn()
{
    // Enter isn't stopped by the disabled button, so this flag is what prevents a second login
    // during the first.
    if (m_busy)
        co_return;
    // Blanks around the address are dropped; the password goes out exactly as typed.
    const QString email = m_email->text().trimmed();
    const QString password = m_password->text();
    if (email.isEmpty() || password.isEmpty()) {
        m_error->setText(u"Enter your email and password"_s);
        m_error->show();
        co_return;
    }
    // Tested after the awaits, before any member is touched again.
    QPointer self(this);
    m_busy = true;
    m_signIn->setInteractive(false);
    m_error->hide();
    AuthState &auth = m_auth; // the state outlives the page, which goes once signed in
    try {
        // Kept in the coroutine frame, so it lasts through both awaits even when the page is
        // destroyed.
        AuthRepository repository;
        const LoginResponse response = co_await repository.login(email, password);
        co_await auth.completeLogin(email, repository, response);
    } catch (...) {
        const QString message = AppException::from(std::current_exception()).message();
        if (!self)
            co_return;
        m_error->setText(message);
        m_error->show();
    }
    if (!self)
        co_return;
    // Also reached after a failure, so the user can try again.
    m_busy = false;
    m_signIn->setInteractive(true);
}
