#pragma once

#include "design/icons/app_icons.h"

#include <QFrame>
#include <QLabel>

class QVBoxLayout;

// The card every settings section sits on: the card surface with a thin border and square
// corners; optionally a header band with an accent bar, an icon and a spaced-capitals caption.
class SettingsCard : public QFrame
{
    Q_OBJECT
public:
    explicit SettingsCard(QWidget *parent = nullptr);
    // Adds the header band ("APPEARANCE", "ABOUT", ...), with an optional widget at its right end.
    void addHeaderBand(AppIcon icon, const QString &caption, QWidget *trailing = nullptr);
    [[nodiscard]] QVBoxLayout *column() const { return m_column; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_column;
};

// Plain-text labels in the settings colours, re-coloured at paint time.
namespace SettingsText {
enum class Tone
{
    text,
    muted,
    accent,
    error,
    success,
};
// A label of plain text in a tone, at a pixel size and weight.
QLabel *label(const QString &text, Tone tone, double pixelSize, int weight = 400,
              QWidget *parent = nullptr);
// The same on one line, cut with an ellipsis when the room is too short.
QLabel *elidedLabel(const QString &text, Tone tone, double pixelSize, int weight = 400,
                    QWidget *parent = nullptr);
// A 1-high rule in the border colour.
QWidget *divider(QWidget *parent = nullptr);
} // namespace SettingsText

// A painted icon glyph in a colour taken at paint time.
class SettingsIcon final : public QWidget
{
    Q_OBJECT
public:
    using ColorFn = QColor (*)();
    SettingsIcon(AppIcon icon, double size, ColorFn color, QWidget *parent = nullptr);
    void setIcon(AppIcon icon);
    void setColor(ColorFn color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppIcon m_icon;
    double m_size;
    ColorFn m_color;
};
