#pragma once
// TeX in markdown: the inline syntax that cuts formulas out of the text, the "latex" element's
// generator and the span node that typesets it.

#include "md_config.h"

#include <QRegularExpression>
#include <optional>

class LatexSyntax {
public:
    LatexSyntax();
    // \$\$([^$]+)\$\$|\$([^$]+)\$ , multi-line, case-sensitive.
    static QString patternText();
    const QRegularExpression& pattern() const { return m_pattern; }
    // A match that starts exactly at `pos`: the "latex" element, and the length it consumes.
    std::optional<MdElement> matchAt(const QString& text, qsizetype pos, qsizetype* length) const;

private:
    QRegularExpression m_pattern;
};

class LatexNode : public SpanNode {
public:
    LatexNode(QMap<QString, QString> attributes, QString text, MarkdownConfig config)
        : m_attributes(std::move(attributes)), m_text(std::move(text)), m_config(std::move(config)) {}
    void build(MdBuilder& b, const QTextCharFormat& inherited) const override;
    QString plainText() const override { return m_text; }

private:
    QMap<QString, QString> m_attributes;
    QString m_text;
    MarkdownConfig m_config;
};

// The generator for the tag "latex", made once for the process.
const SpanGenerator& latexGenerator();
