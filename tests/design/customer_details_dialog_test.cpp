/*
 * Drives the customer details dialog with mouse clicks and key strokes, and checks the form's
 * state, the toasts and the record that comes back. The fixture's open() starts the dialog's
 * coroutine and keeps the task in a member, so a test can fill the form, leave it, and then read
 * the answer from that task. Dates and times go through two picker helpers and are judged against
 * a fixed clock. Nothing runs an event loop in between, so spin() has to follow a click that opens
 * or closes a dialog.
 */
#include "design/buttons/flat_dialog_button.h"
#include "design/buttons/kit_button.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/forms/reservation_customer_form.h"
#include "design/forms/scaled_customer_details_dialog.h"
#include "design_fixture.h"

#include <QCalendarWidget>
#include <QLineEdit>
#include <QTimeEdit>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

class CustomerDetailsDialogTest : public DesignTest
{
protected:
    void SetUp() override
    {
        DesignTest::SetUp();
        // The stub drops the callback, so nothing a toast schedules through it runs, and toasts()
        // does not race a timer.
        ScaledAppToast::setScheduler([](QObject *, std::chrono::milliseconds, std::function<void()>) {});
        host = window(QSize(1000, 760));
    }
    void TearDown() override
    {
        // The scheduler is set through a static call and would outlast this test, so the stub is
        // taken out again.
        ScaledAppToast::setScheduler({});
        DesignTest::TearDown();
    }
    static void spin()
    {
        // Handling one event can post others, so a fixed handful of passes is made.
        for (int i = 0; i < 6; ++i)
            QCoreApplication::processEvents();
    }
    // Starts the dialog and returns the visible one, or null if none came up. A dialog closed
    // earlier may still be a child of host, hence the visibility check. The clock lambda reads the
    // member at the time it is called.
    ScaledCustomerDetailsDialog *open(CustomerDetailsResult initial)
    {
        task.emplace(showScaledCustomerDetailsDialog(host, std::move(initial), [this] { return now; }));
        spin();
        for (auto *d : host->findChildren<ScaledCustomerDetailsDialog *>())
            if (d->isVisible())
                return d;
        return nullptr;
    }
    KavrelDialogShell *picker(const QString &name) const
    {
        for (auto *d : host->findChildren<KavrelDialogShell *>(name))
            if (d->isVisible())
                return d;
        return nullptr;
    }
    void pickDate(ScaledCustomerDetailsDialog *d, QDate date)
    {
        QTest::mouseClick(d->form()->dateRow(), Qt::LeftButton);
        spin();
        KavrelDialogShell *p = picker(u"datePicker"_s);
        // A fatal assertion only leaves this helper: the failure is recorded, but the calling test
        // carries on.
        ASSERT_NE(p, nullptr);
        auto *calendar = p->findChild<QCalendarWidget *>();
        EXPECT_EQ(calendar->minimumDate(), now.date());
        // With the clock at 14/12/2026 the last day offered is 01/01/2028.
        EXPECT_EQ(calendar->maximumDate(), QDate(now.date().year() + 2, 1, 1));
        calendar->setSelectedDate(date);
        QTest::mouseClick(p->findChild<FlatDialogButton *>(u"pickerOk"_s), Qt::LeftButton);
        spin();
    }
    // Needs a date chosen first, as the time row otherwise answers with a toast. Whether the time
    // was accepted is left to the caller to check.
    void pickTime(ScaledCustomerDetailsDialog *d, QTime time)
    {
        QTest::mouseClick(d->form()->timeRow(), Qt::LeftButton);
        spin();
        KavrelDialogShell *p = picker(u"timePicker"_s);
        ASSERT_NE(p, nullptr);
        p->findChild<QTimeEdit *>()->setTime(time);
        QTest::mouseClick(p->findChild<FlatDialogButton *>(u"pickerOk"_s), Qt::LeftButton);
        spin();
    }
    // Gathers the messages of all toasts that still exist, older ones included, so tests ask
    // whether the list contains a text.
    QStringList toasts() const
    {
        QStringList out;
        for (QWidget *w : QApplication::allWidgets())
            if (auto *t = qobject_cast<ScaledAppToast *>(w))
                out << t->message();
        return out;
    }

