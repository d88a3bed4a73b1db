/*
 * Builds the modal form for adding or editing a room, with a list of suggestions under the type
 * and wing fields. Each suggestion field asks its source again when its text is edited or it gains
 * the focus, filters the answer and shows the matches as rows. A click or Enter on a row ends in
 * choose(), which fills the edit and runs the callback; for the type field that callback fills an
 * empty rate. submit() checks the fields, packs them into an AddRoomResult and closes with it, and
 * the coroutine show() hands it to the caller. Stored rooms are only read here; saving is up to
 * the caller.
 */
#include "features/rooms/ui/add_room_dialog.h"

#include "core/theme/app_semantic_colors.h"
#include "core/theme/text_style.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/dialog_parts.h"
#include "design/theme/app_theme_context.h"
#include "design/theme/soft_shadow.h"
#include "features/rooms/room_service.h"
#include "features/rooms/ui/room_form_fields.h"
#include "features/rooms/ui/room_page_parts.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;
using RoomPageStyle::colors;

namespace {

// Scale for the dialog's design sizes: a width of 380 becomes 323 and a side margin of 22 becomes
// 19 after rounding.
constexpr double unit = 0.85;
constexpr AppIcon categoryIcon{0xe574};
constexpr AppIcon layersIcon{0xe53b};
constexpr AppIcon sparkleIcon{0xe65f};
constexpr AppIcon createIcon{0xe148};
constexpr int shadow = 8; // room around the drop-down's box for its shadow

// Sorting has to come before unique(), which drops only neighbouring equals. "suite", "Deluxe",
// "", "Deluxe" gives "Deluxe", "suite". Texts that differ only in case are both kept.
QStringList distinctSorted(QStringList values)
{
    values.removeAll(QString());
    std::sort(values.begin(), values.end()); // by character code: upper case first
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

// The drop-down's box: raised surface, a frame in the border colour and a soft shadow.
class DropDownBox final : public QWidget
{
public:
    explicit DropDownBox(QWidget *parent) : QWidget(parent)
    {
        setObjectName(u"suggestionDropDown"_s);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The margin is 8 at the sides and bottom but 4 at the top, since the shadow is shifted
        // down by 3. The content margins set in refreshDropDown() build on the same constant, so
        // the rows stay inside the frame.
        const QRectF box = QRectF(rect()).adjusted(shadow, shadow / 2.0, -shadow, -shadow);
        paintSoftShadow(painter, box, QColor(0, 0, 0, 40), QPointF(0, 3), shadow);
        painter.setBrush(colors().surfaceElevated);
        painter.setPen(QPen(colors().border, 1));
        // The half-pixel inset centres the one-pixel pen on whole pixels; without it the
        // antialiased frame would blur over two.
        painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
};

// The sparkle at the start of a suggestion field.
class SparkleMark final : public QWidget
{
public:
    explicit SparkleMark(QWidget *parent) : QWidget(parent)
    {
        // The mark lies over the line edit, so clicks have to pass through it to put the cursor in
        // the field.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(26, 26);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        AppIcons::paint(painter, sparkleIcon, QRectF(rect()), 16, colors().accent);
    }
};

} // namespace

// --- FloorSuggestionRow

FloorSuggestionRow::FloorSuggestionRow(AppIcon icon, const QString &text, bool highlighted,
                                       QWidget *parent)
    : KitButton(parent), m_icon(icon), m_highlighted(highlighted)
{
    setObjectName(u"suggestionRow"_s);
    setText(text);
    // If a click moved the focus here, the edit's FocusOut would hide the list before the tap
    // could choose the row.
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void FloorSuggestionRow::setKeyboardCurrent(bool current)
{
    // setCurrent() calls this for each row on every arrow key, so rows whose state stays the same
    // skip the repaint.
    if (m_current == current)
        return;
    m_current = current;
    update();
}

QSize FloorSuggestionRow::sizeHint() const
{
    // placeDropDown() counts 38 pixels per row when it sizes the list; change both together.
    return QSize(200, 38);
}

void FloorSuggestionRow::refreshState()
{
    KitButton::refreshState();
    update();
}

void FloorSuggestionRow::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isHovered() || m_current) {
        painter.setPen(Qt::NoPen);
        // The keyboard row wins over hover: a row that is both gets the accent tint, not the plain
        // surface.
        painter.setBrush(m_current ? withOpacity(c.accent, 0.14) : c.surface);
        painter.drawRoundedRect(QRectF(rect()).adjusted(4, 1, -4, -1), 4, 4);
    }
    const QColor ink = m_highlighted ? c.accent : c.textPrimary;
    AppIcons::paint(painter, m_icon, QRectF(12, 0, 18, height()), 17, ink);
    const QFont font = designFont(AppThemeContext::theme().fontFamily, 14 * 0.9 + 0.4,
                                  m_highlighted ? 600 : 400);
    painter.setFont(font);
    painter.setPen(ink);
    // Text starts at 40, right of the icon, and leaves 12 free at the right edge: a row 200 wide
    // gives it 148, and longer text is elided.
    const QRectF box(40, 0, width() - 52, height());
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, elidedLabel(font, text(), box.width()));
}

