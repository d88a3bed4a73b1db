#pragma once

#include <QCoro/QCoroTask>
#include <QStringList>

class QFileDialog;

// Opens a file dialog the caller has set up (title, mode, filters), window-modal, and waits for
// its answer: the paths chosen, none when it was cancelled or went away with its window. The
// paths are taken as they are chosen, since a closed dialog's own list cannot be read once the
// wait resumes; the dialog is deleted once it has answered.
QCoro::Task<QStringList> fileDialogAnswer(QFileDialog *dialog);
