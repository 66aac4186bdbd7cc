#include "md_builder.h"

#include "md_text_view.h"

#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextTable>
#include <QWidget>

namespace {
constexpr char16_t kOpen = 0xE000;
// The document property that holds where the last plain line of a table in it begins.
constexpr const char* kLastPlainLine = "mdLastPlainLine";
constexpr char16_t kClose = 0xE001;

// Runs longer than any word (hashes, base64, a key held down) offer the line breaker a break
// every few characters; without one it searches the rest of the run for every line it makes,
// which grows with the square of the run's length.
constexpr qsizetype kLongRun = 64;
constexpr qsizetype kRunPiece = 8;

// More combining marks than this on one character are not shown: no script stacks that many,
// and a run that long could never be cut, so the line breaker would search all of it.
constexpr int kMaxMarks = 32;

// Changes of format in one block past which the rest of the block is text in the base format
// (formulas and pictures as their source): each run of one format is shaped on its own whenever
// the block is laid out, which a long paragraph of tiny pieces pays for again at every width and
// every streamed piece. No reply writes this many into one paragraph.
constexpr int kMaxRunsInBlock = 2000;
// Blocks of more runs than this keep their shaped text between layout and painting.
constexpr int kRunsToCache = 200;

// The length of the code point at `i` (1 or 2), and whether it is a combining mark.
bool markAt(const QString& t, qsizetype i, qsizetype& length)
{
    const QChar c = t.at(i);
    length = 1;
    if (c.unicode() < 0x300)
        return false;  // no combining mark comes before U+0300
    if (c.isHighSurrogate() && i + 1 < t.size() && t.at(i + 1).isLowSurrogate()) {
        length = 2;
        return QChar::isMark(QChar::surrogateToUcs4(c, t.at(i + 1)));
    }
    length = 1;
    return c.isMark();
}

// The text without the marks past kMaxMarks in a row.
QString dropExcessMarks(const QString& t)
{
    QString out;
    int run = 0;
    qsizetype copied = 0;
    qsizetype i = 0;
    while (i < t.size()) {
        qsizetype length = 1;
        if (!markAt(t, i, length)) {
            run = 0;
            i += length;
            continue;
        }
        if (++run > kMaxMarks) {
            if (out.isEmpty())
                out.reserve(t.size());
            out += QStringView(t).mid(copied, i - copied);
            copied = i + length;
        }
        i += length;
    }
    if (copied == 0)
        return t;
    out += QStringView(t).mid(copied);
    return out;
}

bool hasLongRun(const QString& t)
{
    qsizetype run = 0;
    for (QChar c : t) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > kLongRun)
            return true;
    }
    return false;
}
}  // namespace

QString breakLongRuns(const QString& text)
{
    if (text.size() <= kLongRun)
        return text;
    const QString t = dropExcessMarks(text);
    if (!hasLongRun(t))
        return t;
    QString out;
    out.reserve(t.size() + t.size() / kRunPiece);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, t);
    qsizetype from = 0;
    while (from < t.size()) {
        qsizetype next = finder.toNextBoundary();
        if (next < 0 || next > t.size())
            next = t.size();
        if (next - from <= kLongRun) {
            out += QStringView(t).mid(from, next - from);
        } else {
            qsizetype pos = from;
            while (pos < next) {
                qsizetype cut = qMin(pos + kRunPiece, next);
                // Never inside a surrogate pair or before a combining mark (of which there are
                // at most kMaxMarks in a row now).
                qsizetype length = 1;
                while (cut < next && (t.at(cut).isLowSurrogate() || markAt(t, cut, length)))
                    cut += t.at(cut).isLowSurrogate() ? 1 : length;
                out += QStringView(t).mid(pos, cut - pos);
                if (cut < next)
                    out += kBreakOpportunity;
                pos = cut;
            }
        }
        from = next;
    }
    return out;
}

QString latexPlaceholder(int index)
{
    return QChar(kOpen) + QString::number(index) + QChar(kClose);
}

MdBuilder::MdBuilder(const MarkdownConfig& config, std::vector<MdElement> formulas)
    : m_config(config), m_formulas(std::move(formulas)), m_base(config.baseFormat())
{
}

MdBuilder::MdBuilder(const MarkdownConfig& config, std::vector<MdElement> formulas, QTextDocument* doc,
                     MdObjectHandler* handler, bool replace)
    : MdBuilder(config, std::move(formulas))
{
    m_doc = m_continued = doc;
    m_handler = handler;
    m_cursor = QTextCursor(doc);
    // One edit block: a document that is laid out lays out only the blocks added, once.
    m_cursor.beginEditBlock();
    if (replace) {
        // As a new document: its one block has no format of its own.
        doc->setProperty(kLastPlainLine, QVariant());
        m_cursor.select(QTextCursor::Document);
        m_cursor.removeSelectedText();
        m_cursor.setBlockFormat(QTextBlockFormat());
        m_cursor.setBlockCharFormat(QTextCharFormat());
        m_cursor.setCharFormat(QTextCharFormat());
    }
    m_cursor.movePosition(QTextCursor::End);
    m_freshDoc = doc->isEmpty();
}

