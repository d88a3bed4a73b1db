#pragma once

#include <QObject>

// The change counter of the order history: every filing, void, refund or cloud apply bumps it,
// and the history and reports screens reload when it changes.
class OrderHistoryEvents final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int version READ version NOTIFY versionChanged)
public:
    static OrderHistoryEvents &instance();

    [[nodiscard]] int version() const noexcept { return m_version; }
    void bump();

signals:
    void versionChanged(int version);

private:
    int m_version = 0;
};
