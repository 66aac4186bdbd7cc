/*
 * Paints the outlines, check marks, focus rings, menus and scroll bars of widgets in theme colours
 * and hands everything else to the Fusion base style. Each override picks out the elements it
 * redraws, finishes them and returns; the rest falls through to QProxyStyle. Colours come from
 * zo_theme and the option's palette at paint time, so no colour is stored here. Two widget
 * properties steer it: one suppresses the style's own panel, the other the menu arrow of a tool
 * button. Code that changes pen, brush or render hints sits between save and restore, because the
 * painter belongs to the caller.
 */
#include "zo_theme_style.h"

#include "service/zo_globalvar.h"
#include "zo_box_look.h"
#include "zo_theme.h"
#include "state/root_state.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOption>

namespace {

// The alpha is replaced, not multiplied: a colour that was already translucent also ends at 0.45.
QColor themeStyleFaded(QColor c)
{
    c.setAlphaF(0.45f);
    return c;
}

// The square an indicator is drawn in: centred in `r`, with half-pixel edges for crisp lines.
QRectF themeStyleBox(const QRect& r)
{
    // For a 20x16 rect the side is 15 and the box runs from x 2.5 to 17.5 and y 0.5 to 15.5, so a
    // one pixel pen centred on its edge fills whole pixels and stays inside the rect.
    const qreal side = std::min(r.width(), r.height()) - 1;
    return QRectF(r.x() + (r.width() - 1 - side) / 2.0 + 0.5, r.y() + (r.height() - 1 - side) / 2.0 + 0.5, side, side);
}

// Fills a triangle about the centre of `r`, twice as long across as it is deep: in a 16x16 rect s
// is 5.6, so an up arrow is 11.2 wide and 5.6 high. The pen and brush are left changed, so the
// caller has to save and restore the painter.
void themeStyleArrow(QPainter* painter, const QRectF& r, Qt::ArrowType direction, const QColor& colour)
{
    const qreal s = std::min(r.width(), r.height()) * 0.35;
    const QPointF c = r.center();
    QPolygonF tri;
    switch (direction) {
    case Qt::UpArrow:
        tri << c + QPointF(-s, s / 2) << c + QPointF(s, s / 2) << c + QPointF(0, -s / 2);
        break;
    case Qt::DownArrow:
        tri << c + QPointF(-s, -s / 2) << c + QPointF(s, -s / 2) << c + QPointF(0, s / 2);
        break;
    case Qt::LeftArrow:
        tri << c + QPointF(s / 2, -s) << c + QPointF(s / 2, s) << c + QPointF(-s / 2, 0);
        break;
    // Right arrows land here, as does any other arrow type.
    default:
        tri << c + QPointF(-s / 2, -s) << c + QPointF(-s / 2, s) << c + QPointF(s / 2, 0);
        break;
    }
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour);
    painter->drawPolygon(tri);
}

// Whether the widget's panel is drawn by its box look (zoSetBoxLook), not by the style.
bool themeStyleHasBoxLook(const QWidget* widget)
{
    return widget && widget->property(kZoBoxLookProperty).toBool();
}

}  // namespace

// Naming the base style fixes it to Fusion on every platform, instead of wrapping the platform's
// default style.
ZoThemeStyle::ZoThemeStyle() : QProxyStyle(QStringLiteral("Fusion")) {}

