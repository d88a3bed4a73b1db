/*
 * Draws a ticket's conversation with its composer, and the attachments inside it. The conversation
 * loads as soon as the dialog is built; an answer goes through showMessages, which builds the
 * newest batch of bubbles, scrolls to the end and then adds older batches as the user nears the
 * top. Methods change the member state first and then call refresh, which copies it to the
 * widgets. While the list is being rebuilt or scrolled by code, m_settling holds back the building
 * of older bubbles. Coroutines guard themselves with a QPointer, since the widget can be deleted
 * while they wait, and touch members after a wait only once that pointer is checked.
 */
#include "features/support/ui/ticket_thread_dialog.h"

#include "core/exceptions/app_exception.h"
#include "core/utils/iso_time.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/theme/app_theme_context.h"
#include "features/support/support_attachments.h"
#include "features/support/support_repository.h"
#include "features/support/support_ticket_service.h"
#include "features/support/ui/support_parts.h"

#include <QAbstractTextDocumentLayout>
#include <QGraphicsPixmapItem>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

using namespace Qt::StringLiterals;

namespace {

// In device-independent pixels; download() multiplies it by the screen's ratio, so at ratio 2 the
// pixmap holds 408 x 340 real pixels.
constexpr QSize TileThumbnailSize{204, 170};
constexpr int MaxTextWidth = 380; // a message's text, inside its box

// The body of a message in its bordered box; the user's own in the accent tint.
class MessageBodyBox final : public QWidget
{
public:
    MessageBodyBox(const QString &text, bool own, QWidget *parent) : QWidget(parent), m_own(own)
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(12, 9, 12, 9);
        QLabel *label = SupportText::label(text, &AppSemanticColors::textPrimary, 13.5, 400, this);
        label->setObjectName(u"messageBody"_s);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // As wide as the text asks, up to the bubble's limit, and as high as it wraps to: the
        // bubble stands aligned to one side, where a layout would leave it at its hint.
        const QFontMetrics metrics(label->font());
        // Measured line by line, because the text's own line breaks already limit how wide it can
        // get.
        int widest = 0;
        for (const QString &line : text.split(u'\n'))
            widest = std::max(widest, metrics.horizontalAdvance(line));
        // A widest line of 100 px gives a label of 102, one of 500 gives 380 and wraps, and a
        // single narrow letter still gets 24.
        const int width = std::clamp(widest + 2, 24, MaxTextWidth);
        label->setFixedWidth(width);
        // The height depends on the wrapping at exactly this width, so it is asked for with the
        // same value that was fixed above.
        label->setMinimumHeight(label->heightForWidth(width));
        column->addWidget(label);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppSemanticColors &c = SupportText::colors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(m_own ? withOpacity(c.accent, 0.35) : c.border, 1));
        painter.setBrush(m_own ? lerpColor(c.surfaceElevated, c.accent, 0.1) : c.surfaceElevated);
        // The half-pixel inset puts the 1 px pen on pixel centres; on the bare rect the line would
        // straddle two pixels and lose its outer half at the widget's edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }

private:
    bool m_own;
};

// An image at full size over the dialog: 85 % black, zoom with the wheel, pan by dragging, a
// round close button in the top right corner; Esc closes it too.
class SupportImageViewer final : public QWidget
{
public:
    SupportImageViewer(const QPixmap &image, QWidget *host) : QWidget(host)
    {
        setObjectName(u"supportImageViewer"_s);
        // openImage() keeps no pointer to the viewer, so closing it is what frees it.
        setAttribute(Qt::WA_DeleteOnClose);
        // Needed for setFocus() below to bring key presses here, which is how Esc reaches
        // keyPressEvent.
        setFocusPolicy(Qt::StrongFocus);
        setGeometry(host->rect());
        m_view = new QGraphicsView(this);
        m_view->setAccessibleName(u"Image"_s);
        m_view->setStyleSheet(u"QGraphicsView { background: transparent; border: none; }"_s);
        m_view->setDragMode(QGraphicsView::ScrollHandDrag);
        // scale() in the event filter then keeps the image point under the cursor in place.
        m_view->setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
        m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *scene = new QGraphicsScene(m_view);
        scene->addPixmap(image)->setTransformationMode(Qt::SmoothTransformation);
        m_view->setScene(scene);
        // A scroll area receives wheel events on its viewport, so a filter on the view itself
        // would miss them.
        m_view->viewport()->installEventFilter(this);
        m_close = new SupportIconButton(SupportIcons::close, u"Close image"_s, 40, this);
        m_close->setObjectName(u"closeImage"_s);
        connect(m_close, &KitButton::tapped, this, &QWidget::close);
        // Placing the parts and showing the viewer come before fitInView, which computes its scale
        // from the viewport's size at that moment.
        layoutParts();
        show();
        raise();
        setFocus();
        m_view->fitInView(scene->itemsBoundingRect(), Qt::KeepAspectRatio);
        // m11 is the horizontal scale. A 200 px wide image in a 900 px view would be blown up, so
        // it returns to scale 1; a 4000 px one keeps its reduced scale.
        if (m_view->transform().m11() > 1) // small images at their own size
            m_view->resetTransform();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, qRound(255 * 0.85)));
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, 40));
        // Painted by the parent, and therefore beneath the button, as a pale disc behind its icon.
        painter.drawEllipse(QRectF(m_close->geometry()));
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // Returning without the base call leaves the event accepted, so Esc closes just the viewer
        // and does not travel on to the dialog below.
        if (event->key() == Qt::Key_Escape) {
            close();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_view->viewport() && event->type() == QEvent::Wheel) {
            const auto *wheel = static_cast<QWheelEvent *>(event);
            // Up and down are exact inverses, so one step each way returns to the same scale; two
            // steps up give 1.15 x 1.15 = 1.3225.
            const double factor = wheel->angleDelta().y() > 0 ? 1.15 : 1 / 1.15;
            m_view->scale(factor, factor);
            // Consumes the event; otherwise the view would scroll as well as zoom.
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }
    void resizeEvent(QResizeEvent *) override { layoutParts(); }

