#pragma once
// The bot panel's text node that reads inline HTML, and the audio element's node.

#include "md_spans.h"

// Made for every text node of the bot panel's markdown.
class CustomTextNode : public ElementSpan {
public:
    CustomTextNode(QString text, MarkdownConfig config, MdNodeVisitor visitor)
        : ElementSpan(QString(), {}, QTextCharFormat()), m_text(std::move(text)), m_config(std::move(config)),
          m_visitor(std::move(visitor)) {}

    // Fills the children from the text: HTML spans when it holds a tag, else one text node.
    void onAccepted(const QTextCharFormat& parentStyle);
    void build(MdBuilder& b, const QTextCharFormat& inherited) const override;
    const QString& text() const { return m_text; }

private:
    QString m_text;
    MarkdownConfig m_config;
    MdNodeVisitor m_visitor;
};

// A compact audio player in the text line.
class AudioNode : public SpanNode {
public:
    explicit AudioNode(QMap<QString, QString> attributes) : m_attributes(std::move(attributes)) {}
    void build(MdBuilder& b, const QTextCharFormat& inherited) const override;
    // The player's size: "width" and "height" read as numbers, 160 by 80 when absent or not numbers.
    QSize size() const;
    QString source() const { return m_attributes.value(QStringLiteral("src")); }

private:
    QMap<QString, QString> m_attributes;
};

// The generator for the tag "audio", made once for the process.
const SpanGenerator& audeoGeneratorWithTag();
