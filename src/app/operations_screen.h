#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class HomeTabContext;
class QLabel;
class QScrollArea;
class QVBoxLayout;

// The first page of home tab 9: one back-office section at a time (Inventory, Staff, Cash
// Reconciliation, Activity Log) under a heading with its name and a one-line description. It has
// no picker of its own: the drawer and the top bar choose the section through the global handle
// (ScreenSections::Operations, or operationsKey()) before they switch to the tab. The home screen
// builds it with the tab, so the handle exists before the tab is first shown.
class OperationsScreen final : public QWidget
{
    Q_OBJECT
public:
    enum class OperationsSection
    {
        inventory,
        staff,
        cashReconciliation,
        activityLog
    };

    // Inventory and Cash Reconciliation come from their own subsystem, registered by label
    // ("Inventory", "Cash Reconciliation"); until then each shows an empty page with its name.
    // The factory is given the Operations tab (its refresh counter) and the parent.
    using SectionFactory = std::function<QWidget *(HomeTabContext &tab, QWidget *parent)>;
    static void registerSection(const QString &label, SectionFactory factory);
    // Forgets every registered section (tests).
    static void resetSections();

    OperationsScreen(HomeTabContext &tab, QWidget *parent = nullptr);
    ~OperationsScreen() override;

    // The screen while the Operations tab has been built, else null.
    [[nodiscard]] static OperationsScreen *operationsKey();

    [[nodiscard]] static QString label(OperationsSection section);
    [[nodiscard]] static QString description(OperationsSection section);

    // Shows the section whose label equals `label` exactly (case and spaces included) and builds
    // it anew; any other text changes nothing.
    void jumpToSection(const QString &label);
    [[nodiscard]] QString currentSectionLabel() const { return label(m_section); }
    [[nodiscard]] OperationsSection section() const { return m_section; }
    // The content of the section shown.
    [[nodiscard]] QWidget *sectionWidget() const { return m_content; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void build();

    HomeTabContext &m_tab;
    OperationsSection m_section = OperationsSection::inventory;
    QLabel *m_title;
    QLabel *m_description;
    QVBoxLayout *m_slot;
    QPointer<QWidget> m_holder; // the content, or the scroll area around it
    QPointer<QWidget> m_content;
};
