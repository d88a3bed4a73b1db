#pragma once

#include <QObject>
#include <QString>

// The end of a part written whole to a printer that had not confirmed it when the send gave up
// waiting: the stream is still open, and a printer that stalls may yet read it all and print.
// The connection keeps watching it for the printer's own time-out and settles it once; only
// then does anyone offer to print that part again.
class PendingPrint final : public QObject
{
    Q_OBJECT
public:
    enum class Outcome
    {
        watching, // the stream is still open
        printed,  // the printer took every byte and closed its side cleanly
        failed,   // it reset, or closed with bytes it never took: it did not print it whole
        unknown,  // still open when the printer's own time-out passed
    };
    Q_ENUM(Outcome)

    [[nodiscard]] Outcome outcome() const { return m_outcome; }
    [[nodiscard]] bool isSettled() const { return m_outcome != Outcome::watching; }
    // Why it did not count as printed: "The printer did not confirm the end of the job".
    [[nodiscard]] const QString &reason() const { return m_reason; }
    // The first outcome holds; later ones are dropped.
    void settle(Outcome outcome, const QString &reason = {})
    {
        if (isSettled() || outcome == Outcome::watching)
            return;
        m_outcome = outcome;
        m_reason = reason;
        emit settled(outcome);
    }

signals:
    void settled(PendingPrint::Outcome outcome);

private:
    Outcome m_outcome = Outcome::watching;
    QString m_reason;
};
