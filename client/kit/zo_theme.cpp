/*
 * Turns the brightness in the store into colours: two fixed palettes, some text and outline
 * colours beside them, and a full QPalette for what Qt draws. The theme-dependent getters read the
 * store on each call, so a caller that keeps a colour has to fetch it again after a change.
 * followInApplication installs the style and renews the application's palette on each
 * themeChanged; follow lets a single object re-apply its own colours on the same signal.
 */
#include "zo_theme.h"

#include "zo_theme_style.h"
#include "state/root_state.h"

#include <QApplication>
#include <QStyle>
#include <QTimer>
#include <QWidget>

const zo_theme_color& zo_theme::light()
{
    // The colours are matched to the fields of zo_theme_color by position, so a field added or
    // moved there must be changed here and in dark() together.
    static const zo_theme_color palette{
        QColor(Qt::white),       QColor(Qt::black),       QColor(0xFF888888u), QColor(0xFF555555u),
        QColor(0xFFE4E6E8u),     QColor(0xFFE4E6E8u),     QColor(0xFFCCCCCCu), QColor(0xFF2196F3u),
        QColor(0xFF88888Cu),     QColor(0xFFC62828u),     QColor(0xFFA8A8ACu), QColor(0xFFFAF9F8u),
    };
    return palette;
}

const zo_theme_color& zo_theme::dark()
{
    static const zo_theme_color palette{
        QColor(0xFF18181Cu),     QColor(Qt::white),       QColor(0xFF69F0AEu), QColor(0xFFF44336u),
        QColor(0xFF28282Cu),     QColor(0xFF18181Cu),     QColor(0xFF555555u), QColor(0xFF008800u),
        QColor(0xFF48484Cu),     QColor(0xFFAAAAAAu),     QColor(0xFF38383Cu), QColor(0xFF222222u),
    };
    return palette;
}

// Any brightness other than Dark counts as light. The reference stays valid but keeps naming the
// same palette after the theme changes.
const zo_theme_color& zo_theme::theme()
{
    return rootStore().state().theme.brightness == Brightness::Dark ? dark() : light();
}

QPalette zo_theme::palette()
{
    const bool dark = rootStore().state().theme.brightness == Brightness::Dark;
    const zo_theme_color& c = theme();
    // Roles not set below keep the style's own values.
    QPalette p = QApplication::style() ? QApplication::style()->standardPalette() : QPalette();
    // Without a group, setColor writes active, inactive and disabled alike, so the disabled
    // overrides must come after these calls or be overwritten.
    auto all = [&p](QPalette::ColorRole role, const QColor& colour) { p.setColor(role, colour); };
    auto disabled = [&p](QPalette::ColorRole role, const QColor& colour) {
        p.setColor(QPalette::Disabled, role, colour);
    };
    all(QPalette::Window, c.background);
    all(QPalette::WindowText, c.text);
    all(QPalette::Base, c.background);
    all(QPalette::AlternateBase, c.panel);
    all(QPalette::Text, c.text);
    all(QPalette::ButtonText, c.text);
    all(QPalette::ToolTipBase, c.bubble);
    all(QPalette::ToolTipText, c.text);
    // Selected rows and text: white on a blue dark enough for it in both themes.
    all(QPalette::Highlight, QColor(0xFF1976D2u));
    all(QPalette::HighlightedText, QColor(Qt::white));
    // The dark theme sets the button face and the bevel shades itself; the light one keeps the
    // style's.
    if (dark) {
        all(QPalette::Button, QColor(0xFF2E2E33u));
        all(QPalette::Light, QColor(0xFF505056u));
        all(QPalette::Midlight, QColor(0xFF3C3C42u));
        all(QPalette::Mid, QColor(0xFF2A2A2Eu));
        all(QPalette::Dark, QColor(0xFF101012u));
        all(QPalette::Shadow, QColor(0xFF000000u));
        all(QPalette::BrightText, QColor(0xFFFF8A80u));
        all(QPalette::PlaceholderText, mutedText());
        all(QPalette::Link, QColor(0xFF64B5F6u));
        all(QPalette::LinkVisited, QColor(0xFFCE93D8u));
        const QColor faded(0xFF7A7A80u);
        disabled(QPalette::WindowText, faded);
        disabled(QPalette::Text, faded);
        disabled(QPalette::ButtonText, faded);
        disabled(QPalette::Button, QColor(0xFF242428u));
        disabled(QPalette::Base, c.background);
    } else {
        all(QPalette::PlaceholderText, mutedText());
        all(QPalette::Link, QColor(0xFF1565C0u));
        const QColor faded(0xFF9E9E9Eu);
        disabled(QPalette::WindowText, faded);
        disabled(QPalette::Text, faded);
        disabled(QPalette::ButtonText, faded);
    }
    return p;
}

