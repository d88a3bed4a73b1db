/*
 * Runs the owner, manager and employee PIN prompts, from asking whether a PIN is in force to a yes
 * or no. Each show awaits precheck, which may settle the answer without a dialog; otherwise ask
 * opens a prompt and turns its closing value into a bool. A prompt owns the fields, while its
 * controller reports busy state and error and, for the owner, the step. The controller's changed
 * signal leads to redraw, and its answer callback closes the shell. Widgets can vanish during an
 * await, so they are held in QPointers and tested again afterwards.
 */
#include "features/staff/ui/pin_dialogs.h"

#include "core/exceptions/app_exception.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/theme/app_theme_context.h"
#include "features/staff/employee_pin_service.h"
#include "features/staff/manager_pin_service.h"
#include "features/staff/owner_pin_service.h"
#include "features/staff/pin_flow_controllers.h"
#include "features/staff/ui/flat_pin_dialog_shell.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Closing with an answer only while the prompt is still shown.
void closeShell(const QPointer<KavrelDialogShell> &shell, bool answer)
{
    // The QPointer turns null when the shell is destroyed; the visibility test covers one that is
    // closed but not yet deleted.
    if (shell && shell->isVisible())
        shell->closeWith(answer);
}

void focusSoon(QLineEdit *edit)
{
    // The zero timer defers focus to the next pass of the event loop, after the field has been
    // placed in the dialog. With the edit as context, the call is dropped if the field is deleted
    // first.
    QTimer::singleShot(0, edit, [edit] { edit->setFocus(Qt::OtherFocusReason); });
}

// A link under a field: underlined, in the theme's primary colour, inactive while busy.
class PinLink final : public QLabel
{
public:
    PinLink(const QString &text, std::function<void()> onClick)
        : QLabel(text), m_onClick(std::move(onClick))
    {
        setTextFormat(Qt::PlainText);
        setAccessibleName(text);
        setActive(true);
    }
    void setActive(bool active)
    {
        m_active = active;
        setCursor(active ? Qt::PointingHandCursor : Qt::ArrowCursor);
        QColor c = AppThemeContext::colorScheme().primary;
        if (!active)
            c.setAlphaF(0.5);
        setStyleSheet(u"color: %1; text-decoration: underline; font-size: 12px;"_s.arg(
            c.name(QColor::HexArgb)));
    }
    [[nodiscard]] bool isActive() const { return m_active; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        QLabel::mouseReleaseEvent(event);
        // An inactive link is only drawn paler and still receives clicks, so the flag is tested
        // here. The callback comes last because it can lead to the content holding this link being
        // replaced.
        if (m_active && m_onClick)
            m_onClick();
    }

private:
    std::function<void()> m_onClick;
    bool m_active = true;
};

// The manager and employee prompt.
class SimplePinPrompt final : public FlatPinDialogShell
{
public:
    SimplePinPrompt(const QString &title, const QString &reason,
                    SimplePinFlowController::Verifier verifier, QWidget *parent)
        : FlatPinDialogShell(title, reason, parent),
          m_field(new FlatPinField(u"••••"_s, 4, true))
    {
        QPointer<KavrelDialogShell> self(this);
        // Has to exist before the handlers below and the first redraw, which all use it. The
        // callback captures a QPointer instead of this, so a late answer finds null and not a
        // destroyed prompt.
        m_controller = new SimplePinFlowController(
            std::move(verifier), [self](bool answer) { closeShell(self, answer); }, this);
        setContent(m_field);
        setCancel([this] { m_controller->cancel(); });
        connect(m_controller, &SimplePinFlowController::changed, this, [this] { redraw(); });
        // Return bypasses the primary button, so its disabled state does not help here and the
        // busy test keeps a second check from starting.
        connect(m_field, &FlatPinField::submitted, this, [this] {
            if (!m_controller->isBusy())
                submit();
        });
        // No changed signal has arrived yet, so this call gives the primary button its first label
        // and operation.
        redraw();
        focusSoon(m_field->edit());
    }

private:
    void redraw()
    {
        m_field->setErrorText(m_controller->errorText());
        // The null operation disables the button until the controller reports the end of the check
        // through changed.
        if (m_controller->isBusy())
            setPrimary(u"Checking…"_s, nullptr);
        else
            setPrimary(u"Verify"_s, [this] { submit(); });
    }
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle.
    void submit() { run(this); }
    // Static, so that nothing after the await goes through an implicit this; the prompt may be
    // gone by then and only self can tell.
    static QCoro::Task<> run(SimplePinPrompt *prompt)
    {
        QPointer<SimplePinPrompt> self(prompt);
        co_await prompt->m_controller->verify(prompt->m_field->text().trimmed());
        // Only a failed check empties the field. The error line stays, since clearing the digits
        // does not touch the stored error.
        if (self && self->isVisible() && self->m_controller->errorText())
            self->m_field->clear();
    }

