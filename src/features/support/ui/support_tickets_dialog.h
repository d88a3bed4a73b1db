#pragma once

#include "design/buttons/kit_button.h"
#include "features/support/support_ticket.h"

#include <QList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class FlatDialogButton;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class SupportRepository;

// One ticket in the list: category, unread badge, status pill, date, the newest message (or the
// report) in two lines and "View conversation". The whole card is one button, reached by Tab and
// opened by Enter, named "<category>, <status>[, <n> unread]".
class TicketCard final : public KitButton
{
    Q_OBJECT
public:
    TicketCard(const SupportTicket &ticket, QWidget *parent = nullptr);
    [[nodiscard]] const SupportTicket &ticket() const { return m_ticket; }
    [[nodiscard]] QString dateText() const;
    [[nodiscard]] QString previewText() const;
    [[nodiscard]] QSize sizeHint() const override;
    // "5 Mar 2025".
    [[nodiscard]] static QString formatDate(const QDateTime &time);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SupportTicket m_ticket;
};

// A filter chip: its label and count ("Open 2"), one choice of three.
class TicketFilterChip final : public KitButton
{
    Q_OBJECT
public:
    TicketFilterChip(const QString &label, QWidget *parent = nullptr);
    void setCount(int count);
    void setChosen(bool chosen);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
    int m_count = 0;
    bool m_chosen = false;
};

// The content of "Support Tickets": the user's tickets with filters, a "New Report" button, and
// each ticket's conversation on a click. State: the load (pending, failed or done), the filter
// and whether the initial ticket was opened.
class SupportTicketsDialog final : public QWidget
{
    Q_OBJECT
public:
    enum class Filter
    {
        all,
        open,
        resolved,
    };

    explicit SupportTicketsDialog(std::optional<qint64> initialTicketId, QWidget *parent = nullptr);
    ~SupportTicketsDialog() override;

    QCoro::Task<> reload();
    // Shows a loaded list (what reload does with its answer).
    void showLoaded(QList<SupportTicket> tickets);
    void setFilter(Filter filter);
    [[nodiscard]] Filter filter() const { return m_filter; }
    [[nodiscard]] QList<TicketCard *> cards() const;
    [[nodiscard]] QList<TicketFilterChip *> chips() const { return m_chips; }
    [[nodiscard]] QString bodyState() const; // "loading", "error", "empty", "nothing", "list"
    [[nodiscard]] bool isLoading() const { return m_loading; }

    QCoro::Task<> newReport();
    QCoro::Task<> openConversation(SupportTicket ticket);

private:
    void refresh();
    void rebuildList();

    std::shared_ptr<SupportRepository> m_repository;
    std::optional<qint64> m_initialTicketId;
    bool m_initialOpened = false;
    Filter m_filter = Filter::all;
    bool m_loading = false;
    quint64 m_loadSerial = 0;
    std::optional<QList<SupportTicket>> m_tickets;
    QString m_error;

    QList<TicketFilterChip *> m_chips;
    QStackedWidget *m_body;
    QLabel *m_errorText;
    QScrollArea *m_scroll;
    QWidget *m_list;
    QVBoxLayout *m_listColumn;
};

// Opens the tickets dialog; completes when it closes. With an initial ticket id, that ticket's
// conversation opens once after the first successful load, if the list holds it.
class ScaledSupportTicketsDialog final
{
public:
    ScaledSupportTicketsDialog() = delete;
    static QCoro::Task<> show(QWidget *context, std::optional<qint64> initialTicketId = {});
};
