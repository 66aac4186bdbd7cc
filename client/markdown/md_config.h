#pragma once
// The markdown renderer's configuration and its extension points: elements, span nodes and
// the generators that make a span node from an element of a given tag.

#include <QColor>
#include <QHash>
#include <QMap>
#include <QString>
#include <QTextCharFormat>
#include <functional>
#include <memory>
#include <vector>

class MdBuilder;
class QWidget;

// An element of the parsed text, as the inline syntaxes and the HTML reader make them.
struct MdElement {
    QString tag;
    QString text;                      // the matched source, for elements made by a syntax
    QMap<QString, QString> attributes;
};

// A piece of rich text that knows how to add itself to the document being built.
class SpanNode {
public:
    virtual ~SpanNode() = default;
    // Adds the node at the builder's cursor; `inherited` is the style of the enclosing span.
    virtual void build(MdBuilder& builder, const QTextCharFormat& inherited) const = 0;
    virtual bool canHoldChildren() const { return false; }
    virtual void addChild(std::shared_ptr<SpanNode>) {}
    virtual QString plainText() const { return {}; }
};
using SpanNodePtr = std::shared_ptr<SpanNode>;

struct MarkdownConfig;
// Makes the span node of an element of one tag (null: the renderer's own node).
using SpanGenerator = std::function<SpanNodePtr(const MdElement&, const MarkdownConfig&)>;

// Wraps a rendered code block (and its code text) in the view's code-block control.
using CodeWrapper = std::function<QWidget*(QWidget* block, const QString& code)>;

struct MarkdownConfig {
    bool dark = false;
    qreal textSize = 16;
    QColor textColor;
    QColor linkColor;
    QColor mutedColor;            // quotes
    QColor codeBackground;        // code blocks
    QColor inlineCodeBackground;
    qreal codeTextSize = 14;
    qreal lineMargin = 0;         // margin around each line block
    bool latex = true;            // the TeX inline syntax is registered
    bool html = false;            // text nodes read inline HTML (the bot panel)
    QHash<QString, SpanGenerator> generators;  // by tag: "latex", "audio"
    CodeWrapper codeWrapper;      // null: code blocks stand alone
    bool panelLook = false;       // the bot panel's code background

    // The configuration of the root store's brightness: light or dark colours, TeX registered,
    // code blocks wrapped with the copy button.
    static MarkdownConfig standard(bool dark);
    static MarkdownConfig standard();
    // The bot chat panel: also inline HTML, audio players, code at 16 and 4 around each line.
    static MarkdownConfig botPanel(bool dark);
    // The same configuration in the other brightness: its colours (text, links, quotes, code,
    // TeX) become those of `dark`.
    void setDark(bool dark);

    // A text style of the configured size merged with the parent's.
    QTextCharFormat baseFormat() const;
};

// The pixel size a character format asks for (the configuration's size when it names none).
qreal formatPixelSize(const QTextCharFormat& format, qreal fallback);
