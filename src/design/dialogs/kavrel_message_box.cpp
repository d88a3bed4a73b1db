/*
 * Builds a modal box from a message, an optional detail and a fixed set of buttons, and turns
 * however it ends into one answer. A tapped button goes through answer(), which stores the choice
 * before it asks the shell to close; done() then emits the stored choice, or cancel when there is
 * none. The destructor covers a box deleted while still open. m_answer holds what was chosen and
 * m_answered whether it has been settled for sending, which keeps the signal to a single emission.
 */
#include "design/dialogs/kavrel_message_box.h"

#include "core/utils/signal_await.h"
#include "design/buttons/destructive_action.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/kavrel_dialog_title_bar.h"
#include "design/icons/app_icons.h"
#include "design/theme/app_theme_context.h"
#include "design/theme/soft_shadow.h"
#include "design/widgets/themed_label.h"

#include <QBoxLayout>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace {

// A button before it is built. The label is the standard text; primaryLabel may replace it on
// screen, but the object name keeps it.
struct ButtonSpec
{
    QString label;
    bool primary;
    MessageBoxResult result;
};

// The primary button is last in each set, and the constructor relies on that when it gives the
// focus to m_buttons.last(). A value outside the enumerators gets the single OK button.
QList<ButtonSpec> buttonSet(MessageBoxButtons buttons)
{
    switch (buttons) {
    case MessageBoxButtons::ok:
        return {{u"OK"_s, true, MessageBoxResult::ok}};
    case MessageBoxButtons::okCancel:
        return {{u"Cancel"_s, false, MessageBoxResult::cancel},
                {u"OK"_s, true, MessageBoxResult::ok}};
    case MessageBoxButtons::yesNo:
        return {{u"No"_s, false, MessageBoxResult::no}, {u"Yes"_s, true, MessageBoxResult::yes}};
    }
    return {{u"OK"_s, true, MessageBoxResult::ok}};
}

// The 35.7 square holding the information icon, with a faint shadow.
class InfoBadge final : public QWidget
{
public:
    // The 4.3 left over to the right and below gives the shadow room, since painting stops at the
    // widget's edge.
    explicit InfoBadge(QWidget *parent) : QWidget(parent) { setFixedSize(40, 40); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppSemanticColors &c = AppThemeContext::semanticColors();
        QPainter painter(this);
        const QRectF square(0, 0, 35.7, 35.7);
        paintSoftShadow(painter, square, QColor(0, 0, 0, qRound(0.04 * 255)), QPointF(0, 2), 4);
        painter.fillRect(square, c.surfaceElevated);
        AppIcons::paint(painter, AppIcons::infoOutline, square, 18.7, c.textSecondary);
    }
};

// The button row: surfaceElevated fill with a 0.85-wide top border.
class ActionsPanel final : public QWidget
{
public:
    explicit ActionsPanel(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppSemanticColors &c = AppThemeContext::semanticColors();
        QPainter painter(this);
        painter.fillRect(rect(), c.surfaceElevated);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(c.border, 0.85));
        // Half the pen's width down, so the whole stroke lies inside the top edge.
        painter.drawLine(QPointF(0, 0.425), QPointF(width(), 0.425));
    }
};

} // namespace

