/*
 * Paints a square button that toggles a popup of two tappable rows, and runs the callback of the
 * row picked. A tap goes to openMenu() or closeMenu() depending on m_open, and a row's tap goes
 * through choose(), which closes the popup before calling the stored function. The popup deletes
 * itself on closing, so m_menu is a guarded pointer and m_open is kept beside it to drive the
 * painting.
 */
#include "features/tables/ui/floor_actions_menu.h"

#include "core/theme/text_style.h"
#include "design/icons/app_icons.h"
#include "design/theme/app_theme_context.h"

#include <QFrame>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr AppIcon moreIcon{0xe5d4}; // more_vert
constexpr AppIcon deleteIcon{0xe872};

// One row of the menu: icon and label, in the danger colour for deleting.
class MenuRow final : public KitButton
{
public:
    MenuRow(AppIcon icon, const QString &label, bool danger, QWidget *parent)
        : KitButton(parent), m_icon(icon), m_danger(danger)
    {
        setText(label);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    [[nodiscard]] QSize sizeHint() const override { return QSize(170, 36); }

protected:
    // The fill appears only on a hovered row that can be used; a disabled row keeps its own colour
    // at 40% opacity. Text starts at 40, right of the icon's 10 to 32 box, and stops 6 px short of
    // the edge: in a row 170 wide it runs from 40 to 164.
    void paintEvent(QPaintEvent *) override
    {
        const AppSemanticColors &c = AppThemeContext::semanticColors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isHovered() && isInteractive())
            painter.fillRect(rect(), c.paperFill);
        QColor color = m_danger ? c.error : c.ink;
        if (!isInteractive())
            color = withOpacity(color, 0.4);
        AppIcons::paint(painter, m_icon, QRectF(10, 0, 22, height()), 17, color);
        painter.setPen(color);
        painter.setFont(designFont(FontFamilies::outfit, 13, 500));
        painter.drawText(QRectF(40, 0, width() - 46, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         text());
    }

private:
    AppIcon m_icon;
    bool m_danger;
};

} // namespace

FloorActionsMenu::FloorActionsMenu(std::function<void()> onEdit, std::function<void()> onDelete,
                                   QWidget *parent)
    : KitButton(parent), m_onEdit(std::move(onEdit)), m_onDelete(std::move(onDelete))
{
    setObjectName(u"floorActions"_s);
    setToolTip(u"Floor actions"_s);
    setAccessibleName(u"Floor actions"_s);
    setFixedSize(sizeHint());
    connect(this, &KitButton::tapped, this, [this] { m_open ? closeMenu() : openMenu(); });
}

void FloorActionsMenu::setActions(std::function<void()> onEdit, std::function<void()> onDelete)
{
    m_onEdit = std::move(onEdit);
    m_onDelete = std::move(onDelete);
}

QSize FloorActionsMenu::sizeHint() const
{
    return QSize(30, 30);
}

KitButton *FloorActionsMenu::item(FloorAction action) const
{
    // The rows live only as children of the popup and are found by the object names set in
    // openMenu(), so both places must use the same names.
    if (!m_menu)
        return nullptr;
    return m_menu->findChild<KitButton *>(action == FloorAction::edit ? u"editFloor"_s
                                                                      : u"deleteFloor"_s);
}

void FloorActionsMenu::openMenu()
{
    if (m_menu)
        return;
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    m_menu = new QFrame(this, Qt::Popup);
    m_menu->setObjectName(u"floorActionsPopup"_s);
    // Closing by a click elsewhere never passes through closeMenu(); deletion on close lets the
    // destroyed handler below reset m_open in that case too.
    m_menu->setAttribute(Qt::WA_DeleteOnClose);
    m_menu->setStyleSheet(u"QFrame#floorActionsPopup { background: %1; border: 1px solid %2; }"_s
                              .arg(c.paperCard.name(), c.paperHairline.name()));
    auto *column = new QVBoxLayout(m_menu);
    column->setContentsMargins(1, 4, 1, 4);
    column->setSpacing(0);
    auto *edit = new MenuRow(AppIcons::edit, u"Edit Floor"_s, false, m_menu);
    edit->setObjectName(u"editFloor"_s);
    // Whether a row is enabled is settled here, at opening. A later setActions() changes what
    // choose() runs but not how an open menu's rows look.
    edit->setEnabled(static_cast<bool>(m_onEdit));
    edit->setOnTap([this] { choose(FloorAction::edit); });
    auto *remove = new MenuRow(deleteIcon, u"Delete Floor"_s, true, m_menu);
    remove->setObjectName(u"deleteFloor"_s);
    remove->setEnabled(static_cast<bool>(m_onDelete));
    remove->setOnTap([this] { choose(FloorAction::delete_); });
    column->addWidget(edit);
    column->addWidget(remove);
    connect(m_menu, &QObject::destroyed, this, [this] {
        m_open = false;
        update();
    });
    m_menu->adjustSize();
    // Lines up the right edges and leaves a 4 px gap: with the button 30 by 30 and a menu 172
    // wide, the offset is (30 - 172, 30 + 4) = (-142, 34). The menu's width must be final, hence
    // adjustSize() first.
    const QPoint below = mapToGlobal(QPoint(width() - m_menu->width(), height() + 4));
    m_menu->move(below);
    m_open = true;
    update();
    m_menu->show();
}

void FloorActionsMenu::closeMenu()
{
    if (m_menu)
        m_menu->close();
    // Deletion after close() is deferred, so the flag is cleared here for the button to repaint at
    // once.
    m_open = false;
    update();
}

void FloorActionsMenu::choose(FloorAction action)
{
    closeMenu();
    // Runs a local copy, so the function being executed stays alive even if the action calls
    // setActions() or destroys this button.
    const std::function<void()> run = action == FloorAction::edit ? m_onEdit : m_onDelete;
    if (run)
        run();
}

void FloorActionsMenu::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the 1 px outline on whole pixels, which keeps it crisp and
    // inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(c.paperHairline, 1));
    painter.setBrush(m_open ? c.paperFill : (isHovered() ? c.paperRaised : Qt::transparent));
    painter.drawRoundedRect(box, 6, 6);
    AppIcons::paint(painter, moreIcon, box, 18, m_open ? c.ink : c.inkMuted);
}