// --- SuggestionAutocompleteField

SuggestionAutocompleteField::SuggestionAutocompleteField(const QString &hint,
                                                         const QString &emptyHint,
                                                         AppIcon rowIcon,
                                                         SuggestionSource suggestions,
                                                         OnSelected onSelected, QWidget *parent)
    : QWidget(parent), m_edit(new RoomFormField(hint, this)), m_emptyHint(emptyHint),
      m_rowIcon(rowIcon), m_suggestions(std::move(suggestions)),
      m_onSelected(std::move(onSelected))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_edit);
    auto *sparkle = new SparkleMark(m_edit);
    sparkle->move(8, 7);
    m_edit->setTextMargins(24, 0, 0, 0);
    // The filter sees the edit's key and focus events before the edit does, which lets
    // eventFilter() take arrows, Enter and Esc while the list is open.
    m_edit->installEventFilter(this);
    // textEdited fires for user input only, not for setText(). That is why choose() and the
    // dialog's prefill can set the text without reopening the list or clearing m_chosen.
    connect(m_edit, &QLineEdit::textEdited, this, [this] {
        m_chosen = false;
        refreshDropDown();
    });
}

SuggestionAutocompleteField::~SuggestionAutocompleteField() = default;

QString SuggestionAutocompleteField::text() const
{
    return m_edit->text();
}

void SuggestionAutocompleteField::setText(const QString &text)
{
    m_edit->setText(text);
}

QStringList SuggestionAutocompleteField::matching(const QStringList &suggestions,
                                                  const QString &typed)
{
    // An empty field offers the whole list, so merely focusing it shows what is already in use.
    if (typed.isEmpty())
        return suggestions;
    // Spaces in the typed text count: "del" finds "Deluxe", but "del " does not.
    const QString needle = typed.toLower();
    QStringList found;
    for (const QString &s : suggestions) {
        if (s.toLower().contains(needle))
            found << s;
    }
    return found;
}

std::optional<QString> SuggestionAutocompleteField::createCandidate(const QStringList &suggestions,
                                                                    const QString &typed)
{
    // Unlike matching(), this trims first, so " deluxe " counts as the existing "Deluxe" and gives
    // no create row, while "del" gives "del".
    const QString trimmed = typed.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    for (const QString &s : suggestions) {
        if (s.compare(trimmed, Qt::CaseInsensitive) == 0)
            return std::nullopt;
    }
    return trimmed;
}

bool SuggestionAutocompleteField::isDropDownOpen() const
{
    return m_dropDown && m_dropDown->isVisible();
}

QStringList SuggestionAutocompleteField::dropDownRows() const
{
    QStringList rows;
    if (!isDropDownOpen())
        return rows;
    for (const FloorSuggestionRow *row : m_rows)
        rows << row->text();
    return rows;
}

void SuggestionAutocompleteField::closeDropDown()
{
    if (m_dropDown)
        m_dropDown->hide();
    // With no current row, Enter is left to the edit, and the next Down starts again at the first
    // row.
    m_current = -1;
}

