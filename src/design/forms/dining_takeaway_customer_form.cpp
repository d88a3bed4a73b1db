/*
 * Lays out four captioned line edits in a two-column grid, with fixed-width captions on the left.
 * The fields are created without a parent in the initialiser list and come under the form when the
 * grid takes them in. Mobile alone is filtered: each user edit is reduced to its digits and
 * written back. The other three fields pass their text through unchanged.
 */
#include "design/forms/dining_takeaway_customer_form.h"

#include "design/theme/app_theme_context.h"
#include "design/widgets/themed_label.h"

#include <QGridLayout>
#include <QLineEdit>

using namespace Qt::StringLiterals;

namespace {

// Takes its colours from the theme at the moment of the call and bakes them into the stylesheet as
// names.
QLineEdit *field(const QString &objectName, const QString &hint)
{
    auto *edit = new QLineEdit;
    edit->setObjectName(objectName);
    edit->setPlaceholderText(hint);
    const AppSemanticColors &c = AppThemeContext::semanticColors();
    edit->setStyleSheet(u"QLineEdit { background: %1; color: %2; border: 1px solid %3;"
                        " border-radius: 6px; padding: 4px 8px; font-size: 13px; }"_s.arg(
                            c.surfaceElevated.name(), c.textPrimary.name(), c.border.name()));
    edit->setMinimumHeight(30);
    return edit;
}

} // namespace

DiningTakeawayCustomerForm::DiningTakeawayCustomerForm(QWidget *parent)
    : QWidget(parent), m_mobile(field(u"mobile"_s, u"Enter mobile"_s)),
      m_name(field(u"name"_s, u"Customer name"_s)),
      m_attendant(field(u"attendant"_s, u"Attendant name"_s)),
      m_address(field(u"address"_s, u"Enter full address"_s))
{
    // Digits only, at most 10: whatever else is typed or pasted is dropped.
    m_mobile->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    // textEdited fires for typing and pasting but not for setText(), so the write-back below does
    // not call this handler again. For the same reason, text set from code is not filtered.
    // Pasting "98765-432101" leaves "9876543210".
    connect(m_mobile, &QLineEdit::textEdited, this, [this](const QString &text) {
        QString digits;
        for (const QChar ch : text)
            if (ch.isDigit() && ch.unicode() < 128)
                digits.append(ch);
        digits.truncate(10);
        // Writes back only on a difference, because setText() moves the cursor to the end; clean
        // input typed in the middle keeps its place.
        if (digits != text)
            m_mobile->setText(digits);
    });

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);
    const std::pair<QString, QLineEdit *> rows[] = {{u"Mobile:"_s, m_mobile},
                                                   {u"Name:"_s, m_name},
                                                   {u"Attendant:"_s, m_attendant},
                                                   {u"Address:"_s, m_address}};
    int r = 0;
    for (const auto &[label, edit] : rows) {
        auto *caption = new ThemedLabel(label, &AppSemanticColors::textSecondary);
        caption->setTextStyle(12.5, 600);
        caption->setFixedWidth(72);
        grid->addWidget(caption, r, 0);
        grid->addWidget(edit, r, 1);
        ++r;
    }
}
