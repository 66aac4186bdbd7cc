#pragma once
// The parsed form of a formula: a tree of math nodes.

#include "tex_font.h"

#include <QColor>
#include <QString>
#include <memory>
#include <vector>

namespace tex {

enum class Atom : quint8 { Ord, Op, Bin, Rel, Open, Close, Punct, Inner };

struct Node;
using NodePtr = std::shared_ptr<Node>;
using NodeList = std::vector<NodePtr>;

struct Node {
    enum Kind : quint8 {
        Symbol,     // one character: ch in font
        Text,       // \text{...}: text in font (with fallback for missing glyphs)
        Group,      // list
        Scripts,    // base with sup and/or sub
        BigOp,      // symbol or name with limits; ch / text
        Frac,       // list (numerator), list2 (denominator); bar; delimiters left/right
        Sqrt,       // list (body), list2 (index)
        Accent,     // list (base); ch = accent; accentKind
        LeftRight,  // list; left, right delimiters (0 = none); middles as Delim nodes inside
        Delim,      // a sized delimiter (\big, \middle): ch, size level
        Array,      // rows of cells; columns; left/right delimiters
        Space,      // width in em (mu converted)
        StyleSwitch,// \displaystyle...: style for the rest of the list
        Boxed,      // list in a frame
        Phantom,    // list, invisible
        Stack,      // \overset/\underset/\stackrel: list (base), list2 (over), list3 (under)
        Not,        // slash over the next node: list
        XArrow,     // an arrow as long as its labels: ch; list2 (above), list3 (below)
    };
    Kind kind = Symbol;
    Atom atom = Atom::Ord;
    char32_t ch = 0;
    FontId font = FontId::Main;
    QString text;
    NodeList list, list2, list3;
    NodePtr base, sup, sub;
    char32_t left = 0, right = 0;   // delimiters; '.' for an empty one
    bool bar = true;                // fraction bar
    int limits = -1;                // -1 by style, 0 beside, 1 above/below
    int style = -1;                 // Frac: forced style; StyleSwitch: the style
    int level = 0;                  // Delim: 1..4 (\big..\Bigg), 0 = fit (\middle)
    int accentKind = 0;             // see layout
    qreal space = 0;
    QColor color;                   // invalid: inherit
    std::vector<std::vector<NodeList>> rows;
    QString columns;                // per column: 'l', 'c', 'r'
    int arrayKind = 0;              // 0 matrix, 1 cases, 2 aligned, 3 gathered, 4 array, 5 substack
};

struct ParseError {
    QString message;
};

// Parses a formula's source; throws ParseError for what it cannot read.
NodeList parseFormula(const QString& source);

}  // namespace tex