    FlatPinField *m_field;
    SimplePinFlowController *m_controller;
};

// The owner prompt: the PIN, or the e-mailed code and then a new PIN.
class OwnerPinPrompt final : public FlatPinDialogShell
{
public:
    OwnerPinPrompt(const QString &reason, bool offerNewPinOnForgot, QWidget *parent)
        : FlatPinDialogShell(QString::fromLatin1(OwnerPinDialog::Title), reason, parent),
          m_reason(reason)
    {
        QPointer<KavrelDialogShell> self(this);
        m_controller = new OwnerPinFlowController(
            offerNewPinOnForgot, [self](bool answer) { closeShell(self, answer); }, this);
        setCancel([this] { m_controller->cancel(); });
        connect(m_controller, &OwnerPinFlowController::changed, this, [this] { redraw(); });
        // m_built is still empty, so this first redraw also builds the content for the
        // controller's starting step.
        redraw();
    }

private:
    void buildStep(OwnerPinStep step)
    {
        // Remembers the step so that later redraws keep these fields, and what was typed in them,
        // until the step changes.
        m_built = step;
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        // The old fields are deleted with the old content, so all pointers are reset first;
        // afterwards only those of the current step are set, and the rest stay null.
        m_pin = m_code = m_newPin = m_confirm = nullptr;
        m_link = nullptr;
        switch (step) {
        case OwnerPinStep::enterPin:
            setTitle(QString::fromLatin1(OwnerPinDialog::Title));
            setSubtitle(m_reason);
            m_pin = new FlatPinField(u"••••"_s, 4, true);
            // The link only calls the controller and never switches the page itself; a new step
            // shows up through changed and redraw.
            m_link = new PinLink(u"Forgot PIN? Verify by email instead"_s,
                                 [this] { m_controller->sendOtp(); });
            column->addWidget(m_pin);
            column->addWidget(m_link, 0, Qt::AlignLeft);
            connect(m_pin, &FlatPinField::submitted, this, [this] {
                if (!m_controller->isBusy())
                    submit();
            });
            focusSoon(m_pin->edit());
            break;
        case OwnerPinStep::enterOtp:
            setTitle(u"Verify Your Email"_s);
            setSubtitle(u"Enter the 6-digit code sent to "_s + m_controller->accountEmail());
            m_code = new FlatPinField(u"••••"_s, 6, false);
            m_link = new PinLink(u"Didn't get it? Resend code"_s,
                                 [this] { m_controller->sendOtp(); });
            column->addWidget(m_code);
            column->addWidget(m_link, 0, Qt::AlignLeft);
            connect(m_code, &FlatPinField::submitted, this, [this] {
                if (!m_controller->isBusy())
                    submit();
            });
            focusSoon(m_code->edit());
            break;
        case OwnerPinStep::setNewPin:
            setTitle(u"Set a New Owner PIN"_s);
            setSubtitle(u"Your identity is verified. Choose a new Owner PIN."_s);
            m_newPin = new FlatPinField(u"New PIN (4 digits)"_s, 4, true);
            m_confirm = new FlatPinField(u"Confirm PIN"_s, 4, true);
            column->addWidget(m_newPin);
            column->addWidget(m_confirm);
            // Only the second field submits on Return, as both entries are needed; Return in the
            // first does nothing.
            connect(m_confirm, &FlatPinField::submitted, this, [this] {
                if (!m_controller->isBusy())
                    submit();
            });
            focusSoon(m_newPin->edit());
            break;
        }
        // Handed over once it is complete, because a visible shell fits its panel to the content
        // right here.
        setContent(content);
    }

    void redraw()
    {
        const OwnerPinStep step = m_controller->step();
        // A wrong PIN, for example, leaves the step at enterPin, so only the error and the buttons
        // are updated. Moving to enterOtp differs from m_built and replaces the content.
        if (!m_built || *m_built != step)
            buildStep(step);
        const bool busy = m_controller->isBusy();
        const std::optional<QString> &error = m_controller->errorText();
        // The step for a new PIN has no link.
        if (m_link)
            m_link->setActive(!busy);
        QString label;
        QString busyLabel;
        // The field pointers need no null test here, because buildStep has created those of this
        // step.
        switch (step) {
        case OwnerPinStep::enterPin:
            m_pin->setErrorText(error);
            label = u"Verify"_s;
            busyLabel = u"Checking…"_s;
            break;
        case OwnerPinStep::enterOtp:
            m_code->setErrorText(error);
            label = u"Verify"_s;
            busyLabel = u"Verifying…"_s;
            break;
        case OwnerPinStep::setNewPin:
            // Errors of this step appear under the second field, whichever of the two entries they
            // concern.
            m_confirm->setErrorText(error);
            label = u"Save PIN"_s;
            busyLabel = u"Saving…"_s;
            break;
        }
        if (busy)
            setPrimary(busyLabel, nullptr);
        else
            setPrimary(label, [this] { submit(); });
    }

