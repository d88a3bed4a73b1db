/*
 * Draws and wires the controls the account screens are built from: the two-pane shell, the framed
 * text field, painted buttons and links, and the small indicators around them. Colours are looked
 * up from the theme while painting and fonts come from authFont(). The controls decide little
 * themselves: a screen hands in callbacks and pushes state through setters, which refresh the
 * picture and, where it matters, what a screen reader is told. A text field is split in two:
 * AuthTextField holds the text, error and animation state, and AuthFieldBox paints from it. The
 * free functions at the end assemble column pieces that several steps can share.
 */
#include "features/account/ui/auth_ui.h"

#include "core/theme/text_style.h"
#include "core/theme/theme_controller.h"
#include "design/marks/kavrel_mark.h"
#include "design/theme/app_fonts.h"
#include "design/theme/app_theme_context.h"
#include "design/widgets/accessible_choice.h"
#include "design/widgets/accessible_role.h"
#include "design/widgets/themed_label.h"

#include <QAccessible>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace Qt::StringLiterals;

namespace {

// Asked for again at each paint instead of being kept in a widget, so the first repaint after a
// theme change already uses the new colours.
const AppSemanticColors &authColors()
{
    return AppThemeContext::semanticColors();
}

constexpr double fieldRadius = 8.5;
constexpr double iconSize = 17;
// The size of the resting label and of the editor's text are the same value, so a label at rest
// looks like a placeholder; the field's painting shrinks it towards floatingLabelSize as it rises.
constexpr double textSize = 13.5;
constexpr double floatingLabelSize = 10.8;
constexpr double glow = 0.5; // half the frame's pen
constexpr double extraLineHeight = 19;

// A pane filled with one colour of the theme.
class SurfacePane final : public QWidget
{
public:
    SurfacePane(ThemedLabel::ColorRole role, QWidget *parent) : QWidget(parent), m_role(role) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The role is a pointer to a member of AppSemanticColors, resolved at paint time. Storing
        // the colour itself would freeze the pane in the theme it was created under.
        painter.fillRect(rect(), authColors().*m_role);
    }

private:
    ThemedLabel::ColorRole m_role;
};

// The label keeps a colour role, not a colour, while its font is fixed here once. The parent owns
// the label, so callers need not delete it.
ThemedLabel *styledLabel(const QString &text, ThemedLabel::ColorRole role, double size, int weight,
                         QWidget *parent, double spacing = 0)
{
    auto *label = new ThemedLabel(text, role, parent);
    label->setFont(authFont(size, weight, spacing));
    return label;
}

// The next control after `from` that Tab would reach, skipping the controls inside `owner`.
QWidget *nextFocusable(QWidget *from, QWidget *owner)
{
    QWidget *window = from->window();
    // Qt's focus chain is a ring through the whole window: the walk ends when it is back at
    // `from`, and null then means that no other control qualifies.
    for (QWidget *w = from->nextInFocusChain(); w && w != from; w = w->nextInFocusChain()) {
        // Without this, Enter in a password field would stop at the show/hide button inside the
        // same field instead of going on to the next one.
        if (owner->isAncestorOf(w) || w == owner)
            continue;
        // isVisibleTo(window) asks whether the control would show together with its window, so
        // controls on a hidden page or in a hidden block are passed over.
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(window))
            return w;
    }
    return nullptr;
}

} // namespace

// The fonts are loaded before the family is asked for, because Qt quietly substitutes another
// family for one it does not know, and measured widths would then be wrong too.
QFont authFont(double size, int weight, double letterSpacing)
{
    AppFonts::ensureLoaded();
    return designFont(FontFamilies::outfit, size, weight, letterSpacing);
}

// ---------------------------------------------------------------------------------------------
// Brand panel and frame

FeatureRow::FeatureRow(const QString &text, QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    // The left margin of 18 is the room for the square marker that paintEvent() draws from x = 1
    // to 7; changing one means checking the other.
    row->setContentsMargins(18, 0, 0, 0);
    auto *label = styledLabel(text, &AppSemanticColors::textPrimary, textSize, 400, this);
    label->setWordWrap(true);
    row->addWidget(label, 1);
}

void FeatureRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetricsF metrics(authFont(textSize));
    const double side = 6;
    const double y = metrics.height() / 2 - side / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(authColors().accent);
    painter.drawRoundedRect(QRectF(1, y, side, side), 1.5, 1.5);
}

AuthBrandPanel::AuthBrandPanel(const QString &eyebrow, const QString &headline,
                               const QString &description, const QStringList &features,
                               QWidget *parent)
    : QWidget(parent), m_headline(headline), m_features(features)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new KavrelMark(19.8, this), 0, Qt::AlignLeft);
    column->addSpacing(2);
    column->addWidget(styledLabel(u"by Kavrel"_s, &AppSemanticColors::textSecondary, 11.7, 500, this));
    column->addSpacing(54);
    // The upper-casing happens here, so callers pass the text in ordinary case.
    auto *eyebrowLabel = styledLabel(eyebrow.toUpper(), &AppSemanticColors::accent, 10.8, 700,
                                     this, 2.2);
    eyebrowLabel->setObjectName(u"authEyebrow"_s);
    column->addWidget(eyebrowLabel);
    column->addSpacing(12);
    auto *headlineLabel =
        styledLabel(headline, &AppSemanticColors::textPrimary, 28.8, 700, this, -0.4);
    headlineLabel->setObjectName(u"authHeadline"_s);
    headlineLabel->setWordWrap(true);
    column->addWidget(headlineLabel);
    column->addSpacing(14);
    auto *descriptionLabel =
        styledLabel(description, &AppSemanticColors::textSecondary, textSize, 400, this);
    descriptionLabel->setObjectName(u"authDescription"_s);
    descriptionLabel->setWordWrap(true);
    column->addWidget(descriptionLabel);
    column->addSpacing(26);
    auto *rule = new SurfacePane(&AppSemanticColors::border, this);
    rule->setFixedHeight(1);
    column->addWidget(rule);
    column->addSpacing(22);
    // The gap of 12 follows the last row as well, so the panel is that much taller than its
    // visible content.
    for (const QString &feature : features) {
        column->addWidget(new FeatureRow(feature, this));
        column->addSpacing(12);
    }
}

