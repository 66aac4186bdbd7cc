#pragma once
// Inline HTML in text: the fragment is parsed (gumbo) and turned into span nodes.

#include "md_spans.h"

#include <QRegularExpression>

struct GumboInternalNode;

// <[^>]*> , multi-line, case-sensitive, made once for the process.
const QRegularExpression& htmlRep();

class HtmlToSpanVisitor {
public:
    HtmlToSpanVisitor(QTextCharFormat parentStyle, MdNodeVisitor visitor)
        : m_parentStyle(std::move(parentStyle)), m_visitor(std::move(visitor)) {}

    std::vector<SpanNodePtr> toVisit(const std::vector<GumboInternalNode*>& nodes);
    void visitElement(GumboInternalNode* element);
    void visitText(const QString& text);

private:
    void visit(GumboInternalNode* node);
    SpanNodePtr emptyElement() const;

    std::vector<SpanNodePtr> m_result;
    std::vector<SpanNodePtr> m_stack;
    QTextCharFormat m_parentStyle;
    MdNodeVisitor m_visitor;
    int m_depth = 0;
};

// The most nodes (elements and texts) the HTML parser builds for one text; a text whose HTML
// would build more shows as its text, its tags left out.
inline constexpr int kMaxHtmlNodes = 8192;

// Text holding HTML tags to span nodes; text without tags to one plain text node.
std::vector<SpanNodePtr> parseHtml(const QString& text, const QTextCharFormat& parentStyle, const MdNodeVisitor& visitor);
