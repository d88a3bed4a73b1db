#pragma once

#include "design/buttons/kit_button.h"
#include "design/theme/motion.h"

#include <QRect>
#include <QWidget>

class QLabel;
class SettingsService;

// One of the three window buttons of the title bar: a faint grey fill under the pointer, or red
// with a white icon for the close button.
class HoverButton final : public KitButton
{
    Q_OBJECT
public:
    HoverButton(AppIcon icon, const QString &name, bool closeButton, bool last,
                QWidget *parent = nullptr);

    void setIcon(AppIcon icon);
    [[nodiscard]] AppIcon icon() const { return m_icon; }
    [[nodiscard]] ButtonLook look() const { return m_look.target(); }
    [[nodiscard]] QString accessibleLabel() const override { return m_name; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void refreshState() override;

private:
    AppIcon m_icon;
    QString m_name;
    bool m_close;
    bool m_last;
    Transition<ButtonLook> m_look;
};

// The application's own title bar (the native one is hidden): the application icon, the business
// title and the minimise, maximise/restore and close buttons. Dragging the bar moves the window,
// a double click maximises or restores it. The close button only asks the window to close: the
// window's close guard (ExitGuard) puts the exit question.
//
// Place it at the top of the window's content and let it follow the settings service
// (followSettings): the title changes with every change of the settings record, and the window
// title ("<name> | Kavrel") with it.
class CustomTitleBar final : public QWidget
{
    Q_OBJECT
public:
    explicit CustomTitleBar(QWidget *parent = nullptr);

    // The bar's title: "Kavrel" without a business name, else the name, " (<restaurant id>)"
    // when there is one, " - " and the slogan.
    [[nodiscard]] static QString titleFor(const QString &businessName, const QString &restaurantId);
    // The window title: "Kavrel", or the business name followed by " | Kavrel".
    [[nodiscard]] static QString windowTitleFor(const QString &businessName);

    // Shows the business of the current record now and of every later one.
    void followSettings(SettingsService &settings);
    void setBusinessDetails(const QString &businessName, const QString &restaurantId);
    [[nodiscard]] QString title() const { return m_title; }
    // The maximised flag: follows the window's real state.
    [[nodiscard]] bool isMaximized() const { return m_maximized; }

    [[nodiscard]] HoverButton *minimizeButton() const { return m_minimize; }
    [[nodiscard]] HoverButton *maximizeButton() const { return m_maximize; }
    [[nodiscard]] HoverButton *closeButton() const { return m_close; }

    void toggleMaximize();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watchWindow();
    void setMaximizedFlag(bool maximized);
    void layoutTitle();

    QString m_title;
    QLabel *m_label;
    HoverButton *m_minimize;
    HoverButton *m_maximize;
    HoverButton *m_close;
    QWidget *m_watched = nullptr;
    QRect m_normalGeometry;
    QPoint m_pressPos;
    QPoint m_dragOffset;
    bool m_pressed = false;  // the left button went down on the bar
    bool m_dragging = false; // the bar moves the window itself (no window manager)
    bool m_maximized = false;
};
