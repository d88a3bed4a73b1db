#pragma once

#include "design/buttons/kit_button.h"
#include "design/dialogs/kavrel_dialog_shell.h"
#include "design/theme/motion.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

class QPlainTextEdit;

// A preset chip of the notes dialog: neutral, or filled with the primary colour while its note
// is in the text.
class NotePresetChip final : public KitButton
{
    Q_OBJECT
public:
    NotePresetChip(const QString &label, QWidget *parent = nullptr);
    void setActive(bool active);
    [[nodiscard]] bool isActive() const { return m_active; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void refreshState() override;

private:
    bool m_active = false;
    Transition<ButtonLook> m_look;
};

// The kitchen notes of one order line ("Special Notes"): typed freely or built from preset
// chips. Answers the text trimmed on Save (the empty text included: the opener then removes the
// notes), nothing on Cancel or the close button. A click beside it does not close it.
class ScaledSpecialNotesDialog final : public KavrelDialogShell
{
    Q_OBJECT
public:
    static QCoro::Task<std::optional<QString>> show(QWidget *context, QString notes);

    explicit ScaledSpecialNotesDialog(const QString &notes, QWidget *parent = nullptr);

    [[nodiscard]] static const QStringList &presets();
    // Whether one comma-separated part of the text is the preset, ignoring case and blanks.
    [[nodiscard]] static bool isPresetActive(const QString &text, const QString &preset);
    // Removes every part equal to the preset (ignoring case), or appends it; empty parts go and
    // the parts are joined with ", ".
    [[nodiscard]] static QString togglePreset(const QString &text, const QString &preset);

    [[nodiscard]] QPlainTextEdit *field() const { return m_field; }
    [[nodiscard]] QList<NotePresetChip *> chips() const { return m_chips; }
    void togglePreset(const QString &preset);

private:
    void redrawChips();

    QPlainTextEdit *m_field;
    QList<NotePresetChip *> m_chips;
};

// The comment of the whole order ("Order Wise Comments"). Answers the text trimmed on Save
// (possibly empty: the opener then clears the comment), nothing on Cancel or the close button.
class ScaledOrderCommentDialog final : public KavrelDialogShell
{
    Q_OBJECT
public:
    static QCoro::Task<std::optional<QString>> show(QWidget *context, QString initialComment);

    explicit ScaledOrderCommentDialog(const QString &initialComment, QWidget *parent = nullptr);
    [[nodiscard]] QPlainTextEdit *field() const { return m_field; }

private:
    QPlainTextEdit *m_field;
};
