/*
 * Shows the state of app updates in one settings card and lets the user check, confirm and
 * install. UpdateService holds the stage, progress, last result and kept installer path; its
 * changed signal runs rebuild, which discards the inner card and builds a new one from what the
 * service reports at that moment. Button taps go the other way, through check and
 * confirmAndInstall, which start coroutines on the service. The checking flag has to outlive the
 * card being replaced, so it sits in m_state and not in a widget. The small painted widgets store
 * a colour role and look the colour up on each paint.
 */
#include "features/support/ui/updates_section.h"

#include "core/app/url_opener.h"
#include "core/theme/text_style.h"
#include "core/theme/theme_controller.h"
#include "design/buttons/flat_button.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/kavrel_dialog_shell.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/max_lines_label.h"
#include "design/widgets/themed_label.h"
#include "features/settings/ui/settings_card.h"
#include "features/support/update_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr AppIcon updateIcon{0xe923};      // update
constexpr AppIcon downloadIcon{0xf090};    // download
constexpr AppIcon refreshIcon{0xe5d5};     // refresh
constexpr AppIcon checkIcon{0xe86c};       // check circle
constexpr AppIcon newReleaseIcon{0xef76};  // new releases
constexpr AppIcon errorIcon{0xe000};       // error
constexpr AppIcon folderIcon{0xe2c8};      // folder open

using ColorRole = QColor AppSemanticColors::*;

// Resolves a role against the semantic colours current at the time of the call. A widget that
// keeps the role instead of a QColor therefore picks up another theme on its next paint, without
// being told.
QColor role(ColorRole r)
{
    return AppThemeContext::semanticColors().*r;
}

// Word wrap is on for every label made here, so long sentences and error texts grow downwards
// instead of widening the card. The object name is set only when one is passed.
ThemedLabel *label(const QString &text, ColorRole color, double size, int weight, QWidget *parent,
                   const QString &name = {})
{
    auto *l = new ThemedLabel(text, color, parent);
    l->setTextStyle(size, weight);
    l->setWordWrap(true);
    if (!name.isEmpty())
        l->setObjectName(name);
    return l;
}

// A small rounded chip: the colour at 12 % behind its text in the colour.
class Chip final : public QLabel
{
public:
    Chip(const QString &text, ColorRole color, QWidget *parent, const QString &name)
        : QLabel(text, parent), m_color(color)
    {
        setObjectName(name);
        setTextFormat(Qt::PlainText);
        // The font is fixed at construction, while the colour is read in paintEvent; a theme with
        // another font family shows only on a newly built chip.
        setFont(designFont(AppThemeContext::theme().fontFamily, 9.9, 800, 1.1));
        // These margins enter QLabel's size hint, and with the fixed size policy they alone make
        // the room around the text. paintEvent centres the text in what they leave.
        setContentsMargins(8, 3, 8, 3);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QColor color = role(m_color);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(withOpacity(color, 0.35), 1));
        painter.setBrush(withOpacity(color, 0.12));
        // Half a pixel is taken off each side so that the 1 px outline, which is centred on its
        // path, stays inside the widget. The radius is half the remaining height, which gives
        // round ends: a 20 px high chip has a 19 px box and a radius of 9.5.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        // The base class's painting is replaced entirely, so the label's own font has to be handed
        // to the painter here.
        painter.setFont(font());
        painter.setPen(color);
        painter.drawText(contentsRect(), Qt::AlignCenter, text());
    }

private:
    ColorRole m_color;
};

// An icon in a round tinted disc of its colour.
class IconDisc final : public QWidget
{
public:
    IconDisc(AppIcon icon, ColorRole color, QWidget *parent)
        : QWidget(parent), m_icon(icon), m_color(color)
    {
        setFixedSize(36, 36);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QColor color = role(m_color);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(color, 0.14));
        // The disc fills the whole fixed 36 px square; the glyph is painted over it at size 20 in
        // the same colour at full strength.
        painter.drawEllipse(QRectF(rect()));
        AppIcons::paint(painter, m_icon, QRectF(rect()), 20, color);
    }

private:
    AppIcon m_icon;
    ColorRole m_color;
};

