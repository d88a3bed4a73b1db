#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class ThemedLabel;

// The empty state of the report screens (Reports, History): an analytics icon, a title and a
// grey second line, centred, and with filters active a small outlined "Clear Filters" button.
//   filtered, no message:     "No Orders Found" / "Try adjusting your date range"
//   filtered, message:        message / "Try adjusting your search or filters"
//   not filtered, no message: "No Data Available" / "Sales data will appear here"
//   not filtered, message:    message / message
class EmptyState final : public QWidget
{
    Q_OBJECT
public:
    explicit EmptyState(QWidget *parent = nullptr);
    EmptyState(bool filtered, std::function<void()> onClearFilters, const QString &message = {},
               QWidget *parent = nullptr);

    // Redraws for new inputs; the action runs on "Clear Filters".
    void setContent(bool filtered, std::function<void()> onClearFilters,
                    const QString &message = {});

    [[nodiscard]] QString title() const;
    [[nodiscard]] QString subtitle() const;
    [[nodiscard]] QPushButton *clearButton() const { return m_clear; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyColors();

    QLabel *m_icon;
    ThemedLabel *m_title;
    ThemedLabel *m_subtitle;
    QPushButton *m_clear;
    std::function<void()> m_onClear;
};
