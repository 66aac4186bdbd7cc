#pragma once
// The renderer's own span nodes: plain text and elements (with their children), and the node
// visitor that asks the registered generators for the node of an element.

#include "md_config.h"

class TextSpan : public SpanNode {
public:
    TextSpan(QString text, QTextCharFormat style) : m_text(std::move(text)), m_style(std::move(style)) {}
    void build(MdBuilder& b, const QTextCharFormat& inherited) const override;
    QString plainText() const override { return m_text; }
    const QTextCharFormat& style() const { return m_style; }

private:
    QString m_text;
    QTextCharFormat m_style;
};

// An element node: a tag's look applied to its children (b, i, a, br, p, img, code...).
class ElementSpan : public SpanNode {
public:
    ElementSpan(QString tag, QMap<QString, QString> attributes, QTextCharFormat style)
        : m_tag(std::move(tag)), m_attributes(std::move(attributes)), m_style(std::move(style)) {}
    void build(MdBuilder& b, const QTextCharFormat& inherited) const override;
    bool canHoldChildren() const override { return true; }
    void addChild(SpanNodePtr child) override { m_children.push_back(std::move(child)); }
    QString plainText() const override;
    const std::vector<SpanNodePtr>& children() const { return m_children; }
    const QString& tag() const { return m_tag; }
    const QTextCharFormat& style() const { return m_style; }

protected:
    QString m_tag;
    QMap<QString, QString> m_attributes;
    QTextCharFormat m_style;
    std::vector<SpanNodePtr> m_children;
};

// Holds the configuration and its tag generators.
class MdNodeVisitor {
public:
    explicit MdNodeVisitor(const MarkdownConfig& config) : m_config(config) {}
    const MarkdownConfig& config() const { return m_config; }
    // The registered generator's node for the element, else the renderer's own element node.
    SpanNodePtr spanFor(const MdElement& element, const QTextCharFormat& parentStyle) const;

private:
    MarkdownConfig m_config;
};