private:
    void layoutParts()
    {
        // The top margin of 72 clears the close button, which is 40 high and starts at 20, ending
        // at 60. Its x of width - 64 leaves 24 on the right, the same as the view's margin.
        m_view->setGeometry(rect().adjusted(24, 72, -24, -24));
        m_close->move(width() - 64, 20);
    }

    QGraphicsView *m_view;
    SupportIconButton *m_close;
};

} // namespace

// --- attachment tile -------------------------------------------------------------------------

ScaledAttachmentBubbleTile::ScaledAttachmentBubbleTile(qint64 ticketId,
                                                       const SupportAttachment &attachment,
                                                       QWidget *parent)
    : KitButton(parent), m_ticketId(ticketId), m_attachment(attachment),
      m_repository(std::make_shared<SupportRepository>())
{
    setObjectName(u"attachmentTile"_s);
    setFocusPolicy(Qt::StrongFocus);
    // The tile takes exactly its sizeHint(), so a change of state that alters the hint has to be
    // followed by updateGeometry().
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(attachment.isImage() ? attachment.fileName + u", image"_s
                                           : attachment.fileName);
    setAccessibleDescription(attachment.displaySize());
    // An image is shown from bytes that the tile has already fetched, while another file is
    // fetched only when tapped.
    connect(this, &KitButton::tapped, this, [this] {
        if (m_attachment.isImage())
            openImage();
        else
            openFile();
    });
}

QString ScaledAttachmentBubbleTile::imageState() const
{
    switch (m_image) {
    case Image::idle:
        return u"idle"_s;
    case Image::loading:
        return u"loading"_s;
    case Image::loaded:
        return u"loaded"_s;
    case Image::failed:
        return u"failed"_s;
    }
    return {};
}

// An image tile changes size with its state: 204 x 110 until the download ends, then the
// thumbnail's size, or a low 240 x 44 row on failure. Other files keep 264 x 54.
QSize ScaledAttachmentBubbleTile::sizeHint() const
{
    if (m_attachment.isImage()) {
        // The pixmap carries its pixel ratio, so 408 x 340 pixels at ratio 2 are reported as 204 x
        // 170.
        if (m_image == Image::loaded)
            return m_thumbnail.deviceIndependentSize().toSize();
        if (m_image == Image::failed)
            return {240, 44};
        return {TileThumbnailSize.width(), 110};
    }
    return {264, 54};
}

// Starts the download at the first show, so a tile that is never shown fetches nothing. The state
// leaves idle at once, so hiding and showing again does not fetch twice, and a failed image stays
// failed.
void ScaledAttachmentBubbleTile::showEvent(QShowEvent *event)
{
    KitButton::showEvent(event);
    if (m_attachment.isImage() && m_image == Image::idle)
        download();
}

