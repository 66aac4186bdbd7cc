#pragma once
// A typeset formula: TeX source laid out with the math fonts, ready to paint.

#include "tex_font.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <memory>
#include <vector>

class QPainter;

namespace tex {

// One thing to draw, in box coordinates: x to the right, y downwards, the baseline at y = 0.
struct Item {
    enum Kind : quint8 { Glyph, Rule, Stroke, Text };
    Kind kind = Glyph;
    FontId font = FontId::Main;
    quint32 glyph = 0;
    qreal px = 0;       // glyph size in pixels
    qreal sy = 1;       // vertical stretch of a glyph
    QPointF pos;        // glyph or text origin
    QRectF rect;        // rule
    std::shared_ptr<const QPainterPath> path;
    qreal pen = 0;      // stroke width
    QString text;       // fallback text
    std::shared_ptr<const QFont> qfont;
    QColor color;       // invalid: the formula's colour
};

// What one formula may hold. Longer source is refused before it is read; a layout that places
// more items in all (each level of nesting places its items once more) is refused when it gets
// there. A refused formula shows as its source, like any other that cannot be typeset.
inline constexpr qsizetype kMaxFormulaChars = 10000;
inline constexpr qint64 kMaxPlacedItems = 200000;

struct Box {
    qreal w = 0, h = 0, d = 0;
    std::vector<Item> items;
    // Copies the other box's items, moved by (dx, dy). Leaves this box's size alone.
    void place(const Box& other, qreal dx, qreal dy);
    // The same, taking the other box's items.
    void place(Box&& other, qreal dx, qreal dy);
};

class Formula {
public:
    // Parses and lays out the source at a text size in pixels; null with `error` set when the
    // source is not something this engine can typeset.
    static std::shared_ptr<const Formula> typeset(const QString& source, qreal pixelSize, bool display,
                                                  QString* error = nullptr);

    static std::shared_ptr<const Formula> typesetUncached(const QString& source, qreal pixelSize, bool display,
                                                          QString* error = nullptr);

    qreal width() const { return m_box.w; }
    qreal ascent() const { return m_box.h; }
    qreal descent() const { return m_box.d; }
    QSizeF size() const { return {m_box.w, m_box.h + m_box.d}; }
    // What is drawn, in box coordinates (the baseline's left end at the origin).
    const std::vector<Item>& items() const { return m_box.items; }
    // Paints with the baseline's left end at `origin`.
    void paint(QPainter* painter, const QPointF& origin, const QColor& color) const;
    // The formula on a background, with a margin, at a device pixel ratio.
    QImage toImage(const QColor& color, const QColor& background, int margin = 4, qreal scale = 1) const;

private:
    Box m_box;
};

}  // namespace tex
