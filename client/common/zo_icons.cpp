/*
 * Supplies the program's icons as QIcon objects that are drawn on demand instead of loaded from
 * image files. zoIcon wraps a PathIconEngine in a QIcon. When Qt needs the picture, paint chooses
 * the colour, maps the 24 by 24 grid onto the target rectangle and hands the painter to draw,
 * which builds the path for the value and strokes it with the pen already set. pixmap goes through
 * the same paint, so both routes give the same picture.
 */
#include "zo_icons.h"

#include "common/zo_globalvar.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {

// Paths on a 24 by 24 grid.
void draw(QPainter& p, ZoIcon which)
{
    QPainterPath path;
    // There is no default case: a value without a case leaves the path empty and draws nothing.
    switch (which) {
    case ZoIcon::ArrowLeft:
        path.moveTo(15, 5); path.lineTo(8, 12); path.lineTo(15, 19);
        break;
    case ZoIcon::ArrowRight:
        path.moveTo(9, 5); path.lineTo(16, 12); path.lineTo(9, 19);
        break;
    case ZoIcon::Back:
        path.moveTo(20, 12); path.lineTo(5, 12); path.moveTo(11, 6); path.lineTo(5, 12); path.lineTo(11, 18);
        break;
    case ZoIcon::Copy:
        path.addRoundedRect(8, 8, 12, 13, 2, 2);
        // The rear sheet is traced just where it shows, ending short of the front one at x 8 and y
        // 8, because outlines are not filled and would not hide lines behind them.
        path.moveTo(5, 16); path.lineTo(4, 16); path.lineTo(4, 3); path.lineTo(15, 3); path.lineTo(15, 5);
        break;
    case ZoIcon::Check:
        path.moveTo(4, 12); path.lineTo(9, 17); path.lineTo(20, 6);
        break;
    case ZoIcon::Add:
        path.moveTo(12, 4); path.lineTo(12, 20); path.moveTo(4, 12); path.lineTo(20, 12);
        break;
    case ZoIcon::Close:
        path.moveTo(5, 5); path.lineTo(19, 19); path.moveTo(19, 5); path.lineTo(5, 19);
        break;
    case ZoIcon::Edit:
        path.moveTo(4, 20); path.lineTo(8, 19); path.lineTo(19, 8); path.lineTo(16, 5); path.lineTo(5, 16); path.closeSubpath();
        break;
    case ZoIcon::Delete:
        path.moveTo(4, 6); path.lineTo(20, 6); path.moveTo(9, 6); path.lineTo(9, 3); path.lineTo(15, 3); path.lineTo(15, 6);
        path.moveTo(6, 6); path.lineTo(7, 21); path.lineTo(17, 21); path.lineTo(18, 6);
        break;
    case ZoIcon::Person:
        path.addEllipse(QPointF(12, 8), 4, 4);
        path.moveTo(4, 21); path.cubicTo(4, 14, 20, 14, 20, 21);
        break;
    case ZoIcon::Chat:
        path.moveTo(4, 5); path.lineTo(20, 5); path.lineTo(20, 16); path.lineTo(9, 16); path.lineTo(4, 20); path.closeSubpath();
        break;
    case ZoIcon::AudioTrack:
        path.moveTo(10, 18); path.lineTo(10, 4); path.lineTo(18, 4); path.lineTo(18, 8); path.lineTo(10, 8);
        path.addEllipse(QPointF(7, 18), 3, 3);
        break;
    case ZoIcon::Lock:
        path.addRoundedRect(5, 11, 14, 10, 2, 2);
        path.moveTo(8, 11); path.lineTo(8, 7); path.cubicTo(8, 2, 16, 2, 16, 7); path.lineTo(16, 11);
        break;
    case ZoIcon::Settings:
        path.addEllipse(QPointF(12, 12), 3, 3);
        path.addEllipse(QPointF(12, 12), 8, 8);
        break;
    case ZoIcon::Folder:
        path.moveTo(3, 6); path.lineTo(9, 6); path.lineTo(11, 8); path.lineTo(21, 8); path.lineTo(21, 19); path.lineTo(3, 19); path.closeSubpath();
        break;
    case ZoIcon::FolderOpen:
        path.moveTo(3, 19); path.lineTo(3, 6); path.lineTo(9, 6); path.lineTo(11, 8); path.lineTo(19, 8); path.lineTo(19, 11);
        path.moveTo(3, 19); path.lineTo(7, 11); path.lineTo(22, 11); path.lineTo(18, 19); path.closeSubpath();
        break;
    case ZoIcon::Headset:
        path.moveTo(4, 15); path.lineTo(4, 12); path.cubicTo(4, 2, 20, 2, 20, 12); path.lineTo(20, 15);
        path.addRoundedRect(3, 13, 4, 7, 1.5, 1.5); path.addRoundedRect(17, 13, 4, 7, 1.5, 1.5);
        break;
    case ZoIcon::Menu:
        path.moveTo(4, 6); path.lineTo(20, 6); path.moveTo(4, 12); path.lineTo(20, 12); path.moveTo(4, 18); path.lineTo(20, 18);
        break;
    case ZoIcon::More:
        // The 2-unit stroke adds 1 to each radius, so the dots come out 2.5 in radius with gaps of
        // 2 between them.
        path.addEllipse(QPointF(12, 5), 1.5, 1.5); path.addEllipse(QPointF(12, 12), 1.5, 1.5); path.addEllipse(QPointF(12, 19), 1.5, 1.5);
        break;
    case ZoIcon::Send:
        path.moveTo(3, 20); path.lineTo(21, 12); path.lineTo(3, 4); path.lineTo(5, 12); path.closeSubpath();
        break;
    case ZoIcon::Mic:
        path.addRoundedRect(9, 3, 6, 11, 3, 3);
        path.moveTo(6, 11); path.cubicTo(6, 19, 18, 19, 18, 11); path.moveTo(12, 17); path.lineTo(12, 21);
        break;
    case ZoIcon::Play:
        path.moveTo(7, 4); path.lineTo(19, 12); path.lineTo(7, 20); path.closeSubpath();
        break;
    case ZoIcon::Pause:
        path.addRect(6, 5, 4, 14); path.addRect(14, 5, 4, 14);
        break;
    case ZoIcon::FirstPage:
        path.moveTo(6, 5); path.lineTo(6, 19); path.moveTo(17, 5); path.lineTo(10, 12); path.lineTo(17, 19);
        break;
    case ZoIcon::LastPage:
        path.moveTo(18, 5); path.lineTo(18, 19); path.moveTo(7, 5); path.lineTo(14, 12); path.lineTo(7, 19);
        break;
    case ZoIcon::CardMembership:
        path.addRoundedRect(3, 5, 18, 12, 2, 2); path.moveTo(3, 13); path.lineTo(21, 13);
        path.moveTo(9, 17); path.lineTo(9, 21); path.lineTo(12, 19.5); path.lineTo(15, 21); path.lineTo(15, 17);
        break;
    case ZoIcon::Attach:
        path.moveTo(16, 7); path.lineTo(8.5, 14.5); path.cubicTo(6.5, 16.5, 9.5, 19.5, 11.5, 17.5);
        path.lineTo(19, 10); path.cubicTo(22, 7, 17, 2, 14, 5); path.lineTo(6, 13); path.cubicTo(2, 17, 7, 22, 11, 18);
        break;
    case ZoIcon::Document:
        path.moveTo(6, 3); path.lineTo(14, 3); path.lineTo(19, 8); path.lineTo(19, 21); path.lineTo(6, 21); path.closeSubpath();
        path.moveTo(14, 3); path.lineTo(14, 8); path.lineTo(19, 8);
        path.moveTo(9, 13); path.lineTo(16, 13); path.moveTo(9, 17); path.lineTo(16, 17);
        break;
    case ZoIcon::ClearAll:
        path.moveTo(4, 7); path.lineTo(16, 7); path.moveTo(4, 12); path.lineTo(14, 12); path.moveTo(4, 17); path.lineTo(10, 17);
        path.moveTo(14, 15); path.lineTo(20, 21); path.moveTo(20, 15); path.lineTo(14, 21);
        break;
    case ZoIcon::Image:
        path.addRoundedRect(3, 4, 18, 16, 2, 2);
        path.moveTo(3, 17); path.lineTo(9, 11); path.lineTo(14, 16); path.lineTo(17, 13); path.lineTo(21, 17);
        path.addEllipse(QPointF(16, 8.5), 1.5, 1.5);
        break;
    case ZoIcon::Error:
        path.addEllipse(QPointF(12, 12), 9, 9);
        // The dot is a line of 0.5 units; its round caps make it 2.5 high.
        path.moveTo(12, 7); path.lineTo(12, 13); path.moveTo(12, 16.5); path.lineTo(12, 17);
        break;
    case ZoIcon::LocationCity:
        path.moveTo(3, 21); path.lineTo(21, 21);
        path.moveTo(5, 21); path.lineTo(5, 10); path.lineTo(10, 10); path.lineTo(10, 21);
        path.moveTo(10, 21); path.lineTo(10, 4); path.lineTo(19, 4); path.lineTo(19, 21);
        path.moveTo(13, 8); path.lineTo(16, 8); path.moveTo(13, 12); path.lineTo(16, 12); path.moveTo(13, 16); path.lineTo(16, 16);
        break;
    case ZoIcon::History:
        // arcTo draws a line from the current point to the arc's start, so arcMoveTo goes there
        // first. Angles run counter-clockwise from three o'clock: from 160, a sweep of -320 ends
        // at -160, leaving a 40 degree gap on the left for the arrow head.
        path.arcMoveTo(3, 3, 18, 18, 160); path.arcTo(3, 3, 18, 18, 160, -320);
        path.moveTo(3.5, 6); path.lineTo(3.5, 10.5); path.lineTo(8, 10.5);
        path.moveTo(12, 7); path.lineTo(12, 12); path.lineTo(15.5, 14.5);
        break;
    case ZoIcon::Verified:
        // The badge's edge alternates between radius 9.5 and 7.5 in steps of 22.5 degrees. For i =
        // 0 the outer point is (21.5, 12) and the inner one about (18.9, 14.9).
        for (int i = 0; i < 8; ++i) {
            const qreal a = i * M_PI / 4, b = a + M_PI / 8;
            const QPointF outer(12 + 9.5 * std::cos(a), 12 + 9.5 * std::sin(a)), inner(12 + 7.5 * std::cos(b), 12 + 7.5 * std::sin(b));
            // A lineTo on an empty path would start at (0, 0) and add a stray line from the
            // corner.
            if (i == 0)
                path.moveTo(outer);
            else
                path.lineTo(outer);
            path.lineTo(inner);
        }
        path.closeSubpath();
        path.moveTo(8, 12); path.lineTo(11, 15); path.lineTo(16, 9);
        break;
    case ZoIcon::Warning:
        path.moveTo(12, 3); path.lineTo(22, 20.5); path.lineTo(2, 20.5); path.closeSubpath();
        path.moveTo(12, 9.5); path.lineTo(12, 14.5); path.moveTo(12, 17.5); path.lineTo(12, 17.6);
        break;
    case ZoIcon::Refresh:
        // The arc runs from 30 to 330 degrees, and its start, about (18.1, 8.5), meets the arrow
        // head's corner at (19, 9).
        path.arcMoveTo(5, 5, 14, 14, 30); path.arcTo(5, 5, 14, 14, 30, 300); path.moveTo(19, 4); path.lineTo(19, 9); path.lineTo(14, 9);
        break;
    }
    // These shapes are solid. The brush is off, so they are filled in the pen's colour first; the
    // stroke that follows rounds their corners and widens them by 1 unit.
    const bool filled = which == ZoIcon::Play || which == ZoIcon::Pause || which == ZoIcon::Send || which == ZoIcon::More;
    if (filled)
        p.fillPath(path, p.pen().color());
    p.drawPath(path);
}