// Both `brand` and `content` are given new parents inside the panes, so the shell's widget tree
// owns them afterwards. Each pane centres its widget with stretches, and applyWidth() decides
// whether the brand side is shown at all.
AuthShell::AuthShell(AuthBrandPanel *brand, QWidget *content, QWidget *parent)
    : QWidget(parent), m_brand(brand), m_content(content)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_brandPane = new SurfacePane(&AppSemanticColors::paperPanel, this);
    m_brandPane->setObjectName(u"authBrandPane"_s);
    // With the Ignored policy the pane's own width hint counts for nothing, here and on the
    // content pane, so the stretch factors 11 and 9 alone split the row. At a width of 1001 the
    // rule takes 1 and the panes get 550 and 450.
    m_brandPane->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *brandColumn = new QVBoxLayout(m_brandPane);
    brandColumn->setContentsMargins(34, 34, 34, 34);
    brandColumn->addStretch(1);
    auto *brandRow = new QHBoxLayout;
    brandRow->addStretch(1);
    brand->setParent(m_brandPane);
    brand->setMaximumWidth(476);
    brand->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The factor of 100 against 1 on either side gives the panel nearly all the width until it
    // reaches its maximum of 476. After that the stretches share the rest: with 700 available,
    // about 112 stays free on each side.
    brandRow->addWidget(brand, 100);
    brandRow->addStretch(1);
    brandColumn->addLayout(brandRow);
    brandColumn->addStretch(1);
    row->addWidget(m_brandPane, 11);

    m_rule = new SurfacePane(&AppSemanticColors::border, this);
    m_rule->setFixedWidth(1);
    row->addWidget(m_rule);

    m_contentPane = new SurfacePane(&AppSemanticColors::surface, this);
    m_contentPane->setObjectName(u"authContentPane"_s);
    m_contentPane->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *paneColumn = new QVBoxLayout(m_contentPane);
    paneColumn->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(m_contentPane);
    m_scroll->setObjectName(u"authContentScroll"_s);
    m_scroll->setFocusPolicy(Qt::NoFocus); // Tab goes to the controls, which scroll into view
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The inner widget follows the width of the viewport, so with the horizontal bar off, long
    // texts wrap and do not run out of sight. Only height beyond the viewport scrolls.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport and the inner widget leave their background unpainted so that the surface
    // colour of m_contentPane shows through.
    m_scroll->viewport()->setAutoFillBackground(false);
    auto *inner = new QWidget;
    inner->setAutoFillBackground(false);
    auto *innerColumn = new QVBoxLayout(inner);
    innerColumn->setContentsMargins(20, 34, 20, 34);
    // Equal stretches above and below centre a short form vertically; a form taller than the
    // viewport squeezes them to nothing and scrolls.
    innerColumn->addStretch(1);
    auto *contentRow = new QHBoxLayout;
    contentRow->addStretch(1);
    content->setParent(inner);
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    contentRow->addWidget(content, 100);
    contentRow->addStretch(1);
    innerColumn->addLayout(contentRow);
    innerColumn->addStretch(1);
    // `inner` was created without a parent; from this call on the scroll area owns it. Its layout
    // is already complete, as Qt asks for a widget handed to setWidget().
    m_scroll->setWidget(inner);
    paneColumn->addWidget(m_scroll);
    row->addWidget(m_contentPane, 9);

    // Brings the panes and the content's maximum width in line with the starting width, without
    // waiting for the first resize event.
    applyWidth(width());
}

void AuthShell::resizeEvent(QResizeEvent *event)
{
    applyWidth(width());
    QWidget::resizeEvent(event);
}

// Tab travels up from the focused child through its parents and arrives here. The shell then walks
// the window's focus chain itself and accepts only its own descendants. Since the chain is a ring,
// Tab on the last control comes round to the first one. Focus that lies outside the shell is left
// to Qt's default handling.
bool AuthShell::focusNextPrevChild(bool next)
{
    QWidget *window = this->window();
    QWidget *from = window->focusWidget();
    if (!from || !isAncestorOf(from))
        return QWidget::focusNextPrevChild(next);
    for (QWidget *w = next ? from->nextInFocusChain() : from->previousInFocusChain();
         w && w != from; w = next ? w->nextInFocusChain() : w->previousInFocusChain()) {
        // A widget with a focus proxy, such as AuthTextField, is passed over because its editor
        // stands in the chain on its own account; stopping at both would cost the user a second
        // Tab.
        if (!isAncestorOf(w) || w->focusProxy())
            continue;
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(window)) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            // The shell moves the focus itself, so it also has to bring the control into view;
            // otherwise Tab could land on something scrolled out of sight.
            m_scroll->ensureWidgetVisible(w);
            return true;
        }
    }
    // Reached when the shell has no other control that can take the focus, which then stays where
    // it is.
    return false;
}

// A width of exactly TwoPaneMinWidth already counts as two panes. Below it the brand pane and its
// rule are hidden, the content pane takes the whole row, and the form may grow to 374 where it had
// 357.
void AuthShell::applyWidth(int width)
{
    m_twoPane = width >= TwoPaneMinWidth;
    m_brandPane->setVisible(m_twoPane);
    m_rule->setVisible(m_twoPane);
    m_content->setMaximumWidth(m_twoPane ? 357 : 374);
}

// ---------------------------------------------------------------------------------------------
// Text field

// The framed box of a field: frame, icon and floating label; the editor and the trailing
// control lie inside it.
class AuthFieldBox final : public QWidget
{
public:
    explicit AuthFieldBox(AuthTextField *field) : QWidget(field), m_field(field)
    {
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::IBeamCursor);
    }
    [[nodiscard]] bool isHovered() const { return m_hovered; }

protected:
    void enterEvent(QEnterEvent *) override
    {
        m_hovered = true;
        update();
    }
    void leaveEvent(QEvent *) override
    {
        m_hovered = false;
        update();
    }
    // A press on the icon, the label or the frame puts the cursor into the editor, so the whole
    // box behaves as the input. The press is accepted even when the field is disabled and
    // therefore goes no further up to the parents.
    void mousePressEvent(QMouseEvent *event) override
    {
        if (m_field->editor()->isEnabled())
            m_field->editor()->setFocus(Qt::MouseFocusReason);
        event->accept();
    }
    void paintEvent(QPaintEvent *) override;

private:
    AuthTextField *m_field;
    bool m_hovered = false;
};

