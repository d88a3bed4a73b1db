#pragma once

#include "features/support/support_ticket.h"

#include <QList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>

class FlatDialogButton;
class FlatLoaderButton;
class PendingAttachmentChip;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QVBoxLayout;
class SupportErrorBox;
class SupportLinkButton;
class SupportRepository;

// The content of "Report an Issue": a category, a description of up to 4,000 characters and up
// to three files, sent to the support desk. Its state is ReportIssueDialogState's: the field,
// the category, the submitting mark, the error and the pending files.
class ReportIssueDialog final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int MaxLength = 4000;
    static constexpr int MaxFiles = 3;

    [[nodiscard]] static QStringList categories();

    explicit ReportIssueDialog(QWidget *parent = nullptr);
    ~ReportIssueDialog() override;

    // Opens the dialog; true after a successful submission, false when cancelled or closed.
    static QCoro::Task<bool> show(QWidget *context);

    [[nodiscard]] QString category() const;
    [[nodiscard]] const QList<PendingAttachment> &pending() const { return m_pending; }
    [[nodiscard]] QString error() const { return m_errorText; }
    [[nodiscard]] bool isSubmitting() const { return m_submitting; }

    QCoro::Task<> pickAttachment();
    QCoro::Task<> submit();

private:
    void removeAttachment(qsizetype index);
    void refresh();
    void rebuildChips();
    void limitText();

    std::shared_ptr<SupportRepository> m_repository;
    QComboBox *m_category;
    QPlainTextEdit *m_message;
    QLabel *m_counter;
    SupportLinkButton *m_attach;
    QVBoxLayout *m_chips;
    SupportErrorBox *m_error;
    FlatDialogButton *m_cancel;
    FlatLoaderButton *m_submit;
    QList<PendingAttachment> m_pending;
    QString m_errorText;
    bool m_submitting = false;
};
