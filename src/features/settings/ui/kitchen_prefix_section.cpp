/*
 * Shows the stored kitchen prefix of this till, or a field for setting it while there is none.
 * showStored() reads the store and decides which of the two states is visible. save() writes the
 * field's text and then calls showStored() again, so what appears is what the store returns, not
 * what was typed. Once a prefix is stored the field and its button are hidden, and this widget
 * offers no way to change it.
 */
#include "features/settings/ui/kitchen_prefix_section.h"

#include "core/exceptions/app_exception.h"
#include "design/buttons/flat_dialog_button.h"
#include "design/dialogs/scaled_app_toast.h"
#include "design/theme/theme_role.h"
#include "features/tables/kitchen_prefix.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

QLabel *plainLabel(const QString &text, int pixelSize, QFont::Weight weight, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
    return label;
}

} // namespace

KitchenPrefixSection::KitchenPrefixSection(QWidget *parent, Store store)
    : QFrame(parent), m_store(std::move(store))
{
    // The caller may leave either function empty, and each falls back to KitchenPrefix on its own.
    // This must come before showStored(), because calling an empty std::function throws. The test
    // is on m_store, as the parameter has already been moved from.
    if (!m_store.read)
        m_store.read = [] { return KitchenPrefix::read(); };
    if (!m_store.write)
        m_store.write = [](const QString &prefix) { KitchenPrefix::write(prefix); };
    setObjectName(u"kitchenPrefixSection"_s);
    ThemeRole::set(this, ThemeRole::card);

    auto *title = plainLabel(u"Kitchen Number Prefix"_s, 14, QFont::DemiBold, this);
    m_example = plainLabel(QString(), 11, QFont::Normal, this);
    m_example->setObjectName(u"kitchenPrefixExample"_s);
    m_example->setWordWrap(true);
    m_prefix = plainLabel(QString(), 14, QFont::Bold, this);
    m_prefix->setObjectName(u"kitchenPrefix"_s);
    QFont mono = m_prefix->font();
    mono.setFamily(u"RobotoMono"_s);
    // Lets Qt pick another fixed-width font where RobotoMono is not installed.
    mono.setStyleHint(QFont::Monospace);
    m_prefix->setFont(mono);
    m_field = new QLineEdit(this);
    m_field->setObjectName(u"kitchenPrefixField"_s);
    m_field->setMaxLength(KitchenPrefix::MaxLength);
    m_field->setPlaceholderText(u"A"_s);
    m_field->setFixedWidth(64);
    m_field->setAccessibleName(u"Kitchen number prefix"_s);
    m_save = new FlatDialogButton(u"Save"_s, FlatDialogButton::Primary, this);
    m_save->setObjectName(u"saveKitchenPrefix"_s);
    connect(m_save, &QAbstractButton::clicked, this, &KitchenPrefixSection::save);
    connect(m_field, &QLineEdit::returnPressed, this, &KitchenPrefixSection::save);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(title);
    texts->addWidget(m_example);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(12);
    row->addLayout(texts, 1);
    row->addWidget(m_prefix);
    row->addWidget(m_field);
    row->addWidget(m_save);
    showStored();
}

QString KitchenPrefixSection::shownPrefix() const
{
    return m_prefix->isHidden() ? QString() : m_prefix->text();
}

void KitchenPrefixSection::showStored()
{
    const std::optional<QString> prefix = m_store.read();
    m_prefix->setVisible(prefix.has_value());
    m_field->setVisible(!prefix);
    m_save->setVisible(!prefix);
    if (prefix) {
        m_prefix->setText(*prefix);
        // The one argument fills both places: a prefix "B" reads "B-1, B-2, …".
        m_example->setText(u"This till's bills reach the kitchen as %1-1, %1-2, …; every till has "
                           u"a prefix of its own"_s.arg(*prefix));
    } else {
        m_example->setText(u"One to three letters or digits, set once for this till: its bills "
                           u"reach the kitchen as A-1, A-2, …; every till needs its own"_s);
    }
}

void KitchenPrefixSection::save()
{
    try {
        // The text goes to the store as typed, even when empty; a refusal comes back as an
        // AppException. The field then stays visible with its text, ready for another try.
        m_store.write(m_field->text());
    } catch (const AppException &e) {
        ScaledAppToast::show(this, e.message(), ToastType::error);
        return;
    }
    showStored();
}