KavrelMessageBox::KavrelMessageBox(const QString &message, const QString &title,
                                   MessageBoxButtons buttons, const QString &detail,
                                   const QString &primaryLabel, QWidget *parent)
    : KavrelDialogShell(title, parent)
{
    setObjectName(u"kavrelMessageBox"_s);
    setBarrierDismissible(false);

    auto *column = new QVBoxLayout(body());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *content = new QWidget(body());
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(24, 24, 24, 19); // 23.8 left, top and right; 18.7 below
    row->setSpacing(17);
    row->addWidget(new InfoBadge(content), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->setContentsMargins(0, 0, 0, 0);
    m_message = new ThemedLabel(message, &AppSemanticColors::textPrimary, content);
    m_message->setObjectName(u"messageText"_s);
    m_message->setTextStyle(14.4, 600);
    m_message->setWordWrap(true);
    texts->addWidget(m_message);
    // A detail of nothing but spaces counts as none. m_detail then stays null, which is what
    // shownDetail() and hasDetailLine() go by.
    if (!detail.trimmed().isEmpty()) {
        texts->addSpacing(8); // 8.5
        m_detail = new ThemedLabel(detail, &AppSemanticColors::textSecondary, content);
        m_detail->setObjectName(u"detailText"_s);
        m_detail->setTextStyle(12.6, 400);
        m_detail->setWordWrap(true);
        texts->addWidget(m_detail);
    }
    texts->addStretch(1);
    row->addLayout(texts, 1);
    column->addWidget(content, 1);

    auto *actions = new ActionsPanel(body());
    actions->setObjectName(u"messageActions"_s);
    auto *buttonRow = new QHBoxLayout(actions);
    buttonRow->setContentsMargins(24, 15, 24, 19); // 23.8 sides, 15.3 above, 18.7 below
    buttonRow->setSpacing(10);                     // 10.2
    buttonRow->addStretch(1);
    for (const ButtonSpec &spec : buttonSet(buttons)) {
        // With okCancel and a primaryLabel of "Delete" the row reads Cancel, Delete, while the
        // second button's object name is still messageButton_OK. The destructive check below looks
        // at the label shown, so a caller's own wording counts.
        const QString label = spec.primary && !primaryLabel.isEmpty() ? primaryLabel : spec.label;
        auto *button = new FlatDialogButton(
            label, spec.primary ? FlatDialogButton::Primary : FlatDialogButton::Secondary, actions);
        button->setObjectName(u"messageButton_"_s + spec.label);
        if (spec.primary && DestructiveAction::isDestructiveLabel(label))
            DestructiveAction::mark(button);
        button->setFontSize(11.7);
        const MessageBoxResult result = spec.result;
        connect(button, &KitButton::tapped, this, [this, result] { answer(result); });
        buttonRow->addWidget(button);
        m_buttons.append(button);
    }
    column->addWidget(actions);
    // The primary button takes the first focus unless it is destructive; the shell then gives
    // it to the first other one.
    if (!m_buttons.isEmpty() && !DestructiveAction::isMarked(m_buttons.last()))
        m_buttons.last()->setFocus();
}

// Without this emission a show() still waiting would get no answer. The signal can still be sent
// here because connections are cut later, in the QObject destructor.
KavrelMessageBox::~KavrelMessageBox()
{
    if (!m_answered) { // deleted while open: that is a close without a button
        m_answered = true;
        emit answered(MessageBoxResult::cancel);
    }
}

// A QCoro task starts running at once, so the reference parameters are read before the first
// suspension and may be temporaries of the caller. After the wait the box is not touched again, as
// it may be gone by then; the answer is read from the shared result.
QCoro::Task<MessageBoxResult> KavrelMessageBox::show(QWidget *context, const QString &message,
                                                     const QString &title,
                                                     MessageBoxButtons buttons,
                                                     const QString &detail,
                                                     const QString &primaryLabel)
{
    KavrelMessageBox *box = open(context, message, title, buttons, detail, primaryLabel);
    auto result = std::make_shared<MessageBoxResult>(MessageBoxResult::cancel);
    DialogAnswerRelay relay;
    // The relay is the context of this connection, so the connection ends with the coroutine's
    // frame and a late answer cannot reach a relay that no longer exists.
    connect(box, &KavrelMessageBox::answered, &relay, [result, &relay](MessageBoxResult r) {
        *result = r;
        emit relay.answered();
    });
    co_await SignalAwait(&relay, &DialogAnswerRelay::answered);
    co_return *result;
}

KavrelMessageBox *KavrelMessageBox::open(QWidget *context, const QString &message,
                                         const QString &title, MessageBoxButtons buttons,
                                         const QString &detail, const QString &primaryLabel)
{
    // The parent is the context's window, not the context, so the box outlives a context widget
    // that is deleted while the question is open.
    auto *box = new KavrelMessageBox(message, title, buttons, detail, primaryLabel,
                                     context ? context->window() : nullptr);
    box->openOver(context);
    return box;
}

// Compares the text shown, so a replaced primary label must be asked for by its new wording. Gives
// null when no button matches.
FlatDialogButton *KavrelMessageBox::button(const QString &label) const
{
    for (FlatDialogButton *b : m_buttons)
        if (b->text() == label)
            return b;
    return nullptr;
}

QString KavrelMessageBox::message() const
{
    return m_message->text();
}

QString KavrelMessageBox::shownDetail() const
{
    return m_detail ? m_detail->text() : QString();
}

// The first choice wins: a second tap while the box is closing changes nothing. The choice is
// stored before closeWith() because done() reads it.
void KavrelMessageBox::answer(MessageBoxResult result)
{
    if (m_answer)
        return;
    m_answer = result;
    closeWith(QVariant::fromValue(static_cast<int>(result)));
}

// m_answered is set before the shell's done() runs, so a nested call or the destructor does not
// send a second answer. The signal goes out last, after the shell has done its part.
void KavrelMessageBox::done(int result)
{
    if (m_answered)
        return;
    m_answered = true;
    if (!m_answer)
        m_answer = MessageBoxResult::cancel; // closed without a button
    const MessageBoxResult answerNow = *m_answer;
    KavrelDialogShell::done(result);
    emit answered(answerNow);
}

QSize KavrelMessageBox::panelSize(const QSize &room) const
{
    // 391 wide (held within 0..493) and at least 153 high.
    const int width = std::min({391, 493, room.width()});
    // The text wraps, so the height is worked out for the chosen width. With a title bar of 31,
    // chrome is 33: a body of 200 gives 233, and a body of 90 gives 123, raised to 153. The room
    // has the last word, even below 153.
    const int chrome = 2 + titleBar()->height();
    int bodyHeight = body()->sizeHint().height();
    if (body()->layout() && body()->layout()->hasHeightForWidth())
        bodyHeight = body()->layout()->totalHeightForWidth(width);
    return QSize(width, std::min(std::max(153, chrome + bodyHeight), room.height()));
}