// A box with a thin border: the colour at 35 % (the border role when none) over a faint tint.
class Box final : public QWidget
{
public:
    // The tint also picks the style. Above 0 it is the opacity of the fill and the border takes
    // the same colour; at 0 the box uses the elevated surface and the border role, and the colour
    // passed in has no effect.
    Box(ColorRole color, double tint, QWidget *parent) : QWidget(parent), m_color(color), m_tint(tint)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QColor color = role(m_color);
        QPainter painter(this);
        painter.fillRect(rect(), m_tint > 0 ? withOpacity(color, m_tint)
                                            : role(&AppSemanticColors::surfaceElevated));
        painter.setPen(QPen(m_tint > 0 ? withOpacity(color, 0.35) : role(&AppSemanticColors::border),
                            1));
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }

private:
    ColorRole m_color;
    double m_tint;
};

// "v1.2.3" in the accent colour on a rounded tint, at the right end of the header.
class VersionPill final : public QLabel
{
public:
    VersionPill(const QString &text, QWidget *parent) : QLabel(text, parent)
    {
        setObjectName(u"updatesInstalledVersion"_s);
        setTextFormat(Qt::PlainText);
        setFont(designFont(AppThemeContext::theme().fontFamily, 10.8, 700, 0.3));
        setContentsMargins(9, 3, 9, 3);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QColor accent = role(&AppSemanticColors::accent);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(accent, 0.12));
        // There is no outline here, so the shape can use the full rect without the half-pixel
        // inset that Chip needs.
        painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        painter.setFont(font());
        painter.setPen(accent);
        painter.drawText(contentsRect(), Qt::AlignCenter, text());
    }
};

// The chunk and groove colours are written into the style sheet as text, so an existing bar keeps
// the colours of the theme it was built under. The 3 px radius is half the fixed height of 6,
// which rounds the ends fully.
QProgressBar *progressBar(QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    bar->setObjectName(u"updatesProgressBar"_s);
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    // HexArgb keeps the alpha of the faint groove in the colour name; the plain name() used for
    // the opaque chunk would drop it.
    bar->setStyleSheet(u"QProgressBar { background: %1; border: none; border-radius: 3px; }"
                       " QProgressBar::chunk { background: %2; border-radius: 3px; }"_s.arg(
                           withOpacity(c.accent, 0.15).name(QColor::HexArgb), c.accent.name()));
    return bar;
}

} // namespace

// Without a service argument the section uses the shared instance. The service is held by
// reference and must outlive this widget.
UpdatesSection::UpdatesSection(QWidget *parent, UpdateService *service)
    : QWidget(parent), m_service(service ? *service : UpdateService::instance())
{
    setObjectName(u"updatesSection"_s);
    // Read before the header is built, because the version pill shows it; an empty version leaves
    // the header without a pill.
    m_state.installedVersion = QCoreApplication::applicationVersion();
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *card = new SettingsCard(this);
    card->addHeaderBand(updateIcon, u"UPDATES"_s,
                        m_state.installedVersion.isEmpty()
                            ? nullptr
                            : new VersionPill(u"v"_s + m_state.installedVersion, card));
    outer->addWidget(card);
    outer->addStretch(1);
    // Only the card's inner column is kept. rebuild swaps the widget inside it, while the header
    // band with the version pill stays as built here.
    m_column = card->column();
    connect(&m_service, &UpdateService::changed, this, &UpdatesSection::rebuild);
    // The progress bar's colours are set when it is built.
    connect(&ThemeController::instance(), &ThemeController::themeChanged, this,
            &UpdatesSection::rebuild);
    rebuild();
}

// Runs one check at a time. The result is not returned: it is left in the service, where rebuild
// reads it. The button handlers drop the returned task, which works because a QCoro task starts at
// the call and runs on without its handle.
QCoro::Task<> UpdatesSection::check()
{
    if (m_state.checking)
        co_return;
    // Set before rebuild, so the new card's button already reads as busy and a second call returns
    // at the guard above.
    m_state.checking = true;
    rebuild();
    // The section can be destroyed while the check is awaited, for example when its page closes.
    // The guarded pointer detects that before any member is touched again.
    QPointer self(this);
    co_await m_service.checkNow();
    if (!self)
        co_return;
    m_state.checking = false;
    // Needed even if the service reports no change, since only a new card brings the check button
    // back from its busy state.
    rebuild();
}

