/*
 * Turns a text into child spans while the document is being built, and puts an audio player into
 * the text line for audio elements. Children are made anew on each build, from the format
 * inherited at that point.
 */
#include "zo_custom_node.h"

#include "kit/zo_audio_player.h"
#include "md_builder.h"
#include "zo_html_support.h"

void CustomTextNode::onAccepted(const QTextCharFormat& parentStyle)
{
    QTextCharFormat style = m_config.baseFormat();
    // Properties set in the parent's format win over the base format.
    style.merge(parentStyle);
    m_children.clear();
    if (m_text.contains(htmlRep())) {
        for (auto& n : parseHtml(m_text, parentStyle, MdNodeVisitor(m_visitor.config())))
            m_children.push_back(n);
    } else {
        m_children.push_back(std::make_shared<TextSpan>(m_text, style));
    }
    m_style = style;
}

void CustomTextNode::build(MdBuilder& b, const QTextCharFormat& inherited) const
{
    // build() is const but has to refill m_children; onAccepted() clears them first, so building
    // twice doesn't double the text.
    auto* self = const_cast<CustomTextNode*>(this);
    self->onAccepted(inherited);
    for (const auto& c : m_children)
        c->build(b, inherited);
}

QSize AudioNode::size() const
{
    bool okW = false, okH = false;
    const double w = m_attributes.value(QStringLiteral("width")).toDouble(&okW);
    const double h = m_attributes.value(QStringLiteral("height")).toDouble(&okH);
    // "50%" fails to parse and "0" isn't positive, so both give the default; "200.7" is cut to
    // 200.
    return {okW && w > 0 ? int(w) : 160, okH && h > 0 ? int(h) : 80};
}

void AudioNode::build(MdBuilder& b, const QTextCharFormat& inherited) const
{
    const QSize s = size();
    auto* player = new Zo_AudioPlayer(source(), s.width(), s.height(), Qt::AlignCenter);
    // A reply may hold any number of these: each is fetched when its play button is pressed.
    player->fetchWhenPlayed();
    player->setFixedSize(s);
    b.insertWidget(player, s, inherited);
}

const SpanGenerator& audeoGeneratorWithTag()
{
    static const SpanGenerator gen = [](const MdElement& el, const MarkdownConfig&) -> SpanNodePtr {
        return std::make_shared<AudioNode>(el.attributes);
    };
    return gen;
}
