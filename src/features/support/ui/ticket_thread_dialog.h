#pragma once

#include "design/buttons/kit_button.h"
#include "features/support/support_ticket.h"

#include <QByteArray>
#include <QList>
#include <QPixmap>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class FlatDialogButton;
class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class TicketStatusPill;
class SupportErrorBox;
class SupportIconButton;
class SupportRepository;
class SupportSpinner;

// One attachment of a message. An image downloads its bytes once, when the tile is first shown,
// and shows a thumbnail (a click opens it full size), or "Couldn't load image"; any other file
// is a row (icon, name, size or the last error) that downloads the file and opens it with the
// system's default application on a click.
class ScaledAttachmentBubbleTile final : public KitButton
{
    Q_OBJECT
public:
    ScaledAttachmentBubbleTile(qint64 ticketId, const SupportAttachment &attachment,
                               QWidget *parent = nullptr);

    [[nodiscard]] const SupportAttachment &attachment() const { return m_attachment; }
    [[nodiscard]] QString errorText() const { return m_error; }
    [[nodiscard]] bool isOpening() const { return m_opening; }
    // Images: "loading", "loaded" or "failed" ("idle" before the first show).
    [[nodiscard]] QString imageState() const;
    [[nodiscard]] QSize sizeHint() const override;

    QCoro::Task<> openFile();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<> download();
    void openImage();

    qint64 m_ticketId;
    SupportAttachment m_attachment;
    std::shared_ptr<SupportRepository> m_repository;
    enum class Image { idle, loading, loaded, failed } m_image = Image::idle;
    QPixmap m_thumbnail;
    QByteArray m_bytes;
    bool m_opening = false;
    QString m_error;
    SupportSpinner *m_spinner = nullptr;
};

// One message: "KAVREL SUPPORT" on the left or "YOU" on the right in the accent tint, the body
// in a bordered box when not empty, its attachments and its relative time.
class MessageBubble final : public QWidget
{
    Q_OBJECT
public:
    MessageBubble(const SupportMessage &message, qint64 ticketId, const QDateTime &now,
                  QWidget *parent = nullptr);
    // "just now", "5m ago", "3h ago", "2d ago", else "5/3/2025"; units truncated.
    [[nodiscard]] static QString relativeTime(const QDateTime &createdAt, const QDateTime &now);
    [[nodiscard]] QList<ScaledAttachmentBubbleTile *> tiles() const;
};

// The content of one ticket's conversation: the status row, the messages and the composer.
// Bubbles are built from the end of the conversation back: the latest batch when messages are
// shown, then the batch before it each time the list is scrolled near its top.
class TicketThreadDialog final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int MaxFiles = 3;
    static constexpr int BubbleBatch = 30;

    explicit TicketThreadDialog(const SupportTicket &ticket, QWidget *parent = nullptr);
    ~TicketThreadDialog() override;

    [[nodiscard]] const SupportTicket &ticket() const { return m_ticket; }
    // The bubbles built so far, oldest first.
    [[nodiscard]] QList<MessageBubble *> bubbles() const;
    [[nodiscard]] qsizetype messageCount() const { return m_messages ? m_messages->size() : 0; }
    [[nodiscard]] const QList<PendingAttachment> &pending() const { return m_pending; }
    [[nodiscard]] QString composerError() const { return m_composerError; }
    [[nodiscard]] bool isSending() const { return m_sending; }
    [[nodiscard]] bool hasMessages() const { return m_messages.has_value(); }
    [[nodiscard]] QString loadError() const { return m_loadError; }

    QCoro::Task<> reload();
    // Shows loaded messages (what reload does with its answer) and scrolls to the end.
    void showMessages(QList<SupportMessage> messages);
    QCoro::Task<> pickAttachment();
    QCoro::Task<> send();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void removeAttachment(qsizetype index);
    void refresh();
    void rebuildMessages();
    // Builds the batch of bubbles before the oldest one built, keeping what is on screen still.
    void buildOlder();
    void buildOlderNearTop();
    void rebuildChips();
    void fitField();
    void scrollToEnd();

    SupportTicket m_ticket;
    std::shared_ptr<SupportRepository> m_repository;
    std::optional<QList<SupportMessage>> m_messages;
    QString m_loadError;
    bool m_sending = false;
    QString m_composerError;
    QList<PendingAttachment> m_pending;
    quint64 m_loadSerial = 0;
    qsizetype m_firstBuilt = 0; // the oldest message with a bubble
    bool m_settling = false;    // scrolling to the end of freshly shown messages

    TicketStatusPill *m_pill;
    QStackedWidget *m_body;
    QLabel *m_loadErrorText;
    QScrollArea *m_scroll;
    QWidget *m_list;
    QVBoxLayout *m_listColumn;
    QLabel *m_reopenNote;
    SupportErrorBox *m_error;
    QVBoxLayout *m_chips;
    SupportIconButton *m_attach;
    QPlainTextEdit *m_field;
    FlatDialogButton *m_send;
};

class ScaledTicketThreadDialog final
{
public:
    ScaledTicketThreadDialog() = delete;
    // Marks the ticket seen (SupportTicketService::markSeen), then opens its conversation;
    // completes when it closes.
    static QCoro::Task<> show(QWidget *context, SupportTicket ticket);
};
