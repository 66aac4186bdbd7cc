#include "latex.h"

#include "md_builder.h"
#include "markdown/tex/tex_formula.h"

LatexSyntax::LatexSyntax()
    : m_pattern(patternText(), QRegularExpression::MultilineOption)
{
}

QString LatexSyntax::patternText()
{
    return QStringLiteral("\\$\\$([^$]+)\\$\\$|\\$([^$]+)\\$");
}

std::optional<MdElement> LatexSyntax::matchAt(const QString& text, qsizetype pos, qsizetype* length) const
{
    // Either form closes at the first dollar sign after its content, which is at least one
    // character long: the pattern is run over no more than that and the one after it, so finding
    // every formula of a text stays linear in its length (the whole rest of the text used to be
    // read again at every dollar sign).
    if (pos < 0 || pos >= text.size())
        return std::nullopt;
    const qsizetype close = text.indexOf(QLatin1Char('$'), pos + 2);
    if (close < 0)
        return std::nullopt;
    const qsizetype end = qMin(text.size(), close + 2);
    const auto m = m_pattern.match(QStringView(text).mid(pos, end - pos), 0, QRegularExpression::NormalMatch,
                                   QRegularExpression::AnchorAtOffsetMatchOption);
    if (!m.hasMatch())
        return std::nullopt;
    const QString whole = m.captured(0);
    MdElement el;
    el.tag = QStringLiteral("latex");
    el.text = whole;
    QString content;
    bool isInline;
    if (whole.startsWith(QLatin1String("$$")) && whole.endsWith(QLatin1String("$$")) && m.capturedStart(1) >= 0) {
        content = m.captured(1);
        isInline = false;
    } else {
        content = m.captured(2);
        isInline = true;
    }
    el.attributes.insert(QStringLiteral("content"), content.trimmed());
    el.attributes.insert(QStringLiteral("isInline"), isInline ? QStringLiteral("true") : QStringLiteral("false"));
    *length = whole.size();
    return el;
}

void LatexNode::build(MdBuilder& b, const QTextCharFormat& inherited) const
{
    const QString content = m_attributes.value(QStringLiteral("content"));
    const bool inlineMode = m_attributes.value(QStringLiteral("isInline")) == QLatin1String("true");
    const QTextCharFormat style = inherited.properties().isEmpty() ? m_config.baseFormat() : inherited;
    if (content.isEmpty()) {
        b.insertPlain(m_text, style);
        return;
    }
    // The math fonts run small beside text fonts of the same size; set them a fifth larger.
    auto formula = tex::Formula::typeset(content, formatPixelSize(style, m_config.textSize) * 1.21, !inlineMode);
    if (!formula) {
        QTextCharFormat red = style;
        red.setForeground(QColor(Qt::red));
        b.insertPlain(m_text, red);
        return;
    }
    b.insertFormula(std::move(formula), inlineMode, m_config.dark ? QColor(Qt::white) : QColor(Qt::black), style);
}

const SpanGenerator& latexGenerator()
{
    static const SpanGenerator gen = [](const MdElement& el, const MarkdownConfig& config) -> SpanNodePtr {
        return std::make_shared<LatexNode>(el.attributes, el.text, config);
    };
    return gen;
}