// Brings the list in line with the edit's text and focus. It is called on each user edit and on
// focus gain, builds the box at first need and replaces the rows only when their texts change.
void SuggestionAutocompleteField::refreshDropDown()
{
    const QStringList suggestions = m_suggestions ? m_suggestions() : QStringList{};
    const QString typed = m_edit->text();
    const QStringList found = matching(suggestions, typed);
    // A create row comes only together with at least one match. Text that no suggestion contains
    // closes the list, and the field simply keeps what was typed.
    if (!m_edit->hasFocus() || m_chosen || found.isEmpty()) {
        closeDropDown();
        return;
    }
    // Two parallel lists: texts holds what a row puts into the field, labels what it shows. With
    // "Deluxe" stored and "del" typed, texts is "del", "Deluxe" and labels is Create "del",
    // "Deluxe".
    QStringList texts;
    QStringList labels;
    if (const std::optional<QString> create = createCandidate(suggestions, typed)) {
        texts << *create;
        labels << u"Create \"%1\""_s.arg(*create);
    }
    const bool hasCreate = !texts.isEmpty();
    texts << found;
    labels << found;

    if (!m_dropDown) {
        // In the form's flow under the field, not laid over the fields below: a click on the
        // next field lands on that field (and closes the list as the focus leaves), never on a
        // suggestion lying over it.
        m_dropDown = new DropDownBox(this);
        // The cast relies on the constructor having installed a QVBoxLayout on this widget.
        static_cast<QVBoxLayout *>(layout())->addWidget(m_dropDown);
        auto *outer = new QVBoxLayout(m_dropDown);
        // Top 9 and bottom 13 add up to the 22 pixels that placeDropDown() adds to the rows'
        // height.
        outer->setContentsMargins(shadow + 1, shadow / 2 + 5, shadow + 1, shadow + 5);
        auto *scroll = new QScrollArea(m_dropDown);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setFocusPolicy(Qt::NoFocus);
        // A transparent viewport and rows holder let the surface painted by DropDownBox show
        // through.
        scroll->setStyleSheet(u"QScrollArea, QScrollArea > QWidget > QWidget"
                              " { background: transparent; }"_s);
        m_rowsHolder = new QWidget;
        m_rowsColumn = new QVBoxLayout(m_rowsHolder);
        m_rowsColumn->setContentsMargins(0, 0, 0, 0);
        m_rowsColumn->setSpacing(0);
        scroll->setWidget(m_rowsHolder);
        outer->addWidget(scroll);
    }
    // Unchanged texts keep their row widgets, so a focus change or an edit with the same outcome
    // builds nothing.
    if (texts != m_rowTexts || m_rows.isEmpty()) {
        for (FloorSuggestionRow *row : std::as_const(m_rows)) {
            // hide() takes the old row out of the layout at once, while deleteLater() leaves the
            // object alive until control returns to the event loop.
            row->hide();
            row->deleteLater();
        }
        m_rows.clear();
        for (qsizetype i = 0; i < texts.size(); ++i) {
            const bool create = hasCreate && i == 0;
            auto *row = new FloorSuggestionRow(create ? createIcon : m_rowIcon, labels[i], create,
                                               m_rowsHolder);
            // The row's handler captures its own copy of the text, so it does not depend on
            // m_rowTexts or on an index.
            const QString chosen = texts[i];
            row->setOnTap([this, chosen] { choose(chosen); });
            m_rowsColumn->addWidget(row);
            m_rows << row;
        }
        m_rowTexts = texts;
        m_current = -1;
    }
    placeDropDown();
    m_dropDown->show();
}

void SuggestionAutocompleteField::placeDropDown()
{
    const int rowsHeight = int(m_rows.size()) * 38;
    // The rows' part is capped at 187 pixels: four rows take 152 and fit, five would take 190 and
    // scroll. The rest is the box's top and bottom margins.
    m_dropDown->setFixedHeight(std::min(rowsHeight, qRound(220 * unit)) + shadow / 2 + shadow + 10);
}

void SuggestionAutocompleteField::setCurrent(int row)
{
    m_current = row;
    for (int i = 0; i < m_rows.size(); ++i)
        m_rows[i]->setKeyboardCurrent(i == row);
    if (row >= 0 && row < m_rows.size()) {
        // QScrollArea puts its widget inside a viewport, so the scroll area is the holder's
        // grandparent.
        if (auto *scroll = m_rowsHolder->parentWidget()
                               ? qobject_cast<QScrollArea *>(m_rowsHolder->parentWidget()->parentWidget())
                               : nullptr)
            scroll->ensureWidgetVisible(m_rows[row], 0, 0);
    }
}

// Common end of a click and of Enter. m_chosen is set before the callback runs and stays set until
// the user edits the text, so returning to the field later does not reopen the list.
void SuggestionAutocompleteField::choose(const QString &text)
{
    m_edit->setText(text);
    m_chosen = true;
    closeDropDown();
    if (m_onSelected)
        m_onSelected(text);
}

