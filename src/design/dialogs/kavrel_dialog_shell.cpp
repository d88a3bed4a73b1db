#include "design/dialogs/kavrel_dialog_shell.h"

#include "core/utils/huge_pages.h"
#include "core/utils/signal_await.h"
#include "design/buttons/destructive_action.h"
#include "design/dialogs/kavrel_dialog_title_bar.h"
#include "design/theme/app_theme_context.h"
#include "design/theme/motion.h"
#include "design/theme/soft_shadow.h"

#include <QApplication>
#include <QBackingStore>
#include <QBoxLayout>
#include <QGraphicsEffect>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVariantAnimation>

#include <cstring>

using namespace Qt::StringLiterals;

namespace {

constexpr double edgeGap = 20.4; // the panel keeps this far from every window edge
constexpr double stripeHeight = 1.7;

// The panel: surface fill and a 0.85-wide outline; it takes its own clicks, so only clicks on
// the barrier reach the dialog.
class DialogPanel final : public QWidget
{
public:
    explicit DialogPanel(QWidget *parent) : QWidget(parent)
    {
        setObjectName(u"dialogPanel"_s);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppSemanticColors &c = AppThemeContext::semanticColors();
        QPainter painter(this);
        painter.fillRect(rect(), c.surface);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(c.dialogOutline, 0.85));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(rect()).adjusted(0.425, 0.425, -0.425, -0.425));
    }
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
};

class AccentStripe final : public QWidget
{
public:
    explicit AccentStripe(QWidget *parent) : QWidget(parent) { setFixedHeight(2); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(QRectF(0, 0, width(), stripeHeight),
                         AppThemeContext::semanticColors().accentStripe);
    }
};

// Draws the panel scaled about its centre and faded in step with the entrance (0.95 -> 1.0,
// opacity (scale - 0.95) / 0.05).
class EntranceEffect final : public QGraphicsEffect
{
public:
    explicit EntranceEffect(QObject *parent) : QGraphicsEffect(parent) {}
    void setScale(double scale)
    {
        m_scale = scale;
        update();
    }

protected:
    void draw(QPainter *painter) override
    {
        QPoint offset;
        const QPixmap pixmap = sourcePixmap(Qt::DeviceCoordinates, &offset);
        if (pixmap.isNull())
            return;
        const double dpr = pixmap.devicePixelRatio();
        const QRectF box(offset, QSizeF(pixmap.size()) / dpr);
        painter->save();
        painter->setWorldTransform(QTransform());
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->setOpacity(std::clamp((m_scale - 0.95) / 0.05, 0.0, 1.0));
        const QPointF centre = box.center();
        painter->translate(centre);
        painter->scale(m_scale, m_scale);
        painter->translate(-centre);
        painter->drawPixmap(box.topLeft(), pixmap);
        painter->restore();
    }

private:
    double m_scale = 0.95;
};

const QColor barrierColor(0, 0, 0, qRound(0.35 * 255));

// The picture the backdrops are copied into, kept from dialog to dialog: a window's worth of
// fresh memory costs a first touch of every page, which is most of what copying it costs. A
// dialog opened while another holds it gets a picture of its own.
QImage &backdropBuffer()
{
    static QImage buffer;
    return buffer;
}

// A picture shaped like `like` in memory asked for in large pages (a window's worth is then a
// few faults, not a thousand).
QImage imageShapedLike(const QImage &like)
{
    const qsizetype line = like.bytesPerLine();
    void *data = HugePages::allocate(std::size_t(line) * std::size_t(like.height()));
    if (!data)
        return QImage(like.size(), like.format());
    return QImage(static_cast<uchar *>(data), like.width(), like.height(), line, like.format(),
                  HugePages::release, data);
}

// What the window shows now, straight from its backing store (what was last painted is what
// is on screen), or null where the store holds no image of the window's size.
const QImage *shownImage(QWidget *window)
{
    QBackingStore *store = window->backingStore();
    QPaintDevice *device = store ? store->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image)
        return nullptr;
    const auto *image = static_cast<const QImage *>(device);
    if (image->isNull() || image->size() != window->size() * window->devicePixelRatio())
        return nullptr;
    return image;
}

bool platformComposites()
{
    const QString platform = QGuiApplication::platformName();
    return platform == u"windows"_s || platform == u"cocoa"_s || platform.startsWith(u"wayland"_s);
}

} // namespace

KavrelDialogShell::KavrelDialogShell(const QString &title, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_panel(new DialogPanel(this)),
      m_titleBar(new KavrelDialogTitleBar(title, m_panel)), m_body(new QWidget(m_panel))
{
    setObjectName(u"kavrelDialogShell"_s);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);
    setAccessibleName(title);
    m_translucent = platformComposites();
    if (m_translucent)
        setAttribute(Qt::WA_TranslucentBackground);

    auto *column = new QVBoxLayout(m_panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new AccentStripe(m_panel));
    column->addWidget(m_titleBar);
    column->addWidget(m_body, 1);
    m_body->setObjectName(u"dialogBody"_s);
    m_body->installEventFilter(this);
    connect(m_titleBar, &KavrelDialogTitleBar::closeRequested, this,
            &KavrelDialogShell::closeButtonClicked);
}

