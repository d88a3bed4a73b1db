#pragma once

#include <QtGlobal>

// Which signed-in session the cloud's answers belong to. Every end of a session (a sign-out, or
// a session the account no longer knows) moves it on. A download, a history pull or a sync frame
// notes it before it waits and looks again after every wait: an answer that arrives after its
// session ended changes nothing.
class SessionEpoch final
{
public:
    static SessionEpoch &instance();

    [[nodiscard]] quint64 current() const { return m_current; }
    [[nodiscard]] bool isCurrent(quint64 epoch) const { return epoch == m_current; }
    void advance() { ++m_current; }

private:
    quint64 m_current = 0;
};