MdBuilder::~MdBuilder()
{
    if (m_doc != m_continued)
        delete m_doc;
    else if (m_doc)
        m_cursor.endEditBlock();
    for (const MdSegment& seg : m_segments)
        delete seg.doc;
}

void MdBuilder::ensureDocument()
{
    m_builtAny = true;
    if (m_doc)
        return;
    m_doc = new QTextDocument;
    m_doc->setUndoRedoEnabled(false);
    QFont f = m_doc->defaultFont();
    f.setPixelSize(qRound(m_config.textSize));
    m_doc->setDefaultFont(f);
    // No layout while building: the view that shows the document lays it out once.
    m_handler = new MdObjectHandler(m_doc);
    m_cursor = QTextCursor(m_doc);
    // One edit block while the document is built: without it every insertion lays its whole
    // paragraph out again to place the cursor, which grows with the square of the paragraph.
    m_cursor.beginEditBlock();
    m_freshDoc = true;
    m_afterDisplay = false;
}

bool MdBuilder::blockIsEmpty() const
{
    return !m_doc || (m_cursor.block().length() <= 1 && m_text.isEmpty());
}

QTextCursor& MdBuilder::cursor()
{
    flushText();
    return m_cursor;
}

void MdBuilder::flushText()
{
    if (m_text.isEmpty())
        return;
    m_cursor.insertText(m_text, m_textFormat);
    m_text.clear();
}

void MdBuilder::endRuns()
{
    // A block of many runs keeps its shaped text after a layout: painting it would shape every
    // line in sight again, at every frame of a reply that streams in.
    if (m_runs > kRunsToCache && m_runBlock.isValid() && m_runBlock.layout())
        m_runBlock.layout()->setCacheEnabled(true);
    m_runBlock = QTextBlock();
    m_runs = 0;
    m_hasLastRun = false;
}

bool MdBuilder::takesRun()
{
    const QTextBlock block = m_cursor.block();
    if (block != m_runBlock) {
        endRuns();
        m_runBlock = block;
        m_runs = 0;
        m_hasLastRun = false;
    }
    return m_runs < kMaxRunsInBlock;
}

void MdBuilder::countRun(const QTextCharFormat* format)
{
    if (format && m_hasLastRun && *format == m_lastRun)
        return;
    ++m_runs;
    m_hasLastRun = format != nullptr;
    if (format)
        m_lastRun = *format;
}

void MdBuilder::newBlock(const QTextBlockFormat& format)
{
    ensureDocument();
    flushText();
    QTextBlockFormat bf = format;
    if (m_config.lineMargin > 0) {
        bf.setTopMargin(bf.topMargin() + m_config.lineMargin);
        bf.setBottomMargin(bf.bottomMargin() + m_config.lineMargin);
    }
    m_afterDisplay = false;
    if (m_table) {
        m_cursor.setBlockFormat(bf);
        return;
    }
    if (m_freshDoc) {
        m_cursor.setBlockFormat(bf);
        m_freshDoc = false;
        return;
    }
    m_cursor.insertBlock(bf, baseFormat());
}

void MdBuilder::reopenAfterDisplay()
{
    if (!m_afterDisplay)
        return;
    flushText();
    m_afterDisplay = false;
    m_trimLeading = true;
    m_cursor.insertBlock(m_resumeFormat);
}

void MdBuilder::partCells()
{
    if (m_plainRow < 0 || (m_cellsOwed == 0 && m_rowHeld))
        return;
    const QString parting = m_rowHeld ? QStringLiteral(" |").repeated(m_cellsOwed) + QLatin1Char(' ')
                                      : QStringLiteral("| ").repeated(m_cellsOwed);
    m_cellsOwed = 0;
    m_rowHeld = true;
    if (!parting.isEmpty())
        insertPlain(parting, m_base);
}