    QWidget *host = nullptr;
    // The fixed clock: on this day 17:00 is already past and 20:15 is still to come.
    QDateTime now = QDateTime(QDate(2026, 12, 14), QTime(18, 30));
    std::optional<QCoro::Task<std::optional<CustomerDetailsResult>>> task;
};

} // namespace

TEST_F(CustomerDetailsDialogTest, PhoneOfOneToNineDigitsBlocksContinue)
{
    CustomerDetailsResult initial;
    initial.isDining = true;
    initial.phone = u"+919876543210"_s;
    ScaledCustomerDetailsDialog *d = open(initial);
    ASSERT_NE(d, nullptr);
    QLineEdit *phone = d->form()->phoneField();
    EXPECT_EQ(phone->text(), u"9876543210"_s) << "the ten digits alone";
    EXPECT_TRUE(d->continueButton()->isInteractive());

    QTest::mouseClick(d->form()->phoneClear(), Qt::LeftButton);
    EXPECT_EQ(phone->text(), QString());
    // The letter and the dash are dropped, which leaves four digits: too few for a number, but no
    // longer empty.
    QTest::keyClicks(phone, u"98a7-6"_s);
    EXPECT_EQ(phone->text(), u"9876"_s) << "digits only";
    EXPECT_TRUE(d->form()->showsPhoneError());
    EXPECT_FALSE(d->continueButton()->isInteractive());
    // Four digits are there already, so only the first six typed, 543210, find room and the
    // trailing 9999 is lost.
    QTest::keyClicks(phone, u"5432109999"_s);
    EXPECT_EQ(phone->text(), u"9876543210"_s) << "at most 10";
    EXPECT_FALSE(d->form()->showsPhoneError());
    EXPECT_TRUE(d->continueButton()->isInteractive());
    phone->clear();
    EXPECT_TRUE(d->continueButton()->isInteractive()) << "an empty phone is accepted";
    d->closeWithoutValue();
}

TEST_F(CustomerDetailsDialogTest, ContinueAsksForANameAndATimeThenAnswersTheRecord)
{
    CustomerDetailsResult initial;
    initial.isDining = true;
    initial.attendant = u"  Meena "_s;
    ScaledCustomerDetailsDialog *d = open(initial);
    ASSERT_NE(d, nullptr);

    // Spaces alone do not count as a name. They stay in the field, so the later typing makes "
    // Ravi  ", which the record gives back trimmed.
    QTest::keyClicks(d->form()->nameField(), u"   "_s);
    QTest::mouseClick(d->continueButton(), Qt::LeftButton);
    EXPECT_TRUE(d->form()->showsNameError()) << "Name is required";
    QTest::keyClicks(d->form()->nameField(), u"R"_s);
    EXPECT_FALSE(d->form()->showsNameError()) << "typing a letter removes it at once";
    QTest::keyClicks(d->form()->nameField(), u"avi  "_s);

    QTest::mouseClick(d->continueButton(), Qt::LeftButton);
    spin();
    EXPECT_TRUE(toasts().contains(u"Please select date & time"_s));
    EXPECT_TRUE(d->isVisible());

    // The time row before a date.
    QTest::mouseClick(d->form()->timeRow(), Qt::LeftButton);
    spin();
    EXPECT_TRUE(toasts().contains(u"Please select date first"_s));

    // Today, earlier than now: refused.
    pickDate(d, now.date());
    EXPECT_EQ(d->form()->dateText(), u"14/12/2026"_s);
    // 17:00 is before the clock's 18:30 on the same day, so the row keeps its prompt.
    pickTime(d, QTime(17, 0));
    EXPECT_TRUE(toasts().contains(u"Please select future time"_s));
    EXPECT_EQ(d->form()->timeText(), u"Select reservation time"_s);
    pickTime(d, QTime(20, 15));
    EXPECT_EQ(d->form()->timeText(), u"20:15"_s);
    // A new date asks for the time again.
    pickDate(d, QDate(2026, 12, 20));
    EXPECT_EQ(d->form()->timeText(), u"Select reservation time"_s);
    // 09:05 is an earlier hour than the clock's 18:30 but on a later day: date and time are judged
    // together.
    pickTime(d, QTime(9, 5));

    QTest::keyClicks(d->form()->guestsField(), u"0"_s);
    QTest::keyClicks(d->form()->notesField(), u"  window seat "_s);
    QTest::keyClicks(d->form()->phoneField(), u"9123456780"_s);
    QTest::mouseClick(d->continueButton(), Qt::LeftButton);
    spin();
    // Checked first, because waitFor() on an unfinished task would sit in an event loop.
    ASSERT_TRUE(task->isReady());
    const std::optional<CustomerDetailsResult> r = QCoro::waitFor(*task);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->name, u"Ravi"_s);
    EXPECT_EQ(r->phone, u"+919123456780"_s);
    EXPECT_EQ(r->attendant, u"Meena"_s);
    EXPECT_TRUE(r->isDining);
    EXPECT_EQ(r->guests, 0) << "0 guests, not none";
    EXPECT_EQ(r->notes, u"window seat"_s);
    EXPECT_EQ(r->reservationTime, QDateTime(QDate(2026, 12, 20), QTime(9, 5)));
    // The date field holds midnight of the chosen day, while the time field above carries day and
    // hour together.
    EXPECT_EQ(r->reservationDate, QDateTime(QDate(2026, 12, 20), QTime(0, 0)));
    EXPECT_FALSE(r->tableNo.has_value());
    EXPECT_FALSE(r->address.has_value());
    EXPECT_FALSE(r->orderType.has_value());
}

