#pragma once

#include "design/buttons/kit_button.h"
#include "design/icons/app_icons.h"
#include "design/theme/motion.h"

#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QVariantAnimation;
class QVBoxLayout;
class ThemedLabel;

// The parts the sign-in, sign-up and password reset screens share: the frame with its brand
// panel, the form field, buttons and links, the step indicator, the error banner, the password
// rules and the code channel choice. They hold no account logic: each shows the texts and flags
// its screen hands it and calls the screen's actions. Colours come from the applied theme at
// paint time.

namespace AuthIcons {
inline constexpr AppIcon email{0xe0be};
inline constexpr AppIcon lock{0xe897};
inline constexpr AppIcon person{0xe7fd};
inline constexpr AppIcon phone{0xe0cd};
inline constexpr AppIcon pin{0xf045};
inline constexpr AppIcon store{0xe8d1};
inline constexpr AppIcon tag{0xe54e};
inline constexpr AppIcon location{0xe0c8};
inline constexpr AppIcon support{0xf0e2};
inline constexpr AppIcon receipt{0xe8b0};
inline constexpr AppIcon verified{0xef76};
inline constexpr AppIcon visibility{0xe8f4};
inline constexpr AppIcon visibilityOff{0xe8f5};
inline constexpr AppIcon arrowBack{0xe5c4};
inline constexpr AppIcon chat{0xe0b7};
inline constexpr AppIcon checkCircle{0xe86c};
inline constexpr AppIcon circleOutline{0xe836};
inline constexpr AppIcon errorOutline{0xe001};
inline constexpr AppIcon check{0xe5ca};
} // namespace AuthIcons

// The left pane of a wide account screen: the brand mark and "by Kavrel", the eyebrow in
// capitals, the headline (a "\n" breaks it), the description and one row per feature line.
class AuthBrandPanel final : public QWidget
{
    Q_OBJECT
public:
    AuthBrandPanel(const QString &eyebrow, const QString &headline, const QString &description,
                   const QStringList &features, QWidget *parent = nullptr);

    [[nodiscard]] QString headline() const { return m_headline; }
    [[nodiscard]] QStringList features() const { return m_features; }

private:
    QString m_headline;
    QStringList m_features;
};