// Asks first, then downloads. Version is taken by value because the button whose action supplied
// it can be deleted by a rebuild while the dialog is open. After the wait only the service and
// this copy are used, not the section or the context.
QCoro::Task<> UpdatesSection::confirmAndInstall(QWidget *context, UpdateService &service,
                                                QString version)
{
    // Created without a parent, as it is handed to the dialog shell further down.
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(16);
    auto *heading = new QHBoxLayout;
    heading->setSpacing(10);
    heading->addWidget(new IconDisc(downloadIcon, &AppSemanticColors::accent, content));
    heading->addWidget(label(u"Update to version "_s + version + u"?"_s,
                             &AppSemanticColors::textPrimary, 14.4, 700, content,
                             u"updateConfirmTitle"_s),
                       1);
    column->addLayout(heading);
    auto *sentence = new QHBoxLayout;
    sentence->setSpacing(10);
    auto *check = new SettingsIcon(checkIcon, 18, [] { return role(&AppSemanticColors::success); },
                                   content);
    sentence->addWidget(check, 0, Qt::AlignTop);
    // The promise made to the user depends on the build: one that installs says the app will close
    // and reopen, one that does not says the installer is only downloaded and verified.
    sentence->addWidget(label(service.installs()
                                  ? u"Everything you've entered is saved automatically. Kavrel "
                                    "will briefly close to install this update, then reopen on "
                                    "its own."_s
                                  : u"The installer will be downloaded and verified; this build "
                                    "does not install it."_s,
                              &AppSemanticColors::textSecondary, 12.6, 400, content,
                              u"updateConfirmText"_s),
                        1);
    column->addLayout(sentence);
    auto *footer = new QHBoxLayout;
    footer->setSpacing(10);
    footer->addStretch(1);
    auto *notNow = new FlatDialogButton(u"Not now"_s, FlatDialogButton::Outlined, content);
    notNow->setObjectName(u"updateNotNow"_s);
    auto *confirm = new FlatButton(u"Update & Restart"_s, downloadIcon, &AppSemanticColors::accent,
                                   &AppSemanticColors::onAccent, content);
    confirm->setObjectName(u"updateConfirm"_s);
    footer->addWidget(notNow);
    footer->addWidget(confirm);
    column->addLayout(footer);
    // The shell is looked up at the tap, not here, because the content is not in a dialog yet
    // while it is being built.
    QObject::connect(notNow, &KitButton::tapped, content, [content] {
        if (auto *shell = KavrelDialogShell::of(content))
            shell->closeWith(false);
    });
    confirm->setAction([content] {
        if (auto *shell = KavrelDialogShell::of(content))
            shell->closeWith(true);
    });
    content->setMinimumWidth(380);
    const std::optional<bool> answer =
        co_await KavrelDialogShell::show<bool>(context, content, u"Update"_s);
    // An empty answer, meaning the dialog ended without either button's value, counts the same as
    // "Not now".
    if (!answer || !*answer)
        co_return;
    // Only the version the question named: a check meanwhile may have brought another.
    const auto &result = service.lastResult();
    // If the question named 2.1.0 and the last result now says 2.2.0, nothing is downloaded, since
    // the user did not agree to that version. A result that has gone missing ends it too.
    if (!result || result->version != version)
        co_return;
    co_await service.downloadAndInstall();
}

