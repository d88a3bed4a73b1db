/*
 * Builds the update panel and keeps it in step with the update service. The constructor creates
 * the widgets once, and refresh() afterwards only shows, hides and relabels them from the
 * service's stage, last result, progress and error. The button handlers call the service and leave
 * the widgets alone; the service's changed signal then brings the new state back through
 * refresh(). open() shows the dialog and, for a mandatory update, starts the installation once
 * control is back in the event loop. The small painted widgets at the top store a colour role, not
 * a colour, and look it up at each paint.
 */
#include "app/update_dialog.h"

#include "core/app/url_opener.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/kavrel_dialog_title_bar.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/themed_label.h"
#include "features/support/update_service.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr AppIcon updateIcon{0xe923};   // update
constexpr AppIcon downloadIcon{0xf090}; // download
constexpr AppIcon infoIcon{0xe88e};
constexpr AppIcon checkIcon{0xe5ca};    // check mark
constexpr AppIcon errorIcon{0xe000};
constexpr AppIcon folderIcon{0xe2c8};   // folder open

using ColorRole = QColor AppSemanticColors::*;

// Reads the colour through a member pointer at the moment of the call. Widgets that keep the role
// and call this from paintEvent() therefore show what the theme holds at that repaint.
QColor role(ColorRole r)
{
    return AppThemeContext::semanticColors().*r;
}

// The parent owns the label. Word wrap is on for every label made here, which makes its height
// depend on its width; panelSize() has to allow for that.
ThemedLabel *label(const QString &text, ColorRole color, double size, int weight,
                   QWidget *parent, const QString &name = {}, double spacing = 0)
{
    auto *l = new ThemedLabel(text, color, parent);
    l->setTextStyle(size, weight, spacing);
    l->setWordWrap(true);
    if (!name.isEmpty())
        l->setObjectName(name);
    return l;
}

// True while an installation is running. Idle and failed are not busy, so those are the stages in
// which the main button reacts and the dialog may be closed or left.
bool busy(UpdateInstallStage stage)
{
    return stage == UpdateInstallStage::downloading || stage == UpdateInstallStage::verifying ||
           stage == UpdateInstallStage::launching;
}

// One band of the panel: a fill and a hairline on the given edges.
class Band final : public QWidget
{
public:
    Band(ColorRole fill, bool lineAbove, bool lineBelow, QWidget *parent)
        : QWidget(parent), m_fill(fill), m_above(lineAbove), m_below(lineBelow)
    {
    }

protected:
    // The hairlines are painted over the fill inside the widget's own area, so they add nothing to
    // its size. With a height of 62 the lower line fills pixel row 61.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), role(m_fill));
        const QColor line = role(&AppSemanticColors::border);
        if (m_above)
            painter.fillRect(QRect(0, 0, width(), 1), line);
        if (m_below)
            painter.fillRect(QRect(0, height() - 1, width(), 1), line);
    }

private:
    ColorRole m_fill;
    bool m_above;
    bool m_below;
};

// A box in a colour: the colour at a faint tint with a border of it (or the border role).
class Box final : public QWidget
{
public:
    Box(ColorRole color, bool tinted, QWidget *parent)
        : QWidget(parent), m_color(color), m_tinted(tinted)
    {
    }

protected:
    // Without the tint m_color plays no part: fill and border both come from fixed roles, as with
    // the frame around the release notes.
    void paintEvent(QPaintEvent *) override
    {
        const QColor color = role(m_color);
        QPainter painter(this);
        painter.fillRect(rect(), m_tinted ? withOpacity(color, 0.10)
                                          : role(&AppSemanticColors::surfaceElevated));
        painter.setPen(QPen(m_tinted ? withOpacity(color, 0.45) : role(&AppSemanticColors::border),
                            1));
        // A pen one pixel wide is centred on its path, so the half-pixel inset puts it on whole
        // pixels: in a box 100 wide the path runs from 0.5 to 99.5 and the line covers columns 0
        // and 99.
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }

private:
    ColorRole m_color;
    bool m_tinted;
};

// An icon in a colour, optionally on a tinted square of it.
class IconMark final : public QWidget
{
public:
    // The size is the side of the fixed square the widget occupies, while glyph is the size handed
    // to the icon painter; with 34 and 19 the tile leaves room around the icon.
    IconMark(AppIcon icon, ColorRole color, int size, double glyph, bool tile, QWidget *parent)
        : QWidget(parent), m_icon(icon), m_color(color), m_glyph(glyph), m_tile(tile)
    {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QColor color = role(m_color);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_tile) {
            painter.setPen(QPen(withOpacity(color, 0.35), 1));
            painter.setBrush(withOpacity(color, 0.12));
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 1.7, 1.7);
        }
        AppIcons::paint(painter, m_icon, QRectF(rect()), m_glyph, color);
    }