bool SuggestionAutocompleteField::eventFilter(QObject *watched, QEvent *event)
{
    // Only the edit's events drive the list; other objects go to the base class.
    if (watched != m_edit)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::FocusIn:
        refreshDropDown();
        break;
    case QEvent::FocusOut:
        closeDropDown();
        break;
    case QEvent::KeyPress: {
        // With the list closed the keys keep their usual meaning in the edit.
        if (!isDropDownOpen())
            break;
        const auto *key = static_cast<QKeyEvent *>(event);
        const int count = int(m_rows.size());
        switch (key->key()) {
        case Qt::Key_Down:
            // Both directions wrap, and -1 means no row yet. With 3 rows, Down goes from -1 to 0
            // and from 2 to 0; Up goes from -1 or 0 to 2.
            setCurrent(m_current + 1 >= count ? 0 : m_current + 1);
            return true;
        case Qt::Key_Up:
            setCurrent(m_current <= 0 ? count - 1 : m_current - 1);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (m_current >= 0 && m_current < count) {
                choose(m_rowTexts[m_current]);
                return true;
            }
            // No row is current, so Enter goes on to the edit and the typed text stays as it is.
            break;
        case Qt::Key_Escape:
            closeDropDown();
            m_chosen = true; // until the text is edited again
            // The key is consumed, so this press closes just the list and does not travel on to
            // the edit or its parents.
            return true;
        default:
            break;
        }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// --- AddRoomDialog

AddRoomDialog::AddRoomDialog(const std::optional<RoomModel> &room, RoomsSource rooms,
                             QWidget *parent)
    : KavrelDialogShell(room ? u"Edit Room"_s : u"Add Room"_s, parent),
      m_rooms(rooms ? std::move(rooms) : [] { return RoomService::instance().getRooms(); })
{
    setObjectName(u"addRoomDialog"_s);
    auto *column = new QVBoxLayout(body());
    column->setContentsMargins(qRound(22 * unit), 18, qRound(22 * unit), 18);
    column->setSpacing(12);

    m_number = new RoomFormField(u"Room number"_s, body());
    m_number->setObjectName(u"roomNumber"_s);
    // The suggestions come from a callback that reads the rooms at each refresh, not from a list
    // taken when the dialog opens.
    m_type = new SuggestionAutocompleteField(
        u"Room type (e.g. Deluxe)"_s, u"Start typing to name a room type"_s, categoryIcon,
        [this] { return typeSuggestions(storedRooms()); },
        [this](const QString &type) { suggestRateForType(type); }, body());
    m_type->edit()->setObjectName(u"roomType"_s);
    m_wing = new SuggestionAutocompleteField(
        u"Floor / wing (optional)"_s, u"Start typing to name a floor/wing"_s, layersIcon,
        [this] { return wingSuggestions(storedRooms()); }, {}, body());
    m_wing->edit()->setObjectName(u"roomWing"_s);
    m_rate = new RoomFormField(u"Rate per night (₹)"_s, body());
    m_rate->setObjectName(u"roomRate"_s);
    m_rate->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // Editing the rate withdraws both signs of a refused submit: the field's error state and the
    // message.
    connect(m_rate, &QLineEdit::textEdited, this, [this] {
        m_rate->setError(false);
        setError(std::nullopt);
    });

    if (room) {
        m_number->setText(room->roomNumber);
        m_type->setText(room->roomType);
        m_wing->setText(room->floorOrWing.value_or(QString()));
        // A rate of 0 leaves the field empty, which also lets a chosen type fill it.
        if (room->ratePerNight > 0)
            m_rate->setText(RoomRateText::editable(room->ratePerNight));
    }

    m_error = new QLabel(body());
    m_error->setObjectName(u"roomFormError"_s);
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setStyleSheet(u"color: %1; font-size: 13px;"_s.arg(colors().error.name()));
    m_error->hide();

    column->addWidget(m_number);
    column->addWidget(m_type);
    column->addWidget(m_wing);
    column->addWidget(m_rate);
    column->addWidget(m_error);

    m_cancel = new FlatDialogButton(u"Cancel"_s, FlatDialogButton::Secondary, body());
    m_cancel->setObjectName(u"cancel"_s);
    m_cancel->setOnTap([this] { closeWithoutValue(); });
    m_submit = new FlatDialogButton(room ? u"Save Changes"_s : u"Add Room"_s,
                                    FlatDialogButton::Primary, body());
    m_submit->setObjectName(u"submit"_s);
    m_submit->setOnTap([this] { submit(); });
    column->addSpacing(4);
    column->addLayout(dialogButtonRow(m_cancel, m_submit));

    // Enter submits from the number and rate fields only; in the type and wing fields it is used
    // to pick a row.
    for (QLineEdit *field : {static_cast<QLineEdit *>(m_number), static_cast<QLineEdit *>(m_rate)})
        connect(field, &QLineEdit::returnPressed, this, &AddRoomDialog::submit);
}

QList<RoomModel> AddRoomDialog::storedRooms() const
{
    return m_rooms();
}

QSize AddRoomDialog::panelSize(const QSize &room) const
{
    const QSize natural = KavrelDialogShell::panelSize(room);
    // The width is fixed at 323 + 2 * 19 + 20 = 381 and the height comes from the base class; both
    // are cut to the space available.
    return QSize(std::min(qRound(380 * unit) + 2 * qRound(22 * unit) + 20, room.width()),
                 std::min(natural.height(), room.height()));
}

void AddRoomDialog::showEvent(QShowEvent *event)
{
    KavrelDialogShell::showEvent(event);
    m_number->setFocus();
}

QString AddRoomDialog::errorText() const
{
    // isHidden() reads the label's own flag, so the message can be read even while the dialog
    // itself is not on screen; isVisible() would be false then.
    return m_error->isHidden() ? QString() : m_error->text();
}

void AddRoomDialog::setError(const std::optional<QString> &message)
{
    m_error->setText(message.value_or(QString()));
    m_error->setVisible(message.has_value());
}

QStringList AddRoomDialog::typeSuggestions(const QList<RoomModel> &rooms)
{
    QStringList types;
    for (const RoomModel &room : rooms)
        types << room.roomType.trimmed();
    return distinctSorted(types);
}

QStringList AddRoomDialog::wingSuggestions(const QList<RoomModel> &rooms)
{
    QStringList wings;
    for (const RoomModel &room : rooms)
        wings << room.floorOrWing.value_or(QString()).trimmed();
    return distinctSorted(wings);
}

// Counts how often each rate occurs, with counts[i] belonging to rates[i]. Rates 2000, 2500, 2500
// give counts 1 and 2, so 2500 is returned; 2000, 2500, 2500, 2000 is a tie and gives 2000.
std::optional<double> AddRoomDialog::suggestedRate(const QList<RoomModel> &rooms,
                                                   const QString &type)
{
    const QString key = type.trimmed().toLower();
    if (key.isEmpty())
        return std::nullopt;
    QList<double> rates; // in the order first met
    QList<int> counts;
    for (const RoomModel &room : rooms) {
        // Written as a negated comparison so that a rate that is not a number is skipped along
        // with zero and negative ones.
        if (room.roomType.trimmed().toLower() != key || !(room.ratePerNight > 0))
            continue;
        const qsizetype at = rates.indexOf(room.ratePerNight);
        if (at < 0) {
            rates << room.ratePerNight;
            counts << 1;
        } else {
            ++counts[at];
        }
    }
    if (rates.isEmpty())
        return std::nullopt;
    qsizetype best = 0;
    for (qsizetype i = 1; i < rates.size(); ++i) {
        if (counts[i] > counts[best]) // a tie keeps the rate met first
            best = i;
    }
    return rates[best];
}

void AddRoomDialog::suggestRateForType(const QString &type)
{
    if (!m_rate->text().trimmed().isEmpty())
        return; // a rate the user typed is never replaced
    if (const std::optional<double> rate = suggestedRate(storedRooms(), type))
        m_rate->setText(RoomRateText::editable(*rate));
}

// An empty number ends the attempt silently, and a negative rate shows the message; in both cases
// the dialog stays open with its input. Only after both checks is the result built.
void AddRoomDialog::submit()
{
    m_type->closeDropDown();
    m_wing->closeDropDown();
    const QString number = m_number->text().trimmed();
    if (number.isEmpty())
        return;
    const double rate = RoomRateText::parse(m_rate->text());
    if (rate < 0) {
        m_rate->setError(true);
        setError(RoomRateText::negativeMessage);
        return;
    }
    AddRoomResult result;
    result.roomNumber = number;
    result.roomType = m_type->text().trimmed();
    const QString wing = m_wing->text().trimmed();
    // A blank wing stays nullopt rather than becoming an empty text, so callers can tell that none
    // was given.
    if (!wing.isEmpty())
        result.floorOrWing = wing;
    result.ratePerNight = rate;
    closeWith(QVariant::fromValue(result));
}

QCoro::Task<std::optional<AddRoomResult>>
AddRoomDialog::show(QWidget *context, const std::optional<RoomModel> &room, RoomsSource rooms)
{
    // The room reference is used only here, before the first co_await, so it need not outlive the
    // caller's expression while the dialog is open.
    auto *dialog =
        new AddRoomDialog(room, std::move(rooms), context ? context->window() : nullptr);
    QCoro::Task<std::optional<QVariant>> showing = dialog->showModal(context);
    const std::optional<QVariant> answer = co_await std::move(showing);
    // Closing without a value gives no answer, and a value of another type is treated the same
    // way.
    if (!answer || !answer->canConvert<AddRoomResult>())
        co_return std::nullopt;
    co_return answer->value<AddRoomResult>();
}
