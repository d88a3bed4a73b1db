#pragma once

#include "core/theme/app_semantic_colors.h"
#include "design/buttons/kit_button.h"
#include "models/room_model.h"

#include <QFont>
#include <QIcon>
#include <QWidget>

class QVariantAnimation;

// Pieces shared by the Rooms tab's screens: the fonts and colours, and for the hotel pages that
// open over the tab (the room orders view and the stay history) the header's back and refresh
// buttons, a spinner, a painted glyph and the way a page is pushed onto and taken off the tab's
// page stack.

namespace RoomPageStyle {
// The theme's face at a logical-pixel size and weight.
[[nodiscard]] QFont sans(double size, int weight = 400, double letterSpacing = 0);
// "Roboto Mono": figures, times, codes and captions.
[[nodiscard]] QFont mono(double size, int weight = 400, double letterSpacing = 0);
// The room dashboard's type (the ledger, the actions panel): the design's sizes scaled by 0.9.
[[nodiscard]] QFont dashboardSans(double size, int weight = 400, double letterSpacing = 0);
[[nodiscard]] QFont dashboardMono(double size, int weight = 400, double letterSpacing = 0);
[[nodiscard]] QColor withAlpha(QColor color, double opacity);
// The theme's semantic colours.
[[nodiscard]] const AppSemanticColors &colors();
// The colour that stands for a room's status: the ledger's status column, the panel's dots.
[[nodiscard]] QColor statusColor(RoomStatus status);
// The flat text field of the room pages (the search boxes): raised fill, square outline in the
// border colour, the accent while focused.
[[nodiscard]] QString fieldStyle();
// A small glyph for a field's leading or trailing action.
[[nodiscard]] QIcon glyphIcon(AppIcon icon, const QColor &color);
} // namespace RoomPageStyle

namespace RoomPages {
// Pushes the page onto the nearest page stack above `from` (the Rooms tab's); without one the
// page lies over `from`'s window. The page is shown at once.
void push(QWidget *from, QWidget *page);
// Takes the page off its stack (showing the page under it) and deletes it later.
void close(QWidget *page);
} // namespace RoomPages

// The bordered "BACK" box with a back arrow.
class RoomBackButton final : public KitButton
{
    Q_OBJECT
public:
    explicit RoomBackButton(QWidget *parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A glyph-only button (the header's refresh); greyed while disabled.
class RoomIconButton final : public KitButton
{
    Q_OBJECT
public:
    RoomIconButton(AppIcon icon, const QString &accessibleName, QWidget *parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppIcon m_icon;
};

// A small turning arc in the brand accent.
class RoomSpinner final : public QWidget
{
    Q_OBJECT
public:
    explicit RoomSpinner(int size, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVariantAnimation *m_turn;
};

// A glyph of the icon font in a palette role.
class RoomGlyph final : public QWidget
{
    Q_OBJECT
public:
    using ColorRole = QColor AppSemanticColors::*;
    RoomGlyph(AppIcon icon, double size, ColorRole role, QWidget *parent = nullptr);
    void setRole(ColorRole role);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppIcon m_icon;
    double m_size;
    ColorRole m_role;
};