void MdBuilder::insertPlain(const QString& text, const QTextCharFormat& format)
{
    if (text.isEmpty())
        return;
    partCells();
    ensureDocument();
    if (m_freshDoc)
        m_freshDoc = false;
    reopenAfterDisplay();
    QString t = text;
    if (m_trimLeading) {
        // Text that resumes after a block formula starts without the blank before it.
        qsizetype k = 0;
        while (k < t.size() && t.at(k) == QLatin1Char(' '))
            ++k;
        t.remove(0, k);
        if (t.isEmpty())
            return;
        m_trimLeading = false;
    }
    t.replace(QLatin1Char('\n'), QChar::LineSeparator);
    // Pieces of one format in a row are inserted as one: the document takes a run at a time.
    const bool ownFormat = takesRun();
    if (ownFormat)
        countRun(&format);
    if (!m_text.isEmpty() && (ownFormat ? format : m_base) != m_textFormat)
        flushText();
    if (m_text.isEmpty())
        m_textFormat = ownFormat ? format : m_base;
    m_text += breakLongRuns(t);
}

void MdBuilder::insertText(const QString& text, const QTextCharFormat& format)
{
    int pos = 0;
    while (pos < text.size()) {
        const int open = text.indexOf(QChar(kOpen), pos);
        if (open < 0)
            break;
        const int close = text.indexOf(QChar(kClose), open + 1);
        if (close < 0)
            break;
        bool ok = false;
        const int idx = text.mid(open + 1, close - open - 1).toInt(&ok);
        if (!ok || idx < 0 || size_t(idx) >= m_formulas.size()) {
            insertPlain(text.mid(pos, close + 1 - pos), format);
            pos = close + 1;
            continue;
        }
        insertPlain(text.mid(pos, open - pos), format);
        const MdElement& el = m_formulas[size_t(idx)];
        ensureDocument();
        if (!takesRun()) {
            insertPlain(el.text, format);
            pos = close + 1;
            continue;
        }
        const auto gen = m_config.generators.value(el.tag);
        SpanNodePtr node = gen ? gen(el, m_config) : nullptr;
        if (node)
            node->build(*this, format);
        else
            insertPlain(el.text, format);
        pos = close + 1;
    }
    if (pos < text.size())
        insertPlain(pos == 0 ? text : text.mid(pos), format);
}

void MdBuilder::insertLineBreak(const QTextCharFormat& format)
{
    insertPlain(QString(QChar::LineSeparator), format);
}

void MdBuilder::insertFormula(std::shared_ptr<const tex::Formula> formula, bool inlineMode, const QColor& color,
                              const QTextCharFormat& format)
{
    partCells();
    ensureDocument();
    flushText();
    m_freshDoc = false;
    const int idx = m_handler->addFormula({std::move(formula), color, inlineMode});
    QTextCharFormat f = format;
    f.setObjectType(md::FormulaObject);
    f.setProperty(md::ObjectIndex, idx);
    if (inlineMode) {
        reopenAfterDisplay();
        f.setVerticalAlignment(QTextCharFormat::AlignMiddle);
        takesRun();
        countRun(nullptr);
        m_cursor.insertText(QString(QChar::ObjectReplacementCharacter), f);
        return;
    }
    // A block of its own, centred (the formula's box holds its 16 above and below); text
    // after it resumes in a new block of the paragraph's format.
    const QTextBlockFormat paragraph = m_afterDisplay ? m_resumeFormat : m_cursor.blockFormat();
    QTextBlockFormat centred = paragraph;
    centred.setAlignment(Qt::AlignHCenter);
    centred.setTopMargin(0);
    centred.setBottomMargin(0);
    centred.setTextIndent(0);
    if (blockIsEmpty() && !m_afterDisplay)
        m_cursor.setBlockFormat(centred);
    else
        m_cursor.insertBlock(centred);
    f.setVerticalAlignment(QTextCharFormat::AlignNormal);
    m_cursor.insertText(QString(QChar::ObjectReplacementCharacter), f);
    m_resumeFormat = paragraph;
    m_afterDisplay = true;
}

void MdBuilder::insertWidget(QWidget* widget, QSize size, const QTextCharFormat& format)
{
    partCells();
    ensureDocument();
    flushText();
    m_freshDoc = false;
    reopenAfterDisplay();
    takesRun();
    countRun(nullptr);
    const int idx = m_handler->addEmbed(widget, size);
    QTextCharFormat f = format;
    f.setObjectType(md::EmbedObject);
    f.setProperty(md::ObjectIndex, idx);
    f.setVerticalAlignment(QTextCharFormat::AlignMiddle);
    m_handler->setEmbedPosition(idx, m_cursor.position());
    m_cursor.insertText(QString(QChar::ObjectReplacementCharacter), f);
}

