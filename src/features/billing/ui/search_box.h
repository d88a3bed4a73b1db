#pragma once

#include <QWidget>

class FlatIconButton;
class QLineEdit;

// A search field in a light rounded box: a search icon, the input and, only while the text is
// not empty, a clear button (a cross) that empties it.
class SearchBox final : public QWidget
{
    Q_OBJECT
public:
    SearchBox(const QString &hint, const QString &clearToolTip, double height,
              QWidget *parent = nullptr);

    [[nodiscard]] QLineEdit *field() const { return m_field; }
    [[nodiscard]] FlatIconButton *clearButton() const { return m_clear; }
    [[nodiscard]] QString text() const;
    void clear();

signals:
    void textChanged(const QString &text);
    void returnPressed();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *m_field;
    FlatIconButton *m_clear;
};