// Paints frame, focus glow, icon and label from the state of the AuthTextField; the editor and the
// trailing control are child widgets and draw themselves on top. The box keeps no copy of that
// state, so whoever changes it must call update() on the box.
void AuthFieldBox::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = authColors();
    const bool focused = m_field->hasInputFocus();
    const bool error = !m_field->m_error.isEmpty();
    const bool enabled = m_field->editor()->isEnabled();
    QColor border = c.border;
    // The order is the precedence: an error colours the frame even while the field has focus,
    // focus wins over hovering, and hovering counts only while the editor is enabled.
    if (error)
        border = c.error;
    else if (focused)
        border = c.accent;
    else if (m_hovered && enabled)
        border = withOpacity(c.accent, 0.5);
    const double borderWidth = (focused || error) ? 1.7 : 1.0;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(glow, glow, -glow, -glow);
    painter.setPen(QPen(border, borderWidth));
    painter.setBrush(enabled ? c.surface : c.appBackground);
    // A pen paints half its width on either side of the path. Moving the path inwards by that half
    // keeps the outer edge in place when the border goes from 1.0 to 1.7, so the frame does not
    // seem to grow on focus.
    const double half = borderWidth / 2;
    painter.drawRoundedRect(frame.adjusted(half, half, -half, -half), fieldRadius, fieldRadius);
    if (focused) {
        // A soft glow just inside the frame, fading inwards.
        painter.setBrush(Qt::NoBrush);
        for (int i = 1; i <= 3; ++i) {
            painter.setPen(QPen(withOpacity(error ? c.error : c.accent, 0.07 * (4 - i)), 1.0));
            // Three rings, each one pixel wide, starting where the border ends. With a border of
            // 1.7 they lie at 2.2, 3.2 and 4.2 from the frame, with opacities of 0.21, 0.14 and
            // 0.07.
            const double in = borderWidth + i - 0.5;
            painter.drawRoundedRect(frame.adjusted(in, in, -in, -in), fieldRadius - in / 2,
                                    fieldRadius - in / 2);
        }
    }

    // Icon and resting label are placed by the height of the first line, not of the box, so in a
    // field of several lines they stay at the top beside the first line of text.
    const double firstLine = AuthTextField::BoxHeight - 2 * glow;
    const double size = focused ? iconSize * 1.1 : iconSize;
    const QRectF iconBox(frame.left() + 12, frame.top() + (firstLine - 22) / 2, 22, 22);
    AppIcons::paint(painter, m_field->m_icon, iconBox, size,
                    focused ? c.accent : c.textSecondary);

    // The label: in the middle of the first line, or small at the top.
    const double t = m_field->m_float.current().value;
    // `t` runs from 0 (label at rest) to 1 (label floating) and blends both size and position. The
    // size goes from 13.5 at rest through 12.15 halfway to 10.8 at the top.
    const double labelSize = textSize + (floatingLabelSize - textSize) * t;
    // The weight cannot be blended like the size, so it switches once at the halfway point, as the
    // accent colour below does for a focused field.
    const QFont font = authFont(labelSize, t > 0.5 ? 600 : 400);
    const QFontMetricsF metrics(font);
    const double middle = frame.top() + firstLine / 2;
    const double top = frame.top() + 4 + metrics.height() / 2;
    // Interpolates the label's centre, not its upper edge, so the shrinking font does not add a
    // drift of its own to the movement.
    const double centre = middle + (top - middle) * t;
    painter.setFont(font);
    painter.setPen(focused && t > 0.5 ? c.accent : c.textSecondary);
    const double left = frame.left() + 44;
    // The label may run to 10 before the right edge of the frame; a longer one is cut with an
    // ellipsis. A trailing control is not taken into account here.
    const double room = frame.right() - left - 10;
    painter.drawText(QRectF(left, centre - metrics.height() / 2, room, metrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(m_field->m_label, Qt::ElideRight, room));
}

// Creates exactly one editor, a QPlainTextEdit for more than one line and otherwise a QLineEdit; a
// line count below 1 is treated as 1. Several methods tell the two cases apart by which pointer is
// set. The children are placed by layoutParts(), since the field has no layout object.
AuthTextField::AuthTextField(const QString &label, AppIcon icon, int lines, QWidget *parent)
    : QWidget(parent), m_label(label), m_icon(icon), m_lines(std::max(1, lines)),
      m_box(new AuthFieldBox(this)),
      m_errorLabel(new ThemedLabel(QString(), &AppSemanticColors::error, this)),
      m_float(this, AnimatedReal{0}), m_shake(new QVariantAnimation(this))
{
    setFocusPolicy(Qt::NoFocus);
    if (m_lines > 1) {
        m_multi = new QPlainTextEdit(m_box);
        // Without this, Tab would insert a tab character and the keyboard could not leave the
        // field.
        m_multi->setTabChangesFocus(true);
        m_multi->setFrameShape(QFrame::NoFrame);
        m_multi->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_multi->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_multi->document()->setDocumentMargin(0);
        connect(m_multi, &QPlainTextEdit::textChanged, this, [this] {
            refreshLook();
            emit textChanged(m_multi->toPlainText());
        });
    } else {
        m_line = new QLineEdit(m_box);
        m_line->setFrame(false);
        connect(m_line, &QLineEdit::textChanged, this, [this](const QString &text) {
            refreshLook();
            emit textChanged(text);
        });
        // textEdited comes only from the user's own editing, unlike textChanged, which setText()
        // triggers too. That is why prefill() can set the text and still mark it as prefilled
        // afterwards, and why the first keystroke ends that mark.
        connect(m_line, &QLineEdit::textEdited, this, [this] { m_prefilled = false; });
        // Enter moves to the next control or submits, depending on m_action; with another action,
        // or with no submit callback set, it does nothing. A field of several lines has no such
        // handling, since Enter makes a new line there.
        connect(m_line, &QLineEdit::returnPressed, this, [this] {
            if (m_action == KeyboardAction::next) {
                if (QWidget *next = nextFocusable(m_line, this))
                    next->setFocus(Qt::TabFocusReason);
            } else if (m_action == KeyboardAction::done && m_submit) {
                m_submit();
            }
        });
    }
    QWidget *input = editor();
    input->setObjectName(u"authFieldEditor"_s);
    input->setAccessibleName(label);
    input->setFont(authFont(textSize));
    // Focus and enabled changes arrive at the editor and not at this widget, so eventFilter() has
    // to listen there to keep the frame and the label up to date.
    input->installEventFilter(this);
    // Giving the focus to the field passes it on to the editor, so screens can call setFocus()
    // without knowing which kind of editor is inside.
    setFocusProxy(input);
    applyEditorStyle();
    connect(&ThemeController::instance(), &ThemeController::themeChanged, this,
            &AuthTextField::applyEditorStyle);

    m_errorLabel->setFont(authFont(11.7, 500));
    m_errorLabel->hide();

    m_shake->setStartValue(0.0);
    m_shake->setEndValue(1.0);
    m_shake->setDuration(ShakeMs);
    // Each animation step moves the box through layoutParts(), which applies m_shakeOffset;
    // nothing else about the field changes during a shake.
    connect(m_shake, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_shakeOffset = shakeOffsetAt(value.toDouble());
        layoutParts();
    });
    connect(m_shake, &QVariantAnimation::finished, this, [this] {
        m_shakeOffset = 0;
        layoutParts();
    });
    // A fixed height means the surrounding layout goes by sizeHint() alone, so a change of the
    // error text must be announced with updateGeometry() for its line to get room.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QWidget *AuthTextField::editor() const
{
    return m_multi ? static_cast<QWidget *>(m_multi) : m_line;
}