void MdBuilder::insertImage(const QString& url, const QString& alt, const QTextCharFormat& format)
{
    // Only web images; anything else (local paths, data, other schemes) shows its alt text.
    if (!isWebUrl(QUrl(url))) {
        insertPlain(alt, format);
        return;
    }
    partCells();
    ensureDocument();
    m_freshDoc = false;
    reopenAfterDisplay();
    if (!takesRun()) {
        insertPlain(alt, format);
        return;
    }
    flushText();
    countRun(nullptr);
    QTextImageFormat img;
    img.merge(format);
    img.setName(url);
    img.setToolTip(alt);
    m_cursor.insertImage(img);
}

void MdBuilder::insertRule()
{
    QTextBlockFormat bf;
    bf.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth, QTextLength(QTextLength::PercentageLength, 100));
    bf.setTopMargin(6);
    bf.setBottomMargin(6);
    newBlock(bf);
}

void MdBuilder::continuePlainLines(bool afterTable)
{
    m_plainLinesOnly = true;
    m_lineAfterTable = afterTable;
}

int MdBuilder::lastPlainLineStart(const QTextDocument* doc)
{
    const QVariant at = doc ? doc->property(kLastPlainLine) : QVariant();
    return at.isValid() ? at.toInt() : -1;
}

void MdBuilder::beginTable(int rows, int cols)
{
    m_tableRows = m_plainLinesOnly ? 0 : tableRowsShown(rows, cols);
    m_plainRow = -1;
    if (m_tableRows == 0)
        return;  // plain lines alone
    ensureDocument();
    flushText();
    if (!m_freshDoc)
        m_cursor.insertBlock();
    m_freshDoc = false;
    m_afterDisplay = false;
    QTextTableFormat tf;
    tf.setBorder(1);
    tf.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    tf.setBorderBrush(m_config.mutedColor);
    tf.setCellSpacing(0);
    tf.setCellPadding(6);
    tf.setBorderCollapse(true);
    m_table = MdTableBands::insert(m_cursor, m_tableRows, cols, tf);
}

void MdBuilder::enterCell(int row, int col, bool header)
{
    if (row >= m_tableRows) {
        // A row past the table's bound: a plain line of its own after the table.
        if (m_plainLinesOnly && row == 0)
            return;  // the header of rows that continue a table
        flushText();
        bool leftTable = std::exchange(m_lineAfterTable, false);
        if (m_table) {
            m_cursor = m_table.last()->lastCursorPosition();
            m_cursor.movePosition(QTextCursor::NextBlock);
            m_table = {};
            leftTable = true;
        }
        if (row == m_plainRow) {
            ++m_cellsOwed;
            return;
        }
        m_plainRow = -1;  // the line begins with no parting
        if (leftTable) {
            // The empty block that follows a table takes the line.
            QTextBlockFormat bf;
            bf.setTopMargin(m_config.lineMargin);
            bf.setBottomMargin(m_config.lineMargin);
            m_cursor.setBlockFormat(bf);
            m_afterDisplay = false;
        } else {
            newBlock(QTextBlockFormat());
        }
        m_plainRow = row;
        m_cellsOwed = 0;
        m_rowHeld = false;
        // A table that streams in reads its last line again with the next piece: where it
        // begins is kept with the document.
        m_doc->setProperty(kLastPlainLine, m_cursor.block().position());
        return;
    }
    if (!m_table || row >= m_table.rows() || col >= m_table.columns())
        return;
    flushText();
    QTextTableCell cell = m_table.cellAt(row, col);
    m_cursor = cell.firstCursorPosition();
    if (header) {
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        m_cursor.mergeCharFormat(bold);
    }
}

void MdBuilder::endTable()
{
    m_plainRow = -1;
    m_tableRows = 0;
    if (!m_table)
        return;
    flushText();
    m_cursor = m_table.last()->lastCursorPosition();
    m_cursor.movePosition(QTextCursor::NextBlock);
    m_table = {};
}

void MdBuilder::flushDocument()
{
    if (!m_doc)
        return;
    flushText();
    endRuns();
    m_cursor.endEditBlock();
    QTextDocument* doc = m_doc;
    MdObjectHandler* handler = m_handler;
    m_doc = nullptr;
    m_handler = nullptr;
    m_cursor = QTextCursor();
    m_table = {};
    if (doc == m_continued) {
        m_continued = nullptr;
        return;
    }
    m_segments.push_back({doc, handler});
}

void MdBuilder::addCodeBlock(const QString& code, const QString& language)
{
    flushDocument();
    MdSegment seg;
    seg.isCode = true;
    seg.code = code;
    if (seg.code.endsWith(QLatin1Char('\n')))
        seg.code.chop(1);
    seg.language = language;
    m_segments.push_back(std::move(seg));
}

std::vector<MdSegment> MdBuilder::finish()
{
    flushDocument();
    std::vector<MdSegment> out;
    out.swap(m_segments);
    return out;
}
