#pragma once

#include "design/dialogs/kavrel_dialog_shell.h"

#include <QHash>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class FlatDialogButton;
class ScaledEmptyState;
class ThemedLabel;

// The category picker of the product editor: a search field over the categories with their item
// counts, a row offering to create the typed name when no category matches, and a bin on the
// highlighted row (never on "Uncategorized") that deletes a category after a confirmation. Driven
// by mouse or keyboard: arrows move the highlight (wrapping), Enter picks, Esc closes.
//
// It neither reads nor writes the store: the editor hands it the lists (and new ones after a
// deletion, through setCategories) and the two actions. It answers the chosen name, or nothing
// when closed or when a create action took over (the action closes the picker).
class SimpleCategoryPickerDialog final : public KavrelDialogShell
{
    Q_OBJECT
public:
    using Action = std::function<void(const QString &)>;

    SimpleCategoryPickerDialog(const QStringList &categories, const QHash<QString, int> &counts,
                               const QString &currentCategory, Action onDelete, Action onCreateNew,
                               QWidget *parent = nullptr);

    void setCategories(const QStringList &categories, const QHash<QString, int> &counts);

    [[nodiscard]] QStringList filteredCategories() const;
    [[nodiscard]] bool showCreateRow() const;
    [[nodiscard]] int rowCount() const;
    [[nodiscard]] int highlightedIndex() const { return m_highlighted; }
    [[nodiscard]] QString query() const { return m_query; }
    [[nodiscard]] QLineEdit *searchField() const { return m_search; }
    [[nodiscard]] FlatDialogButton *newCategoryButton() const { return m_newCategory; }
    // The row widgets in order (category rows, then the create row when shown).
    [[nodiscard]] QList<QWidget *> rows() const { return m_rows; }
    // The empty block's title when there is no row ("NO MATCHES", "NO CATEGORIES YET"), else empty.
    [[nodiscard]] QString emptyTitle() const;
    // The label of a row ("Create \"bev\"" for the create row) and whether it shows a bin.
    [[nodiscard]] static QString rowLabel(const QWidget *row);
    [[nodiscard]] static bool rowHasBin(const QWidget *row);
    [[nodiscard]] static QWidget *rowBin(const QWidget *row);

    // The search field's keys; true when the key was consumed.
    bool handleKeyEvent(QKeyEvent *event);
    QCoro::Task<> confirmDeleteCategory(QString name);
    void setHighlighted(int index);

protected:
    [[nodiscard]] QSize panelSize(const QSize &room) const override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuildRows();
    void refreshHighlight();
    void placePanel();
    void choose(int index);

    QStringList m_categories;
    QHash<QString, int> m_counts;
    QString m_current;
    Action m_onDelete;
    Action m_onCreateNew;
    QString m_query;
    int m_highlighted = 0;
    QLineEdit *m_search;
    QWidget *m_clear;
    QScrollArea *m_scroll;
    QWidget *m_list;
    QVBoxLayout *m_listColumn;
    ScaledEmptyState *m_empty;
    FlatDialogButton *m_newCategory;
    QList<QWidget *> m_rows;
};

// The new-category dialog: a name field (at most 50 characters once trimmed) with a counter,
// "Cancel" and "Create". Answers the trimmed name, or nothing.
class SimpleNewCategoryDialog final : public KavrelDialogShell
{
    Q_OBJECT
public:
    explicit SimpleNewCategoryDialog(const QString &initialName, QWidget *parent = nullptr);

    [[nodiscard]] QLineEdit *field() const { return m_field; }
    [[nodiscard]] FlatDialogButton *createButton() const { return m_create; }
    [[nodiscard]] FlatDialogButton *cancelButton() const { return m_cancel; }
    [[nodiscard]] QString counterText() const;
    [[nodiscard]] bool isNameValid() const;

protected:
    [[nodiscard]] QSize panelSize(const QSize &room) const override;
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    QLineEdit *m_field;
    ThemedLabel *m_counter;
    FlatDialogButton *m_cancel;
    FlatDialogButton *m_create;
};

QCoro::Task<std::optional<QString>> showSimpleNewCategoryDialog(QWidget *context,
                                                                QString initialName);
