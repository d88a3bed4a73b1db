#pragma once

#include <QLineEdit>
#include <QString>

#include <optional>

class QPlainTextEdit;

// The text fields of the room and booking dialogs: the hint inside the empty field, filled with
// the raised surface, a square outline in the border colour (the accent while focused, the error
// colour while the field's input is refused), restyled when the theme switches.
class RoomFormField final : public QLineEdit
{
    Q_OBJECT
public:
    explicit RoomFormField(const QString &hint, QWidget *parent = nullptr);

    void setError(bool error);
    [[nodiscard]] bool hasError() const { return m_error; }

private:
    void restyle();
    bool m_error = false;
};

// The same look for a multi-line field.
void styleRoomFormField(QPlainTextEdit *edit, const QString &hint);

// The nightly rate typed into either dialog.
namespace RoomRateText {
inline const QString negativeMessage = QStringLiteral("Rate per night can't be negative");
// The trimmed text read as a decimal number; 0 when it is not a finite number ("abc", "inf").
[[nodiscard]] double parse(const QString &text);
// The rate as it is edited, its paise kept: "1500" for a whole rupee amount, else two decimals
// ("1499.50"). Read back with parse, it is the rate to the paisa.
[[nodiscard]] QString editable(double rate);
} // namespace RoomRateText