TEST_F(CustomerDetailsDialogTest, CloseControlAnswersNothingAndBlanksAreAbsent)
{
    CustomerDetailsResult initial;
    initial.tableNo = u"7"_s;
    ScaledCustomerDetailsDialog *d = open(initial);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->form()->bannerText(), u"Table 7 selected"_s);
    EXPECT_FALSE(d->isBarrierDismissible()) << "a click beside it does not close it";

    QTest::keyClicks(d->form()->nameField(), u"Asha"_s);
    pickDate(d, QDate(2026, 12, 15));
    pickTime(d, QTime(8, 0));
    QTest::mouseClick(d->continueButton(), Qt::LeftButton);
    spin();
    ASSERT_TRUE(task->isReady());
    const std::optional<CustomerDetailsResult> r = QCoro::waitFor(*task);
    ASSERT_TRUE(r.has_value());
    // Fields left untouched come back without a value, not as empty strings or zero.
    EXPECT_FALSE(r->phone.has_value());
    EXPECT_FALSE(r->guests.has_value());
    EXPECT_FALSE(r->notes.has_value());
    EXPECT_FALSE(r->attendant.has_value());

    ScaledCustomerDetailsDialog *second = nullptr;
    // The finished task is dropped before the second dialog starts, so the readiness check below
    // can only concern the new one.
    task.reset();
    spin();
    second = open(CustomerDetailsResult{});
    ASSERT_NE(second, nullptr);
    QTest::mouseClick(static_cast<QToolButton *>(second->closeControl()), Qt::LeftButton);
    spin();
    ASSERT_TRUE(task->isReady());
    // Closing gives no record at all, which a caller can tell from a record with blank fields.
    EXPECT_FALSE(QCoro::waitFor(*task).has_value());
}

TEST(CustomerDetailsResultFromContext, EmptyTableNumberIsAbsent)
{
    OrderContext context;
    context.type = OrderType::dineIn;
    context.tableNo = QString();
    context.customerName = u"Ravi"_s;
    const CustomerDetailsResult r = CustomerDetailsResult::fromOrderContext(context);
    EXPECT_FALSE(r.tableNo.has_value());
    EXPECT_TRUE(r.isDining);
    EXPECT_EQ(r.orderType, OrderType::dineIn);
    EXPECT_EQ(r.name, u"Ravi"_s);
}
