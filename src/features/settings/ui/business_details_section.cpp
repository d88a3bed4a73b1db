/*
 * Shows the business details printed on receipts and edits them in a form, with a logo that is
 * changed at once rather than on saving. m_settings holds the last record handed in and the form
 * fields hold what is typed; edits send the two merged to the owner as a draft. Opening the form
 * asks for the owner's PIN. Saving checks the numbers, sends only the changed fields to the
 * account repository and then writes an audit entry. Logo changes are reported through a callback,
 * and the stored record itself changes only when setSettings() is called.
 */
#include "features/settings/ui/business_details_section.h"

#include "core/exceptions/app_exception.h"
#include "design/buttons/destructive_action.h"
#include "design/buttons/flat_loader_button.h"
#include "design/dialogs/file_dialog_answer.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/theme/app_theme_context.h"
#include "features/account/auth_repository.h"
#include "features/settings/ui/settings_blade_theme.h"
#include "features/settings/ui/settings_card.h"
#include "features/settings/ui/settings_change_text.h"
#include "features/staff/audit_log_service.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

#include <filesystem>

using namespace Qt::StringLiterals;

namespace {

constexpr AppIcon storeIcon{0xe8d1};
constexpr AppIcon editIcon{0xe3c9};
constexpr AppIcon closeIcon{0xe5cd};

struct FieldRule
{
    const char16_t *label;
    // Names the field in the update sent to the account repository and in the audit text, and ends
    // the object name of its input.
    const char16_t *cloudKey;
    int lines; // 0: a one-line field of digits
};

// A row's position is its Field number. The rows, m_fields and the two switches below are
// addressed with the same number, so a new field needs its row at the matching place.
constexpr FieldRule Rules[BusinessDetailsSection::FieldCount] = {
    {u"Owner Name", u"owner_name", 2},
    {u"Business Name", u"restaurant_name", 2},
    {u"Tagline", u"tagline", 2},
    {u"Address", u"address", 6},
    {u"Phone Number", u"phone_number", 0},
    {u"Helpline Number", u"helpline_number", 0},
    {u"FSSAI License Number (optional)", u"fssai_number", 2},
};

// Maps a field number to its member of the record, so that loops up to FieldCount can treat all
// fields alike. A number without a case gives an empty string.
QString settingsValue(const AppSettings &s, int field)
{
    switch (field) {
    case BusinessDetailsSection::owner:
        return s.ownerName;
    case BusinessDetailsSection::business:
        return s.businessName;
    case BusinessDetailsSection::tagline:
        return s.restaurantTagline;
    case BusinessDetailsSection::address:
        return s.address;
    case BusinessDetailsSection::phone:
        return s.phone;
    case BusinessDetailsSection::helpline:
        return s.helplineNumber;
    case BusinessDetailsSection::fssai:
        return s.fssaiNumber;
    }
    return {};
}

// The counterpart of settingsValue(). Both have to map a number to the same member, or a draft
// would store text where the comparison with the record does not look for it.
void setSettingsValue(AppSettings &s, int field, const QString &value)
{
    switch (field) {
    case BusinessDetailsSection::owner:
        s.ownerName = value;
        break;
    case BusinessDetailsSection::business:
        s.businessName = value;
        break;
    case BusinessDetailsSection::tagline:
        s.restaurantTagline = value;
        break;
    case BusinessDetailsSection::address:
        s.address = value;
        break;
    case BusinessDetailsSection::phone:
        s.phone = value;
        break;
    case BusinessDetailsSection::helpline:
        s.helplineNumber = value;
        break;
    case BusinessDetailsSection::fssai:
        s.fssaiNumber = value;
        break;
    }
}

// The logo square: the image cropped to fill, else a store icon of half its size; the form's
// larger one carries an edit badge.
class LogoAvatar final : public QWidget
{
public:
    LogoAvatar(int side, bool editable, QWidget *parent)
        : QWidget(parent), m_side(side), m_editable(editable)
    {
        setFixedSize(side, side);
        if (editable) {
            setCursor(Qt::PointingHandCursor);
            setAccessibleName(u"Business logo"_s);
        }
    }
    void setPath(const QString &path)
    {
        // The old image is dropped first, so an empty path or a file that cannot be decoded leaves
        // a null image and the store icon is painted. The file is read again on each call, even
        // for an unchanged path, because a new logo can replace the old one under the same name.
        m_image = QImage();
        if (!path.isEmpty()) {
            QImageReader reader(path);
            // Applies the orientation stored in the file, without which many phone photos would
            // appear turned on their side.
            reader.setAutoTransform(true);
            m_image = reader.read();
        }
        update();
    }
    [[nodiscard]] bool showsImage() const { return !m_image.isNull(); }
    std::function<void()> onClick;

protected:
    void mouseReleaseEvent(QMouseEvent *) override
    {
        // The view's avatar is not editable and ignores clicks; the form's reacts only once a
        // handler is set.
        if (m_editable && onClick)
            onClick();
    }
    void paintEvent(QPaintEvent *) override
    {
        const SettingsBladeTheme t = SettingsBladeTheme::of();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF box(0, 0, m_side, m_side);
        QPainterPath clip;
        // The half-pixel inset puts the 1-pixel border, which is centred on this path, onto whole
        // pixels inside the widget.
        clip.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        painter.fillPath(clip, t.primaryContainer);
        if (!m_image.isNull()) {
            // The image is enlarged or shrunk until it covers the square, then centred. A 200 by
            // 100 image in a 60-pixel square becomes 120 by 60 and is drawn from x = -30, so 30
            // pixels are cut off on each side.
            const QSize scaled = m_image.size().scaled(m_side, m_side, Qt::KeepAspectRatioByExpanding);
            const QRectF target((m_side - scaled.width()) / 2.0, (m_side - scaled.height()) / 2.0,
                                scaled.width(), scaled.height());
            // The clip holds for the image alone; without the restore it would also cut the outer
            // part of the border and the badge drawn afterwards.
            painter.save();
            painter.setClipPath(clip);
            painter.drawImage(target, m_image);
            painter.restore();
        } else {
            AppIcons::paint(painter, storeIcon, box, m_side / 2.0, t.accent);
        }
        painter.setPen(QPen(t.border, 1));
        painter.drawPath(clip);
        if (m_editable) {
            // For the form's 76-pixel avatar the badge spans 54 to 74, which leaves 2 pixels at
            // the edge for the outer half of its 2-pixel outline.
            const QRectF badge(m_side - 22, m_side - 22, 20, 20);
            painter.setPen(QPen(t.surface, 2));
            painter.setBrush(t.accent);
            painter.drawEllipse(badge);
            AppIcons::paint(painter, editIcon, badge, 12, t.onAccent);
        }
    }

private:
    int m_side;
    bool m_editable;
    QImage m_image;
};

// A bordered box on the card surface.
class TileFrame final : public QWidget
{
public:
    explicit TileFrame(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        const SettingsBladeTheme t = SettingsBladeTheme::of();
        QPainter painter(this);
        painter.fillRect(rect(), t.surface);
        painter.setPen(QPen(t.border, 1));
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

// A detail tile of the view: its label above the value ("—" when empty).
QWidget *detailTile(const QString &label, int lines, QLabel **value, QWidget *parent)
{
    // The value label is handed back through the out parameter, so the caller can fill it later.
    // Its height is capped at the given number of text lines plus 2 pixels: with a line spacing of
    // 18, two lines allow 38 pixels, and longer text is cut off there.
    auto *tile = new TileFrame(parent);
    tile->setObjectName(u"detailTile"_s);
    auto *column = new QVBoxLayout(tile);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(3);
    column->addWidget(
        SettingsText::label(label.toUpper(), SettingsText::Tone::muted, 10.5, 700, tile));
    *value = SettingsText::label(QString(), SettingsText::Tone::text, 13.5, 500, tile);
    (*value)->setWordWrap(true);
    (*value)->setMaximumHeight((*value)->fontMetrics().lineSpacing() * lines + 2);
    (*value)->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(*value);
    column->addStretch(1);
    return tile;
}

QPushButton *textButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

BusinessDetailsSection::BusinessDetailsSection(
    const AppSettings &settings, std::function<void(const AppSettings &)> onDraftChanged,
    std::function<void(const QString &)> onLogoPathChanged, SettingsSectionContext context,
    QWidget *parent)
    : QWidget(parent), m_settings(settings), m_onDraftChanged(std::move(onDraftChanged)),
      m_onLogoPathChanged(std::move(onLogoPathChanged)), m_context(std::move(context))
{
    setObjectName(u"businessDetailsSection"_s);
    SettingsBladeTheme::styleFields(this);
    using SettingsText::Tone;
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->addWidget(
        SettingsText::label(u"Shown on every printed receipt and invoice."_s, Tone::muted, 13,
                            400, this),
        1);
    m_editButton = textButton(u"Edit"_s, this);
    m_editButton->setObjectName(u"businessEdit"_s);
    // The task is dropped and the coroutine continues by itself; the same holds for the picking
    // and saving buttons below.
    connect(m_editButton, &QPushButton::clicked, this, [this] { handleEditButtonTap(); });
    header->addWidget(m_editButton);
    outer->addLayout(header);

    m_modes = new QStackedWidget(this);
    outer->addWidget(m_modes);

    // The view.
    auto *view = new QWidget(m_modes);
    auto *viewColumn = new QVBoxLayout(view);
    viewColumn->setContentsMargins(0, 0, 0, 0);
    viewColumn->setSpacing(8);
    auto *card = new SettingsCard(view);
    auto *cardBody = new QWidget(card);
    auto *cardRow = new QHBoxLayout(cardBody);
    cardRow->setContentsMargins(16, 16, 16, 16);
    cardRow->setSpacing(14);
    auto *viewAvatar = new LogoAvatar(60, false, cardBody);
    // The member is later cast back to LogoAvatar without a check, so nothing but a LogoAvatar may
    // be stored in it or in m_formAvatar.
    m_viewAvatar = viewAvatar;
    cardRow->addWidget(viewAvatar, 0, Qt::AlignTop);
    auto *names = new QVBoxLayout;
    names->setSpacing(3);
    m_viewName = SettingsText::label(QString(), Tone::text, 17, 700, cardBody);
    m_viewName->setObjectName(u"businessViewName"_s);
    m_viewName->setWordWrap(true);
    m_viewId = SettingsText::label(QString(), Tone::muted, 12, 400, cardBody);
    m_viewTagline = SettingsText::label(QString(), Tone::muted, 12.5, 400, cardBody);
    m_viewTagline->setWordWrap(true);
    names->addWidget(m_viewName);
    names->addWidget(m_viewId);
    names->addWidget(m_viewTagline);
    names->addStretch(1);
    cardRow->addLayout(names, 1);
    auto *active = SettingsText::label(u"Active"_s, Tone::success, 11, 700, cardBody);
    active->setStyleSheet(u"border: 1px solid #86EFAC; border-radius: 9px; padding: 1px 8px;"_s);
    cardRow->addWidget(active, 0, Qt::AlignTop);
    card->column()->addWidget(cardBody);
    viewColumn->addWidget(card);
    auto *tiles = new QGridLayout;
    tiles->setHorizontalSpacing(8);
    tiles->setVerticalSpacing(8);
    // refreshView() fills the tiles by position, so its list of values has to keep this order. The
    // number is the most lines a value may take.
    const QList<QPair<QString, int>> tileLabels = {{u"Owner"_s, 2},   {u"Email"_s, 2},
                                                   {u"Phone"_s, 2},   {u"Helpline"_s, 2},
                                                   {u"Address"_s, 4}, {u"FSSAI No."_s, 2}};
    for (int i = 0; i < tileLabels.size(); ++i) {
        QLabel *value = nullptr;
        QWidget *tile = detailTile(tileLabels[i].first, tileLabels[i].second, &value, view);
        tiles->addWidget(tile, i / 2, i % 2);
        // The label is kept in its original case, although the tile shows it in capitals, because
        // tileText() looks a tile up by it.
        m_tiles.append({tileLabels[i].first, value});
    }
    viewColumn->addLayout(tiles);
    viewColumn->addStretch(1);
    m_modes->addWidget(view);

    // The form.
    auto *form = new SettingsCard(m_modes);
    auto *formBody = new QWidget(form);
    auto *formColumn = new QVBoxLayout(formBody);
    formColumn->setContentsMargins(18, 18, 18, 18);
    formColumn->setSpacing(6);
    auto *logoRow = new QHBoxLayout;
    logoRow->setSpacing(14);
    auto *formAvatar = new LogoAvatar(76, true, formBody);
    formAvatar->onClick = [this] {
        if (!m_isPickingLogo)
            pickLogo();
    };
    m_formAvatar = formAvatar;
    logoRow->addWidget(formAvatar, 0, Qt::AlignTop);
    auto *logoTexts = new QVBoxLayout;
    logoTexts->setSpacing(3);
    logoTexts->addWidget(SettingsText::label(u"Business logo"_s, Tone::text, 14, 700, formBody));
    auto *hint = SettingsText::label(
        u"Printed on PDF receipts, and on the till receipt too if your printer supports it."_s,
        Tone::muted, 12, 400, formBody);
    hint->setWordWrap(true);
    logoTexts->addWidget(hint);
    auto *logoButtons = new QHBoxLayout;
    m_pickButton = textButton(u"Upload logo"_s, formBody);
    m_pickButton->setObjectName(u"logoPick"_s);
    connect(m_pickButton, &QPushButton::clicked, this, [this] { pickLogo(); });
    m_removeButton = textButton(u"Remove"_s, formBody);
    m_removeButton->setObjectName(u"logoRemove"_s);
    DestructiveAction::mark(m_removeButton);
    m_removeButton->setStyleSheet(u"QPushButton { color: #DC2626; }"_s);
    connect(m_removeButton, &QPushButton::clicked, this, &BusinessDetailsSection::removeLogo);
    logoButtons->addWidget(m_pickButton);
    logoButtons->addWidget(m_removeButton);
    logoButtons->addStretch(1);
    logoTexts->addLayout(logoButtons);
    logoRow->addLayout(logoTexts, 1);
    formColumn->addLayout(logoRow);
    formColumn->addSpacing(8);

    // The validator accepts unfinished input, since a number has to pass through fewer than ten
    // digits while it is typed. Whether the length is right is checked separately by
    // validatePhone() and validateHelpline().
    static const QRegularExpression digits(u"[0-9]{0,10}"_s);
    for (int i = 0; i < FieldCount; ++i) {
        const FieldRule &rule = Rules[i];
        formColumn->addSpacing(4);
        formColumn->addWidget(SettingsText::label(QString::fromUtf16(rule.label), Tone::muted,
                                                  12.5, 600, formBody));
        QWidget *field = nullptr;
        const QString initial = settingsValue(settings, i);
        if (rule.lines == 0) {
            auto *line = new QLineEdit(initial, formBody);
            line->setValidator(new QRegularExpressionValidator(digits, line));
            line->setMaxLength(10);
            line->setMinimumHeight(38);
            // Connected only after the constructor has set the initial text. The handler needs the
            // error labels and, through draft(), every entry of m_fields, and these do not all
            // exist until the loop has ended.
            connect(line, &QLineEdit::textChanged, this, [this, i] {
                if (i == phone)
                    validatePhone();
                else
                    validateHelpline();
                emitDraft();
            });
            field = line;
        } else {
            auto *edit = new QPlainTextEdit(initial, formBody);
            // Tab moves on to the next field instead of entering a tab character into the text.
            edit->setTabChangesFocus(true);
            // The height follows the font: with a line spacing of 18, a two-line field is 58
            // pixels high and the six-line address 130.
            edit->setFixedHeight(edit->fontMetrics().lineSpacing() * rule.lines + 22);
            connect(edit, &QPlainTextEdit::textChanged, this, &BusinessDetailsSection::emitDraft);
            field = edit;
        }
        field->setObjectName(u"businessField_"_s + QString::fromUtf16(rule.cloudKey));
        field->setAccessibleName(QString::fromUtf16(rule.label));
        formColumn->addWidget(field);
        // Appended in Field order, because text(), setText() and fieldWidget() use the Field value
        // as the index.
        m_fields.append(field);
        if (i == phone || i == helpline) {
            QLabel *error = SettingsText::label(QString(), Tone::error, 12, 500, formBody);
            error->hide();
            formColumn->addWidget(error);
            (i == phone ? m_phoneErrorLabel : m_helplineErrorLabel) = error;
        }
    }
    formColumn->addSpacing(12);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    auto *cancel = new FlatLoaderButton(u"Cancel"_s, FlatLoaderButton::Secondary, formBody);
    cancel->setObjectName(u"businessCancel"_s);
    // The form is open whenever this button can be clicked, so the toggle closes it.
    connect(cancel, &QAbstractButton::clicked, this, &BusinessDetailsSection::toggleEdit);
    m_save = new FlatLoaderButton(u"Save Changes"_s, FlatLoaderButton::Primary, formBody);
    m_save->setObjectName(u"businessSave"_s);
    connect(m_save, &QAbstractButton::clicked, this, [this] { applyChanges(); });
    buttons->addWidget(cancel, 1);
    buttons->addWidget(m_save, 1);
    formColumn->addLayout(buttons);
    form->column()->addWidget(formBody);
    m_modes->addWidget(form);

    // Comes last because it touches widgets of both pages, the save button and the error labels,
    // all of which have to exist by then.
    refreshView();
}

QString BusinessDetailsSection::logoFileName(const QString &pickedPath)
{
    // Only the file's own name counts: a "." in a folder name is not an extension.
    const QString name = QFileInfo(pickedPath).fileName();
    // Only the part after the last dot counts: "logo.v2.jpeg" gives "jpeg". A name without a dot
    // gives an empty extension.
    const qsizetype dot = name.lastIndexOf(u'.');
    QString extension = dot >= 0 ? name.mid(dot + 1) : QString();
    // One to five ASCII letters or digits are accepted and keep their case, so "photo.JPG" leads
    // to "business_logo.JPG". An empty, longer or otherwise unusual extension is replaced by png,
    // which affects the name only; the image data is not converted.
    static const QRegularExpression plain(u"^[A-Za-z0-9]{1,5}$"_s);
    if (!plain.match(extension).hasMatch())
        extension = u"png"_s;
    return u"business_logo."_s + extension;
}

// The constructor puts only QLineEdit and QPlainTextEdit into m_fields, so whatever is not the
// first can be cast to the second. A third kind of input would need its own branch here and in
// setText().
QString BusinessDetailsSection::text(Field field) const
{
    QWidget *w = m_fields[field];
    if (auto *line = qobject_cast<QLineEdit *>(w))
        return line->text();
    return static_cast<QPlainTextEdit *>(w)->toPlainText();
}

// Changing the text triggers the same signals as typing, so the number checks run again and a
// draft is sent.
void BusinessDetailsSection::setText(Field field, const QString &text)
{
    QWidget *w = m_fields[field];
    if (auto *line = qobject_cast<QLineEdit *>(w))
        line->setText(text);
    else
        static_cast<QPlainTextEdit *>(w)->setPlainText(text);
}

QWidget *BusinessDetailsSection::fieldWidget(Field field) const
{
    return m_fields[field];
}

// Takes over a new record. While the form is open the typed text is left alone, but m_settings is
// still replaced, so the next draft and the comparison on saving build on the new record.
void BusinessDetailsSection::setSettings(const AppSettings &settings)
{
    // Compared before the assignment below, after which the two would always be equal.
    const bool changed = !(settings == m_settings);
    m_settings = settings;
    if (changed && !m_isEditing) {
        // The view shows the stored values: the fields follow them (each change sends a draft).
        for (int i = 0; i < FieldCount; ++i)
            if (text(Field(i)) != settingsValue(settings, i))
                setText(Field(i), settingsValue(settings, i));
    }
    // Runs even for an equal record, which also reloads the logo file.
    refreshView();
}

// Brings the widgets in line with m_settings and the editing, saving and error state. It writes to
// no input field, so it sends no draft and cannot call itself through setSettings().
void BusinessDetailsSection::refreshView()
{
    const AppSettings &s = m_settings;
    // The owner's name stands in as the heading when the business has no name.
    m_viewName->setText(s.businessName.isEmpty() ? s.ownerName : s.businessName);
    m_viewId->setText(u"Restaurant ID: "_s + s.restaurantId);
    m_viewId->setVisible(!s.restaurantId.isEmpty());
    m_viewTagline->setText(s.restaurantTagline);
    m_viewTagline->setVisible(!s.restaurantTagline.isEmpty());
    // Same order as tileLabels in the constructor; the loop below reads one value for each tile.
    const QList<QString> values = {s.ownerName, s.email, s.phone, s.helplineNumber, s.address,
                                   s.fssaiNumber};
    for (int i = 0; i < m_tiles.size(); ++i)
        m_tiles[i].second->setText(values[i].isEmpty() ? u"—"_s : values[i]);
    m_editButton->setText(m_isEditing ? u"Cancel"_s : u"Edit"_s);
    const AppIcon glyph = m_isEditing ? closeIcon : editIcon;
    QPixmap icon(18, 18);
    icon.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is turned into an icon, as a pixmap
        // should not be used while it is still being painted on.
        QPainter painter(&icon);
        AppIcons::paint(painter, glyph, QRectF(0, 0, 18, 18), 17, SettingsBladeTheme::of().accent);
    }
    m_editButton->setIcon(QIcon(icon));
    m_modes->setCurrentIndex(m_isEditing ? 1 : 0);
    // The stack is as high as the page shown, not the higher of the two.
    for (int i = 0; i < m_modes->count(); ++i)
        m_modes->widget(i)->setSizePolicy(QSizePolicy::Preferred, i == m_modes->currentIndex()
                                                                       ? QSizePolicy::Preferred
                                                                       : QSizePolicy::Ignored);
    m_modes->updateGeometry();
    m_save->setLoading(m_isSaving);
    m_phoneErrorLabel->setText(m_phoneError.value_or(QString()));
    m_phoneErrorLabel->setVisible(m_phoneError.has_value());
    m_helplineErrorLabel->setText(m_helplineError.value_or(QString()));
    m_helplineErrorLabel->setVisible(m_helplineError.has_value());
    refreshLogo();
}

// Separate from refreshView() so that pickLogo() can update the avatars and logo buttons alone.
// While a pick is running both buttons are disabled, so the logo cannot be removed in the middle
// of a replacement.
void BusinessDetailsSection::refreshLogo()
{
    static_cast<LogoAvatar *>(m_viewAvatar)->setPath(m_settings.logoPath);
    static_cast<LogoAvatar *>(m_formAvatar)->setPath(m_settings.logoPath);
    const bool hasLogo = !m_settings.logoPath.isEmpty();
    m_pickButton->setText(m_isPickingLogo ? u"Opening picker…"_s
                                          : (hasLogo ? u"Change logo"_s : u"Upload logo"_s));
    m_pickButton->setEnabled(!m_isPickingLogo);
    m_removeButton->setVisible(hasLogo);
    m_removeButton->setEnabled(!m_isPickingLogo);
}

bool BusinessDetailsSection::showsLogoImage() const
{
    // Tells whether an image was really decoded, so it is false for a path whose file is missing
    // or unreadable.
    return static_cast<LogoAvatar *>(m_viewAvatar)->showsImage();
}

// Expects the label as given in tileLabels, such as "Phone". An empty value comes back as the dash
// the tile shows, while an unknown label gives an empty string.
QString BusinessDetailsSection::tileText(const QString &label) const
{
    for (const auto &[name, value] : m_tiles)
        if (name == label)
            return value->text();
    return {};
}

void BusinessDetailsSection::toast(const QString &message)
{
    ScaledAppToast::show(this, message);
}

// The PIN is asked for only on the way into the form; closing it needs none.
QCoro::Task<> BusinessDetailsSection::handleEditButtonTap()
{
    if (m_isEditing) {
        toggleEdit();
        co_return;
    }
    QPointer self(this);
    QCoro::Task<bool> asked =
        m_context.askOwnerPin(this, u"Enter the Owner PIN to edit Business Details"_s);
    const bool allowed = co_await std::move(asked);
    // Checked again after the wait, because the section may be gone or the form may have been
    // opened meanwhile. toggleEdit() flips the state, so calling it then would close the form.
    if (allowed && self && !m_isEditing)
        toggleEdit();
}

// Switches between view and form and tells the owner what to show: the draft on entering, the
// stored record on leaving, so that unsaved input no longer counts as the draft.
void BusinessDetailsSection::toggleEdit()
{
    m_isEditing = !m_isEditing;
    refreshView();
    if (m_isEditing)
        emitDraft();
    else if (m_onDraftChanged)
        m_onDraftChanged(m_settings);
}

AppSettings BusinessDetailsSection::draft() const
{
    // Starts from the stored record, so members without an input, such as the email and the logo
    // path, keep their values. The text goes in as typed; only saving trims it.
    AppSettings d = m_settings;
    for (int i = 0; i < FieldCount; ++i)
        setSettingsValue(d, i, text(Field(i)));
    return d;
}

void BusinessDetailsSection::emitDraft()
{
    if (m_onDraftChanged)
        m_onDraftChanged(draft());
}

// An empty number is allowed, and anything else must be exactly ten digits: "98765" sets the
// error. Only the error label is updated here, so a keystroke does not go through refreshView()
// and reload the logo.
void BusinessDetailsSection::validatePhone()
{
    static const QRegularExpression ten(u"^[0-9]{10}$"_s);
    const QString value = text(phone).trimmed();
    if (!value.isEmpty() && !ten.match(value).hasMatch())
        m_phoneError = u"10 digits required"_s;
    else
        m_phoneError.reset();
    m_phoneErrorLabel->setText(m_phoneError.value_or(QString()));
    m_phoneErrorLabel->setVisible(m_phoneError.has_value());
}

void BusinessDetailsSection::validateHelpline()
{
    static const QRegularExpression ten(u"^[0-9]{10}$"_s);
    const QString value = text(helpline).trimmed();
    if (!value.isEmpty() && !ten.match(value).hasMatch())
        m_helplineError = u"10 digits required"_s;
    else
        m_helplineError.reset();
    m_helplineErrorLabel->setText(m_helplineError.value_or(QString()));
    m_helplineErrorLabel->setVisible(m_helplineError.has_value());
}

// Relies on the errors left by the last validation, which is why applyChanges() runs both checks
// first. An empty number passes in either case.
bool BusinessDetailsSection::isFormValid() const
{
    return (text(phone).trimmed().isEmpty() || !m_phoneError) &&
           (text(helpline).trimmed().isEmpty() || !m_helplineError);
}

// Validates, collects the differences, sends them and records them. If sending throws, the form
// stays open with the typed text, so the user can try again.
QCoro::Task<> BusinessDetailsSection::applyChanges()
{
    // A second click while a save is running must not send the changes twice.
    if (m_isSaving)
        co_return;
    validatePhone();
    validateHelpline();
    if (!isFormValid()) {
        toast(u"Please fix validation errors"_s);
        co_return;
    }
    QJsonObject changes;
    QStringList keys;
    for (int i = 0; i < FieldCount; ++i) {
        // Both sides are trimmed, so a name that differs only by a trailing space does not count
        // as changed.
        const QString typed = text(Field(i)).trimmed();
        if (typed != settingsValue(m_settings, i).trimmed()) {
            const QString key = QString::fromUtf16(Rules[i].cloudKey);
            changes.insert(key, typed);
            // Collects the old and new value of the field for the audit entry written after a
            // successful save.
            keys.append(key + u": "_s + changeText(settingsValue(m_settings, i).trimmed(), typed));
        }
    }
    // With nothing to send, the form just closes, without a request, an audit entry or a toast.
    if (changes.isEmpty()) {
        toggleEdit();
        co_return;
    }
    QPointer self(this);
    m_isSaving = true;
    refreshView();
    // Copied into the coroutine before the wait, since setSettings() may replace m_settings while
    // the request is running.
    const QString email = m_settings.email;
    try {
        QCoro::Task<> sent = m_context.accountRepository().updateUserSettings(email, changes);
        co_await std::move(sent);
        // The request has been made at this point, but without the section there is no context
        // left to write the audit entry with.
        if (!self)
            co_return;
        // The entry is made only after the update went through. It names the cashier on record, or
        // "Owner" when there is none.
        const QString onRecord = m_settings.cashierOnRecord();
        m_context.auditLog().record(AuditActionType::settingsChanged,
                                    onRecord.isEmpty() ? u"Owner"_s : onRecord,
                                    u"Updated business details: "_s + keys.join(u"; "_s));
        toast(u"Business details updated successfully"_s);
        // The form closes; one the owner already closed while the save ran stays closed.
        if (m_isEditing)
            toggleEdit();
    } catch (const AppException &e) {
        if (self)
            toast(e.message());
    } catch (const std::exception &e) {
        if (self)
            toast(QString::fromUtf8(e.what()));
    }
    // The handlers above also end here when the section was destroyed during the request, so the
    // members may be touched only after this check.
    if (!self)
        co_return;
    // Success and failure both pass here; if the flag stayed set, no later save could start.
    m_isSaving = false;
    refreshView();
}

void BusinessDetailsSection::deleteExistingLogoFile()
{
    // An empty path or a file that no longer exists is skipped, so removing a logo works even when
    // its file has already gone.
    const QString path = m_settings.logoPath;
    if (!path.isEmpty() && QFile::exists(path))
        QFile::remove(path);
}

void BusinessDetailsSection::removeLogo()
{
    deleteExistingLogoFile();
    // m_settings.logoPath is not cleared here. The avatars change when the owner passes a record
    // with the empty path to setSettings().
    if (m_onLogoPathChanged)
        m_onLogoPathChanged(QString());
}

// Waits for the user's choice, copies the file into the logo folder under a fixed name and reports
// the new path. The picked file itself is neither moved nor changed.
QCoro::Task<> BusinessDetailsSection::pickLogo()
{
    // Keeps a second picker from opening while the first is still waiting for its answer.
    if (m_isPickingLogo)
        co_return;
    QPointer self(this);
    m_isPickingLogo = true;
    refreshLogo();
    QString picked;
    // A picker supplied by the context takes the place of the file dialog; an empty path from
    // either means that nothing was chosen.
    if (m_context.pickImage) {
        QCoro::Task<QString> asked = m_context.pickImage(this);
        picked = co_await std::move(asked);
    } else {
        auto *dialog = new QFileDialog(window(), u"Choose a logo"_s);
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setNameFilter(u"Images (*.png *.jpg *.jpeg *.bmp *.gif *.webp)"_s);
        const QStringList chosen = co_await fileDialogAnswer(dialog);
        if (!chosen.isEmpty())
            picked = chosen.constFirst();
    }
    if (!self)
        co_return;
    // The flag has to be cleared on this way out too, or the logo buttons would stay disabled.
    if (picked.isEmpty()) {
        m_isPickingLogo = false;
        refreshLogo();
        co_return;
    }
    // Remembered before the callback runs, which may lead to setSettings() and replace the stored
    // path.
    const QString oldPath = m_settings.logoPath;
    // The name is fixed except for its extension, so a logo of the same type replaces the old
    // file, while another type gets a file of its own.
    const QString target =
        QDir(m_context.logoFolder()).filePath(logoFileName(picked));
    // The staging file lies in the same folder as the target, so the rename stays within one file
    // system and needs no second copy.
    const QString staging = target + u".incoming"_s;
    try {
        // The copy goes to a staging name and is swapped in whole, so a failed copy leaves the
        // current logo as it was.
        QFile::remove(staging);
        // QFile::copy() does not overwrite, hence the removal above of a staging file left over
        // from an interrupted attempt.
        QFile source(picked);
        if (!source.copy(staging))
            throw AppException(source.errorString());
        // std::filesystem::rename replaces an existing target, which QFile::rename would refuse.
        // With an error code it reports failure without throwing, so the staging file can be
        // removed before the exception is raised. The wide strings keep names outside ASCII intact
        // on Windows.
        std::error_code error;
        std::filesystem::rename(std::filesystem::path(staging.toStdWString()),
                                std::filesystem::path(target.toStdWString()), error);
        if (error) {
            QFile::remove(staging);
            throw AppException(QString::fromStdString(error.message()));
        }
        // Reported even when the path equals the old one, as happens when one png follows another.
        // If a jpg follows a png, the paths differ and the old png is deleted below.
        if (m_onLogoPathChanged)
            m_onLogoPathChanged(target);
        // The old file goes only once the new one is in place, and never when it is the new one.
        if (!oldPath.isEmpty() && QFileInfo(oldPath).absoluteFilePath() !=
                                      QFileInfo(target).absoluteFilePath())
            QFile::remove(oldPath);
    } catch (const std::exception &e) {
        if (self)
            toast(u"Could not set logo: "_s + AppException::from(e).message());
    }
    if (!self)
        co_return;
    // Reached after success and after a handled error alike. The refresh reads the file again, so
    // new content under an unchanged name becomes visible.
    m_isPickingLogo = false;
    refreshLogo();
}