QString AuthTextField::text() const
{
    return m_multi ? m_multi->toPlainText() : m_line->text();
}

// Setting the text that is already there does nothing. This keeps the cursor where it is and
// avoids another textChanged, so a screen that writes its state back from that signal does not go
// round in circles.
void AuthTextField::setText(const QString &text)
{
    if (this->text() == text)
        return;
    if (m_multi)
        m_multi->setPlainText(text);
    else
        m_line->setText(text);
}

// Puts in a suggested text that is selected as a whole on focus, so that typing replaces it. The
// mark is set after setText() and only for a single-line field with text in it; a field of several
// lines just takes the text.
void AuthTextField::prefill(const QString &text)
{
    setText(text);
    m_prefilled = m_line && !text.isEmpty();
    // A field that already has the focus will get no FocusIn event, so the selection that
    // eventFilter() would make is made at once.
    if (m_prefilled && m_line->hasFocus())
        m_line->selectAll();
}

void AuthTextField::setHideText(bool hide)
{
    if (!m_line)
        return; // hidden text is always on one line
    m_hide = hide;
    // The echo mode changes only what is displayed: text() and the textChanged signal still carry
    // the real characters.
    m_line->setEchoMode(hide ? QLineEdit::Password : QLineEdit::Normal);
}

void AuthTextField::setTrailing(QWidget *trailing)
{
    m_trailing = trailing;
    trailing->setParent(m_box);
    // Qt hides a widget when it is given a new parent, so it has to be shown again explicitly.
    trailing->show();
    layoutParts();
}

void AuthTextField::setKeyboard(Keyboard keyboard)
{
    Qt::InputMethodHints hints;
    switch (keyboard) {
    case Keyboard::plain:
        break;
    case Keyboard::email:
        hints = Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase;
        break;
    case Keyboard::phone:
        hints = Qt::ImhDialableCharactersOnly;
        break;
    case Keyboard::number:
        hints = Qt::ImhDigitsOnly;
        break;
    }
    // A hint for on-screen keyboards only: what is typed is never filtered.
    editor()->setInputMethodHints(hints);
}

// Shows, changes or clears the message under the box; an empty text clears it. Repeating the same
// message returns early and does not shake the field again, so a caller that wants a second shake
// for an unchanged error must clear it in between.
void AuthTextField::setErrorText(const QString &error)
{
    if (error == m_error)
        return;
    const bool shake = !error.isEmpty();
    m_error = error;
    m_errorLabel->setText(error);
    m_errorLabel->setVisible(!error.isEmpty());
    // Lets a screen reader read the message together with the field; clearing the error clears
    // this description as well.
    editor()->setAccessibleDescription(error);
    if (shake) {
        // start() does nothing on an animation that is already running, so a new error during a
        // shake needs the stop() to begin again from the start.
        m_shake->stop();
        m_shake->start();
    }
    // The error line changes the height in sizeHint(), so the parent's layout must ask again.
    // layoutParts() is called as well because the label has to be placed even if this widget ends
    // up with the same size.
    updateGeometry();
    layoutParts();
    m_box->update();
}

void AuthTextField::setInputEnabled(bool enabled)
{
    editor()->setEnabled(enabled);
    if (m_trailing)
        m_trailing->setEnabled(enabled);
    m_box->setCursor(enabled ? Qt::IBeamCursor : Qt::ArrowCursor);
    refreshLook();
}

bool AuthTextField::hasInputFocus() const
{
    return editor()->hasFocus();
}

// Three full swings whose reach falls in a straight line from 8 to nothing as `t` goes from 0 to
// 1. At t = 0.25 the sine is -1 and the offset is -1 * 0.75 * 8 = -6; at both ends it is zero.
double AuthTextField::shakeOffsetAt(double t)
{
    return std::sin(6 * std::numbers::pi * t) * (1 - t) * 8;
}

// The height of the frame without the error line. Lines after the first add 19 each, so a field of
// three lines is 38 taller than a single-line one.
int AuthTextField::boxHeight() const
{
    return qRound(BoxHeight + (m_lines - 1) * extraLineHeight);
}

QSize AuthTextField::sizeHint() const
{
    int height = boxHeight();
    // The gap of 4 plus the label's height must match where layoutParts() puts the error label, or
    // the message would be cut off at the bottom.
    if (!m_error.isEmpty())
        height += 4 + m_errorLabel->sizeHint().height();
    return QSize(240, height);
}

void AuthTextField::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutParts();
}

// Places the box, editor, trailing control and error label by hand. It runs on resizing, during a
// shake, and when the error or the trailing control changes. The editor's width follows from what
// remains: at a width of 300 with a trailing control 28 wide, that control starts at 264, the
// editor ends at 260 and, for a single line, starts at 43.
void AuthTextField::layoutParts()
{
    const int boxH = boxHeight();
    // Only the box takes the shake offset; the error label is a child of the field itself and
    // stays still so that it can be read.
    m_box->setGeometry(qRound(m_shakeOffset), 0, width(), boxH);
    const double frameLeft = glow;
    const double frameRight = width() - glow;
    int right = qRound(frameRight - 10);
    if (m_trailing) {
        const QSize hint = m_trailing->sizeHint();
        // The trailing control is centred on the first line, so it does not sink to the middle of
        // a field of several lines.
        const int firstLine = qRound(BoxHeight);
        right = qRound(frameRight - 8 - hint.width());
        m_trailing->setGeometry(right, (firstLine - hint.height()) / 2, hint.width(),
                                hint.height());
        right -= 4;
    }
    // A line edit keeps two pixels of its own before the text: start it there so that the text
    // stands under the label.
    const int left = qRound(frameLeft + 44) - (m_line ? 2 : 0);
    const int top = qRound(glow + 18);
    // The lower bound of 10 keeps the editor's width positive when the field is narrower than its
    // icon and trailing control need.
    editor()->setGeometry(left, top, std::max(10, right - left), boxH - top - qRound(glow + 5));
    if (!m_error.isEmpty()) {
        const int h = m_errorLabel->sizeHint().height();
        m_errorLabel->setGeometry(qRound(frameLeft + 4), boxH + 4, width() - 8, h);
    }
}

// The label floats while the field has focus or holds text. The animation is given a new target
// only when that answer flips; otherwise each keystroke would restart it. The repaint is needed in
// either case, since the frame also depends on focus and on the enabled state.
void AuthTextField::refreshLook()
{
    const bool floating = hasInputFocus() || !text().isEmpty();
    if (floating != m_floatTarget) {
        m_floatTarget = floating;
        m_float.retarget(AnimatedReal{floating ? 1.0 : 0.0}, 180, QEasingCurve::OutCubic);
    }
    m_box->update();
}