    void submit() { run(this); }
    static QCoro::Task<> run(OwnerPinPrompt *prompt)
    {
        QPointer<OwnerPinPrompt> self(prompt);
        OwnerPinFlowController *c = prompt->m_controller;
        // The step is read once, before any await, and the field texts are copied out before the
        // coroutine suspends, so a rebuild in between does not change what is checked.
        switch (c->step()) {
        case OwnerPinStep::enterPin:
            co_await c->verifyPin(prompt->m_pin->text().trimmed());
            // m_pin is tested as well, since the step may have moved on during the await and
            // buildStep then resets it to null.
            if (self && self->isVisible() && self->m_pin && self->m_controller->errorText())
                self->m_pin->clear();
            break;
        case OwnerPinStep::enterOtp:
            // Unlike the PIN, the code stays in its field after an error, as do the two entries of
            // the next step.
            co_await c->verifyOtp(prompt->m_code->text().trimmed());
            break;
        case OwnerPinStep::setNewPin:
            co_await c->saveNewPin(prompt->m_newPin->text().trimmed(),
                                   prompt->m_confirm->text().trimmed());
            break;
        }
    }

    QString m_reason;
    OwnerPinFlowController *m_controller;
    std::optional<OwnerPinStep> m_built;
    FlatPinField *m_pin = nullptr;
    FlatPinField *m_code = nullptr;
    FlatPinField *m_newPin = nullptr;
    FlatPinField *m_confirm = nullptr;
    PinLink *m_link = nullptr;
};

// Step 1 and 2 of every prompt: whether its PIN is in force (a PIN that cannot be read refuses,
// with a toast saying why), and whether the screen is still there. None: go on and ask.
QCoro::Task<std::optional<bool>> precheck(QPointer<QWidget> context, QCoro::Task<bool> inForce)
{
    bool needed = false;
    try {
        // The caller has already started this task; awaiting it inside the try turns a failed
        // lookup into a refusal instead of an exception from show.
        needed = co_await std::move(inForce);
    } catch (...) {
        const QString why = AppException::from(std::current_exception()).message();
        // A toast needs a screen to appear on; without one the answer is still no, just without a
        // message.
        if (context && context->isVisible())
            ScaledAppToast::show(context, why, ToastType::error);
        co_return false;
    }
    // Comes before the screen test: with no PIN in force the answer is yes even if the screen has
    // gone meanwhile.
    if (!needed)
        co_return true;
    if (!context || !context->isVisible())
        co_return false;
    co_return std::nullopt;
}

QCoro::Task<bool> ask(QPointer<QWidget> context, KavrelDialogShell *prompt)
{
    // A prompt closed without an answer yields no value and counts as no; only closeWith(true)
    // ends in yes.
    const std::optional<QVariant> value = co_await prompt->showModal(context);
    co_return value && value->toBool();
}

} // namespace

QCoro::Task<bool> ManagerPinDialog::show(QWidget *context, QString reason)
{
    // Taken before the first await, since the raw pointer cannot show that the widget was deleted
    // in the meantime.
    QPointer<QWidget> ctx(context);
    if (const std::optional<bool> early = co_await precheck(ctx, ManagerPinService::isPinSet()))
        co_return *early;
    // Getting here means precheck returned nullopt, so it found the context present and visible;
    // ctx->window() depends on that.
    co_return co_await ask(ctx, new SimplePinPrompt(QString::fromLatin1(Title), reason,
                                                    &ManagerPinService::verifyPin,
                                                    ctx->window()));
}

QCoro::Task<bool> EmployeePinDialog::show(QWidget *context, QString reason)
{
    QPointer<QWidget> ctx(context);
    // Asks whether the employee PIN is enabled, where the other two prompts ask whether a PIN is
    // set.
    if (const std::optional<bool> early = co_await precheck(ctx, EmployeePinService::isEnabled()))
        co_return *early;
    co_return co_await ask(ctx, new SimplePinPrompt(QString::fromLatin1(Title), reason,
                                                    &EmployeePinService::verifyPin,
                                                    ctx->window()));
}

QCoro::Task<bool> OwnerPinDialog::show(QWidget *context, QString reason, bool offerNewPinOnForgot)
{
    QPointer<QWidget> ctx(context);
    if (const std::optional<bool> early = co_await precheck(ctx, OwnerPinService::isPinSet()))
        co_return *early;
    // offerNewPinOnForgot goes straight to the flow controller, and the prompt follows whatever
    // steps that reports.
    co_return co_await ask(ctx, new OwnerPinPrompt(reason, offerNewPinOnForgot, ctx->window()));
}