// Draws the indicators, frames and menu panels itself and leaves other primitives to Fusion.
// Widgets with a box look are dealt with first, so that their button panels never reach the base
// style.
void ZoThemeStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const
{
    const bool enabled = option->state & State_Enabled;
    const QColor outline = enabled ? zo_theme::controlOutline() : themeStyleFaded(zo_theme::controlOutline());
    // Read from the Active group whatever the widget's state, so a disabled or inactive control
    // starts from the same highlight; the disabled look comes from fading it below.
    const QColor highlight = option->palette.color(QPalette::Active, QPalette::Highlight);
    // Both flags are needed: focus gained by a mouse click alone does not bring up the ring.
    const bool keyboardFocus = (option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange);
    if (themeStyleHasBoxLook(widget) && (element == PE_PanelButtonCommand || element == PE_PanelButtonTool ||
                                         element == PE_PanelButtonBevel || element == PE_FrameDefaultButton)) {
        // The box look is the panel; the keyboard's focus still shows.
        if (keyboardFocus && element != PE_FrameDefaultButton) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(QPen(highlight, 1));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(QRectF(option->rect).adjusted(1.5, 1.5, -1.5, -1.5), 3, 3);
            painter->restore();
        }
        // Returning even when nothing was drawn keeps Fusion from painting a panel over the box
        // look.
        return;
    }
    switch (element) {
    case PE_IndicatorCheckBox:
    case PE_IndicatorItemViewItemCheck: {
        const QRectF box = themeStyleBox(option->rect);
        const bool on = option->state & State_On;
        const bool partial = option->state & State_NoChange;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Checked and partly checked boxes share the filled square; if both flags are set, the
        // tick wins over the dash.
        if (on || partial) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(enabled ? highlight : themeStyleFaded(highlight));
            painter->drawRoundedRect(box, 2, 2);
            // The mark grows with the box but never gets thinner than 1.5: a box 14 wide gives a
            // pen of 2, one 7 wide would give 1 and is raised to 1.5.
            QPen mark(Qt::white, std::max<qreal>(1.5, box.width() / 7), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            painter->setPen(mark);
            const qreal w = box.width();
            const QPointF o = box.topLeft();
            if (on)
                painter->drawPolyline(QPolygonF{o + QPointF(w * 0.22, w * 0.52), o + QPointF(w * 0.42, w * 0.72),
                                                o + QPointF(w * 0.78, w * 0.3)});
            else
                painter->drawLine(o + QPointF(w * 0.25, w * 0.5), o + QPointF(w * 0.75, w * 0.5));
        } else {
            painter->setPen(QPen(outline, 1));
            painter->setBrush(option->palette.base());
            painter->drawRoundedRect(box, 2, 2);
        }
        // The ring lies 1.5 outside the box, so it leaves the outline and the mark visible.
        if (keyboardFocus) {
            painter->setPen(QPen(highlight, 1));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(box.adjusted(-1.5, -1.5, 1.5, 1.5), 3, 3);
        }
        painter->restore();
        return;
    }
    case PE_IndicatorRadioButton: {
        const QRectF box = themeStyleBox(option->rect);
        const bool on = option->state & State_On;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(on ? (enabled ? highlight : themeStyleFaded(highlight)) : outline, on ? 1.5 : 1));
        painter->setBrush(option->palette.base());
        painter->drawEllipse(box);
        if (on) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(enabled ? highlight : themeStyleFaded(highlight));
            // An inset of 0.27 on both sides leaves a dot 0.46 of the ring's width: 6.9 in a box
            // 15 wide.
            const qreal inset = box.width() * 0.27;
            painter->drawEllipse(box.adjusted(inset, inset, -inset, -inset));
        }
        if (keyboardFocus) {
            painter->setPen(QPen(highlight, 1));
            painter->setBrush(Qt::NoBrush);
            painter->drawEllipse(box.adjusted(-1.5, -1.5, 1.5, 1.5));
        }
        painter->restore();
        return;
    }
    // A field shows its highlight for any focus, the mouse's included, unlike the indicators
    // above. Only the edge is drawn, since a fill here would cover what the field has already
    // painted.
    case PE_FrameLineEdit: {
        const bool focus = option->state & State_HasFocus;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(focus && enabled ? highlight : outline, 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
        painter->restore();
        return;
    }
    case PE_Frame: {
        const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
        // A frame with no line width asks for no border. An option that is not a QStyleOptionFrame
        // has no width to check and still gets its outline.
        if (frame && frame->lineWidth <= 0)
            return;
        painter->save();
        painter->setPen(QPen(outline, 1));
        painter->setBrush(Qt::NoBrush);
        // Without antialiasing a one pixel pen paints one column and row beyond the rect's size,
        // so the rect is shrunk by 1 to keep the right and bottom edges inside the widget.
        painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
        painter->restore();
        return;
    }
    case PE_PanelMenu:
    case PE_FrameMenu: {
        // A menu stands apart from the page it opens over: in the dark theme on the bubble's
        // lighter grey, framed in the control outline in both.
        painter->save();
        // Only the panel is filled. The frame element can be painted over a finished menu, where a
        // fill would hide the entries.
        if (element == PE_PanelMenu) {
            const zo_theme_color& c = zo_theme::theme();
            painter->fillRect(option->rect, rootStore().state().theme.brightness == Brightness::Dark ? c.bubble : c.background);
        }
        painter->setPen(QPen(zo_theme::controlOutline(), 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
        painter->restore();
        return;
    }
    default:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
}

// Handles two controls: tool buttons that ask for no menu arrow, and scroll bars, which are
// painted here in full. Other controls go to Fusion unchanged.
void ZoThemeStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                      const QWidget* widget) const
{
    if (control == CC_ToolButton && widget && widget->property(kZoNoMenuArrowProperty).toBool()) {
        if (const auto* button = qstyleoption_cast<const QStyleOptionToolButton*>(option)) {
            // The option is const and belongs to the caller, so the menu flag is cleared in a
            // copy; Fusion then paints the button as one without a menu.
            QStyleOptionToolButton plain(*button);
            plain.features &= ~QStyleOptionToolButton::HasMenu;
            QProxyStyle::drawComplexControl(control, &plain, painter, widget);
            return;
        }
    }
    // Null both for other controls and for an option of the wrong type, so one test sends either
    // to the base style.
    const auto* bar = control == CC_ScrollBar ? qstyleoption_cast<const QStyleOptionSlider*>(option) : nullptr;
    if (!bar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // The groove in the colour of the page, the handle and the arrows in the control outline (a
    // shade nearer the text while pressed or under the pointer).
    const bool enabled = option->state & State_Enabled;
    const bool horizontal = bar->orientation == Qt::Horizontal;
    QColor ink = zo_theme::controlOutline();
    if (!enabled)
        ink = themeStyleFaded(ink);
    painter->save();
    painter->fillRect(option->rect, option->palette.color(QPalette::Base));
    // Asks the outermost style for the geometry, so a style wrapped around this one has its say
    // and the painted parts match the areas it reports.
    const auto rectOf = [&](SubControl sc) { return proxy()->subControlRect(CC_ScrollBar, bar, sc, widget); };
    // subControls names the parts to be painted; a part that is not listed is skipped.
    if (bar->subControls & SC_ScrollBarSlider) {
        QColor handleColour = ink;
        // The active part must be the slider itself, so pressing an arrow leaves the handle's
        // colour alone.
        if (enabled && (bar->activeSubControls & SC_ScrollBarSlider) && (bar->state & (State_Sunken | State_MouseOver)))
            handleColour = zo_theme::mutedText();
        const QRectF handle = QRectF(rectOf(SC_ScrollBarSlider)).adjusted(2, 2, -2, -2);
        if (!handle.isEmpty()) {
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(handleColour);
            // Half the shorter side rounds the ends completely: a handle 10 by 50 gets a radius of
            // 5.
            const qreal radius = std::min(handle.width(), handle.height()) / 2.0;
            painter->drawRoundedRect(handle, radius, radius);
        }
    }
    if (bar->subControls & SC_ScrollBarSubLine)
        themeStyleArrow(painter, rectOf(SC_ScrollBarSubLine), horizontal ? Qt::LeftArrow : Qt::UpArrow, ink);
    if (bar->subControls & SC_ScrollBarAddLine)
        themeStyleArrow(painter, rectOf(SC_ScrollBarAddLine), horizontal ? Qt::RightArrow : Qt::DownArrow, ink);
    painter->restore();
}

// A splitter handle with a box look gets no drawing at all from the style; other elements, and
// plain splitters, go to Fusion.
void ZoThemeStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const
{
    if (element == CE_Splitter && themeStyleHasBoxLook(widget))
        return;
    QProxyStyle::drawControl(element, option, painter, widget);
}

int ZoThemeStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                            QStyleHintReturn* returnData) const
{
    // The hint can only return an int, so the colour travels as its packed ARGB value. An opaque
    // colour comes out negative, but its bits are intact when the table view turns them back into
    // a colour.
    if (hint == SH_Table_GridLineColor)
        return int(zo_theme::controlOutline().rgba());
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}