void AuthTextField::applyEditorStyle()
{
    // Strips the editor of its own background, border and padding, so that the box's painting
    // shows through and the text sits where layoutParts() put it.
    const QString sheet = u"background: transparent; border: none; padding: 0px; margin: 0px;"_s;
    if (m_line)
        m_line->setStyleSheet(u"QLineEdit { "_s + sheet +
                              u" lineedit-password-character: 8226; }"_s);
    else
        m_multi->setStyleSheet(u"QPlainTextEdit { "_s + sheet + u" }"_s);
    m_box->update();
}

bool AuthTextField::eventFilter(QObject *watched, QEvent *event)
{
    // Enabled changes count here too, because the box paints a disabled field with another
    // background and without the hover border.
    if (watched == editor() && (event->type() == QEvent::FocusIn ||
                                event->type() == QEvent::FocusOut ||
                                event->type() == QEvent::EnabledChange))
        refreshLook();
    if (watched == m_line && event->type() == QEvent::FocusIn && m_prefilled) {
        // After the click that gave the focus has put the cursor where it landed.
        QTimer::singleShot(0, m_line, [this] {
            // Checked again because this runs one turn of the event loop later: by then the user
            // may have typed, which ends the prefilled state, or moved on to another control.
            if (m_prefilled && m_line->hasFocus())
                m_line->selectAll();
        });
    }
    // The event is observed and not consumed, so the editor still handles it in the usual way.
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Buttons and links

AuthPasswordToggle::AuthPasswordToggle(bool hidden, std::function<void()> toggle, QWidget *parent)
    : KitButton(parent), m_hidden(hidden)
{
    setObjectName(u"authPasswordToggle"_s);
    setOnTap(std::move(toggle));
    // The name tells what a tap will do, not the present state: "Show password" while the text is
    // hidden. The icon in paintEvent() follows the same rule.
    setAccessibleName(hidden ? u"Show password"_s : u"Hide password"_s);
    setCursor(Qt::PointingHandCursor);
}

// Updates the button only. Hiding or showing the text is AuthTextField::setHideText()'s work, so
// the code behind the toggle callback has to keep the two in step.
void AuthPasswordToggle::setHidden(bool hidden)
{
    if (m_hidden == hidden)
        return;
    m_hidden = hidden;
    setAccessibleName(hidden ? u"Show password"_s : u"Hide password"_s);
    update();
}

void AuthPasswordToggle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (hasFocus()) {
        painter.setPen(QPen(withOpacity(authColors().accent, 0.6), 1.2));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
    AppIcons::paint(painter, m_hidden ? AuthIcons::visibility : AuthIcons::visibilityOff,
                    QRectF(rect()), 17, authColors().textSecondary);
}

AuthPrimaryButton::AuthPrimaryButton(const QString &label, QWidget *parent) : KitButton(parent)
{
    setObjectName(u"authPrimaryButton"_s);
    setText(label);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void AuthPrimaryButton::setLabel(const QString &label)
{
    if (text() == label)
        return;
    setText(label);
    update();
}

void AuthPrimaryButton::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    // The flag is set before the refresh and the accessibility notice below, so both of them see
    // the new state.
    m_loading = loading;
    // Loading can begin while the button is still held down, for example from a key; letting go of
    // the pressed state here keeps the button from staying down behind the spinner.
    if (loading)
        setDown(false);
    setSpinning(loading);
    refreshState();
    notifyAccessibleState();
}

void AuthPrimaryButton::setAction(std::function<void()> action)
{
    const bool had = static_cast<bool>(m_action);
    m_action = std::move(action);
    setOnTap(m_action);
    // Exchanging one action for another leaves the look alone. Only gaining the first action or
    // losing the last one calls for a refresh and a notice to assistive tools.
    if (had != static_cast<bool>(m_action)) {
        refreshState();
        notifyAccessibleState();
    }
}

QFont AuthPrimaryButton::labelFont() const
{
    return authFont(13.5, 700, 0.2);
}

QSize AuthPrimaryButton::sizeHint() const
{
    const QFontMetricsF metrics(labelFont());
    // Leaves 20 on each side of the label: a text 100 wide asks for 140. The Expanding policy lets
    // the button grow beyond that to the width of its column.
    return QSize(qCeil(metrics.horizontalAdvance(text()) + 40), 44);
}

void AuthPrimaryButton::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = authColors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The opacity stays on the painter for the rest of this method, so it dims the fill, the label
    // and the spinner alike.
    if (!isInteractive())
        painter.setOpacity(InactiveOpacity);
    QColor fill = c.accent;
    // Pressed is tested before hovered, because a button held down with the mouse is under the
    // pointer as well and would otherwise never show the deeper colour.
    if (isInteractive() && isPressed())
        fill = c.accentDeep;
    else if (isInteractive() && isHovered())
        fill = lerpColor(c.accent, c.accentDeep, 0.6);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), fieldRadius, fieldRadius);
    if (hasFocus()) {
        // The focus ring lies inside the button and uses the colour meant for content on the
        // accent; drawn in the accent itself it would vanish against the fill.
        painter.setPen(QPen(withOpacity(c.onAccent, 0.7), 1.4, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), fieldRadius - 2,
                                fieldRadius - 2);
    }
    // The spinner takes the place of the label. The size hint still follows the text, so the
    // button keeps its size while it is busy.
    if (m_loading) {
        const double s = 17;
        paintSpinner(painter, QRectF((width() - s) / 2, (height() - s) / 2, s, s), 2.0,
                     c.onAccent);
        return;
    }
    painter.setFont(labelFont());
    painter.setPen(c.onAccent);
    painter.drawText(QRectF(rect()), Qt::AlignCenter,
                     elidedLabel(labelFont(), text(), width() - 24));
}

AuthGoogleButton::AuthGoogleButton(QWidget *parent)
    : KitButton(parent), m_hover(this, AnimatedReal{0})
{
    setObjectName(u"authGoogleButton"_s);
    setText(u"Continue with Google"_s);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void AuthGoogleButton::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    if (loading)
        setDown(false);
    setSpinning(loading);
    refreshState();
    notifyAccessibleState();
}

void AuthGoogleButton::setAction(std::function<void()> action)
{
    m_action = std::move(action);
    setOnTap(m_action);
    refreshState();
    notifyAccessibleState();
}

// Extends the base refresh with the animated hover, whose target is 1 only while the button is
// both hovered and interactive. A button that turns inactive under the pointer therefore fades
// back to its resting border.
void AuthGoogleButton::refreshState()
{
    KitButton::refreshState();
    m_hover.retarget(AnimatedReal{isHovered() && isInteractive() ? 1.0 : 0.0}, 130);
    updateCursor();
}

