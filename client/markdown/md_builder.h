#pragma once
// Builds one piece of markdown: runs of rich text (documents shown by MdTextView) and,
// between them, code blocks.

#include "md_config.h"
#include "md_table_bands.h"
#include "markdown/tex/tex_formula.h"

#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <vector>

class MdObjectHandler;
class QTextDocument;

// One built piece: a document with its object handler (shown by MdTextView), or a code block
// (its text without the last line break, and its language), made a widget when shown.
struct MdSegment {
    QTextDocument* doc = nullptr;
    MdObjectHandler* handler = nullptr;  // a child of doc
    bool isCode = false;
    QString code;
    QString language;
};

class MdBuilder {
public:
    // `formulas`: the elements that the TeX syntax cut out of the source, in order; the text
    // refers to them by placeholders (see latexPlaceholder()).
    MdBuilder(const MarkdownConfig& config, std::vector<MdElement> formulas = {});
    // Continues `doc` at its end instead of starting a document: what is built goes into new
    // blocks after its last one, its formulas and controls into `handler`; with `replace`, in
    // place of all it held. The document stays the caller's; finish() returns only pieces built
    // besides it (code blocks and the text after them).
    MdBuilder(const MarkdownConfig& config, std::vector<MdElement> formulas, QTextDocument* doc, MdObjectHandler* handler,
              bool replace = false);
    ~MdBuilder();

    const MarkdownConfig& config() const { return m_config; }
    QTextCharFormat baseFormat() const { return m_config.baseFormat(); }

    // Starts a new paragraph-like block (the first block of a document is reused).
    void newBlock(const QTextBlockFormat& format);
    // Text with formula placeholders expanded.
    void insertText(const QString& text, const QTextCharFormat& format);
    void insertPlain(const QString& text, const QTextCharFormat& format);
    void insertLineBreak(const QTextCharFormat& format);
    // A typeset formula: inline in the line, or a centred block with 16 above and below.
    void insertFormula(std::shared_ptr<const tex::Formula> formula, bool inlineMode, const QColor& color,
                       const QTextCharFormat& format);
    // A control that sits in the text line, vertically centred.
    void insertWidget(QWidget* widget, QSize size, const QTextCharFormat& format);
    void insertImage(const QString& url, const QString& alt, const QTextCharFormat& format);
    void insertRule();
    // A code block between runs of text.
    void addCodeBlock(const QString& code, const QString& language);
    // Tables: a grid in the current document (in bands of rows when long, see MdTableBands);
    // cells are entered with enterCell(). A table shows at most kMaxTableColumns columns and
    // kMaxTableCells cells: the rows past them follow as plain lines, a row's cells parted by
    // " | " (a table of more columns is all plain lines). A band of a table that wide, built and
    // painted, and a table that size laid out again at a new width each take under a tenth of a
    // second; no reply needs a larger one.
    static constexpr int kMaxTableColumns = 32;
    static constexpr int kMaxTableCells = 2560;
    // The rows of a table of `cols` columns that show as a table.
    static int tableRowsShown(int rows, int cols) { return cols > kMaxTableColumns ? 0 : qMin(rows, kMaxTableCells / qMax(1, cols)); }
    void beginTable(int rows, int cols);
    void enterCell(int row, int col, bool header);
    void endTable();
    // The table built next continues one that the document shows, at its bound of rows: its
    // header (a row of empty cells) builds nothing and each of its rows is a plain line after
    // what the document holds. `afterTable`: no plain line follows the table yet, and the first
    // takes the line after it, as the table's own first plain line does.
    void continuePlainLines(bool afterTable);
    // Where the last row of a table shown as a plain line begins in `doc`; -1 when none does.
    static int lastPlainLineStart(const QTextDocument* doc);

    // The built pieces, in order (the caller owns them).
    std::vector<MdSegment> finish();
    QTextCursor& cursor();
    bool blockIsEmpty() const;
    // Whether anything was built (an empty paragraph counts; a link's definition alone does not).
    bool builtAny() const { return m_builtAny; }

private:
    void ensureDocument();
    void flushDocument();
    void reopenAfterDisplay();
    // Text waiting to be inserted (pieces of one format in a row) goes into the document.
    void flushText();
    // Whether the current block takes another run of its own format (see kMaxRunsInBlock).
    bool takesRun();
    // A run begins: of text in `format` (nothing new when the last one had it), or an object.
    void countRun(const QTextCharFormat* format);
    // The runs of the block counted so far are all there are.
    void endRuns();
    // Before what a cell of a table row shown as a plain line holds: the parting of the cells
    // entered since the last that held anything.
    void partCells();

    MarkdownConfig m_config;
    std::vector<MdElement> m_formulas;
    QTextDocument* m_doc = nullptr;
    QTextDocument* m_continued = nullptr;  // the caller's document, when continuing one
    MdObjectHandler* m_handler = nullptr;
    QTextCursor m_cursor;
    bool m_freshDoc = false;
    bool m_builtAny = false;
    bool m_afterDisplay = false;
    bool m_trimLeading = false;
    QTextBlockFormat m_resumeFormat;
    MdTableBands m_table;
    int m_tableRows = 0;   // of the table begun, shown as a table
    int m_plainRow = -1;   // the row of the table shown as a plain line now
    bool m_plainLinesOnly = false;  // continuing a table's plain lines (continuePlainLines)
    bool m_lineAfterTable = false;  // the next plain line takes the line after a table
    int m_cellsOwed = 0;   // cells of that row entered since the last that held anything
    bool m_rowHeld = false;  // whether a cell of that row held anything
    QTextCharFormat m_base;
    QString m_text;  // waiting to be inserted, in m_textFormat
    QTextCharFormat m_textFormat;
    QTextBlock m_runBlock;  // the block whose runs are counted
    int m_runs = 0;
    QTextCharFormat m_lastRun;
    bool m_hasLastRun = false;
    std::vector<MdSegment> m_segments;
};

// The placeholder that stands for the n-th formula in text handed to the markdown parser.
QString latexPlaceholder(int index);

// The invisible break that very long runs without a break get every few characters (a zero
// width space); copying from a view leaves it out.
inline constexpr QChar kBreakOpportunity{char16_t(0x200B)};
// The text with a break opportunity every few characters of each run too long for any word.
QString breakLongRuns(const QString& t);