QColor zo_theme::errorText()
{
    return rootStore().state().theme.brightness == Brightness::Dark ? QColor(0xFFFF8A80u) : QColor(0xFFC62828u);
}

QColor zo_theme::mutedText()
{
    return rootStore().state().theme.brightness == Brightness::Dark ? QColor(0xFFA0A0A6u) : QColor(0xFF616166u);
}

QColor zo_theme::accentText()
{
    return rootStore().state().theme.brightness == Brightness::Dark ? dark().menuIcon : QColor(0xFF1565C0u);
}

QColor zo_theme::controlOutline()
{
    return rootStore().state().theme.brightness == Brightness::Dark ? QColor(0xFF8E8E96u) : QColor(0xFF76767Cu);
}

// Unchosen, an item gets the text colour and transparent. Chosen, the dark theme pairs the
// background colour with the selected colour, while the light one pairs the selected colour with
// transparent.
zo_choice_look zo_theme::choice(bool chosen)
{
    const zo_theme_color& c = theme();
    if (!chosen)
        return {c.text, QColor(Qt::transparent)};
    if (rootStore().state().theme.brightness == Brightness::Dark)
        return {c.background, c.selected};
    return {c.selected, QColor(Qt::transparent)};
}

// Differs from accentText only in the light theme, where it takes the palette's selected colour.
QColor zo_theme::actionText()
{
    if (rootStore().state().theme.brightness == Brightness::Dark)
        return accentText();
    return theme().selected;
}

// Copies the theme's brushes over the base for every group and role. setBrush marks each role as
// set, so a widget given the result no longer inherits them from its parent.
QPalette zo_theme::pagePalette(QPalette base)
{
    const QPalette theme = palette();
    for (int g = 0; g < QPalette::NColorGroups; ++g)
        for (int r = 0; r < QPalette::NColorRoles; ++r) {
            const auto group = QPalette::ColorGroup(g);
            const auto role = QPalette::ColorRole(r);
            // NoRole lies inside the range being counted but stands for no colour.
            if (role != QPalette::NoRole)
                base.setBrush(group, role, theme.brush(group, role));
        }
    return base;
}

void zo_theme::followInApplication()
{
    static bool following = false;
    // Further calls add no second connection. A call made before the application exists leaves the
    // flag down, so a later one still does the setup.
    if (!following && qApp) {
        following = true;
        QApplication::setStyle(new ZoThemeStyle);
        // A style sheet sets only the colours it names: a widget under one (a row, a card) keeps
        // taking the others from the palette, and so follows a change of theme like any other.
        QCoreApplication::setAttribute(Qt::AA_UseStyleSheetPropagationInWidgetStyles);
        QObject::connect(&rootStore(), &RootStore::themeChanged, qApp, [] {
            QApplication::setPalette(palette());
            // Once every screen has re-applied its own colours: a widget styled by the style sheet
            // of an ancestor that has one of its own between them takes the new rules too.
            QTimer::singleShot(0, qApp, [] {
                for (QWidget* w : QApplication::allWidgets())
                    if (w->testAttribute(Qt::WA_StyleSheet)) {
                        // Unpolish and polish make the style apply its rules to the widget again;
                        // a repaint alone would reuse the old ones.
                        w->style()->unpolish(w);
                        w->style()->polish(w);
                        w->update();
                    }
            });
        });
    }
    // The signal reports only later changes, so the present theme is applied here.
    QApplication::setPalette(palette());
}

void zo_theme::follow(QObject* owner, std::function<void()> apply, bool now)
{
    if (now)
        apply();
    // The owner is the connection's context: when it is destroyed the callback goes too, so the
    // callback may use it. The immediate call above has to come first, because the move empties
    // apply.
    QObject::connect(&rootStore(), &RootStore::themeChanged, owner, std::move(apply));
}