QSize AuthGoogleButton::sizeHint() const
{
    const QFontMetricsF metrics(authFont(13.5, 600));
    // Text width plus the logo (17), the gap (10) and 20 of padding on each side. The logo and gap
    // are repeated in paintEvent() and must be changed together with these.
    return QSize(qCeil(metrics.horizontalAdvance(text()) + 17 + 10 + 40), 44);
}

void AuthGoogleButton::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = authColors();
    const double hover = m_hover.current().value;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double borderWidth = 1.0 + 0.6 * hover;
    // Focus shows the full accent at once, whereas hovering blends towards it and thickens the
    // border from 1.0 to 1.6.
    painter.setPen(QPen(hasFocus() ? c.accent : lerpColor(c.border, c.accent, hover), borderWidth));
    painter.setBrush(c.surface);
    const double half = borderWidth / 2;
    painter.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), fieldRadius,
                            fieldRadius);
    if (m_loading) {
        const double s = 17;
        paintSpinner(painter, QRectF((width() - s) / 2, (height() - s) / 2, s, s), 2.0,
                     c.accent);
        return;
    }
    const QFont font = authFont(13.5, 600);
    const QFontMetricsF metrics(font);
    const double logo = 17;
    const double gap = 10;
    const QString label = elidedLabel(font, text(), width() - logo - gap - 24);
    const double contentWidth = logo + gap + metrics.horizontalAdvance(label);
    // Logo and label are centred as one group. At a width of 300 with a label 150 wide, the group
    // is 177 wide and starts at 61.5. The label was shortened before measuring, so the group
    // cannot be wider than the button on account of a long text.
    const double x = (width() - contentWidth) / 2;
    GoogleLogo::paint(painter, QRectF(x, (height() - logo) / 2, logo, logo));
    painter.setFont(font);
    painter.setPen(c.textPrimary);
    painter.drawText(QRectF(x + logo + gap, 0, width(), height()),
                     Qt::AlignLeft | Qt::AlignVCenter, label);
}

AuthOrDivider::AuthOrDivider(QWidget *parent) : QWidget(parent)
{
    AccessibleRole::set(this, QAccessible::Separator);
    setAccessibleName(u"or"_s);
    setFixedHeight(22);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void AuthOrDivider::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = authColors();
    QPainter painter(this);
    const QFont font = authFont(11.7, 500);
    const QFontMetricsF metrics(font);
    const double textWidth = metrics.horizontalAdvance(u"or"_s);
    const double gap = 12;
    const double mid = height() / 2.0;
    const double textLeft = (width() - textWidth) / 2;
    painter.setPen(QPen(c.border, 1));
    // The lines stop 12 short of the word on both sides. At a width of 300 with a word 14 wide,
    // the text starts at 143 and the lines run from 0 to 131 and from 169 to 300.
    painter.drawLine(QPointF(0, mid), QPointF(textLeft - gap, mid));
    painter.drawLine(QPointF(textLeft + textWidth + gap, mid), QPointF(width(), mid));
    painter.setFont(font);
    painter.setPen(c.textSecondary);
    painter.drawText(QRectF(textLeft, 0, textWidth + 1, height()), Qt::AlignCenter, u"or"_s);
}

AuthBackButton::AuthBackButton(QWidget *parent) : KitButton(parent)
{
    setObjectName(u"authBackButton"_s);
    setAccessibleName(u"Back"_s);
    setToolTip(u"Back"_s);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void AuthBackButton::setAction(std::function<void()> action)
{
    m_action = std::move(action);
    // The handler is installed before the state, the cursor and the accessibility notice are
    // refreshed, so these steps work with the new action. AuthLinkButton::setAction() keeps the
    // same order.
    setOnTap(m_action);
    refreshState();
    updateCursor();
    notifyAccessibleState();
}

void AuthBackButton::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = authColors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool live = isInteractive();
    // Hovering highlights the border only while the button is interactive, but focus does so in
    // either case, so a keyboard user can still see where the focus is.
    painter.setPen(QPen(hasFocus() || (live && isHovered()) ? c.accent : c.border, 1.0));
    painter.setBrush(c.surface);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    AppIcons::paint(painter, AuthIcons::arrowBack, QRectF(rect()), 17,
                    live ? c.textPrimary : c.textSecondary);
}

