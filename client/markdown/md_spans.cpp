/*
 * Turns a tree of span nodes into formatted text through MdBuilder. Formats flow downwards: each
 * node merges its own style over the one it inherits, and an element adds its tag's look before
 * building its children with the result. The visitor picks the node for an element, preferring a
 * registered generator.
 */
#include "md_spans.h"

#include "md_builder.h"
#include "md_text_view.h"

void TextSpan::build(MdBuilder& b, const QTextCharFormat& inherited) const
{
    QTextCharFormat f = inherited;
    f.merge(m_style);
    b.insertText(m_text, f);
}

// Joins the children's text alone, so an image's alt text and the line breaks that build adds are
// absent.
QString ElementSpan::plainText() const
{
    QString s;
    for (const auto& c : m_children)
        s += c->plainText();
    return s;
}

void ElementSpan::build(MdBuilder& b, const QTextCharFormat& inherited) const
{
    QTextCharFormat f = inherited;
    f.merge(m_style);
    // Lowercased for the comparisons here only; spanFor looks generators up by the tag as written.
    const QString tag = m_tag.toLower();
    if (tag == QLatin1String("b") || tag == QLatin1String("strong"))
        f.setFontWeight(QFont::Bold);
    else if (tag == QLatin1String("i") || tag == QLatin1String("em"))
        f.setFontItalic(true);
    else if (tag == QLatin1String("u") || tag == QLatin1String("ins"))
        f.setFontUnderline(true);
    else if (tag == QLatin1String("s") || tag == QLatin1String("del") || tag == QLatin1String("strike"))
        f.setFontStrikeOut(true);
    else if (tag == QLatin1String("code") || tag == QLatin1String("tt")) {
        f.setFontFixedPitch(true);
        f.setFontFamilies({QStringLiteral("monospace")});
        f.setBackground(b.config().inlineCodeBackground);
    } else if (tag.size() == 2 && tag.at(0) == QLatin1Char('h') && tag.at(1).isDigit()) {
        f.setFontWeight(QFont::Bold);
    } else if (tag == QLatin1String("a")) {
        const QString href = m_attributes.value(QStringLiteral("href"));
        // With any other href the children are still built, but as ordinary text without an
        // anchor.
        if (isWebUrl(QUrl(href))) {
            f.setAnchor(true);
            f.setAnchorHref(href);
            f.setForeground(b.config().linkColor);
            f.setFontUnderline(true);
        }
    } else if (tag == QLatin1String("br")) {
        b.insertLineBreak(f);
        return;
    } else if (tag == QLatin1String("img")) {
        b.insertImage(m_attributes.value(QStringLiteral("src")), m_attributes.value(QStringLiteral("alt")), f);
        return;
    }
    for (const auto& c : m_children)
        c->build(b, f);
    // The break follows the children, so a p inside an li ends with two.
    if (tag == QLatin1String("p") || tag == QLatin1String("div") || tag == QLatin1String("li")
        || (tag.size() == 2 && tag.at(0) == QLatin1Char('h') && tag.at(1).isDigit()))
        b.insertLineBreak(f);
}

SpanNodePtr MdNodeVisitor::spanFor(const MdElement& element, const QTextCharFormat& parentStyle) const
{
    const auto gen = m_config.generators.value(element.tag);
    // A generator may decline by returning null, which falls through to ElementSpan.
    if (gen) {
        if (SpanNodePtr n = gen(element, m_config))
            return n;
    }
    Q_UNUSED(parentStyle);
    return std::make_shared<ElementSpan>(element.tag, element.attributes, QTextCharFormat());
}