// Fetches the image, keeps its original bytes for the viewer and makes a cropped thumbnail. A
// failed request, an empty answer and bytes that do not decode all end in the failed state.
QCoro::Task<> ScaledAttachmentBubbleTile::download()
{
    // Set before the first wait, so a second show event meanwhile no longer finds the tile idle.
    m_image = Image::loading;
    setSpinning(true);
    update();
    QPointer self(this);
    // The coroutine's own reference keeps the repository alive through the wait, even if the tile
    // and its member are destroyed.
    const std::shared_ptr<SupportRepository> repository = m_repository;
    QByteArray bytes;
    try {
        bytes = co_await repository->downloadAttachment(m_attachment.id, m_ticketId);
    } catch (...) {
        bytes.clear();
    }
    // The tile may be gone by now; past this point the code uses its members.
    if (!self)
        co_return;
    QPixmap image;
    if (!bytes.isEmpty() && image.loadFromData(bytes)) {
        // The original bytes, not the thumbnail, are what openImage() decodes at full size.
        m_bytes = bytes;
        // Scaled to cover the thumbnail's box, cut to it around the centre.
        const qreal ratio = devicePixelRatioF();
        // For example, at ratio 2 the box is 408 x 340. A 1000 x 500 image is scaled to 680 x 340,
        // then cut from x = (680 - 408) / 2 = 136 to a width of 408.
        const QSize box = TileThumbnailSize * ratio;
        QPixmap scaled = image.scaled(box, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        scaled = scaled.copy((scaled.width() - box.width()) / 2, (scaled.height() - box.height()) / 2,
                             std::min(box.width(), scaled.width()), std::min(box.height(), scaled.height()));
        // Without this the pixmap would count as 408 x 340 logical pixels and both sizeHint() and
        // the painting would come out twice as large.
        scaled.setDevicePixelRatio(ratio);
        m_thumbnail = scaled;
        m_image = Image::loaded;
    } else {
        m_image = Image::failed;
        setAccessibleDescription(u"Couldn't load image"_s);
    }
    setSpinning(false);
    // The hint differs between loading, loaded and failed, so the layout has to ask for it again.
    updateGeometry();
    update();
}

// A tap while the image is loading or after it failed does nothing.
void ScaledAttachmentBubbleTile::openImage()
{
    if (m_image != Image::loaded)
        return;
    QPixmap full;
    full.loadFromData(m_bytes);
    // The viewer becomes a child of the dialog shell and covers it; outside a shell it covers the
    // whole window.
    QWidget *host = KavrelDialogShell::of(this);
    if (!host)
        host = window();
    new SupportImageViewer(full, host);
}

// Downloads the file and hands it over for opening, showing a spinner meanwhile. A failure is kept
// in m_error, which paintEvent shows in place of the file size until the next attempt.
QCoro::Task<> ScaledAttachmentBubbleTile::openFile()
{
    // A second tap during a running attempt is ignored, so the file is not fetched twice at the
    // same time.
    if (m_opening)
        co_return;
    m_opening = true;
    m_error.clear();
    setSpinning(true);
    update();
    QPointer self(this);
    const std::shared_ptr<SupportRepository> repository = m_repository;
    // The file name is read after the wait and before self is checked, so it has to come from a
    // local copy rather than from the tile.
    const SupportAttachment attachment = m_attachment;
    QString failure;
    try {
        // A kind that cannot be opened is refused before its bytes are fetched.
        if (!SupportAttachments::canOpen(SupportAttachments::safeFileName(attachment.fileName)))
            throw AppException(QString::fromUtf8(SupportAttachments::CannotOpenMessage));
        const QByteArray bytes = co_await repository->downloadAttachment(attachment.id, m_ticketId);
        openAttachmentBytes(bytes, attachment.fileName);
    } catch (...) {
        // Both the refusal thrown above and a failed download arrive here, so they are shown in
        // the same way.
        failure = SupportText::shown(AppException::from(std::current_exception()).message());
    }
    if (!self)
        co_return;
    m_opening = false;
    // Empty after a success, which brings the size back to the second line and to the accessible
    // description.
    m_error = failure;
    setAccessibleDescription(m_error.isEmpty() ? m_attachment.displaySize() : m_error);
    setSpinning(false);
    update();
}

void ScaledAttachmentBubbleTile::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = SupportText::colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor border = hasFocus() ? c.accent : c.border;
    // The thumbnail needs nothing drawn over it but the border, so this case paints and returns
    // before the box shared by the others.
    if (m_attachment.isImage() && m_image == Image::loaded) {
        QPainterPath clip;
        clip.addRoundedRect(box, 8, 8);
        painter.setClipPath(clip);
        painter.drawPixmap(0, 0, m_thumbnail);
        // The clip is lifted before the border is drawn; with it on, the outer half of the stroke
        // would be cut away, most visibly with the 2 px focus line.
        painter.setClipping(false);
        painter.setPen(QPen(border, hasFocus() ? 2 : 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box, 8, 8);
        return;
    }
    painter.setPen(QPen(border, 1));
    painter.setBrush(isHovered() && isInteractive() ? lerpColor(c.surfaceElevated, c.accent, 0.05)
                                                    : c.surfaceElevated);
    painter.drawRoundedRect(box, 8, 8);
    // An image without a thumbnail shows either the failure row or a centred spinner; the file
    // icon and name below are for other kinds.
    if (m_attachment.isImage()) {
        if (m_image == Image::failed) {
            AppIcons::paint(painter, SupportIcons::brokenImage, QRectF(10, 0, 24, height()), 20,
                            c.textSecondary);
            painter.setFont(SupportText::font(12.5, 500));
            painter.setPen(c.textSecondary);
            painter.drawText(QRectF(42, 0, width() - 50, height()), Qt::AlignLeft | Qt::AlignVCenter,
                             u"Couldn't load image"_s);
        } else {
            paintSpinner(painter, QRectF(width() / 2.0 - 11, height() / 2.0 - 11, 22, 22), 2.5, c.accent);
        }
        return;
    }
    const QRectF iconBox(10, 0, 28, height());
    if (m_opening) {
        paintSpinner(painter, QRectF(iconBox.center() - QPointF(9, 9), QSizeF(18, 18)), 2.2, c.accent);
    } else {
        // Chosen from the declared content type, not from the file name's ending; other types get
        // the general file icon.
        const AppIcon icon = m_attachment.contentType == u"application/pdf"_s ? SupportIcons::pdf
                             : m_attachment.contentType == u"text/csv"_s      ? SupportIcons::table
                                                                              : SupportIcons::file;
        AppIcons::paint(painter, icon, iconBox, 22, c.accent);
    }
    // Text starts right of the icon box and keeps 10 px free at the end, so the 264 px tile leaves
    // 264 - 46 - 10 = 208 px before a name is elided.
    const qreal left = 46;
    const QFont name = SupportText::font(13, 600);
    painter.setFont(name);
    painter.setPen(c.textPrimary);
    painter.drawText(QRectF(left, 7, width() - left - 10, 20), Qt::AlignLeft | Qt::AlignVCenter,
                     elidedLabel(name, m_attachment.fileName, width() - left - 10));
    const QFont second = SupportText::font(11.5, 500);
    painter.setFont(second);
    painter.setPen(m_error.isEmpty() ? c.textSecondary : c.error);
    painter.drawText(QRectF(left, 28, width() - left - 10, 18), Qt::AlignLeft | Qt::AlignVCenter,
                     elidedLabel(second, m_error.isEmpty() ? m_attachment.displaySize() : m_error,
                                 width() - left - 10));
}

// --- message bubble --------------------------------------------------------------------------

MessageBubble::MessageBubble(const SupportMessage &message, qint64 ticketId, const QDateTime &now,
                             QWidget *parent)
    : QWidget(parent)
{
    setObjectName(message.isFromAdmin() ? u"adminMessage"_s : u"ownMessage"_s);
    const bool own = !message.isFromAdmin();
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto *column = new QWidget(this);
    // Works with the 4 to 1 stretch below: a 500 px row gives the column 400, while a 600 px row
    // would give 480 and is held at 440.
    column->setMaximumWidth(440);
    auto *items = new QVBoxLayout(column);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(5);
    QLabel *who = SupportText::label(own ? u"YOU"_s : u"KAVREL SUPPORT"_s,
                                     own ? &AppSemanticColors::textSecondary : &AppSemanticColors::accent,
                                     10.5, 700, column);
    who->setObjectName(u"messageSender"_s);
    const Qt::Alignment side = own ? Qt::AlignRight : Qt::AlignLeft;
    items->addWidget(who, 0, side);
    // A message can consist of attachments alone; an empty body gets no box.
    if (!message.body.isEmpty())
        items->addWidget(new MessageBodyBox(message.body, own, column), 0, side);
    for (const SupportAttachment &a : message.attachments)
        items->addWidget(new ScaledAttachmentBubbleTile(ticketId, a, column), 0, side);
    QLabel *time = SupportText::label(relativeTime(message.createdAt, now),
                                      &AppSemanticColors::textSecondary, 11, 400, column);
    time->setObjectName(u"messageTime"_s);
    items->addWidget(time, 0, side);
    // The free space goes before the column for the user's own messages and after it for
    // support's, which pushes them to opposite sides.
    if (own)
        row->addStretch(1);
    row->addWidget(column, 4);
    if (!own)
        row->addStretch(1);
    setAccessibleName((own ? u"You: "_s : u"Kavrel support: "_s) + message.body);
}

// The search has to be recursive, as findChildren is by default, because the tiles are children of
// the inner column and not of the bubble.
QList<ScaledAttachmentBubbleTile *> MessageBubble::tiles() const
{
    return findChildren<ScaledAttachmentBubbleTile *>();
}

// Ages are whole units rounded down: 59 s is "just now", 150 s is "2m ago", 7199 s is "1h ago".
// From seven full days on, the date is shown instead.
QString MessageBubble::relativeTime(const QDateTime &createdAt, const QDateTime &now)
{
    // Negative when createdAt lies after now, for instance when two clocks differ; that also reads
    // "just now".
    const qint64 seconds = createdAt.secsTo(now);
    if (seconds < 60)
        return u"just now"_s;
    if (seconds < 3600)
        return u"%1m ago"_s.arg(seconds / 60);
    if (seconds < 86400)
        return u"%1h ago"_s.arg(seconds / 3600);
    if (seconds < 7 * 86400)
        return u"%1d ago"_s.arg(seconds / 86400);
    // Converted to local time first, so the day is the user's own. Nothing is padded: 5 March 2025
    // becomes "5/3/2025".
    const QDate day = IsoTime::toLocal(createdAt).date();
    return u"%1/%2/%3"_s.arg(day.day()).arg(day.month()).arg(day.year());
}

// --- conversation ----------------------------------------------------------------------------

TicketThreadDialog::TicketThreadDialog(const SupportTicket &ticket, QWidget *parent)
    : QWidget(parent), m_ticket(ticket), m_repository(std::make_shared<SupportRepository>())
{
    setObjectName(u"ticketThreadDialog"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 14, 20, 16);
    column->setSpacing(10);

    auto *status = new QHBoxLayout;
    status->setSpacing(10);
    m_pill = new TicketStatusPill(this);
    status->addWidget(m_pill);
    QLabel *number = SupportText::label(u"Ticket #"_s + QString::number(ticket.id),
                                        &AppSemanticColors::textSecondary, 12.5, 600, this);
    number->setObjectName(u"ticketNumber"_s);
    status->addWidget(number);
    status->addStretch(1);
    column->addLayout(status);

    // The order in which pages are added matters: refresh() selects them by index, 0 for loading,
    // 1 for the error and 2 for the messages.
    m_body = new QStackedWidget(this);
    column->addWidget(m_body, 1);
    auto *loading = new QWidget(m_body);
    {
        auto *c = new QVBoxLayout(loading);
        c->addWidget(new SupportSpinner(34, loading), 0, Qt::AlignCenter);
    }
    m_body->addWidget(loading);
    auto *error = new QWidget(m_body);
    {
        auto *c = new QVBoxLayout(error);
        c->addStretch(1);
        c->addWidget(new SupportIcon(SupportIcons::errorOutline, 40, &AppSemanticColors::error, error), 0,
                     Qt::AlignHCenter);
        m_loadErrorText = SupportText::label(QString(), &AppSemanticColors::textPrimary, 14, 500, error);
        m_loadErrorText->setObjectName(u"threadError"_s);
        m_loadErrorText->setAlignment(Qt::AlignCenter);
        m_loadErrorText->setWordWrap(true);
        c->addWidget(m_loadErrorText);
        auto *retry = new SupportLinkButton(u"Try again"_s, error);
        retry->setObjectName(u"threadRetry"_s);
        connect(retry, &KitButton::tapped, this, [this] { reload(); });
        c->addWidget(retry, 0, Qt::AlignHCenter);
        c->addStretch(1);
    }
    m_body->addWidget(error);
    m_scroll = new QScrollArea(m_body);
    m_scroll->setObjectName(u"threadMessages"_s);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list = new QWidget;
    m_listColumn = new QVBoxLayout(m_list);
    m_listColumn->setContentsMargins(0, 4, 6, 4);
    m_listColumn->setSpacing(14);
    // This stretch stays the last item, so a short conversation sits at the top. Bubbles are
    // inserted by index ahead of it; appending one with addWidget would put it below the stretch.
    m_listColumn->addStretch(1);
    m_scroll->setWidget(m_list);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    // Scrolling changes the value, while a new content or view height changes the range; either
    // can bring the oldest built bubble near the view.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &TicketThreadDialog::buildOlderNearTop);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            &TicketThreadDialog::buildOlderNearTop);
    m_body->addWidget(m_scroll);

    // The composer.
    m_reopenNote = SupportText::label(u"Sending a message will reopen this ticket"_s,
                                      &AppSemanticColors::textSecondary, 12, 500, this);
    m_reopenNote->setObjectName(u"reopenNote"_s);
    column->addWidget(m_reopenNote);
    m_error = new SupportErrorBox(this);
    column->addWidget(m_error);
    // Holds one chip per pending file and is refilled by rebuildChips(); it takes no widgets until
    // a file is attached.
    m_chips = new QVBoxLayout;
    m_chips->setSpacing(6);
    column->addLayout(m_chips);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    m_attach = new SupportIconButton(SupportIcons::attach, u"Attach a file"_s, 38, this);
    m_attach->setObjectName(u"threadAttach"_s);
    connect(m_attach, &KitButton::tapped, this, [this] { pickAttachment(); });
    row->addWidget(m_attach, 0, Qt::AlignBottom);
    m_field = new QPlainTextEdit(this);
    m_field->setObjectName(u"threadField"_s);
    m_field->setAccessibleName(u"Message"_s);
    m_field->setPlaceholderText(u"Type a message… (Enter to send)"_s);
    // Tab moves on to the next control instead of typing a tab character into the message.
    m_field->setTabChangesFocus(true);
    m_field->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Enter has to be caught before the field handles it, or it would insert a line break.
    m_field->installEventFilter(this);
    {
        const AppSemanticColors &c = SupportText::colors();
        m_field->setStyleSheet(u"QPlainTextEdit { background: %1; color: %2; border: 1px solid %3;"
                               " border-radius: 8px; padding: 4px 8px; }"
                               " QPlainTextEdit:focus { border: 1px solid %4; }"_s.arg(
                                   c.surfaceElevated.name(), c.textPrimary.name(), c.border.name(),
                                   c.accent.name()));
    }
    connect(m_field, &QPlainTextEdit::textChanged, this, &TicketThreadDialog::fitField);
    row->addWidget(m_field, 1);
    m_send = new FlatDialogButton(u"Send"_s, FlatDialogButton::Primary, this);
    m_send->setObjectName(u"threadSend"_s);
    connect(m_send, &KitButton::tapped, this, [this] { send(); });
    row->addWidget(m_send, 0, Qt::AlignBottom);
    column->addLayout(row);
    fitField();
    // Waits for the event loop, because the dialog is not yet placed in a shell or shown during
    // construction. With the field as context, the call is dropped if the field is deleted first.
    QTimer::singleShot(0, m_field, [field = m_field] { field->setFocus(Qt::OtherFocusReason); });

    refresh();
    reload();
}

TicketThreadDialog::~TicketThreadDialog() = default;

// Returns the built bubbles from top to bottom. The closing stretch has no widget, so the cast
// yields null and it is skipped.
QList<MessageBubble *> TicketThreadDialog::bubbles() const
{
    QList<MessageBubble *> shown;
    for (int i = 0; i < m_listColumn->count(); ++i)
        if (auto *bubble = qobject_cast<MessageBubble *>(m_listColumn->itemAt(i)->widget()))
            shown.append(bubble);
    return shown;
}

void TicketThreadDialog::fitField()
{
    // One line, growing to four.
    const QFontMetrics metrics(m_field->font());
    // A QPlainTextEdit's document layout reports its height in lines, not pixels. Three lines at a
    // spacing of 17 give 3 x 17 + 20 = 71; from the fifth line on the field keeps four lines and
    // scrolls.
    const int lines = std::clamp(int(m_field->document()->documentLayout()->documentSize().height()), 1, 4);
    m_field->setFixedHeight(lines * metrics.lineSpacing() + 20);
}

// Enter sends and Shift+Enter breaks the line. Both are consumed, so during a running send plain
// Enter does nothing at all.
bool TicketThreadDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // The event goes no further, so the line break has to be inserted by hand.
            if (key->modifiers() & Qt::ShiftModifier)
                m_field->insertPlainText(u"\n"_s);
            else if (!m_sending)
                send();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Fetches the thread, also for "Try again" and after a sent reply. Messages already shown stay on
// screen while the new answer is awaited.
QCoro::Task<> TicketThreadDialog::reload()
{
    // Numbers the request so that only the latest one counts: if request 2 starts while 1 is still
    // waiting, the answer to 1 no longer matches and is dropped, whichever comes first.
    const quint64 serial = ++m_loadSerial;
    m_loadError.clear();
    refresh();
    QPointer self(this);
    const std::shared_ptr<SupportRepository> repository = m_repository;
    // Optional, so that a thread loaded with no messages differs from a failed load.
    std::optional<QList<SupportMessage>> loaded;
    QString failure;
    try {
        QList<SupportMessage> messages = co_await repository->fetchThread(m_ticket.id);
        loaded = std::move(messages);
    } catch (...) {
        failure = SupportText::shown(AppException::from(std::current_exception()).message());
    }
    // self has to be tested first, because m_loadSerial is itself a member of the dialog.
    if (!self || serial != m_loadSerial)
        co_return;
    m_loadError = failure;
    if (loaded)
        showMessages(std::move(*loaded));
    else
        refresh();
}

void TicketThreadDialog::showMessages(QList<SupportMessage> messages)
{
    m_messages = std::move(messages);
    // Set before the bubbles change: replacing them moves the scroll bar, which would otherwise
    // start building older ones at once. It stays set until scrollToEnd() has finished.
    m_settling = true;
    rebuildMessages();
    refresh();
    // After the next frame, once the list has its height.
    QTimer::singleShot(0, this, &TicketThreadDialog::scrollToEnd);
}

void TicketThreadDialog::rebuildMessages()
{
    // bubbles() returns a separate list, so deleting the widgets, which also removes them from the
    // layout, does not disturb this loop.
    for (MessageBubble *bubble : bubbles())
        delete bubble;
    m_firstBuilt = 0;
    if (!m_messages)
        return;
    // One reading of the clock for the whole batch, so that all its ages are measured from the
    // same moment.
    const QDateTime now = SupportClock::now();
    // Index of the oldest message that has a bubble; those before it wait for buildOlder(). If the
    // batch were 20, 50 messages would start at 30, and 12 would give -8, raised to 0.
    m_firstBuilt = std::max<qsizetype>(0, m_messages->size() - BubbleBatch);
    // Holds back repainting until the whole batch is in place.
    m_list->setUpdatesEnabled(false);
    int at = 0;
    for (qsizetype i = m_firstBuilt; i < m_messages->size(); ++i)
        m_listColumn->insertWidget(at++, new MessageBubble(m_messages->at(i), m_ticket.id, now, m_list));
    m_list->setUpdatesEnabled(true);
}

void TicketThreadDialog::buildOlderNearTop()
{
    // An m_firstBuilt of 0 means that no older message is left to build.
    if (m_settling || !m_messages || m_firstBuilt == 0)
        return;
    const QScrollBar *bar = m_scroll->verticalScrollBar();
    // Starts early, before the top is reached: with a 600 px view, at 300 px or less. A list
    // shorter than the view has value 0 and so qualifies too.
    if (bar->value() <= m_scroll->viewport()->height() / 2)
        buildOlder();
}

// Adds the batch before the oldest built bubble while keeping the visible messages where they are.
void TicketThreadDialog::buildOlder()
{
    const qsizetype from = std::max<qsizetype>(0, m_firstBuilt - BubbleBatch);
    QScrollBar *bar = m_scroll->verticalScrollBar();
    // Measured before anything is inserted, since the distance to the end is the one that growth
    // at the top leaves unchanged.
    const int fromBottom = bar->maximum() - bar->value();
    const QDateTime now = SupportClock::now();
    m_list->setUpdatesEnabled(false);
    // With from = 10 and m_firstBuilt = 30, messages 10 to 29 go to positions 0 to 19, in order
    // and ahead of the former first bubble.
    for (qsizetype i = from; i < m_firstBuilt; ++i)
        m_listColumn->insertWidget(int(i - from),
                                   new MessageBubble(m_messages->at(i), m_ticket.id, now, m_list));
    // Changed only after the loop, which uses the old value as its end.
    m_firstBuilt = from;
    m_list->setUpdatesEnabled(true);
    // The list grows above what is shown: once the bar has its new range, the same distance
    // from the end keeps the same messages on screen.
    m_settling = true;
    // Shared by both copies of the handler below, the one on the signal and the one on the timer,
    // so whichever runs first can disarm the other.
    auto once = std::make_shared<QMetaObject::Connection>();
    auto settle = [this, bar, fromBottom, once] {
        // An empty connection means that the other copy has already restored the position.
        if (!*once)
            return;
        disconnect(*once);
        *once = {};
        // Cleared before the value is set, so that this change can itself start another batch if
        // the view is still near the top.
        m_settling = false;
        // For example, value 100 of 1000 is 900 from the end; when the maximum has grown to 2500,
        // the bar goes to 1600.
        bar->setValue(std::max(0, bar->maximum() - fromBottom));
    };
    *once = connect(bar, &QScrollBar::rangeChanged, this, settle);
    QTimer::singleShot(0, this, settle); // a list laid out without a new range
}

void TicketThreadDialog::scrollToEnd()
{
    QScrollBar *bar = m_scroll->verticalScrollBar();
    auto *animation = new QPropertyAnimation(bar, "value", bar);
    animation->setDuration(220);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(bar->value());
    animation->setEndValue(bar->maximum());
    // Until the animation ends m_settling stays set, so passing near the top on the way down
    // builds nothing.
    connect(animation, &QAbstractAnimation::finished, this, [this] {
        m_settling = false;
        buildOlderNearTop(); // a first batch shorter than the view
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Lets the user choose a file and adds it to the pending ones. If the picker yields neither a file
// nor an error, the list and the message under it stay as they were.
QCoro::Task<> TicketThreadDialog::pickAttachment()
{
    if (m_sending)
        co_return;
    if (m_pending.size() >= MaxFiles) {
        m_composerError = u"You can attach up to 3 files per message"_s;
        refresh();
        co_return;
    }
    QPointer self(this);
    std::optional<PendingAttachment> picked;
    QString refusal;
    try {
        picked = co_await pickSupportAttachment();
    } catch (...) {
        refusal = SupportText::shown(AppException::from(std::current_exception()).message());
    }
    if (!self)
        co_return;
    // A file picked while a send has meanwhile begun is dropped, because that send works from its
    // own copy of the list.
    if (!refusal.isEmpty()) {
        m_composerError = refusal;
    } else if (picked && !m_sending) {
        // Checked again, as the list can have grown while the picker was open.
        if (m_pending.size() >= MaxFiles) {
            m_composerError = u"You can attach up to 3 files per message"_s;
        } else {
            m_pending.append(*picked);
            m_composerError.clear();
            rebuildChips();
        }
    }
    refresh();
}

void TicketThreadDialog::removeAttachment(qsizetype index)
{
    // The call comes from a chip through the event loop, so the index is checked against the list
    // as it is now, not as it was at the click.
    if (m_sending || index < 0 || index >= m_pending.size())
        return;
    m_pending.removeAt(index);
    rebuildChips();
    refresh();
}

// Replaces all chips, since each one carries its file's position. After file 0 of three is
// removed, the other two need the numbers 0 and 1.
void TicketThreadDialog::rebuildChips()
{
    // takeAt hands the layout item to the caller and does not free its widget, so both are deleted
    // here.
    while (QLayoutItem *item = m_chips->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (qsizetype i = 0; i < m_pending.size(); ++i) {
        auto *chip = new PendingAttachmentChip(m_pending[i].name, this);
        connect(chip, &PendingAttachmentChip::removeRequested, this, [this, i] {
            // Removing a file rebuilds the chips and deletes the one that is sending this signal.
            // The delay lets its handler return first.
            QTimer::singleShot(0, this, [this, i] { removeAttachment(i); });
        });
        m_chips->addWidget(chip);
    }
}

void TicketThreadDialog::refresh()
{
    m_pill->setResolved(m_ticket.isResolved());
    m_reopenNote->setVisible(m_ticket.isResolved());
    m_error->setMessage(m_composerError);
    m_loadErrorText->setText(m_loadError);
    // A load error takes precedence even when messages are present, and the loading page shows
    // only while there are neither.
    m_body->setCurrentIndex(!m_loadError.isEmpty() ? 1 : (m_messages ? 2 : 0));
    m_attach->setEnabled(!m_sending);
    m_field->setEnabled(!m_sending);
    m_send->setText(m_sending ? u"Sending…"_s : u"Send"_s);
    m_send->setInteractive(!m_sending);
    for (int i = 0; i < m_chips->count(); ++i)
        if (auto *chip = qobject_cast<PendingAttachmentChip *>(m_chips->itemAt(i)->widget()))
            chip->removeButton()->setEnabled(!m_sending);
}

// Uploads the pending files, then sends the reply with their ids. If any step fails, the text and
// files stay in the composer and the error is shown, so the user can send again.
QCoro::Task<> TicketThreadDialog::send()
{
    // Trimmed, so a message of spaces alone counts as empty and needs at least one file to be
    // sent.
    const QString text = m_field->toPlainText().trimmed();
    if (m_sending || (text.isEmpty() && m_pending.isEmpty()))
        co_return;
    // Set before the first wait; it stops a second send and, through refresh(), disables the
    // controls that change the text and files.
    m_sending = true;
    m_composerError.clear();
    refresh();
    QPointer self(this);
    const std::shared_ptr<SupportRepository> repository = m_repository;
    const QList<PendingAttachment> files = m_pending; // attaching and removing wait meanwhile
    const qint64 ticketId = m_ticket.id;
    std::optional<TicketReplyResult> result;
    QString failure;
    try {
        QList<qint64> ids;
        // One upload after another, so the ids keep the order of the files. A failure leaves the
        // loop at once and no reply is sent.
        for (const PendingAttachment &file : files) {
            const SupportAttachment uploaded =
                co_await repository->uploadAttachment(file.path, file.name);
            ids.append(uploaded.id);
        }
        TicketReplyResult reply = co_await repository->replyToTicket(ids, text, ticketId);
        result = std::move(reply);
    } catch (...) {
        failure = SupportText::shown(AppException::from(std::current_exception()).message());
    }
    if (!self)
        co_return;
    m_sending = false;
    if (result) {
        m_field->clear();
        m_pending.clear();
        rebuildChips();
        // The reply can change the ticket's status, so the answer's value is taken over; the pill
        // and the reopen note follow in refresh().
        m_ticket.status = result->status;
        m_ticket.resolvedAt = m_ticket.isResolved() ? std::optional(QDateTime::currentDateTime())
                                                    : std::nullopt;
        refresh();
        // Fetches the thread again so that the new message appears as the repository returns it.
        // The dialog may be deleted during this wait, and nothing after it touches a member.
        co_await reload();
        co_return;
    }
    m_composerError = failure;
    refresh();
}

QCoro::Task<> ScaledTicketThreadDialog::show(QWidget *context, SupportTicket ticket)
{
    // Marked as seen on opening, without waiting for the thread to load.
    SupportTicketService::instance().markSeen(ticket);
    auto *shell = new SupportDialogShell(ticket.category, QSize(640, 820),
                                         context ? context->window() : nullptr);
    // The dialog starts its first load in its constructor, so the request is already under way
    // when the shell is shown.
    shell->setBodyWidget(new TicketThreadDialog(ticket));
    co_await shell->showModal(context);
}
