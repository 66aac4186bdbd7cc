/*
 * Shows code in a read-only text box exactly as tall as its lines and colours it line by line. The
 * box attaches a CodeHighlighter to its document before the text goes in; Qt then calls
 * highlightBlock() for lines that are new or changed, which applies the rules in order and last
 * the comments that span lines. Construction, setCode() and resizeEvent() must each bring the
 * fixed height back in step with contentHeight(), as the vertical scroll bar is off and lines past
 * the edge would be out of view.
 */
#include "md_code_block.h"

#include "md_config.h"

#include <QFontDatabase>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <cmath>

const CodeHighlighter::Palette& CodeHighlighter::light()
{
    // The colours fill Palette by position (keyword, string, comment, number, type, function), so
    // reordering its fields would swap colours here and in dark().
    static const Palette p{QColor(0x7928a1), QColor(0x008000), QColor(0x696969), QColor(0xaa5d00),
                           QColor(0x007faa), QColor(0x0057b7)};
    return p;
}

const CodeHighlighter::Palette& CodeHighlighter::dark()
{
    static const Palette p{QColor(0xdcc6e0), QColor(0xabe338), QColor(0xd4d0ab), QColor(0xf5ab35),
                           QColor(0x00e0e0), QColor(0x66b2ff)};
    return p;
}