private:
    AppIcon m_icon;
    ColorRole m_color;
    double m_glyph;
    bool m_tile;
};

// The header's small square close button with a cross.
class CloseSquare final : public KitButton
{
public:
    explicit CloseSquare(QWidget *parent) : KitButton(parent)
    {
        // The button paints only a cross and has no text, so the accessible name is what a screen
        // reader can announce.
        setObjectName(u"updateClose"_s);
        setAccessibleName(u"Close"_s);
        setFixedSize(26, 26);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor ink = role(&AppSemanticColors::textSecondary);
        painter.setPen(QPen(role(&AppSemanticColors::border), 1));
        painter.setBrush(isHovered() ? role(&AppSemanticColors::closeHover) : QColor(Qt::transparent));
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        AppIcons::paint(painter, AppIcons::close, QRectF(rect()), 15,
                        isHovered() ? role(&AppSemanticColors::textPrimary) : ink);
        // The focus ring sits one pixel further in than the border. Centred on 1.5 with a width of
        // 1.2 it covers 0.9 to 2.1, so border and ring can both be seen.
        if (hasFocus()) {
            painter.setPen(QPen(role(&AppSemanticColors::accent), 1.2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
        }
    }
};

// The bar shows no text of its own because the status label above it carries the percentage.
QProgressBar *progressBar(QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    bar->setObjectName(u"updateProgress"_s);
    bar->setTextVisible(false);
    bar->setFixedHeight(5);
    return bar;
}

} // namespace

// A null service means the shared instance. The service is held by reference, so it must outlive
// the dialog. The widgets are created here in their final order, and which of them are seen is
// left to refresh().
UpdateDialog::UpdateDialog(UpdateService *service, QWidget *parent)
    : KavrelDialogShell(u"Update"_s, parent),
      m_service(service ? *service : UpdateService::instance())
{
    setObjectName(u"updateDialog"_s);
    titleBar()->hide(); // the header band stands in its place
    auto *column = new QVBoxLayout(body());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header band.
    auto *header = new Band(&AppSemanticColors::surfaceElevated, false, true, body());
    auto *headerRow = new QHBoxLayout(header);
    // No left margin, so the accent bar touches the edge of the panel; the other sides keep their
    // distance.
    headerRow->setContentsMargins(0, 14, 14, 14);
    headerRow->setSpacing(12);
    auto *bar = new Band(&AppSemanticColors::accent, false, false, header);
    bar->setFixedSize(3, 30);
    headerRow->addWidget(bar, 0, Qt::AlignVCenter);
    headerRow->addWidget(new IconMark(updateIcon, &AppSemanticColors::accent, 34, 19, true, header),
                         0, Qt::AlignVCenter);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_heading = label(u"UPDATE AVAILABLE"_s, &AppSemanticColors::accent, 9.9, 800, header,
                      u"updateHeading"_s, 1.35);
    m_version = label(QString(), &AppSemanticColors::textPrimary, 13.5, 700, header,
                      u"updateVersion"_s);
    titles->addWidget(m_heading);
    titles->addWidget(m_version);
    // The stretch gives the titles all the spare width, which pushes the close button to the right
    // edge.
    headerRow->addLayout(titles, 1);
    m_close = new CloseSquare(header);
    connect(m_close, &KitButton::tapped, this, &UpdateDialog::closeButtonClicked);
    headerRow->addWidget(m_close, 0, Qt::AlignTop);
    column->addWidget(header);

    // Body band.
    auto *content = new Band(&AppSemanticColors::surface, false, false, body());
    auto *contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(17, 14, 17, 14);
    contentColumn->setSpacing(12);

    m_required = new Box(&AppSemanticColors::warning, true, content);
    {
        auto *row = new QHBoxLayout(m_required);
        row->setContentsMargins(10, 9, 10, 9);
        row->setSpacing(8);
        row->addWidget(new IconMark(infoIcon, &AppSemanticColors::warning, 18, 16, false,
                                    m_required),
                       0, Qt::AlignTop);
        auto *notice = label(u"This update is required to keep using Kavrel."_s,
                             &AppSemanticColors::textPrimary, 11.7, 600, m_required,
                             u"updateRequired"_s);
        row->addWidget(notice, 1);
    }
    contentColumn->addWidget(m_required);

    // Heading and frame share one plain container, so refresh() can hide the whole section with a
    // single call when there are no notes.
    m_notesBox = new QWidget(content);
    {
        auto *notesColumn = new QVBoxLayout(m_notesBox);
        notesColumn->setContentsMargins(0, 0, 0, 0);
        notesColumn->setSpacing(6);
        notesColumn->addWidget(label(u"WHAT'S NEW"_s, &AppSemanticColors::textSecondary, 9.9,
                                     800, m_notesBox, u"updateWhatsNew"_s, 1.35));
        auto *frame = new Box(&AppSemanticColors::border, false, m_notesBox);
        auto *frameColumn = new QVBoxLayout(frame);
        // One pixel on each side keeps the scroll area from covering the border that the frame
        // paints.
        frameColumn->setContentsMargins(1, 1, 1, 1);
        m_notes = label(QString(), &AppSemanticColors::textPrimary, 11.7, 400, frame,
                        u"updateNotes"_s);
        m_notes->setContentsMargins(9, 7, 9, 7);
        m_notes->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        auto *scroll = new QScrollArea(frame);
        scroll->setFrameShape(QFrame::NoFrame);
        // The label follows the width of the viewport and wraps there, so long lines need no
        // horizontal scroll bar.
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Long notes scroll inside this height instead of making the panel taller.
        scroll->setMaximumHeight(102);
        scroll->viewport()->setAutoFillBackground(false);
        scroll->setStyleSheet(u"QScrollArea { background: transparent; }"_s);
        scroll->setWidget(m_notes);
        frameColumn->addWidget(scroll);
        notesColumn->addWidget(frame);
    }
    contentColumn->addWidget(m_notesBox);

    {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(new IconMark(checkIcon, &AppSemanticColors::success, 18, 17, false, content),
                       0, Qt::AlignTop);
        m_saved = label(QString(), &AppSemanticColors::textSecondary, 11.7, 400, content,
                        u"updateSaved"_s);
        row->addWidget(m_saved, 1);
        contentColumn->addLayout(row);
    }

    m_status = label(QString(), &AppSemanticColors::textPrimary, 11.7, 600, content,
                     u"updateStatus"_s);
    contentColumn->addWidget(m_status);
    m_bar = progressBar(content);
    contentColumn->addWidget(m_bar);

    m_errorBox = new Box(&AppSemanticColors::error, true, content);
    {
        auto *row = new QHBoxLayout(m_errorBox);
        row->setContentsMargins(10, 9, 10, 9);
        row->setSpacing(8);
        row->addWidget(new IconMark(errorIcon, &AppSemanticColors::error, 18, 16, false,
                                    m_errorBox),
                       0, Qt::AlignTop);
        m_error = label(QString(), &AppSemanticColors::error, 11.7, 600, m_errorBox,
                        u"updateError"_s);
        row->addWidget(m_error, 1);
    }
    contentColumn->addWidget(m_errorBox);

    m_kept = new Box(&AppSemanticColors::success, true, content);
    {
        auto *keptColumn = new QVBoxLayout(m_kept);
        keptColumn->setContentsMargins(10, 9, 10, 9);
        keptColumn->setSpacing(8);
        m_keptPath = label(QString(), &AppSemanticColors::textPrimary, 11.7, 400, m_kept,
                           u"updateKeptInstaller"_s);
        // Lets the user select the path with the mouse and copy it.
        m_keptPath->setTextInteractionFlags(Qt::TextSelectableByMouse);
        keptColumn->addWidget(m_keptPath);
        auto *openFolder = new FlatDialogButton(u"Open folder"_s, FlatDialogButton::Outlined,
                                                m_kept);
        openFolder->setObjectName(u"updateOpenFolder"_s);
        openFolder->setIcon(folderIcon);
        // The path is asked for at the click, not stored when the button is built, and without an
        // installer the click does nothing. Separators are turned into Qt's form first, then
        // absolutePath() drops the file name: C:\Temp\setup.exe opens C:/Temp.
        connect(openFolder, &KitButton::tapped, this, [this] {
            if (const auto &path = m_service.downloadedInstaller())
                UrlOpener::open(QUrl::fromLocalFile(QFileInfo(QDir::fromNativeSeparators(*path))
                                                        .absolutePath()));
        });
        keptColumn->addWidget(openFolder, 0, Qt::AlignLeft);
    }
    contentColumn->addWidget(m_kept);
    column->addWidget(content);

    // Footer band: the buttons shown share its width equally.
    auto *footer = new Band(&AppSemanticColors::surfaceElevated, true, false, body());
    auto *footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(17, 12, 17, 12);
    footerRow->setSpacing(10);
    m_later = new FlatDialogButton(u"Later"_s, FlatDialogButton::Secondary, footer);
    m_later->setObjectName(u"updateLater"_s);
    connect(m_later, &KitButton::tapped, this, &UpdateDialog::later);
    m_continue = new FlatDialogButton(u"Continue for now"_s, FlatDialogButton::Secondary, footer);
    m_continue->setObjectName(u"updateContinue"_s);
    connect(m_continue, &KitButton::tapped, this, &UpdateDialog::continueForNow);
    m_main = new FlatDialogButton(u"Update Now"_s, FlatDialogButton::Primary, footer);
    m_main->setObjectName(u"updateMain"_s);
    m_main->setIcon(downloadIcon);
    connect(m_main, &KitButton::tapped, this, &UpdateDialog::mainClicked);
    footerRow->addWidget(m_later, 1);
    footerRow->addWidget(m_continue, 1);
    footerRow->addWidget(m_main, 1);
    column->addWidget(footer);

    // The signal reports only later changes, so refresh() is also called once by hand to show the
    // state the service is in now. With the dialog as receiver, Qt drops the connection when the
    // dialog is destroyed.
    connect(&m_service, &UpdateService::changed, this, &UpdateDialog::refresh);
    refresh();
}

// The barrier setting is made before the dialog is shown. The service is then read through the
// dialog, so a null argument has already been resolved to the shared instance.
UpdateDialog *UpdateDialog::open(QWidget *context, bool barrierDismissible, UpdateService *service)
{
    auto *dialog = new UpdateDialog(service);
    dialog->setBarrierDismissible(barrierDismissible);
    dialog->openOver(context);
    UpdateService &updates = dialog->m_service;
    const auto &result = updates.lastResult();
    // Only the idle stage starts by itself: a running installation is not started twice, and a
    // failed one waits for the user to press Retry.
    if (result && result->mandatory && updates.stage() == UpdateInstallStage::idle) {
        // Right after the first frame, if the dialog is still open then.
        QPointer<UpdateDialog> guard(dialog);
        // The timer is bound to the dialog, so it does not fire once the dialog is gone. The stage
        // is checked again because an installation may have begun between the opening and this
        // call.
        QTimer::singleShot(0, dialog, [guard] {
            if (guard && guard->isVisible() &&
                guard->m_service.stage() == UpdateInstallStage::idle)
                guard->m_service.downloadAndInstall();
        });
    }
    return dialog;
}

// Fits the panel to its content, within the room given. With a body height of 340 the result is
// 357 by 344; in a room of 300 by 320 it is 300 by 320.
QSize UpdateDialog::panelSize(const QSize &room) const
{
    const int width = std::min(PanelWidth, room.width());
    int height = body()->sizeHint().height();
    // Wrapped labels grow taller as the width shrinks, which the plain size hint does not reflect
    // for this exact width. Taking the larger of both heights keeps the lower bands from being
    // squeezed.
    if (body()->layout() && body()->layout()->hasHeightForWidth())
        height = std::max(height, body()->layout()->totalHeightForWidth(width));
    return {width, std::min(height + 4, room.height())}; // the accent stripe and the outline
}

// The shell paints first, so the shadow lies on top of what it drew. When the dialog does not
// cover the window there is no shadow. An opacity of 0.22 gives 56.1, rounded to an alpha of 56.
void UpdateDialog::paintEvent(QPaintEvent *event)
{
    KavrelDialogShell::paintEvent(event);
    if (!coversWindow())
        return;
    // A flat shadow, offset down and to the right, under the panel.
    QPainter painter(this);
    painter.fillRect(QRectF(panel()->geometry()).translated(4.25, 4.25),
                     QColor(0, 0, 0, qRound(0.22 * 255)));
}

// Decides whether the dialog may be put off. A running installation always forbids it; otherwise
// it is allowed without a result, for an optional update, or once an installer has been kept. A
// required update that failed with no installer gives false, the case in which refresh() offers
// Continue.
bool UpdateDialog::isDismissible() const
{
    const auto &result = m_service.lastResult();
    if (busy(m_service.stage()))
        return false;
    // A build that installs nothing cannot hold the user at a required update it keeps.
    return !result || !result->mandatory || m_service.downloadedInstaller().has_value();
}

// The cross is hidden while the dialog cannot be put off, but the rule is checked here too, so a
// call that arrives by another way cannot close it either.
void UpdateDialog::closeButtonClicked()
{
    if (!isDismissible())
        return;
    later();
}

// Tells the service before closing, so that no member is used after the close has begun.
void UpdateDialog::later()
{
    m_service.dismiss();
    closeWithoutValue();
}

// Does not ask isDismissible(), which is false in the very case where this button is shown: a
// required update that has failed.
void UpdateDialog::continueForNow()
{
    m_service.continueForNow();
    closeWithoutValue();
}

// Serves both Update Now and Retry. A press that arrives while an installation runs is ignored,
// and a failed state is cleared before the new attempt.
void UpdateDialog::mainClicked()
{
    const UpdateInstallStage stage = m_service.stage();
    if (busy(stage))
        return;
    if (stage == UpdateInstallStage::failed)
        m_service.resetInstallState();
    m_service.downloadAndInstall();
}

// Derives the whole appearance from the service and remembers nothing between calls, so it can run
// at any time and any number of times.
void UpdateDialog::refresh()
{
    const auto &result = m_service.lastResult();
    // Without a result there is no version or notes to read, so the body is hidden and the rest,
    // including the layout, is skipped.
    body()->setVisible(result.has_value());
    if (!result)
        return;
    const UpdateInstallStage stage = m_service.stage();
    const bool isBusy = busy(stage);
    // Worked out once, so that the close button, Later and Continue follow the same answer.
    const bool dismissible = isDismissible();

    m_version->setText(u"Kavrel "_s + result->version);
    m_required->setVisible(result->mandatory);
    // Missing notes and notes made only of white space both end up empty, which hides the section.
    const QString notes = result->releaseNotes.value_or(QString()).trimmed();
    m_notesBox->setVisible(!notes.isEmpty());
    m_notes->setText(notes);
    m_saved->setText(m_service.installs()
                         ? u"Everything you've entered is saved automatically. Kavrel will briefly "
                           "close to install this update, then reopen on its own."_s
                         : u"The installer will be downloaded and verified; this build does not "
                           "install it."_s);

    m_status->setVisible(isBusy);
    m_bar->setVisible(isBusy);
    // Progress is a fraction: 0.4256 reads 43% in the text and sets the bar to 425 of 1000, since
    // the text rounds and the bar cuts off. The range is set every time because the later stages
    // replace it with an endless one.
    if (stage == UpdateInstallStage::downloading) {
        m_status->setText(u"Downloading update… "_s +
                          QString::number(m_service.progress() * 100, 'f', 0) + u"%"_s);
        m_bar->setRange(0, 1000);
        m_bar->setValue(int(m_service.progress() * 1000));
    } else if (isBusy) {
        m_status->setText(stage == UpdateInstallStage::verifying ? u"Verifying installer…"_s
                                                                 : u"Launching installer…"_s);
        m_bar->setRange(0, 0); // runs without a fill value
    }
    m_errorBox->setVisible(stage == UpdateInstallStage::failed);
    // The text is set even while the box is hidden, with a general sentence when the service gives
    // no error.
    m_error->setText(m_service.error().value_or(u"Something went wrong."_s));

    const auto &kept = m_service.downloadedInstaller();
    // The kept installer is shown only when idle, so it disappears during a new download and
    // beside an error even if the path is still known.
    m_kept->setVisible(kept.has_value() && stage == UpdateInstallStage::idle);
    if (kept)
        m_keptPath->setText(u"Installer downloaded and verified: "_s + *kept);

    // An idle optional update shows Later and Update Now, a required one being downloaded shows
    // only the disabled main button, and a required one that failed without an installer shows
    // Continue and Retry.
    m_close->setVisible(dismissible);
    m_later->setVisible(dismissible);
    // A required update that could not be fetched (a blocked host, a bad file) must not stop
    // the till: it asks again at the next check.
    m_continue->setVisible(!dismissible && stage == UpdateInstallStage::failed);
    if (isBusy)
        m_main->setText(u"Please wait…"_s);
    else if (stage == UpdateInstallStage::failed)
        m_main->setText(u"Retry"_s);
    else
        m_main->setText(u"Update Now"_s);
    m_main->setInteractive(!isBusy);
    // Comes last because the texts and visibility set above change the height the panel needs.
    layoutPanel();
}
