#include "features/settings/ui/user_settings_screen.h"

#include "design/icons/app_icons.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/themed_label.h"
#include "features/settings/settings_service.h"
#include "features/settings/ui/settings_sections.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

UserSettingsScreen *&liveScreen()
{
    static UserSettingsScreen *screen = nullptr;
    return screen;
}

struct Entry
{
    QString group;
    AppIcon icon;
    QString title;
    QString subtitle;
    bool ownerOnly = false;
};

// The screen's own entries, then the registered sections, each group kept together.
QList<Entry> entries()
{
    QList<Entry> list = {
        {u"Business"_s, AppIcon{0xea12}, QString::fromLatin1(UserSettingsScreen::BusinessDetails),
         u"Name, contact, and address shown on receipts"_s},
        {u"Point of Sale"_s, AppIcons::print, QString::fromLatin1(UserSettingsScreen::Printer),
         u"Receipt printer connection and test print"_s},
    };
    for (const SettingsSections::Registration &r : SettingsSections::registered()) {
        const Entry entry{r.entry.group, r.entry.icon, r.entry.title, r.entry.caption,
                          r.entry.ownerOnly};
        qsizetype at = list.size();
        for (qsizetype i = 0; i < list.size(); ++i)
            if (list[i].group == entry.group)
                at = i + 1;
        list.insert(at, entry);
    }
    return list;
}

// One entry of the list: icon, title and subtitle; the chosen one is marked in the accent colour.
class EntryRow final : public QAbstractButton
{
public:
    [[nodiscard]] bool isOwnerOnly() const { return m_entry.ownerOnly; }
    EntryRow(const Entry &entry, QWidget *parent) : QAbstractButton(parent), m_entry(entry)
    {
        setText(entry.title);
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setSelected(false);
    }
    void setSelected(bool selected)
    {
        m_selected = selected;
        setAccessibleName(selected ? m_entry.title + u", selected"_s : m_entry.title);
        update();
    }
    [[nodiscard]] bool isSelected() const { return m_selected; }
    QSize sizeHint() const override { return {300, 60}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const auto &c = AppThemeContext::semanticColors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_selected) {
            QColor tint = c.accent;
            tint.setAlpha(26);
            painter.fillRect(rect(), tint);
            painter.fillRect(QRect(0, 0, 3, height()), c.accent);
        } else if (underMouse()) {
            painter.fillRect(rect(), c.surfaceElevated);
        }
        if (hasFocus()) {
            QPen pen(c.accent, 1.5, Qt::DotLine);
            painter.setPen(pen);
            painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
        const QColor tone = m_selected ? c.accent : c.textPrimary;
        AppIcons::paint(painter, m_entry.icon, QRectF(16, 0, 28, height()), 22,
                        m_selected ? c.accent : c.textSecondary);
        QFont title;
        title.setPixelSize(14);
        title.setWeight(QFont::DemiBold);
        painter.setFont(title);
        painter.setPen(tone);
        painter.drawText(QRectF(56, 10, width() - 64, 20), Qt::AlignVCenter, m_entry.title);
        QFont sub;
        sub.setPixelSize(12);
        painter.setFont(sub);
        painter.setPen(c.textSecondary);
        const QString elided =
            QFontMetrics(sub).elidedText(m_entry.subtitle, Qt::ElideRight, width() - 66);
        painter.drawText(QRectF(56, 31, width() - 64, 18), Qt::AlignVCenter, elided);
    }
    void enterEvent(QEnterEvent *event) override
    {
        QAbstractButton::enterEvent(event);
        update();
    }
    void leaveEvent(QEvent *event) override
    {
        QAbstractButton::leaveEvent(event);
        update();
    }

private:
    Entry m_entry;
    bool m_selected = false;
};

} // namespace

