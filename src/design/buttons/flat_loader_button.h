#pragma once

#include "design/buttons/kit_button.h"
#include "design/theme/motion.h"

// A text button with a busy state: while loading it shows a spinner in place of icon and label,
// draws its fill at 60 %, keeps the ordinary arrow cursor and ignores clicks.
class FlatLoaderButton final : public KitButton
{
    Q_OBJECT
public:
    enum Style
    {
        Plain = 0,
        Primary = 0x1,
        Secondary = 0x2
    };

    explicit FlatLoaderButton(const QString &label, int style = Plain, QWidget *parent = nullptr);

    void setLoading(bool loading);
    void setIcon(AppIcon icon);
    [[nodiscard]] bool isLoading() const { return m_loading; }
    [[nodiscard]] bool isInteractive() const override { return !m_loading && isEnabled(); }
    [[nodiscard]] bool isBusy() const override { return m_loading; }
    [[nodiscard]] ButtonLook look() const { return m_look.target(); }

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void refreshState() override;

private:
    [[nodiscard]] ButtonLook lookFor(bool hovered) const;
    [[nodiscard]] QFont labelFont() const;

    AppIcon m_icon;
    bool m_primary = false;
    bool m_secondary = false;
    bool m_loading = false;
    Transition<ButtonLook> m_look;
    Transition<AnimatedReal> m_busyFade; // 0 shows the label, 1 the spinner
};
