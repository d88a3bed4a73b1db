#pragma once

#include <QColor>

// The semantic palette every screen names its colours by: each role carries a meaning (success,
// warning, the room statuses, the brand accent, the surfaces of the flat desktop sections), so a
// screen never spells a colour. Immutable value; one light and one dark instance exist.
struct AppSemanticColors
{
    QColor success;
    QColor successContainer;
    QColor warning;
    QColor warningContainer;
    QColor error;
    QColor onError;
    QColor errorContainer;
    QColor onErrorContainer;
    QColor accentStripe; // the stripe on top of every dialog shell and message box
    QColor closeHover;   // hover fill of a dialog's close button
    QColor info;
    QColor link;
    QColor badge;
    QColor onBadge;
    QColor appBackground;
    QColor surface;
    QColor surfaceElevated;
    QColor border;
    QColor borderStrong;
    QColor dialogOutline;
    QColor textPrimary;
    QColor textSecondary;
    QColor paperPanel;
    QColor paperBackground;
    QColor paperCard;
    QColor paperRaised;
    QColor paperHairline;
    QColor paperFill;
    QColor ink;
    QColor inkMuted;
    QColor accent;
    QColor accentDeep;
    QColor onAccent;
    QColor positive;
    QColor negative;
    QColor dashboardSecondary;
    QColor dashboardTertiary;
    QColor roomVacant;
    QColor roomVacantTint;
    QColor roomOccupied;
    QColor roomOccupiedTint;
    QColor roomReserved;
    QColor roomReservedTint;
    QColor roomDirty;
    QColor roomDirtyTint;
    QColor roomMaintenance;
    QColor roomMaintenanceTint;

    [[nodiscard]] static const AppSemanticColors &light();
    [[nodiscard]] static const AppSemanticColors &dark();

    // Every role interpolated linearly (in ARGB) between this palette (t = 0) and other (t = 1).
    [[nodiscard]] AppSemanticColors lerp(const AppSemanticColors &other, double t) const;

    friend bool operator==(const AppSemanticColors &, const AppSemanticColors &) = default;
};

// Linear interpolation of two colours in ARGB, t clamped to 0..1.
[[nodiscard]] QColor lerpColor(const QColor &a, const QColor &b, double t);

// A colour with the given opacity (0..1) replacing its alpha.
[[nodiscard]] QColor withOpacity(QColor color, double opacity);