KavrelDialogShell::~KavrelDialogShell()
{
    if (m_host)
        m_host->removeEventFilter(this);
    // Deleted while open (its window went away): whoever awaits it still gets an answer.
    if (!m_closed) {
        m_closed = true;
        m_value.reset();
        emit closed();
    }
}

KavrelDialogShell *KavrelDialogShell::of(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->parentWidget())
        if (auto *shell = qobject_cast<KavrelDialogShell *>(w))
            return shell;
    return nullptr;
}

void KavrelDialogShell::setBodyWidget(QWidget *child)
{
    delete m_body->layout();
    auto *layout = new QVBoxLayout(m_body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
}

void KavrelDialogShell::setTitle(const QString &title)
{
    m_titleBar->setTitle(title);
    setWindowTitle(title);
    setAccessibleName(title);
}

void KavrelDialogShell::closeWith(const QVariant &value)
{
    m_value = value;
    done(QDialog::Accepted);
}

void KavrelDialogShell::closeWithoutValue()
{
    m_value.reset();
    done(QDialog::Rejected);
}

void KavrelDialogShell::closeButtonClicked()
{
    closeWithoutValue();
}

void KavrelDialogShell::done(int result)
{
    if (m_closed)
        return;
    m_closed = true;
    if (result != QDialog::Accepted)
        m_value.reset();
    QDialog::done(result);
    emit closed();
}

void KavrelDialogShell::openOver(QWidget *context)
{
    QWidget *host = context ? context->window() : QApplication::activeWindow();
    if (host == this)
        host = nullptr;
    m_host = host;
    if (m_host && parentWidget() != m_host)
        setParent(m_host, windowFlags()); // modal for that window, and kept above it
    if (m_host) {
        m_host->installEventFilter(this);
        if (!m_translucent && m_host->isVisible())
            takeBackdrop();
    }
    coverWindow();
    setWindowModality(m_host ? Qt::WindowModal : Qt::ApplicationModal);
    QWidget::show();
    activateWindow();
}

QCoro::Task<std::optional<QVariant>> KavrelDialogShell::showModal(QWidget *context)
{
    // The value is copied as the dialog closes: it deletes itself right after. The wake-up goes
    // through a relay of this frame, not the dialog, whose deletion would drop it.
    auto answer = std::make_shared<std::optional<QVariant>>();
    DialogAnswerRelay relay;
    connect(this, &KavrelDialogShell::closed, &relay, [this, answer, &relay] {
        *answer = m_value;
        emit relay.answered();
    });
    openOver(context);
    if (!m_closed)
        co_await SignalAwait(&relay, &DialogAnswerRelay::answered);
    co_return *answer;
}

void KavrelDialogShell::takeBackdrop()
{
    // Every pixel of the window is painted from here on: nothing to fill beneath.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // What was changed in this turn (a toast taken away, a button let go) is painted first:
    // the dialog must not keep a state the window has already left behind it.
    QCoreApplication::sendPostedEvents(m_host, QEvent::UpdateRequest);
    QImage &buffer = backdropBuffer();
    if (const QImage *shown = shownImage(m_host)) {
        if (buffer.size() != shown->size() || buffer.format() != shown->format() ||
            buffer.bytesPerLine() != shown->bytesPerLine() || !buffer.isDetached())
            buffer = imageShapedLike(*shown);
        std::memcpy(buffer.bits(), shown->constBits(), std::size_t(shown->sizeInBytes()));
        buffer.setDevicePixelRatio(m_host->devicePixelRatio());
    } else {
        buffer = m_host->grab().toImage();
    }
    QPainter painter(&buffer);
    painter.fillRect(QRect(QPoint(0, 0), buffer.deviceIndependentSize().toSize()), barrierColor);
    painter.end();
    m_backdrop = buffer;
}

void KavrelDialogShell::coverWindow()
{
    if (m_host && m_host->isVisible()) {
        setGeometry(m_host->geometry());
        return;
    }
    // No window to cover: the dialog is just the panel, centred on the screen, with no barrier
    // around it (there is nothing to dim).
    const QSize room = (screen() ? screen()->availableSize() : QSize(1280, 720)) -
                       QSize(qRound(2 * edgeGap), qRound(2 * edgeGap));
    // The content's final size before the window is shown: growing a shown window afterwards
    // leaves parts of it unpainted on a display without a window manager.
    ensurePolished();
    if (m_panel->layout())
        m_panel->layout()->activate();
    const QSize size = panelSize(room);
    resize(size);
    if (screen())
        move(screen()->availableGeometry().center() - QPoint(size.width() / 2, size.height() / 2));
}

QSize KavrelDialogShell::panelSize(const QSize &room) const
{
    // As wide as the content asks, as high as it needs; never beyond the room.
    const QSize content = m_body->sizeHint().expandedTo(m_body->minimumSizeHint());
    const int width = std::min(std::max(content.width(), 240), room.width());
    const int chrome = 2 + m_titleBar->height();
    int bodyHeight = content.height();
    if (m_body->layout() && m_body->layout()->hasHeightForWidth())
        bodyHeight = std::max(bodyHeight, m_body->layout()->totalHeightForWidth(width));
    int maxHeight = room.height();
    if (m_heightShare > 0 && coversWindow())
        maxHeight = std::min(maxHeight, int(m_heightShare * height()));
    return QSize(width, std::min(chrome + bodyHeight, maxHeight));
}

void KavrelDialogShell::layoutPanel()
{
    if (!coversWindow()) {
        m_panel->setGeometry(rect());
        m_panel->update(); // the panel covers the whole dialog: it is what must be drawn again
        return;
    }
    const QSize room(std::max(0, width() - qRound(2 * edgeGap)),
                     std::max(0, height() - qRound(2 * edgeGap)));
    const QSize size = panelSize(room);
    m_panel->setGeometry((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(),
                         size.height());
    update();
}

void KavrelDialogShell::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    layoutPanel();
}

void KavrelDialogShell::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    guardDestructiveActions();
    layoutPanel();
    startEntrance();
}

