#pragma once
// A long table in a markdown document: bands of rows, each a table of its own, one right below
// the other. The bands share column widths sized for what all of them hold, and the borders where
// two meet lie on one line, so they read as one table. A row added at the end lays out only the
// last band, however long the table has grown, unless it needs wider columns.

#include <QTextFormat>
#include <QTextTable>
#include <vector>

class QTextCursor;
class QTextDocument;

class MdTableBands {
public:
    // Rows in a band at most; the header row counts in the first. A band holds about
    // kBandCells cells: a row added lays out its band again, which costs what the band holds.
    static constexpr int kBandRows = 32;
    static constexpr int kBandCells = 256;
    static int bandRows(int columns) { return qBound(1, kBandCells / qMax(1, columns), kBandRows); }

    MdTableBands() = default;
    // A table of `rows` rows and `cols` columns at the cursor, in bands.
    static MdTableBands insert(QTextCursor& cursor, int rows, int cols, const QTextTableFormat& format);
    // The bands of a document that holds one table and nothing else; none otherwise.
    static MdTableBands of(QTextDocument* doc);

    explicit operator bool() const { return !m_bands.empty(); }
    int rows() const;
    int columns() const;
    QTextTableCell cellAt(int row, int col) const;
    QTextTable* first() const { return m_bands.empty() ? nullptr : m_bands.front(); }
    QTextTable* last() const { return m_bands.empty() ? nullptr : m_bands.back(); }
    // Removes the rows from `row` on (bands left empty go), and adds `count` empty rows.
    void removeRowsFrom(int row);
    void appendRows(int count);

    // Gives the bands of every table in the document the column widths that what they hold wants
    // at the document's width; whether a band changed. Nothing while the document has no width.
    // `lastRowCutShort`: the document's last row is still arriving; what it holds so far (the
    // source of a formula not closed yet, say) widens no column. `width`: the width the document
    // is about to be laid out at, when that is not its width yet.
    static bool alignColumns(QTextDocument* doc, bool lastRowCutShort = false, qreal width = 0);
    // The plain text of the part of `doc` from `start` to `end`, where the bands of a table read as
    // the one table they show; a null text when no band begins in it.
    static QString plainText(QTextDocument* doc, int start, int end);

private:
    QTextTable* appendBand(int rows);
    std::vector<QTextTable*> m_bands;
};