// Holds no cached pixels: each paint starts again from the value and the colour.
class PathIconEngine : public QIconEngine {
public:
    PathIconEngine(ZoIcon which, QColor color) : m_which(which), m_color(color) {}
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        // Looked up at each paint, so an icon without a colour of its own uses the theme's text
        // colour of that moment.
        QColor c = m_color.isValid() ? m_color : zo_theme::theme().text;
        // The 0.35 replaces whatever alpha the colour had. Other modes look alike, and the on/off
        // state is ignored.
        if (mode == QIcon::Disabled)
            c.setAlphaF(0.35f);
        // The painter belongs to the caller, so its transform, pen, brush and hints are put back
        // at the end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The move must come before the scaling, or the offset would be scaled too. For a 48 by 48
        // rectangle at (10, 4), grid point (12, 12) lands on (34, 28).
        painter->translate(rect.topLeft());
        painter->scale(rect.width() / 24.0, rect.height() / 24.0);
        // The width is in grid units and scales with the icon: 4 pixels at size 48, 1 pixel at
        // size 12.
        QPen pen(c, 2.0);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter->setPen(pen);
        // With a brush left by the caller, drawPath would fill the outlines.
        painter->setBrush(Qt::NoBrush);
        draw(*painter, m_which);
        painter->restore();
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pm(size);
        // A new QPixmap has undefined content, so it is cleared before the icon is drawn over it.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }
    // QIcon calls this when a shared icon needs its own engine; the caller owns the result.
    QIconEngine* clone() const override { return new PathIconEngine(m_which, m_color); }

private:
    ZoIcon m_which;
    // An invalid colour stands for the theme's text colour, and clones keep it invalid so that
    // they follow the theme too.
    QColor m_color;
};

}  // namespace

// The QIcon takes ownership of the engine and deletes it with its last copy.
QIcon zoIcon(ZoIcon which, QColor color)
{
    return QIcon(new PathIconEngine(which, color));
}
