#pragma once
// What a table that streams in has read of its own text: where the last line read begins, how
// many lines come before it, and which formulas and code spans were opened before it and not
// closed yet. A new piece is read from that line on, so a row added costs the same however many
// rows the table shows already.

#include <QString>
#include <vector>

class QTextTable;

class MdTableScan {
public:
    // The scan kept with a shown table, when it was made from the start of `text`; else one that
    // has read nothing.
    static MdTableScan of(const QTextTable* table, const QString& text);
    void keep(QTextTable* table) const;

    // The starts of the lines of `text` from the line last read on: every line up to `end` (set
    // to the end of the text less its blanks) begins with a pipe. Empty when one does not.
    std::vector<qsizetype> linesFrom(const QString& text, qsizetype& end) const;
    // The lines before the line last read.
    int linesBefore() const { return m_lines; }
    // The start of line `line` (which comes before the line last read when it is not one of
    // those linesFrom gives).
    static qsizetype lineStart(const QString& text, int line);
    // Whether a formula or a code span runs from one line into the next in `text` up to `end`,
    // as the TeX syntax cuts that text.
    bool spansLines(const QString& text, qsizetype end) const;
    // Reads `text` on to `start`, where line `line` begins; that line is read again with the
    // next piece, as it may still grow.
    void readTo(const QString& text, qsizetype start, int line);

private:
    qsizetype m_read = 0;  // where the line last read begins
    int m_lines = 0;
    // A line that opens what is still open where the line last read begins: a run of backticks
    // for each length of a code span not closed, a dollar sign for a formula not closed.
    QString m_open;
};