AuthLinkButton::AuthLinkButton(const QString &text, double size, QWidget *parent)
    : KitButton(parent), m_size(size)
{
    setText(text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void AuthLinkButton::setAction(std::function<void()> action)
{
    m_action = std::move(action);
    setOnTap(m_action);
    refreshState();
    updateCursor();
    notifyAccessibleState();
}

QFont AuthLinkButton::linkFont() const
{
    return authFont(m_size, 700);
}

QSize AuthLinkButton::sizeHint() const
{
    const QFontMetricsF metrics(linkFont());
    // The extra 6 leaves 3 around the text on each side, which is the room for the focus frame.
    return QSize(qCeil(metrics.horizontalAdvance(text())) + 6, qCeil(metrics.height()) + 6);
}

void AuthLinkButton::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = authColors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = linkFont();
    // The underline appears only while a click would do something; sizeHint() measures without it,
    // since it does not change the width.
    font.setUnderline(isInteractive() && isHovered());
    painter.setFont(font);
    painter.setPen(c.accent);
    painter.drawText(QRectF(rect()), Qt::AlignCenter, text());
    if (hasFocus()) {
        painter.setPen(QPen(withOpacity(c.accent, 0.6), 1.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
}

AuthFooterLink::AuthFooterLink(const QString &prompt, const QString &link, QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    // Stretches at both ends keep the prompt and its link together in the middle of the row.
    row->addStretch(1);
    auto *promptLabel = styledLabel(prompt, &AppSemanticColors::textSecondary, 12.6, 400, this);
    row->addWidget(promptLabel);
    m_link = new AuthLinkButton(link, 12.6, this);
    m_link->setObjectName(u"authFooterLink"_s);
    row->addWidget(m_link);
    row->addStretch(1);
}

void AuthFooterLink::setAction(std::function<void()> action)
{
    m_link->setAction(std::move(action));
}

// ---------------------------------------------------------------------------------------------
// Steps, banner, rules, channel

AuthStepDots::AuthStepDots(int current, int count, QWidget *parent)
    : QWidget(parent), m_current(current), m_count(count)
{
    AccessibleRole::set(this, QAccessible::StaticText);
    setObjectName(u"authStepDots"_s);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Called even though m_current is already set, because setStep() also writes the accessible
    // name.
    setStep(current);
}

void AuthStepDots::setStep(int current)
{
    m_current = current;
    setAccessibleName(u"Step %1 of %2"_s.arg(m_current).arg(m_count));
    update();
}

QSize AuthStepDots::sizeHint() const
{
    // The width the row would have with all steps reached, so the widget need not resize as the
    // user advances. For three steps that is 66 + 10 = 76.
    return QSize(m_count * 22 + (m_count - 1) * 5, 10);
}

void AuthStepDots::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = authColors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double h = 4;
    // Limits the count used for the row's width, so a step below 0 or beyond the last one cannot
    // push the dots out of place. For step 1 of 3 the row is 22 + 20 + 10 = 52 wide and starts at
    // 24 in a widget of 76.
    const int reached = std::clamp(m_current, 0, m_count);
    // Right-aligned: the row ends where the column does.
    double x = width() - (reached * 22 + (m_count - reached) * 10 + (m_count - 1) * 5);
    for (int step = 1; step <= m_count; ++step) {
        // This `reached` hides the count of the same name outside the loop: here it says whether
        // this one step is reached, which makes it a wide accent pill and not a short grey one.
        const bool reached = step <= m_current;
        const double w = reached ? 22 : 10;
        painter.setBrush(reached ? c.accent : c.border);
        painter.drawRoundedRect(QRectF(x, (height() - h) / 2, w, h), h / 2, h / 2);
        x += w + 5;
    }
}

AuthErrorBanner::AuthErrorBanner(QWidget *parent)
    : QWidget(parent), m_text(styledLabel(QString(), &AppSemanticColors::error, 12.6, 500, this))
{
    setObjectName(u"authErrorBanner"_s);
    AccessibleRole::set(this, QAccessible::AlertMessage);
    auto *row = new QHBoxLayout(this);
    // The left margin of 38 keeps the text clear of the icon, which paintEvent() draws between 10
    // and 30.
    row->setContentsMargins(38, 10, 12, 10);
    m_text->setObjectName(u"authErrorText"_s);
    m_text->setWordWrap(true);
    row->addWidget(m_text, 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void AuthErrorBanner::setMessage(const QString &message)
{
    if (m_message == message)
        return;
    m_message = message;
    m_text->setText(message);
    setAccessibleName(message);
    // The alert is raised only for a banner already on the screen that has something to say. A
    // caller that sets the message first and shows the banner afterwards gets no announcement from
    // here.
    if (isVisible() && !message.isEmpty()) {
        QAccessibleEvent event(this, QAccessible::Alert);
        QAccessible::updateAccessibility(&event);
    }
}

void AuthErrorBanner::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = authColors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(withOpacity(c.error, 0.35), 1.0));
    painter.setBrush(withOpacity(c.error, 0.08));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), fieldRadius,
                            fieldRadius);
    // The icon has a fixed place near the top, so it stays beside the first line when a long
    // message wraps.
    AppIcons::paint(painter, AuthIcons::errorOutline, QRectF(10, 10, 20, 20), 17, c.error);
}

AuthRequirementRow::AuthRequirementRow(const QString &rule, QWidget *parent)
    : QWidget(parent), m_rule(rule),
      m_text(styledLabel(rule, &AppSemanticColors::textSecondary, 12.15, 400, this))
{
    AccessibleRole::set(this, QAccessible::StaticText);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(24, 1, 0, 1);
    row->addWidget(m_text, 1);
    // Gives the row its accessible name and colour from the start, before a screen has checked
    // anything.
    setMet(false);
}

void AuthRequirementRow::setMet(bool met)
{
    m_met = met;
    m_text->setColorRole(met ? &AppSemanticColors::accent : &AppSemanticColors::textSecondary);
    // The icon and colour mean nothing to a screen reader, so the name spells out whether the rule
    // is met.
    setAccessibleName(m_rule + (met ? u", met"_s : u", not met"_s));
    update();
}

void AuthRequirementRow::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = authColors();
    QPainter painter(this);
    AppIcons::paint(painter, m_met ? AuthIcons::checkCircle : AuthIcons::circleOutline,
                    QRectF(0, 0, 18, height()), 15, m_met ? c.accent : c.textSecondary);
}

AuthRequirementBox::AuthRequirementBox(const QStringList &rules, QWidget *parent) : QWidget(parent)
{
    setObjectName(u"authRequirementBox"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(6);
    for (const QString &rule : rules) {
        auto *row = new AuthRequirementRow(rule, this);
        // The rows are kept in the order of `rules`, because setMet() matches its answers to them
        // by position.
        m_rows.append(row);
        column->addWidget(row);
    }
}

void AuthRequirementBox::setMet(const QList<bool> &met)
{
    // Stops at the shorter of the two lists: surplus answers are ignored, and rows without an
    // answer keep their last state.
    for (qsizetype i = 0; i < m_rows.size() && i < met.size(); ++i)
        m_rows[i]->setMet(met[i]);
}

void AuthRequirementBox::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = authColors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(c.border, 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), fieldRadius,
                            fieldRadius);
}

namespace {

// One segment of the channel choice.
class ChannelSegment final : public KitButton
{
public:
    ChannelSegment(const QString &label, AppIcon icon, QWidget *parent)
        : KitButton(parent), m_icon(icon)
    {
        // Announces the segment as one of a set of alternatives, so that assistive tools present
        // it like a radio button and not like a plain button.
        AccessibleChoice::mark(this, AccessibleChoice::oneOf);
        setText(label);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // Only shows the choice and reports nothing back, so AuthChannelToggle can call it without
    // setting off its own callback.
    void setSelected(bool selected)
    {
        m_selected = selected;
        AccessibleChoice::setChosen(this, selected);
        setAccessibleName(selected ? text() + u", selected"_s : text());
        update();
    }
    [[nodiscard]] QSize sizeHint() const override { return QSize(120, 40); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppSemanticColors &c = authColors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_selected)
            painter.fillRect(rect(), withOpacity(c.accent, 0.12));
        else if (isHovered())
            painter.fillRect(rect(), withOpacity(c.accent, 0.05));
        const QColor ink = m_selected ? c.accent : c.textSecondary;
        const QFont font = authFont(12.6, m_selected ? 700 : 500);
        const QFontMetricsF metrics(font);
        const double icon = 16;
        const double gap = 7;
        // Measured at each paint, because the selected segment uses a heavier weight and its text
        // is wider; the icon and text are centred together.
        const double w = icon + gap + metrics.horizontalAdvance(text());
        const double x = (width() - w) / 2;
        AppIcons::paint(painter, m_icon, QRectF(x, 0, icon, height()), icon, ink);
        painter.setFont(font);
        painter.setPen(ink);
        painter.drawText(QRectF(x + icon + gap, 0, width(), height()),
                         Qt::AlignLeft | Qt::AlignVCenter, text());
        if (hasFocus()) {
            painter.setPen(QPen(withOpacity(c.accent, 0.6), 1.0));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5));
        }
    }

