#pragma once

#include <QWidget>

class FlatDialogButton;
class QHBoxLayout;

// Small pieces shared by the dialogs built on KavrelDialogShell.

// The warning icon in the error colour on a light error tint, in a round ground of the given
// diameter; the icon takes half of it.
class DialogWarningBadge final : public QWidget
{
public:
    DialogWarningBadge(int diameter, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The two buttons at the foot of a dialog side by side, sharing the width equally, the primary
// one on the right.
[[nodiscard]] QHBoxLayout *dialogButtonRow(FlatDialogButton *secondary, FlatDialogButton *primary);
