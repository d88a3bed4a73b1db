/*
 * Opens the bill search through one replaceable function kept for the whole process. The call runs
 * the registered opener, or the built-in dialog when none is set, and ends when that has ended.
 */
#include "app/bill_search_launcher.h"

#include "design/dialogs/kavrel_dialog_shell.h"
#include "design/widgets/themed_label.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Built on first use, so an opener can be registered even during another file's static
// initialisation.
BillSearchLauncher::Opener &opener()
{
    static BillSearchLauncher::Opener o;
    return o;
}

// Until the bill search exists: an empty dialog under its title.
QCoro::Task<> showStandIn(QWidget *context)
{
    auto *shell = new KavrelDialogShell(u"Search Bills"_s, context ? context->window() : nullptr);
    shell->setObjectName(u"billSearchStandIn"_s);
    auto *content = new QWidget;
    content->setMinimumSize(480, 200);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    auto *note = new ThemedLabel(u"Bill search is not available yet."_s,
                                 &AppSemanticColors::textSecondary, content);
    note->setTextStyle(13, 400);
    column->addWidget(note, 0, Qt::AlignCenter);
    shell->setBodyWidget(content);
    QCoro::Task<std::optional<QVariant>> closing = shell->showModal(context);
    co_await std::move(closing);
}

} // namespace

QCoro::Task<> BillSearchLauncher::show(QWidget *context)
{
    // A copy: replacing the opener while its dialog is open must not destroy the function object
    // its coroutine may still be using.
    const Opener o = opener();
    if (o) {
        QCoro::Task<> opening = o(context);
        co_await std::move(opening);
        co_return;
    }
    co_await showStandIn(context);
}

void BillSearchLauncher::setOpener(Opener o)
{
    opener() = std::move(o);
}