// One feature line of the brand panel: a small accent square and the text.
class FeatureRow final : public QWidget
{
    Q_OBJECT
public:
    explicit FeatureRow(const QString &text, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The whole account screen. At least 900 wide: the brand panel (11 parts of the width, at most
// 476 wide), a thin rule and the content (9 parts, at most 357 wide, 34 free above and below);
// narrower, the content alone, at most 374 wide. The content scrolls vertically.
class AuthShell final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int TwoPaneMinWidth = 900;

    AuthShell(AuthBrandPanel *brand, QWidget *content, QWidget *parent = nullptr);

    [[nodiscard]] bool isTwoPane() const { return m_twoPane; }
    [[nodiscard]] AuthBrandPanel *brandPanel() const { return m_brand; }
    [[nodiscard]] QWidget *content() const { return m_content; }
    [[nodiscard]] QScrollArea *contentScroll() const { return m_scroll; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    // Tab and Shift+Tab go round the shell's own controls in their order, whatever else the
    // window holds around it.
    bool focusNextPrevChild(bool next) override;

private:
    void applyWidth(int width);

    AuthBrandPanel *m_brand;
    QWidget *m_content;
    QWidget *m_brandPane;
    QWidget *m_rule;
    QWidget *m_contentPane;
    QScrollArea *m_scroll;
    bool m_twoPane = true;
};

class AuthFieldBox;

// A framed input with an icon and a floating label: the label sits in the middle while the field
// is empty and unfocused and moves to the top once it has focus or text. Hidden text shows "•"
// per character on one line. An error text stands below the box in the error colour; each new
// one shakes the box once (420 ms). Enter runs the keyboard action: next moves the focus on,
// done runs the submit action.
class AuthTextField final : public QWidget
{
    Q_OBJECT
public:
    enum class Keyboard
    {
        plain,
        email,
        phone,
        number,
    };
    enum class KeyboardAction
    {
        none,
        next,
        done,
    };

    static constexpr int ShakeMs = 420;
    static constexpr double BoxHeight = 49.3;

    // lines > 1 makes a multi-line field (not for hidden text).
    AuthTextField(const QString &label, AppIcon icon, int lines = 1, QWidget *parent = nullptr);

    [[nodiscard]] QString text() const;
    void setText(const QString &text);
    // A value put in for the person (one line): until they edit it, the field selects it whole
    // whenever it takes the keys, so what they type replaces it instead of running on after it.
    void prefill(const QString &text);
    [[nodiscard]] QString label() const { return m_label; }

    void setHideText(bool hide);
    [[nodiscard]] bool hidesText() const { return m_hide; }
    // The control at the right end of the box (an AuthPasswordToggle); the field takes it.
    void setTrailing(QWidget *trailing);
    void setKeyboard(Keyboard keyboard);
    void setKeyboardAction(KeyboardAction action) { m_action = action; }
    void setOnSubmit(std::function<void()> submit) { m_submit = std::move(submit); }
    // Empty: no error. A text that differs from the one shown before shakes the box.
    void setErrorText(const QString &error);
    [[nodiscard]] QString errorText() const { return m_error; }
    void setInputEnabled(bool enabled);

    // The editor that takes the typing: a QLineEdit, or a QPlainTextEdit for several lines.
    [[nodiscard]] QWidget *editor() const;
    [[nodiscard]] QLineEdit *lineEdit() const { return m_line; }
    [[nodiscard]] bool hasInputFocus() const;
    [[nodiscard]] bool isLabelFloating() const { return m_floatTarget; }
    [[nodiscard]] QVariantAnimation *shakeController() const { return m_shake; }
    [[nodiscard]] double shakeOffset() const { return m_shakeOffset; }
    // The sideways shift at t (0..1) of the shake: three swings dying away.
    [[nodiscard]] static double shakeOffsetAt(double t);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void textChanged(const QString &text);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class AuthFieldBox;
    void layoutParts();
    void refreshLook();
    void applyEditorStyle();
    [[nodiscard]] int boxHeight() const;

    QString m_label;
    AppIcon m_icon;
    int m_lines;
    bool m_hide = false;
    KeyboardAction m_action = KeyboardAction::none;
    std::function<void()> m_submit;
    QString m_error;
    AuthFieldBox *m_box;
    QLineEdit *m_line = nullptr;
    QPlainTextEdit *m_multi = nullptr;
    QWidget *m_trailing = nullptr;
    ThemedLabel *m_errorLabel;
    bool m_floatTarget = false;
    bool m_prefilled = false;         // prefill()'s value stands, not edited yet
    Transition<AnimatedReal> m_float; // 0 label in the middle, 1 at the top
    QVariantAnimation *m_shake;
    double m_shakeOffset = 0;
};

// The eye at the end of a password field: the open eye while the text is hidden, the crossed-out
// eye while it is shown.
class AuthPasswordToggle final : public KitButton
{
    Q_OBJECT
public:
    AuthPasswordToggle(bool hidden, std::function<void()> toggle, QWidget *parent = nullptr);

    void setHidden(bool hidden);
    [[nodiscard]] bool textHidden() const { return m_hidden; }
    [[nodiscard]] QSize sizeHint() const override { return QSize(30, 30); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_hidden;
};

// The full-width accent button of a screen. Active only when enabled, not loading and given an
// action; inactive it is drawn at 35 % strength. While loading a spinner replaces the label.
class AuthPrimaryButton final : public KitButton
{
    Q_OBJECT
public:
    static constexpr double InactiveOpacity = 0.35;

    explicit AuthPrimaryButton(const QString &label, QWidget *parent = nullptr);

    void setLabel(const QString &label);
    void setLoading(bool loading);
    void setAction(std::function<void()> action);
    [[nodiscard]] bool isLoading() const { return m_loading; }
    [[nodiscard]] bool hasAction() const { return static_cast<bool>(m_action); }
    [[nodiscard]] bool isInteractive() const override
    {
        return isEnabled() && !m_loading && m_action;
    }
    [[nodiscard]] bool isBusy() const override { return m_loading; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    [[nodiscard]] QFont labelFont() const;

    bool m_loading = false;
    std::function<void()> m_action;
};

// "Continue with Google" with the Google logo, framed; the frame turns to the accent colour while
// the pointer is over it.
class AuthGoogleButton final : public KitButton
{
    Q_OBJECT
public:
    explicit AuthGoogleButton(QWidget *parent = nullptr);

    void setLoading(bool loading);
    void setAction(std::function<void()> action);
    [[nodiscard]] bool isLoading() const { return m_loading; }
    [[nodiscard]] bool isInteractive() const override
    {
        return isEnabled() && !m_loading && m_action;
    }
    [[nodiscard]] bool isBusy() const override { return m_loading; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void refreshState() override;
    [[nodiscard]] bool hoverWhenInert() const override { return false; }

private:
    bool m_loading = false;
    std::function<void()> m_action;
    Transition<AnimatedReal> m_hover;
};

// A rule, "or", a rule.
class AuthOrDivider final : public QWidget
{
    Q_OBJECT
public:
    explicit AuthOrDivider(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A small framed back arrow; inert without an action.
class AuthBackButton final : public KitButton
{
    Q_OBJECT
public:
    explicit AuthBackButton(QWidget *parent = nullptr);

    void setAction(std::function<void()> action);
    [[nodiscard]] bool isInteractive() const override { return isEnabled() && m_action; }
    [[nodiscard]] QSize sizeHint() const override { return QSize(34, 34); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::function<void()> m_action;
};

// One bar per step: long and in the accent colour up to the current step, short otherwise.
// Read out as "Step <current> of <count>".
class AuthStepDots final : public QWidget
{
    Q_OBJECT
public:
    AuthStepDots(int current, int count, QWidget *parent = nullptr);

    void setStep(int current);
    [[nodiscard]] int step() const { return m_current; }
    [[nodiscard]] int count() const { return m_count; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_current;
    int m_count;
};

// A box tinted with the error colour holding an error icon and the message.
class AuthErrorBanner final : public QWidget
{
    Q_OBJECT
public:
    explicit AuthErrorBanner(QWidget *parent = nullptr);

    void setMessage(const QString &message);
    [[nodiscard]] QString message() const { return m_message; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_message;
    ThemedLabel *m_text;
};

// One password rule: a filled check circle and the text in the accent colour when met, else an
// empty circle and the text in the muted colour.
class AuthRequirementRow final : public QWidget
{
    Q_OBJECT
public:
    explicit AuthRequirementRow(const QString &rule, QWidget *parent = nullptr);

    void setMet(bool met);
    [[nodiscard]] bool isMet() const { return m_met; }
    [[nodiscard]] QString rule() const { return m_rule; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_rule;
    bool m_met = false;
    ThemedLabel *m_text;
};

// A framed box around password rules.
class AuthRequirementBox final : public QWidget
{
    Q_OBJECT
public:
    explicit AuthRequirementBox(const QStringList &rules, QWidget *parent = nullptr);

    // Marks each rule met or not, in the order given.
    void setMet(const QList<bool> &met);
    [[nodiscard]] const QList<AuthRequirementRow *> &rows() const { return m_rows; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<AuthRequirementRow *> m_rows;
};

// A text link in bold accent: "Forgot password?", "Resend", the footer's link. Inert (still shown)
// without an action.
class AuthLinkButton final : public KitButton
{
    Q_OBJECT
public:
    explicit AuthLinkButton(const QString &text, double size = 12.6, QWidget *parent = nullptr);

    void setAction(std::function<void()> action);
    [[nodiscard]] bool isInteractive() const override { return isEnabled() && m_action; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    [[nodiscard]] QFont linkFont() const;

    double m_size;
    std::function<void()> m_action;
};

// A centred line: the prompt in the muted colour and a bold accent link; inert (still shown)
// without an action.
class AuthFooterLink final : public QWidget
{
    Q_OBJECT
public:
    AuthFooterLink(const QString &prompt, const QString &link, QWidget *parent = nullptr);

    void setAction(std::function<void()> action);
    [[nodiscard]] AuthLinkButton *link() const { return m_link; }

private:
    AuthLinkButton *m_link;
};

// Two equal segments, "Email" and "WhatsApp"; the selected one has a light accent fill and bold
// accent text. A tap on a segment reports its channel ("email" or "whatsapp"), also when it is
// already selected.
class AuthChannelToggle final : public QWidget
{
    Q_OBJECT
public:
    explicit AuthChannelToggle(const QString &selected, QWidget *parent = nullptr);

    void setSelected(const QString &channel);
    [[nodiscard]] QString selected() const { return m_selected; }
    void setOnChanged(std::function<void(const QString &)> changed)
    {
        m_changed = std::move(changed);
    }
    [[nodiscard]] KitButton *segment(const QString &channel) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_selected;
    KitButton *m_email;
    KitButton *m_whatsapp;
    std::function<void(const QString &)> m_changed;
};

// The fonts of the account screens (Outfit): size in logical pixels.
[[nodiscard]] QFont authFont(double size, int weight = 400, double letterSpacing = 0);

// The title and subtitle at the head of a screen's column.
[[nodiscard]] QLabel *authTitle(const QString &text, QWidget *parent);
[[nodiscard]] QLabel *authSubtitle(const QString &text, QWidget *parent);
// Makes Tab follow the widgets in the order given (hidden and disabled ones are skipped by Qt).
void authTabOrder(const QList<QWidget *> &widgets);
// A part of a screen's column that shows or hides as one, with the gap above it: hidden, it
// leaves no gap. Its children stack with `spacing` between them.
[[nodiscard]] QWidget *authBlock(QWidget *parent, int gapAbove, QVBoxLayout **column,
                                 int spacing = 14);

// The head of a screen that goes in steps: the back button and the step dots on one line, the
// title, the subtitle and the error banner's block, added to `column`.
struct AuthStepHead
{
    AuthBackButton *back;
    AuthStepDots *dots;
    QLabel *title;
    QLabel *subtitle;
    QWidget *bannerBlock;
    AuthErrorBanner *banner;
};
[[nodiscard]] AuthStepHead addAuthStepHead(QVBoxLayout *column, QWidget *content, int steps);
// "Didn't receive a code? Resend", centred. With `wait`, a label after the link for the time
// left before another code may be asked for.
[[nodiscard]] QWidget *authResendLine(QWidget *parent, AuthLinkButton **resend,
                                      ThemedLabel **wait = nullptr);
// A new password's requirement box: its rules in the order `PasswordRules::list` gives them.
[[nodiscard]] AuthRequirementBox *authPasswordRequirements(QWidget *parent);
