/*
 * Runs the issue report dialog against a loopback support desk and checks both what the user sees
 * and what reaches the server. Each dialog test opens the dialog over the fixture's window, fills
 * its fields by object name, and submits either by awaiting submit() or by clicking the button.
 * The attachments go up first, one request each, and the ids they return travel in the single
 * ticket request, so a refused upload means that no ticket is sent. The task kept from opening the
 * dialog finishes when the dialog closes and tells whether a report went out. Two tests cover the
 * help section, which is the way into the dialog.
 */
#include "support_ui_fixture.h"

#include "core/app/url_opener.h"
#include "core/exceptions/app_exception.h"
#include "core/utils/sync_wait.h"
#include "design/dialogs/scaled_app_toast.h"
#include "features/support/ui/help_support_section.h"
#include "features/support/ui/report_issue_dialog.h"
#include "models/app_settings.h"

#include <QComboBox>
#include <QPlainTextEdit>

using namespace Qt::StringLiterals;

namespace {

class ReportIssueDialogTest : public SupportUiFixture
{
protected:
    // Starts the dialog's coroutine and then looks for the dialog under host. The task goes into a
    // member because the dialog is still open when this returns. The result is null if no dialog
    // becomes visible in time, so callers assert on it first.
    ReportIssueDialog *open()
    {
        showing.emplace(ReportIssueDialog::show(&host));
        return waitFor<ReportIssueDialog>();
    }
    // Yields true after a sent report and false when the dialog is closed with false. Emplacing a
    // new task drops the previous one, so a test that opens twice has to finish the first.
    std::optional<QCoro::Task<bool>> showing;
};

} // namespace

TEST_F(ReportIssueDialogTest, NothingToSendSaysSo)
{
    ReportIssueDialog *dialog = open();
    ASSERT_NE(dialog, nullptr);
    // Three typed spaces count as no message, so with no file attached submit() stops at the error
    // text and the desk gets no request.
    QTest::keyClicks(dialog->findChild<QPlainTextEdit *>(u"reportMessage"_s), u"   "_s);
    syncWait(dialog->submit());
    EXPECT_EQ(dialog->error(), u"Please describe the issue or attach a file"_s);
    EXPECT_EQ(server.countOf(u"/support/tickets"_s), 0);
}

TEST_F(ReportIssueDialogTest, AFileAloneSendsAnEmptyMessageInTheDefaultCategory)
{
    ReportIssueDialog *dialog = open();
    ASSERT_NE(dialog, nullptr);
    picks = {file(u"screen.txt"_s)};
    // The picker hands over the path queued in picks, so no file dialog appears.
    syncWait(dialog->pickAttachment());
    dialog->findChild<KitButton *>(u"reportSubmit"_s)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return showing->isReady(); }, 5000));
    EXPECT_TRUE(syncWait(std::move(*showing)));
    const QList<Request> submitted = server.requestsTo(u"/support/tickets"_s);
    ASSERT_EQ(submitted.size(), 1);
    // The fixture numbers uploads from 101, so the only file of this test is 101. The blank
    // message is sent as an empty string, not left out.
    EXPECT_EQ(submitted[0].json(), (QJsonObject{{u"category"_s, u"Billing & Subscription"_s},
                                                {u"message"_s, u""_s},
                                                {u"attachment_ids"_s, QJsonArray{101}}}));
}

TEST_F(ReportIssueDialogTest, TheSecondOfThreeUploadsFailingKeepsAllThree)
{
    ReportIssueDialog *dialog = open();
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QComboBox *>(u"reportCategory"_s)->setCurrentText(u"Printing"_s);
    QTest::keyClicks(dialog->findChild<QPlainTextEdit *>(u"reportMessage"_s), u"Bills print blank"_s);
    // Four files are queued but three is the limit: the fourth call leaves pending() at 3 and sets
    // the error.
    picks = {file(u"a.txt"_s), file(u"b.txt"_s), file(u"c.txt"_s), file(u"d.txt"_s)};
    for (int i = 0; i < 4; ++i)
        syncWait(dialog->pickAttachment());
    EXPECT_EQ(dialog->pending().size(), 3);
    EXPECT_EQ(dialog->error(), u"You can attach up to 3 files"_s);

    // The first file is stored as 101 and the second is refused. The submit ends there, with two
    // upload requests made and all three files still pending for another try.
    failUpload = 2;
    syncWait(dialog->submit());
    EXPECT_EQ(dialog->error(), u"Upload refused"_s);
    EXPECT_EQ(dialog->pending().size(), 3);
    EXPECT_FALSE(dialog->isSubmitting());
    EXPECT_EQ(server.countOf(u"/support/tickets"_s), 0);

    syncWait(dialog->submit()); // all three go again
    // Two requests from the failed submit plus three from this one.
    EXPECT_EQ(uploads, 5);
    const QList<Request> submitted = server.requestsTo(u"/support/tickets"_s);
    ASSERT_EQ(submitted.size(), 1);
    EXPECT_EQ(submitted[0].json().value(u"category"_s).toString(), u"Printing"_s);
    EXPECT_EQ(submitted[0].json().value(u"message"_s).toString(), u"Bills print blank"_s);
    // The ids follow the upload counter: 1 and 2 were used up by the failed submit, so the retry
    // gets 103, 104 and 105. The 101 from the first try must not turn up here.
    EXPECT_EQ(submitted[0].json().value(u"attachment_ids"_s).toArray(), (QJsonArray{103, 104, 105}));
}

