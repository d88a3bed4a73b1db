#pragma once

#include "features/settings/ui/settings_section_context.h"
#include "models/app_settings.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class FlatLoaderButton;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;

// The "Business Details" entry: the details printed on every receipt and invoice, shown as a
// card of tiles, and (after the owner PIN) a form that sends the changed fields to the cloud
// account, which stores them locally too. Every change of a field sends a draft of the settings
// to the screen for its live receipt preview. The logo is copied into the support folder and
// its path saved at once.
class BusinessDetailsSection final : public QWidget
{
    Q_OBJECT
public:
    // The seven form fields, in the order of the form and of the cloud keys.
    enum Field
    {
        owner,
        business,
        tagline,
        address,
        phone,
        helpline,
        fssai,
    };
    static constexpr int FieldCount = 7;

    BusinessDetailsSection(const AppSettings &settings,
                           std::function<void(const AppSettings &)> onDraftChanged,
                           std::function<void(const QString &)> onLogoPathChanged,
                           SettingsSectionContext context, QWidget *parent = nullptr);
    void setSettings(const AppSettings &settings);

    QCoro::Task<> handleEditButtonTap();
    void toggleEdit();
    void emitDraft();
    QCoro::Task<> applyChanges();
    QCoro::Task<> pickLogo();
    void removeLogo();
    void validatePhone();
    void validateHelpline();
    [[nodiscard]] bool isFormValid() const;

    // Where a picked logo goes: "business_logo." and the extension of the picked file's name
    // (1 to 5 letters or digits after its last "."), else "png".
    [[nodiscard]] static QString logoFileName(const QString &pickedPath);

    [[nodiscard]] bool isEditing() const { return m_isEditing; }
    [[nodiscard]] bool isSaving() const { return m_isSaving; }
    [[nodiscard]] QString text(Field field) const;
    void setText(Field field, const QString &text); // as typed
    [[nodiscard]] QWidget *fieldWidget(Field field) const;
    [[nodiscard]] std::optional<QString> phoneError() const { return m_phoneError; }
    [[nodiscard]] std::optional<QString> helplineError() const { return m_helplineError; }
    // The text shown in a view tile ("Owner", "Email", "Phone", "Helpline", "Address",
    // "FSSAI No.").
    [[nodiscard]] QString tileText(const QString &label) const;
    [[nodiscard]] bool showsLogoImage() const;
    [[nodiscard]] QPushButton *editButton() const { return m_editButton; }
    [[nodiscard]] FlatLoaderButton *saveButton() const { return m_save; }

private:
    void refreshView();
    void refreshLogo();
    void toast(const QString &message);
    void deleteExistingLogoFile();
    [[nodiscard]] AppSettings draft() const;

    AppSettings m_settings;
    std::function<void(const AppSettings &)> m_onDraftChanged;
    std::function<void(const QString &)> m_onLogoPathChanged;
    SettingsSectionContext m_context;
    bool m_isEditing = false;
    bool m_isSaving = false;
    bool m_isPickingLogo = false;
    std::optional<QString> m_phoneError;
    std::optional<QString> m_helplineError;

    QPushButton *m_editButton;
    QStackedWidget *m_modes;
    QWidget *m_viewAvatar;
    QLabel *m_viewName;
    QLabel *m_viewId;
    QLabel *m_viewTagline;
    QList<QPair<QString, QLabel *>> m_tiles;
    QWidget *m_formAvatar;
    QPushButton *m_pickButton;
    QPushButton *m_removeButton;
    QList<QWidget *> m_fields; // QLineEdit or QPlainTextEdit, by Field
    QLabel *m_phoneErrorLabel;
    QLabel *m_helplineErrorLabel;
    FlatLoaderButton *m_save;
};
