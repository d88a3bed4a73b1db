#pragma once

#include "core/theme/app_semantic_colors.h"
#include "design/buttons/kit_button.h"
#include "design/dialogs/kavrel_dialog_shell.h"
#include "design/icons/app_icons.h"

#include <QDateTime>

#include <functional>

#include <QLabel>
#include <QWidget>

class QTimer;

// Small pieces shared by the support dialogs and the help section.
namespace SupportIcons {
inline constexpr AppIcon supportAgent{0xf0e2};
inline constexpr AppIcon attach{0xe226};
inline constexpr AppIcon file{0xe24d};
inline constexpr AppIcon pdf{0xe415};
inline constexpr AppIcon table{0xe265};
inline constexpr AppIcon brokenImage{0xe3ad};
inline constexpr AppIcon chat{0xe0b7};
inline constexpr AppIcon errorOutline{0xe001};
inline constexpr AppIcon inbox{0xe156};
inline constexpr AppIcon chevron{0xe5cc};
inline constexpr AppIcon close{0xe5cd};
inline constexpr AppIcon guides{0xea19};
inline constexpr AppIcon mail{0xe0be};
inline constexpr AppIcon bug{0xe868};
inline constexpr AppIcon tickets{0xe638};
inline constexpr AppIcon web{0xe894};
inline constexpr AppIcon info{0xe88e};
} // namespace SupportIcons

// A turning arc in the accent colour.
class SupportSpinner final : public QWidget
{
    Q_OBJECT
public:
    explicit SupportSpinner(int diameter, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer *m_timer;
    int m_angle = 0;
};

// A painted icon glyph in a semantic colour of the theme, read at paint time.
class SupportIcon final : public QWidget
{
    Q_OBJECT
public:
    using ColorRole = QColor AppSemanticColors::*;
    SupportIcon(AppIcon icon, int size, ColorRole role, QWidget *parent = nullptr);
    void setIcon(AppIcon icon);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppIcon m_icon;
    int m_size;
    ColorRole m_role;
};

// An error in a tinted box with the error icon; hidden while its text is empty.
class SupportErrorBox final : public QWidget
{
    Q_OBJECT
public:
    explicit SupportErrorBox(QWidget *parent = nullptr);
    void setMessage(const QString &message);
    [[nodiscard]] QString message() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_text;
};

// "OPEN" or "RESOLVED" in a small rounded pill.
class TicketStatusPill final : public QWidget
{
    Q_OBJECT
public:
    explicit TicketStatusPill(QWidget *parent = nullptr);
    void setResolved(bool resolved);
    [[nodiscard]] QString text() const;
    [[nodiscard]] QSize sizeHint() const override;
    // Paints a pill with its top-left corner at `at`; answers its width.
    static qreal paint(QPainter &painter, QPointF at, bool resolved);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_resolved = false;
};

// A picked file waiting to be sent: a file icon, the name on one line cut with an ellipsis, and
// a remove button named "Remove <name>".
class PendingAttachmentChip final : public QWidget
{
    Q_OBJECT
public:
    PendingAttachmentChip(const QString &name, QWidget *parent = nullptr);
    [[nodiscard]] KitButton *removeButton() const { return m_remove; }
    [[nodiscard]] QString name() const { return m_name; }

signals:
    void removeRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QString m_name;
    QLabel *m_label;
    KitButton *m_remove;
};

// A small round icon button (close, remove, attach), named for screen readers.
class SupportIconButton final : public KitButton
{
    Q_OBJECT
public:
    SupportIconButton(AppIcon icon, const QString &name, int size, QWidget *parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppIcon m_icon;
    int m_size;
};

// A text button in the accent colour ("Try again", "Attach a file"), optionally with an icon.
class SupportLinkButton final : public KitButton
{
    Q_OBJECT
public:
    SupportLinkButton(const QString &text, QWidget *parent = nullptr, AppIcon icon = {});
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppIcon m_icon;
};

namespace SupportText {
// The applied theme's colours.
[[nodiscard]] const AppSemanticColors &colors();
// A font of a logical-pixel size and weight.
[[nodiscard]] QFont font(double sizePx, int weight);
// "Exception: " removed from the front of an error text.
[[nodiscard]] QString shown(const QString &error);
// A plain-text label in a semantic colour at a size and weight.
QLabel *label(const QString &text, QColor AppSemanticColors::*role, double sizePx, int weight,
              QWidget *parent);
} // namespace SupportText

// The support dialogs' frame: the standard dialog shell at a panel size of its own (as much of
// the window as it leaves, up to the size given).
class SupportDialogShell final : public KavrelDialogShell
{
    Q_OBJECT
public:
    SupportDialogShell(const QString &title, QSize largest, QWidget *parent = nullptr);

protected:
    [[nodiscard]] QSize panelSize(const QSize &room) const override;

private:
    QSize m_largest;
};

// "Now" for the relative times of messages; tests set their own.
namespace SupportClock {
[[nodiscard]] QDateTime now();
void set(std::function<QDateTime()> clock); // empty: the system clock
} // namespace SupportClock