TEST_F(ReportIssueDialogTest, TheFieldHoldsFourThousandCharactersPastedOrTyped)
{
    ReportIssueDialog *dialog = open();
    ASSERT_NE(dialog, nullptr);
    auto *field = dialog->findChild<QPlainTextEdit *>(u"reportMessage"_s);
    auto *counter = dialog->findChild<QLabel *>(u"reportCounter"_s);
    QTest::keyClicks(field, u"abc"_s);
    EXPECT_EQ(counter->text(), u"3/4000"_s);
    // 3 typed and 4100 pasted characters make 4103, so the last 103 are dropped. The text already
    // there has to survive, which is why the start is checked as well as the length.
    field->insertPlainText(QString(4100, u'x')); // a paste
    EXPECT_EQ(field->toPlainText().size(), 4000);
    EXPECT_TRUE(field->toPlainText().startsWith(u"abc"_s));
    EXPECT_EQ(counter->text(), u"4000/4000"_s);
    QTest::keyClicks(field, u"y"_s);
    EXPECT_EQ(field->toPlainText().size(), 4000);
}

TEST_F(ReportIssueDialogTest, HelpRowsFollowTheRole)
{
    AppSettings settings;
    settings.cashierRoles.insert(u"Asha"_s, StaffRole::cashier);
    settings.cashierRoles.insert(u"Ravi"_s, StaffRole::manager);
    settings.cashierRoles.insert(u"Imran"_s, StaffRole::waiter);
    struct Case
    {
        const char *name;
        QString active;
        int rows;
    };
    // An empty selected cashier stands for the owner. Owner and manager get five rows, cashier and
    // waiter four.
    const Case cases[] = {{"owner", QString(), 5}, {"manager", u"Ravi"_s, 5},
                          {"cashier", u"Asha"_s, 4}, {"waiter", u"Imran"_s, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        settings.selectedCashier = c.active;
        HelpSupportSection section(HelpSupportSection::showsWebPortalFor(settings));
        QStringList titles;
        for (HelpRow *row : section.rows())
            titles.append(row->title());
        EXPECT_EQ(titles.size(), c.rows);
        // The first four rows are the same for each role, so the role decides only whether a fifth
        // follows.
        EXPECT_EQ(titles.mid(0, 4), (QStringList{u"Help & Guides"_s, u"Contact support"_s,
                                                 u"Report an Issue"_s, u"Support Tickets"_s}));
    }
}

TEST_F(ReportIssueDialogTest, ReportAnIssueFromTheHelpSectionThanksTheUser)
{
    QList<QUrl> urls;
    // The opener keeps a reference to the local urls list, so it has to be removed again before
    // this test returns.
    UrlOpener::setOpener([&](const QUrl &url) {
        urls.append(url);
        return true;
    });
    auto *section = new HelpSupportSection(true, &host);
    section->show();
    section->findChild<HelpRow *>(u"helpContact"_s)->click();
    ASSERT_EQ(urls.size(), 1);
    EXPECT_EQ(urls[0].scheme(), u"mailto"_s);
    UrlOpener::setOpener({});

    HelpRow *report = section->findChild<HelpRow *>(u"helpReport"_s);
    // The row is worked from the keyboard here, so it needs the focus before Return is sent.
    report->setFocus();
    QTest::keyClick(report, Qt::Key_Return);
    ReportIssueDialog *dialog = waitFor<ReportIssueDialog>();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->findChild<QPlainTextEdit *>(u"reportMessage"_s), u"The drawer sticks"_s);
    dialog->findChild<KitButton *>(u"reportSubmit"_s)->click();
    ScaledAppToast *toast = nullptr;
    // The toast comes only after the server has answered, so it is polled for under host.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        toast = host.findChild<ScaledAppToast *>();
        return toast != nullptr;
    }, 5000));
    EXPECT_EQ(toast->message(), u"Thanks — we've got your report and will follow up by email."_s);
}

// A refusal whose message is empty or blank is still a failure: the generic text, no thanks.
TEST_F(ReportIssueDialogTest, AFailureWithoutAMessageShowsTheGenericText)
{
    for (const QString &detail : {u"Exception: "_s, u"  "_s}) {
        SCOPED_TRACE(detail.toStdString());
        // Takes the place of the fixture's 201 answer for this path. The detail is captured by
        // value because the handler stays registered after this round of the loop.
        server.route("POST", u"/support/tickets"_s,
                     [detail](const Request &) { return Reply::error(500, detail); });
        ReportIssueDialog *dialog = open();
        ASSERT_NE(dialog, nullptr);
        QTest::keyClicks(dialog->findChild<QPlainTextEdit *>(u"reportMessage"_s), u"Blank bills"_s);
        syncWait(dialog->submit());
        EXPECT_FALSE(showing->isReady()) << "the dialog stays open";
        EXPECT_EQ(dialog->error(), QString::fromLatin1(AppException::GenericMessage));
        EXPECT_FALSE(dialog->isSubmitting());
        // After a failure the dialog stays open, so the test closes it itself. That finishes the
        // task with false, as the check below expects.
        if (auto *shell = KavrelDialogShell::of(dialog))
            shell->closeWith(false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return showing->isReady(); }, 2000));
        EXPECT_FALSE(syncWait(std::move(*showing)));
        // Runs the pending deletions before the next round, because open() finds its dialog by
        // type under the same host.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
