#pragma once

#include "design/buttons/kit_button.h"
#include "design/dialogs/kavrel_dialog_shell.h"
#include "models/room_model.h"

#include <QList>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <optional>

class FlatDialogButton;
class QLabel;
class QVBoxLayout;
class RoomFormField;

// What the room dialog answers: the trimmed number (never empty), type and wing (none when
// empty), and the rate (0 when it is not a number; never negative).
struct AddRoomResult
{
    QString roomNumber;
    QString roomType;
    std::optional<QString> floorOrWing;
    double ratePerNight = 0.0;
    friend bool operator==(const AddRoomResult &, const AddRoomResult &) = default;
};
Q_DECLARE_METATYPE(AddRoomResult)

// One row of a suggestion drop-down: an icon and a text; the create row is highlighted in the
// accent. It never takes the focus, so the field keeps it while the row is clicked.
class FloorSuggestionRow final : public KitButton
{
    Q_OBJECT
public:
    FloorSuggestionRow(AppIcon icon, const QString &text, bool highlighted,
                       QWidget *parent = nullptr);
    [[nodiscard]] bool isHighlighted() const { return m_highlighted; }
    void setKeyboardCurrent(bool current);
    [[nodiscard]] bool isKeyboardCurrent() const { return m_current; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void refreshState() override;

private:
    AppIcon m_icon;
    bool m_highlighted;
    bool m_current = false;
};

// A text field with a drop-down of suggestions under it. The drop-down shows while the field has
// the focus and some suggestion contains the typed text (ignoring case; the text is not
// trimmed). Its first row offers to create the trimmed text when no suggestion equals it
// (ignoring case). Up and Down move through the rows, Enter chooses the current one, Esc closes
// it. Choosing puts the text into the field and calls onSelected with it.
class SuggestionAutocompleteField final : public QWidget
{
    Q_OBJECT
public:
    using SuggestionSource = std::function<QStringList()>;
    using OnSelected = std::function<void(const QString &)>;

    SuggestionAutocompleteField(const QString &hint, const QString &emptyHint, AppIcon rowIcon,
                                SuggestionSource suggestions, OnSelected onSelected = {},
                                QWidget *parent = nullptr);
    ~SuggestionAutocompleteField() override;

    [[nodiscard]] RoomFormField *edit() const { return m_edit; }
    [[nodiscard]] QString text() const;
    void setText(const QString &text);

    [[nodiscard]] bool isDropDownOpen() const;
    // The rows of the open drop-down as shown ("Create \"del\"", "Deluxe"); empty when closed.
    [[nodiscard]] QStringList dropDownRows() const;
    [[nodiscard]] QList<FloorSuggestionRow *> rowWidgets() const { return m_rows; }
    [[nodiscard]] int currentRow() const { return m_current; }

    // The suggestions that contain the typed text, in suggestion order.
    [[nodiscard]] static QStringList matching(const QStringList &suggestions,
                                              const QString &typed);
    // The text of the create row, when there is one.
    [[nodiscard]] static std::optional<QString> createCandidate(const QStringList &suggestions,
                                                                const QString &typed);

    void choose(const QString &text);
    void closeDropDown();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refreshDropDown();
    void placeDropDown();
    void setCurrent(int row);

    RoomFormField *m_edit;
    QString m_emptyHint;
    AppIcon m_rowIcon;
    SuggestionSource m_suggestions;
    OnSelected m_onSelected;
    QPointer<QWidget> m_dropDown;
    QWidget *m_rowsHolder = nullptr;
    QVBoxLayout *m_rowsColumn = nullptr;
    QList<FloorSuggestionRow *> m_rows;
    QStringList m_rowTexts; // the text each row chooses
    int m_current = -1;
    bool m_chosen = false; // a choice closes the drop-down until the text is edited again
};

// The owner's form for a new room or the details of an existing one: number, type and wing with
// suggestions from the stored rooms, and the nightly rate. Choosing a type fills an empty rate
// with the rate used most for that type. Submitting with an empty number does nothing; a
// negative rate is refused with a message. Cancel, the close button and a click outside answer
// nothing.
class AddRoomDialog final : public KavrelDialogShell
{
    Q_OBJECT
public:
    // The stored rooms the suggestions come from; none: the process-wide room service's.
    using RoomsSource = std::function<QList<RoomModel>()>;

    explicit AddRoomDialog(const std::optional<RoomModel> &room, RoomsSource rooms = {},
                           QWidget *parent = nullptr);

    [[nodiscard]] RoomFormField *numberField() const { return m_number; }
    [[nodiscard]] SuggestionAutocompleteField *typeField() const { return m_type; }
    [[nodiscard]] SuggestionAutocompleteField *wingField() const { return m_wing; }
    [[nodiscard]] RoomFormField *rateField() const { return m_rate; }
    [[nodiscard]] FlatDialogButton *submitButton() const { return m_submit; }
    [[nodiscard]] FlatDialogButton *cancelButton() const { return m_cancel; }
    // The message under the form, empty when none.
    [[nodiscard]] QString errorText() const;

    // Fills an empty rate field with the rate most used by stored rooms of this type.
    void suggestRateForType(const QString &type);
    void submit();

    // Stored types and wings: trimmed, without empties and duplicates, by character code.
    [[nodiscard]] static QStringList typeSuggestions(const QList<RoomModel> &rooms);
    [[nodiscard]] static QStringList wingSuggestions(const QList<RoomModel> &rooms);
    // The most frequent rate above 0 among rooms of the type (trimmed, ignoring case); the
    // first met on a tie. Rooms are taken in the order given.
    [[nodiscard]] static std::optional<double> suggestedRate(const QList<RoomModel> &rooms,
                                                             const QString &type);

    // Opens the dialog over the context's window; the result, or nothing.
    static QCoro::Task<std::optional<AddRoomResult>>
    show(QWidget *context, const std::optional<RoomModel> &room, RoomsSource rooms = {});

protected:
    [[nodiscard]] QSize panelSize(const QSize &room) const override;
    void showEvent(QShowEvent *event) override;

private:
    [[nodiscard]] QList<RoomModel> storedRooms() const;
    void setError(const std::optional<QString> &message);

    RoomsSource m_rooms;
    RoomFormField *m_number;
    SuggestionAutocompleteField *m_type;
    SuggestionAutocompleteField *m_wing;
    RoomFormField *m_rate;
    QLabel *m_error;
    FlatDialogButton *m_cancel;
    FlatDialogButton *m_submit;
};