UserSettingsScreen::UserSettingsScreen(QWidget *parent, SettingsService *service,
                                       PrinterTestSectionDependencies printer)
    : QWidget(parent), m_service(service), m_printer(std::move(printer))
{
    setObjectName(u"userSettingsScreen"_s);
    liveScreen() = this;

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto *sidebar = new QWidget(this);
    sidebar->setObjectName(u"settingsSidebar"_s);
    sidebar->setFixedWidth(300);
    auto *list = new QVBoxLayout(sidebar);
    list->setContentsMargins(0, 20, 0, 20);
    list->setSpacing(2);
    QString group;
    for (const Entry &entry : entries()) {
        if (entry.group != group) {
            group = entry.group;
            auto *header = new ThemedLabel(group.toUpper(), &AppSemanticColors::textSecondary,
                                           sidebar);
            header->setTextStyle(11, 700, 1.4);
            header->setContentsMargins(18, 14, 18, 6);
            list->addWidget(header);
        }
        auto *entryRow = new EntryRow(entry, sidebar);
        entryRow->setObjectName(u"settingsEntry_"_s + QString(entry.title).remove(u' '));
        connect(entryRow, &QAbstractButton::clicked, this,
                [this, title = entry.title] { select(title); });
        list->addWidget(entryRow);
        m_rows.append(entryRow);
    }
    list->addStretch(1);
    row->addWidget(sidebar);

    auto *panel = new QWidget(this);
    auto *panelColumn = new QVBoxLayout(panel);
    panelColumn->setContentsMargins(32, 24, 32, 0);
    panelColumn->setSpacing(4);
    auto *breadcrumb = new ThemedLabel(QString(), &AppSemanticColors::textSecondary, panel);
    breadcrumb->setTextStyle(12, 500);
    m_breadcrumb = breadcrumb;
    auto *heading = new ThemedLabel(QString(), &AppSemanticColors::textPrimary, panel);
    heading->setObjectName(u"settingsHeading"_s);
    heading->setTextStyle(24, 700);
    m_heading = heading;
    auto *subtitle = new ThemedLabel(QString(), &AppSemanticColors::textSecondary, panel);
    subtitle->setTextStyle(13, 400);
    m_subtitle = subtitle;
    panelColumn->addWidget(m_breadcrumb);
    panelColumn->addWidget(m_heading);
    panelColumn->addWidget(m_subtitle);
    panelColumn->addSpacing(14);
    m_content = new QScrollArea(panel);
    m_content->setObjectName(u"settingsContent"_s);
    m_content->setFrameShape(QFrame::NoFrame);
    m_content->setWidgetResizable(true);
    m_content->setStyleSheet(u"QScrollArea { background: transparent; }"_s);
    m_content->viewport()->setAutoFillBackground(false);
    panelColumn->addWidget(m_content, 1);
    row->addWidget(panel, 1);

    m_previewSlot = new QWidget(this);
    m_previewSlot->setObjectName(u"settingsPreviewSlot"_s);
    auto *slotColumn = new QVBoxLayout(m_previewSlot);
    slotColumn->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_previewSlot);

    SettingsService &settings = m_service ? *m_service : SettingsService::instance();
    connect(&settings, &SettingsService::settingsChanged, this,
            [this](const AppSettings &changed) {
                if (m_preview)
                    m_preview->setSettings(changed);
                applyOwnerOnly(changed.selectedCashier.isEmpty());
            });
    applyOwnerOnly(settings.getSettings().selectedCashier.isEmpty());
    select(QString::fromLatin1(BusinessDetails));
}

UserSettingsScreen::~UserSettingsScreen()
{
    if (liveScreen() == this)
        liveScreen() = nullptr;
}

UserSettingsScreen *UserSettingsScreen::settingsKey()
{
    return liveScreen();
}

void UserSettingsScreen::jumpToSection(const QString &label)
{
    for (const Entry &entry : entries())
        if (entry.title == label && (!entry.ownerOnly || m_ownerMode))
            select(label);
}

void UserSettingsScreen::applyOwnerOnly(bool ownerMode)
{
    // Owner-only entries are hidden while a staff member is active on the device.
    m_ownerMode = ownerMode;
    for (QAbstractButton *row : std::as_const(m_rows))
        if (static_cast<EntryRow *>(row)->isOwnerOnly())
            row->setVisible(ownerMode);
    if (!ownerMode) {
        for (const Entry &entry : entries())
            if (entry.ownerOnly && entry.title == m_selected)
                select(QString::fromLatin1(BusinessDetails));
    }
}

void UserSettingsScreen::select(const QString &title)
{
    Entry chosen;
    for (const Entry &entry : entries())
        if (entry.title == title)
            chosen = entry;
    if (chosen.title.isEmpty() || (title == m_selected && m_section))
        return;
    m_selected = title;
    for (auto *row : m_rows)
        static_cast<EntryRow *>(row)->setSelected(row->text() == title);
    m_breadcrumb->setText(u"Settings / "_s + chosen.group);
    m_heading->setText(chosen.title);
    m_subtitle->setText(chosen.subtitle);

    // The old section goes; the new one is built for this visit.
    if (QWidget *old = m_content->takeWidget())
        old->deleteLater();
    delete m_preview.data();
    SettingsService &settings = m_service ? *m_service : SettingsService::instance();
    if (const auto registered = SettingsSections::find(title)) {
        m_section = registered->factory(nullptr);
        m_previewSlot->hide();
    } else if (title == QString::fromLatin1(Printer)) {
        m_section = new PrinterTestSection(nullptr, m_printer);
        m_previewSlot->hide();
    } else {
        // Business details are edited here once the settings screen has its sections.
        m_section = new QWidget;
        m_preview = new LiveReceiptPreview(settings.getSettings(), m_previewSlot, m_printer.profiles);
        m_previewSlot->layout()->addWidget(m_preview);
        m_previewSlot->show();
    }
    m_section->setObjectName(u"settingsSection"_s);
    m_content->setWidget(m_section);
    m_section->setAutoFillBackground(false);
}

void UserSettingsScreen::paintEvent(QPaintEvent *)
{
    const auto &c = AppThemeContext::semanticColors();
    QPainter painter(this);
    painter.fillRect(rect(), c.appBackground);
    painter.fillRect(QRect(0, 0, 300, height()), c.surface);
    painter.fillRect(QRect(299, 0, 1, height()), c.border);
}