// Builds the whole card anew. The install stage is looked at first and the check result second, so
// a running or failed install hides the offer of a version until the stage changes.
void UpdatesSection::rebuild()
{
    if (m_card) {
        // Detaching takes the old card out of the column at once, so two cards do not show
        // together. Deletion waits for the event loop because rebuild can run inside the tap
        // handler of a button on this very card, as it does from check.
        m_card->hide();
        m_card->setParent(nullptr);
        m_card->deleteLater();
    }
    m_card = new QWidget(this);
    m_card->setObjectName(u"updatesCard"_s);
    auto *column = new QVBoxLayout(m_card);
    column->setContentsMargins(18, 16, 18, 18);
    column->setSpacing(12);

    const UpdateInstallStage stage = m_service.stage();
    const auto &result = m_service.lastResult();
    // A check button reads "Checking…" and has no action while a check runs.
    auto checkButton = [this](QAbstractButton *b, const QString &idle) {
        b->setObjectName(u"updatesCheck"_s);
        // The two button types take their action differently: FlatButton holds a function, where
        // an empty one means no action, while FlatDialogButton emits tapped and is made
        // non-interactive instead. The connection is made once per button, as each rebuild creates
        // new ones.
        if (auto *flat = qobject_cast<FlatButton *>(b)) {
            flat->setLabel(m_state.checking ? u"Checking…"_s : idle);
            flat->setAction(m_state.checking ? std::function<void()>() : [this] { check(); });
        } else if (auto *dialogButton = qobject_cast<FlatDialogButton *>(b)) {
            dialogButton->setText(m_state.checking ? u"Checking…"_s : idle);
            dialogButton->setInteractive(!m_state.checking);
            connect(dialogButton, &KitButton::tapped, this, [this] { check(); });
        }
    };
    // The icon of a card beside its chip and lines.
    auto headed = [this, column](AppIcon icon, ColorRole color) {
        auto *row = new QHBoxLayout;
        row->setSpacing(14);
        row->addWidget(new IconDisc(icon, color, m_card), 0, Qt::AlignTop);
        auto *lines = new QVBoxLayout;
        lines->setSpacing(6);
        row->addLayout(lines, 1);
        column->addLayout(row);
        // Both layouts go back to the caller: texts are stacked in lines, and a button added to
        // row lands at its right end because lines takes the stretch.
        return std::pair{row, lines};
    };

    if (stage == UpdateInstallStage::downloading || stage == UpdateInstallStage::verifying ||
        stage == UpdateInstallStage::launching) {
        auto [row, lines] = headed(downloadIcon, &AppSemanticColors::accent);
        QString line = stage == UpdateInstallStage::downloading ? u"Downloading update…"_s
                       : stage == UpdateInstallStage::verifying ? u"Verifying installer…"_s
                                                                : u"Starting installer…"_s;
        // progress() is read as a fraction of 1. At 0.4256 the text rounds to "43%", while the bar
        // below, with its 1000 steps, stands at 425. The later stages show no figure.
        if (stage == UpdateInstallStage::downloading)
            line += u" "_s + QString::number(m_service.progress() * 100, 'f', 0) + u"%"_s;
        lines->addWidget(label(line, &AppSemanticColors::textPrimary, 13.5, 600, m_card,
                               u"updatesProgressText"_s));
        auto *bar = progressBar(m_card);
        if (stage == UpdateInstallStage::downloading) {
            bar->setRange(0, 1000);
            bar->setValue(int(m_service.progress() * 1000));
        } else {
            bar->setRange(0, 0); // runs without a fill value
        }
        lines->addSpacing(4);
        lines->addWidget(bar);
        Q_UNUSED(row);
    } else if (stage == UpdateInstallStage::failed) {
        auto [row, lines] = headed(errorIcon, &AppSemanticColors::error);
        lines->addWidget(new Chip(u"UPDATE FAILED"_s, &AppSemanticColors::error, m_card,
                                  u"updatesChip"_s));
        // The service's own message is preferred; the general sentence appears only when it gives
        // none.
        lines->addWidget(label(m_service.error().value_or(u"Something went wrong."_s),
                               &AppSemanticColors::error, 12.6, 500, m_card, u"updatesError"_s));
        auto *retry = new FlatButton(u"Try Again"_s, refreshIcon, &AppSemanticColors::error,
                                     &AppSemanticColors::onError, m_card);
        retry->setObjectName(u"updatesTryAgain"_s);
        // Retrying clears the failed state first and then starts the download directly, without
        // asking the confirmation question again.
        retry->setAction([this] {
            m_service.resetInstallState();
            m_service.downloadAndInstall();
        });
        row->addWidget(retry, 0, Qt::AlignVCenter);
    } else if (!result || result->upToDate) {
        auto [row, lines] = headed(checkIcon, &AppSemanticColors::success);
        lines->addWidget(new Chip(u"UP TO DATE"_s, &AppSemanticColors::success, m_card,
                                  u"updatesChip"_s));
        lines->addWidget(label(u"You're running the latest version"_s,
                               &AppSemanticColors::textPrimary, 13.5, 500, m_card));
        auto *check = new FlatButton(u"Check for Updates"_s, refreshIcon,
                                     &AppSemanticColors::accent, &AppSemanticColors::onAccent,
                                     m_card);
        checkButton(check, u"Check for Updates"_s);
        row->addWidget(check, 0, Qt::AlignVCenter);
    } else {
        // A mandatory update switches the panel, disc, chip and install button to the error colour
        // together, and the button's text to the role that goes with it. The actions offered are
        // the same in both cases.
        const ColorRole color = result->mandatory ? &AppSemanticColors::error
                                                  : &AppSemanticColors::accent;
        auto *panel = new Box(color, 0.05, m_card);
        panel->setObjectName(u"updatesAvailable"_s);
        auto *panelColumn = new QVBoxLayout(panel);
        panelColumn->setContentsMargins(14, 14, 14, 14);
        panelColumn->setSpacing(12);
        auto *row = new QHBoxLayout;
        row->setSpacing(14);
        row->addWidget(new IconDisc(newReleaseIcon, color, panel), 0, Qt::AlignTop);
        auto *lines = new QVBoxLayout;
        lines->setSpacing(6);
        lines->addWidget(new Chip(result->mandatory ? u"UPDATE REQUIRED"_s : u"UPDATE AVAILABLE"_s,
                                  color, panel, u"updatesChip"_s));
        lines->addWidget(label(u"Version "_s + result->version, &AppSemanticColors::textPrimary,
                               14.4, 700, panel, u"updatesVersion"_s));
        row->addLayout(lines, 1);
        panelColumn->addLayout(row);
        const QString notes = result->releaseNotes.value_or(QString());
        // Missing notes and notes of nothing but whitespace are treated alike: no notes box is
        // added, so no empty frame appears.
        if (!notes.trimmed().isEmpty()) {
            // A tint of 0 selects the plain elevated surface, which sets the notes apart from the
            // tinted panel around them.
            auto *notesBox = new Box(&AppSemanticColors::border, 0, panel);
            notesBox->setObjectName(u"updatesNotesBox"_s);
            auto *notesColumn = new QVBoxLayout(notesBox);
            notesColumn->setContentsMargins(12, 10, 12, 10);
            auto *text = new MaxLinesLabel(notes, 4, &AppSemanticColors::textSecondary, notesBox);
            text->setObjectName(u"updatesNotes"_s);
            text->setTextStyle(12.6, 400);
            notesColumn->addWidget(text);
            panelColumn->addWidget(notesBox);
        }
        auto *buttons = new QHBoxLayout;
        buttons->setSpacing(10);
        auto *install = new FlatButton(u"Update Now"_s, downloadIcon, color,
                                       result->mandatory ? &AppSemanticColors::onError
                                                         : &AppSemanticColors::onAccent,
                                       panel);
        install->setObjectName(u"updatesUpdateNow"_s);
        // The version is copied into the action, since result refers to the service's own data and
        // a later check can replace it. confirmAndInstall compares this copy with the result
        // current after the answer.
        install->setAction([this, version = result->version] {
            confirmAndInstall(this, m_service, version);
        });
        auto *again = new FlatDialogButton(u"Check again"_s, FlatDialogButton::Primary, panel);
        again->setIcon(refreshIcon);
        checkButton(again, u"Check again"_s);
        buttons->addWidget(install);
        buttons->addStretch(1);
        buttons->addWidget(again);
        panelColumn->addLayout(buttons);
        column->addWidget(panel);
    }

    // A build that installs nothing shows where it kept the verified installer.
    if (const auto &kept = m_service.downloadedInstaller();
        kept && stage == UpdateInstallStage::idle) {
        auto *keptBox = new Box(&AppSemanticColors::success, 0.06, m_card);
        auto *keptRow = new QHBoxLayout(keptBox);
        keptRow->setContentsMargins(12, 10, 12, 10);
        keptRow->setSpacing(10);
        keptRow->addWidget(
            new SettingsIcon(checkIcon, 18, [] { return role(&AppSemanticColors::success); },
                             keptBox),
            0, Qt::AlignTop);
        auto *path = label(u"Installer downloaded and verified: "_s + *kept,
                           &AppSemanticColors::textPrimary, 12.6, 400, keptBox,
                           u"updatesKeptInstaller"_s);
        // Lets the user select and copy the path with the mouse.
        path->setTextInteractionFlags(Qt::TextSelectableByMouse);
        keptRow->addWidget(path, 1);
        auto *openFolder = new FlatDialogButton(u"Open folder"_s, FlatDialogButton::Outlined,
                                                keptBox);
        openFolder->setObjectName(u"updatesOpenFolder"_s);
        openFolder->setIcon(folderIcon);
        // The path is copied because kept refers to the service's value, which may have changed by
        // the time of the tap. The folder is opened, not the installer: on Windows,
        // C:\Downloads\setup.exe becomes C:/Downloads/setup.exe, and absolutePath leaves
        // C:/Downloads.
        connect(openFolder, &KitButton::tapped, this, [path = *kept] {
            UrlOpener::open(
                QUrl::fromLocalFile(QFileInfo(QDir::fromNativeSeparators(path)).absolutePath()));
        });
        keptRow->addWidget(openFolder, 0, Qt::AlignVCenter);
        column->addWidget(keptBox);
    }
    // Added last, once its content is complete, in the place the detached card left in the column.
    m_column->addWidget(m_card);
}
