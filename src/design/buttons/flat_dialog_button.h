#pragma once

#include "design/buttons/kit_button.h"
#include "design/theme/motion.h"

// The standard text button of dialogs and bars: primary (red), secondary (slate) or outlined,
// an optional icon before the label, and an amber border when a primary button is highlighted.
// A button made inert with setInteractive(false) (or setEnabled(false)) shows grey without its
// icon, keeps that look under the pointer, shows the not-allowed cursor and ignores clicks.
class FlatDialogButton final : public KitButton
{
    Q_OBJECT
public:
    enum Style
    {
        Outlined = 0,
        Primary = 0x1,
        Secondary = 0x2
    };

    explicit FlatDialogButton(const QString &label, int style = Outlined,
                              QWidget *parent = nullptr);

    void setPrimary(bool primary);
    void setSecondary(bool secondary);
    void setHighlight(bool highlight);
    void setIcon(AppIcon icon);
    void setFontSize(double size);
    // The button's own enabled flag (normally true).
    void setInteractive(bool interactive);

    [[nodiscard]] bool isPrimary() const { return m_primary; }
    [[nodiscard]] bool isSecondary() const { return m_secondary; }
    [[nodiscard]] bool isHighlighted() const { return m_highlight; }
    [[nodiscard]] bool isInteractive() const override { return m_interactive && isEnabled(); }
    // The look the button settles on in its current state (what it shows once a transition
    // has run).
    [[nodiscard]] ButtonLook look() const { return m_look.target(); }
    [[nodiscard]] bool showsIcon() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void refreshState() override;
    [[nodiscard]] bool hoverWhenInert() const override { return false; }
    [[nodiscard]] Qt::CursorShape inertCursor() const override { return Qt::ForbiddenCursor; }

private:
    [[nodiscard]] ButtonLook lookFor(bool hovered) const;
    [[nodiscard]] QFont labelFont() const;
    void fitTextRoom();

    AppIcon m_icon;
    double m_fontSize = 11.7;
    bool m_primary = false;
    bool m_secondary = false;
    bool m_highlight = false;
    bool m_interactive = true;
    Transition<ButtonLook> m_look;
};