private:
    AppIcon m_icon;
    bool m_selected = false;
};

} // namespace

AuthChannelToggle::AuthChannelToggle(const QString &selected, QWidget *parent)
    : QWidget(parent), m_email(new ChannelSegment(u"Email"_s, AuthIcons::email, this)),
      m_whatsapp(new ChannelSegment(u"WhatsApp"_s, AuthIcons::chat, this))
{
    setObjectName(u"authChannelToggle"_s);
    m_email->setObjectName(u"channelEmail"_s);
    m_whatsapp->setObjectName(u"channelWhatsapp"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(1); // the rule between the segments
    row->addWidget(m_email, 1);
    row->addWidget(m_whatsapp, 1);
    // A tap only reports the channel. The selection on screen stays as it is until the owner calls
    // setSelected(), which leaves the owner free to refuse the change. Tapping the segment already
    // selected reports it again.
    connect(m_email, &KitButton::tapped, this, [this] {
        if (m_changed)
            m_changed(u"email"_s);
    });
    connect(m_whatsapp, &KitButton::tapped, this, [this] {
        if (m_changed)
            m_changed(u"whatsapp"_s);
    });
    setSelected(selected);
}

void AuthChannelToggle::setSelected(const QString &channel)
{
    m_selected = channel;
    // The members are typed as KitButton because ChannelSegment exists only in this source file;
    // the casts hold since the constructor creates both as ChannelSegment. A channel that is
    // neither "email" nor "whatsapp" leaves both unselected.
    static_cast<ChannelSegment *>(m_email)->setSelected(channel == u"email"_s);
    static_cast<ChannelSegment *>(m_whatsapp)->setSelected(channel == u"whatsapp"_s);
}

// Anything other than "whatsapp" answers the email segment, so the result is never null.
KitButton *AuthChannelToggle::segment(const QString &channel) const
{
    return channel == u"whatsapp"_s ? m_whatsapp : m_email;
}

void AuthChannelToggle::paintEvent(QPaintEvent *)
{
    const AppSemanticColors &c = authColors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(c.border, 1.0));
    painter.setBrush(c.surface);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), fieldRadius,
                            fieldRadius);
    // QRect::right() is the last pixel inside the rectangle, so adding 1.5 gives the middle of the
    // one-pixel gap between the segments. An email segment at x = 1 and 120 wide has right() =
    // 120, and the line is drawn at 121.5.
    const double x = m_email->geometry().right() + 1.5;
    painter.drawLine(QPointF(x, 1), QPointF(x, height() - 1));
}

QLabel *authTitle(const QString &text, QWidget *parent)
{
    auto *label = styledLabel(text, &AppSemanticColors::textPrimary, 23.4, 700, parent, -0.3);
    label->setObjectName(u"authTitle"_s);
    label->setWordWrap(true);
    return label;
}

QLabel *authSubtitle(const QString &text, QWidget *parent)
{
    auto *label = styledLabel(text, &AppSemanticColors::textSecondary, 13.5, 400, parent);
    label->setObjectName(u"authSubtitle"_s);
    label->setWordWrap(true);
    return label;
}

// Links neighbouring pairs from front to back, as setTabOrder() needs for a chain; the order of
// the list becomes the order of Tab. The widgets must already belong to the same window, and a
// list with fewer than two changes nothing.
void authTabOrder(const QList<QWidget *> &widgets)
{
    for (qsizetype i = 1; i < widgets.size(); ++i)
        QWidget::setTabOrder(widgets[i - 1], widgets[i]);
}

QWidget *authBlock(QWidget *parent, int gapAbove, QVBoxLayout **column, int spacing)
{
    auto *block = new QWidget(parent);
    auto *layout = new QVBoxLayout(block);
    // The gap above is a margin inside the block, so hiding the block removes the gap with it.
    // Spacing added to the outer column would stay behind as an empty strip.
    layout->setContentsMargins(0, gapAbove, 0, 0);
    layout->setSpacing(spacing);
    *column = layout;
    return block;
}

// Appends the common top of a step screen to `column`: back button and dots, title, subtitle and
// banner. The title and subtitle start empty and the dots at step 1; the screen fills them through
// the returned pointers, which belong to the widget tree of `content` and must not be deleted by
// the caller.
AuthStepHead addAuthStepHead(QVBoxLayout *column, QWidget *content, int steps)
{
    AuthStepHead head{};
    auto *line = new QHBoxLayout;
    head.back = new AuthBackButton(content);
    line->addWidget(head.back);
    line->addStretch(1);
    head.dots = new AuthStepDots(1, steps, content);
    line->addWidget(head.dots);
    column->addLayout(line);
    column->addSpacing(24);
    head.title = authTitle(QString(), content);
    column->addWidget(head.title);
    column->addSpacing(6);
    head.subtitle = authSubtitle(QString(), content);
    column->addWidget(head.subtitle);
    QVBoxLayout *block = nullptr;
    // The banner sits in a block of its own with its gap of 22, so hiding bannerBlock, and not
    // just the banner, closes the space.
    head.bannerBlock = authBlock(content, 22, &block);
    head.banner = new AuthErrorBanner(head.bannerBlock);
    block->addWidget(head.banner);
    column->addWidget(head.bannerBlock);
    return head;
}

// `resend` must point to a variable, as it is written without a check, while `wait` may be null
// for a line without the waiting text. The row has no spacing, so the blank at the end of the
// prompt is what separates it from the link.
QWidget *authResendLine(QWidget *parent, AuthLinkButton **resend, ThemedLabel **wait)
{
    auto *line = new QWidget(parent);
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addStretch(1);
    auto *didnt =
        new ThemedLabel(u"Didn't receive a code? "_s, &AppSemanticColors::textSecondary, line);
    didnt->setFont(authFont(12.6));
    row->addWidget(didnt);
    *resend = new AuthLinkButton(u"Resend"_s, 12.6, line);
    (*resend)->setObjectName(u"resendCode"_s);
    row->addWidget(*resend);
    if (wait) {
        *wait = new ThemedLabel(QString(), &AppSemanticColors::textSecondary, line);
        (*wait)->setObjectName(u"resendWait"_s);
        (*wait)->setFont(authFont(12.6));
        row->addWidget(*wait);
    }
    row->addStretch(1);
    return line;
}

// Supplies the texts only; nothing is checked here. Their order is a contract with the caller,
// whose list for setMet() must go length, uppercase letter, number, special character, matching
// passwords.
AuthRequirementBox *authPasswordRequirements(QWidget *parent)
{
    return new AuthRequirementBox({u"Minimum 8 characters"_s, u"At least one uppercase letter"_s,
                                   u"At least one number"_s, u"At least one special character"_s,
                                   u"Passwords match"_s},
                                  parent);
}
