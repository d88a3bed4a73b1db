/*
 * Shows one operations section at a time below a shared title, description and hairline. The
 * constructor lays out that frame once, then build() fills the slot under it for the current
 * section, and jumpToSection() switches section and builds again. Inventory and cash
 * reconciliation come from factories kept in a process-wide map under their label text, while
 * staff and activity log are created here inside a scroll area. Factories therefore have to be
 * registered before the build that needs them.
 */
#include "app/operations_screen.h"

#include "app/home_tabs.h"
#include "core/app/screen_sections.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/themed_label.h"
#include "features/staff/ui/activity_log_section.h"
#include "features/staff/ui/staff_section.h"

#include <QFrame>
#include <QMap>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Returns a reference so that the constructor and destructor can assign the pointer through it. It
// does not own the screen.
OperationsScreen *&liveScreen()
{
    static OperationsScreen *screen = nullptr;
    return screen;
}

// The function-local static is constructed on the first call, so registration does not depend on
// the initialisation order of other globals.
QMap<QString, OperationsScreen::SectionFactory> &factories()
{
    static QMap<QString, OperationsScreen::SectionFactory> map;
    return map;
}

// jumpToSection() searches this list, so a section left out of it cannot be reached by label.
constexpr OperationsScreen::OperationsSection AllSections[] = {
    OperationsScreen::OperationsSection::inventory, OperationsScreen::OperationsSection::staff,
    OperationsScreen::OperationsSection::cashReconciliation,
    OperationsScreen::OperationsSection::activityLog};

// The stand-in of a section whose subsystem has not registered it yet.
QWidget *emptySection(const QString &name, QWidget *parent)
{
    auto *page = new QWidget(parent);
    auto *column = new QVBoxLayout(page);
    auto *label = new ThemedLabel(name, &AppSemanticColors::inkMuted, page);
    label->setTextStyle(15, 600);
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label);
    return page;
}

} // namespace

// Registering a label again replaces its factory. The key must match label() exactly: "Inventory"
// is found, "inventory" is not. A screen already on display keeps its content until its next
// build().
void OperationsScreen::registerSection(const QString &label, SectionFactory factory)
{
    factories().insert(label, std::move(factory));
}

void OperationsScreen::resetSections()
{
    factories().clear();
}

QString OperationsScreen::label(OperationsSection section)
{
    switch (section) {
    case OperationsSection::inventory: return u"Inventory"_s;
    case OperationsSection::staff: return u"Staff"_s;
    case OperationsSection::cashReconciliation: return u"Cash Reconciliation"_s;
    case OperationsSection::activityLog: return u"Activity Log"_s;
    }
    return {};
}

QString OperationsScreen::description(OperationsSection section)
{
    switch (section) {
    case OperationsSection::inventory:
        return u"Stock levels, low-stock alerts, and quick restocking"_s;
    case OperationsSection::staff:
        return u"Manage your team, their roles, and who's active on this device"_s;
    case OperationsSection::cashReconciliation:
        return u"Count the drawer and check it against expected cash sales"_s;
    case OperationsSection::activityLog:
        return u"Audit trail of cancels, voids, and discount overrides"_s;
    }
    return {};
}

OperationsScreen::OperationsScreen(HomeTabContext &tab, QWidget *parent)
    : QWidget(parent), m_tab(tab)
{
    setObjectName(u"operationsScreen"_s);
    liveScreen() = this;
    ScreenSections::registerScreen(
        QString::fromLatin1(ScreenSections::Operations), this,
        {[this](const QString &l) { jumpToSection(l); }, [this] { return currentSectionLabel(); }});

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(0);
    auto *title = new ThemedLabel(QString(), &AppSemanticColors::ink, this);
    title->setObjectName(u"operationsTitle"_s);
    title->setTextStyle(18.9, 800);
    m_title = title;
    auto *description = new ThemedLabel(QString(), &AppSemanticColors::inkMuted, this);
    description->setObjectName(u"operationsDescription"_s);
    description->setTextStyle(11.7, 400);
    m_description = description;
    column->addWidget(m_title);
    column->addSpacing(3);
    column->addWidget(m_description);
    column->addSpacing(14);
    auto *hairline = new QWidget(this);
    hairline->setFixedHeight(1);
    hairline->setObjectName(u"operationsHairline"_s);
    // This widget only reserves a strip one pixel high in the layout; paintEvent() draws the line
    // at its geometry.
    hairline->setAttribute(Qt::WA_StyledBackground, false);
    column->addWidget(hairline);
    column->addSpacing(20);
    m_slot = new QVBoxLayout;
    m_slot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_slot, 1);
    build();
}

OperationsScreen::~OperationsScreen()
{
    // A newer screen may have taken the pointer already. If A is constructed, then B, destroying A
    // must leave B in place.
    if (liveScreen() == this)
        liveScreen() = nullptr;
}

OperationsScreen *OperationsScreen::operationsKey()
{
    return liveScreen();
}

// An unknown label changes nothing, while the label of the current section still rebuilds it with
// fresh widgets.
void OperationsScreen::jumpToSection(const QString &label)
{
    for (OperationsSection s : AllSections) {
        if (OperationsScreen::label(s) == label) {
            m_section = s;
            build();
            return;
        }
    }
}

void OperationsScreen::build()
{
    m_title->setText(label(m_section));
    m_description->setText(description(m_section));
    // Deletion waits for the event loop, so a call that began inside the old section can still
    // return into it. Hiding it at once frees its place in the layout for the new one.
    if (m_holder) {
        m_holder->hide();
        m_holder->deleteLater();
    }
    const QString name = label(m_section);
    QWidget *content = nullptr;
    switch (m_section) {
    case OperationsSection::inventory:
    case OperationsSection::cashReconciliation: {
        const SectionFactory factory = factories().value(name);
        // An unregistered label gives an empty factory, and a factory may itself return null; both
        // end in the placeholder.
        content = factory ? factory(m_tab, this) : nullptr;
        if (!content)
            content = emptySection(name, this);
        m_holder = content;
        break;
    }
    case OperationsSection::staff:
    case OperationsSection::activityLog: {
        auto *scroll = new QScrollArea(this);
        scroll->setObjectName(u"operationsScroll"_s);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setStyleSheet(u"QScrollArea { background: transparent; }"_s);
        scroll->viewport()->setAutoFillBackground(false);
        if (m_section == OperationsSection::staff)
            content = new StaffSection;
        else
            content = new ActivityLogSection;
        // The scroll area takes ownership of the content, so deleting the holder in a later build
        // removes both.
        scroll->setWidget(content);
        content->setAutoFillBackground(false); // setWidget turned it on: the page shows through
        m_holder = scroll;
        break;
    }
    }
    content->setProperty("operationsSection", name);
    m_content = content;
    m_slot->addWidget(m_holder);
    update();
}

void OperationsScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Dark: the page background of the flat sections (their navy family), never pure black.
    p.fillRect(rect(), AppThemeContext::isDarkMode()
                           ? AppThemeContext::semanticColors().paperBackground
                           : QColor(Qt::white));
    // The line is a direct child, so its geometry is already in this widget's coordinates.
    if (auto *line = findChild<QWidget *>(u"operationsHairline"_s))
        p.fillRect(line->geometry(), AppThemeContext::semanticColors().paperHairline);
}