CodeHighlighter::CodeHighlighter(QTextDocument* doc, const QString& language, bool dark)
    : QSyntaxHighlighter(doc)
{
    // The parameter `dark` hides the static function of that name, hence the qualified call.
    const Palette& pal = dark ? CodeHighlighter::dark() : CodeHighlighter::light();
    auto fmt = [](const QColor& c, bool bold = false, bool italic = false) {
        QTextCharFormat f;
        f.setForeground(c);
        if (bold)
            f.setFontWeight(QFont::Bold);
        f.setFontItalic(italic);
        return f;
    };
    const QString lang = language.toLower();
    const bool hashComments = lang == QLatin1String("python") || lang == QLatin1String("py") || lang == QLatin1String("bash")
                              || lang == QLatin1String("sh") || lang == QLatin1String("shell") || lang == QLatin1String("ruby")
                              || lang == QLatin1String("yaml") || lang == QLatin1String("yml") || lang == QLatin1String("r")
                              || lang == QLatin1String("perl") || lang == QLatin1String("toml");
    const bool sqlComments = lang == QLatin1String("sql") || lang == QLatin1String("lua") || lang == QLatin1String("haskell");
    // Compiled once for the program: every code block of a reply shares them.
    static const QRegularExpression keywords(QStringLiteral(
        "\\b(?:and|as|assert|async|await|auto|bool|break|case|catch|char|class|const|constexpr|continue|def|default|"
        "del|delete|do|double|elif|else|enum|except|export|extends|extern|false|final|finally|float|fn|for|"
        "from|func|function|go|if|impl|import|in|include|int|interface|is|lambda|let|long|match|mod|mut|"
        "namespace|new|nil|None|not|null|nullptr|or|override|package|pass|private|protected|pub|public|raise|"
        "return|self|short|signed|static|struct|super|switch|template|this|throw|True|False|true|try|type|"
        "typedef|typename|union|unsigned|use|using|var|virtual|void|volatile|where|while|with|yield|"
        "SELECT|FROM|WHERE|INSERT|INTO|UPDATE|DELETE|CREATE|TABLE|JOIN|ON|GROUP|BY|ORDER|LIMIT|VALUES|SET|AND|OR|NOT)\\b"));
    static const QRegularExpression types(QStringLiteral("\\b[A-Z][A-Za-z0-9_]*\\b"));
    static const QRegularExpression functions(QStringLiteral("\\b([A-Za-z_][A-Za-z0-9_]*)\\s*(?=\\()"));
    static const QRegularExpression numbers(QStringLiteral("\\b(?:0x[0-9A-Fa-f]+|\\d+(?:\\.\\d+)?(?:[eE][+-]?\\d+)?)\\b"));
    static const QRegularExpression strings(QStringLiteral(R"("(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*'|`(?:[^`\\]|\\.)*`)"));
    static const QRegularExpression hashComment(QStringLiteral("#[^\\n]*"));
    static const QRegularExpression dashComment(QStringLiteral("--[^\\n]*"));
    static const QRegularExpression slashComment(QStringLiteral("//[^\\n]*"));
    static const QRegularExpression blockStart(QStringLiteral("/\\*"));
    static const QRegularExpression blockEnd(QStringLiteral("\\*/"));
    // The order of the rules matters: each match replaces the format set before it, so a number
    // inside a string ends up in the string's colour, and the line comment comes last to cover
    // whatever it contains.
    m_rules.push_back({keywords, fmt(pal.keyword, true)});
    m_rules.push_back({types, fmt(pal.type)});
    // Group 1 is the name alone: in `foo (x)` only `foo` is coloured, not the space before the
    // parenthesis.
    m_rules.push_back({functions, fmt(pal.function), 1});
    m_rules.push_back({numbers, fmt(pal.number)});
    m_rules.push_back({strings, fmt(pal.string)});
    m_comment = fmt(pal.comment, false, true);
    m_rules.push_back({hashComments ? hashComment : sqlComments ? dashComment : slashComment, m_comment});
    m_blockComments = !hashComments && !sqlComments;
    m_blockStart = blockStart;
    m_blockEnd = blockEnd;
}

void CodeHighlighter::highlightBlock(const QString& text)
{
    for (const Rule& r : m_rules) {
        auto it = r.re.globalMatch(text);
        while (it.hasNext()) {
            const auto m = it.next();
            setFormat(int(m.capturedStart(r.group)), int(m.capturedLength(r.group)), r.format);
        }
    }
    if (!m_blockComments)
        return;
    // State 1 means that the line ends inside an open block comment, 0 that it does not. It is
    // reset first because a line keeps its state from its last highlighting; when the state
    // changes, Qt highlights the next line again, which carries an opened or closed comment
    // downwards.
    setCurrentBlockState(0);
    // After a line left open the comment runs from column 0, with no opening mark to look for.
    qsizetype start = previousBlockState() == 1 ? 0 : text.indexOf(m_blockStart);
    while (start >= 0) {
        const auto end = m_blockEnd.match(text, start);
        qsizetype len;
        if (!end.hasMatch()) {
            setCurrentBlockState(1);
            len = text.size() - start;
        } else {
            len = end.capturedEnd() - start;
        }
        setFormat(int(start), int(len), m_comment);
        start = text.indexOf(m_blockStart, start + len);
    }
}

MdCodeBlock::MdCodeBlock(const QString& code, const QString& language, const MarkdownConfig& config, QWidget* parent)
    : QPlainTextEdit(parent), m_language(language)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(qRound(config.codeTextSize));
    setFont(f);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, config.codeBackground);
    pal.setColor(QPalette::Text, config.textColor);
    setPalette(pal);
    document()->setDocumentMargin(12);
    // Owned by the document, and so deleted with it.
    new CodeHighlighter(document(), language, config.dark);
    setPlainText(code);
    m_source = code;
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(contentHeight());
}

void MdCodeBlock::setCode(const QString& code)
{
    if (code == m_source)
        return;
    // The comparison is with the text as given, not with code(), which reads back what the
    // document made of it. Going from "a" to "a;\nb" inserts only ";\nb"; a text that differs
    // anywhere earlier is set anew. The cursor edits the document directly, which read-only mode
    // does not prevent.
    if (code.startsWith(m_source)) {
        QTextCursor end(document());
        end.movePosition(QTextCursor::End);
        end.insertText(code.mid(m_source.size()));
    } else {
        setPlainText(code);
    }
    m_source = code;
    setFixedHeight(contentHeight());
}

// Without wrapping each text block is one line, so the height follows from the count: 3 lines
// spaced 17 apart give 51, plus 24 for the two margins and 4 spare, 79 in all. Empty code still
// counts as one line.
int MdCodeBlock::contentHeight() const
{
    const QFontMetricsF fm(font());
    const int lines = qMax(1, document()->blockCount());
    qreal h = lines * fm.lineSpacing() + 2 * document()->documentMargin() + 4;
    // A range above 0 means that a line is wider than the view, even while the bar itself is not
    // visible, as before the widget is first shown.
    if (horizontalScrollBar()->isVisible() || horizontalScrollBar()->maximum() > 0)
        h += horizontalScrollBar()->sizeHint().height();
    return int(std::ceil(h));
}

// The width that would show the longest line unscrolled: a line of 200 asks for 200 + 24 + 8 =
// 232.
QSize MdCodeBlock::sizeHint() const
{
    const QFontMetricsF fm(font());
    qreal w = 0;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
        w = qMax(w, fm.horizontalAdvance(b.text()));
    return {int(std::ceil(w + 2 * document()->documentMargin() + 8)), contentHeight()};
}

// The small width lets a layout squeeze the block below its longest line, which then scrolls
// sideways; the height does not give way.
QSize MdCodeBlock::minimumSizeHint() const
{
    return {40, contentHeight()};
}

void MdCodeBlock::resizeEvent(QResizeEvent* e)
{
    // The base class goes first because it updates the scroll bar's range for the new width, which
    // contentHeight() reads. Setting the height causes another resize, and the comparison ends
    // that round once the height fits.
    QPlainTextEdit::resizeEvent(e);
    const int h = contentHeight();
    if (h != height())
        setFixedHeight(h);
}