void KavrelDialogShell::guardDestructiveActions()
{
    // Enter must not land on a destructive action the user has not chosen: such a push button is
    // never the automatic default, and the first focus goes to the first other control.
    for (QPushButton *button : findChildren<QPushButton *>())
        if (DestructiveAction::isMarked(button)) {
            button->setAutoDefault(false);
            button->setDefault(false);
        }
    const auto takesFocus = [this](QWidget *w) {
        return isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() &&
               w->isVisibleTo(this);
    };
    QWidget *focus = focusWidget();
    if (!focus || focus == this) {
        // Where activation will put the focus: the first control of the focus chain.
        focus = nullptr;
        for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain())
            if (takesFocus(w)) {
                focus = w;
                break;
            }
    }
    if (!DestructiveAction::isMarked(focus))
        return;
    for (QWidget *w = focus->nextInFocusChain(); w && w != focus; w = w->nextInFocusChain())
        if (w != this && takesFocus(w) && !DestructiveAction::isMarked(w)) {
            w->setFocus(Qt::OtherFocusReason);
            return;
        }
    setFocus(Qt::OtherFocusReason);
}

void KavrelDialogShell::startEntrance()
{
    const int duration = Motion::duration(200);
    if (duration <= 0)
        return;
    auto *effect = new EntranceEffect(m_panel);
    m_panel->setGraphicsEffect(effect);
    m_entrance = new QVariantAnimation(this);
    m_entrance->setStartValue(0.95);
    m_entrance->setEndValue(1.0);
    m_entrance->setDuration(duration);
    m_entrance->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_entrance, &QVariantAnimation::valueChanged, effect,
            [effect](const QVariant &value) { effect->setScale(value.toDouble()); });
    connect(m_entrance, &QVariantAnimation::finished, this, [this] {
        m_panel->setGraphicsEffect(nullptr); // no effect cost once the panel stands
    });
    m_entrance->start(QAbstractAnimation::DeleteWhenStopped);
}

bool KavrelDialogShell::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        coverWindow();
    if (watched == m_body && event->type() == QEvent::LayoutRequest) {
        if (coversWindow())
            layoutPanel();
        else if (isVisible())
            coverWindow(); // the dialog itself follows the panel's new size
    }
    return QDialog::eventFilter(watched, event);
}

void KavrelDialogShell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!coversWindow())
        return; // the panel fills the whole dialog
    if (!m_backdrop.isNull()) {
        painter.drawImage(rect(), m_backdrop); // dimmed already
    } else {
        if (m_translucent) {
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(rect(), Qt::transparent);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        } else {
            painter.fillRect(rect(), AppThemeContext::semanticColors().appBackground);
        }
        painter.fillRect(rect(), barrierColor);
    }
    const QRect panel = m_panel->geometry();
    paintLargeSoftShadow(painter, panel, QColor(0, 0, 0, qRound(0.15 * 255)), QPoint(0, 10), 30);
    paintLargeSoftShadow(painter, panel, QColor(0, 0, 0, qRound(0.08 * 255)), QPoint(0, 4), 10);
}

void KavrelDialogShell::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (!m_panel->geometry().contains(event->position().toPoint()) && m_barrierDismissible)
        closeWithoutValue();
}

void KavrelDialogShell::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        closeButtonClicked(); // Esc does what the close button does
        return;
    }
    QDialog::keyPressEvent(event);
}
