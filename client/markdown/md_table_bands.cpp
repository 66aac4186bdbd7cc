#include "md_table_bands.h"

#include <QAbstractTextDocumentLayout>
#include <QMutex>
#include <QMutexLocker>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <map>
#include <utility>

namespace {
// Marks the tables that continue the table above them.
constexpr int kBandProperty = QTextFormat::UserProperty + 16;

bool isBand(const QTextFrame* frame)
{
    return frame && frame->format().boolProperty(kBandProperty);
}

// The look of a table, without what places it or sizes its columns.
QTextTableFormat plainLook(QTextTableFormat format)
{
    format.clearColumnWidthConstraints();
    format.clearProperty(kBandProperty);
    format.clearProperty(QTextFormat::FrameTopMargin);
    format.clearProperty(QTextFormat::FrameWidth);
    return format;
}

struct Measures {
    qreal overlap = 0;     // how far a band is drawn up over the one above it
    qreal frameExtra = 0;  // the width of a table beyond the widths of its columns
};

// Measured once for each look of table: the bottom border of one band and the top border of the
// next lie on one line when two tables of a row each are as tall as one table of two rows.
Measures measuresFor(const QTextTableFormat& look)
{
    static QMutex mutex;
    static std::map<std::pair<qreal, qreal>, Measures> known;
    const std::pair<qreal, qreal> key{look.border(), look.cellPadding()};
    QMutexLocker lock(&mutex);
    auto it = known.find(key);
    if (it != known.end())
        return it->second;
    auto laidOut = [](QTextDocument& doc) {
        doc.setDocumentMargin(0);
        doc.setTextWidth(400);
    };
    QTextDocument one;
    laidOut(one);
    QTextCursor(&one).insertTable(2, 1, look);
    QTextDocument two;
    laidOut(two);
    QTextCursor c(&two);
    QTextTable* upper = c.insertTable(1, 1, look);
    c = upper->lastCursorPosition();
    c.movePosition(QTextCursor::NextBlock);
    c.insertTable(1, 1, look);
    QTextDocument fixed;
    laidOut(fixed);
    QTextTableFormat hundred = look;
    hundred.setColumnWidthConstraints({QTextLength(QTextLength::FixedLength, 100)});
    QTextTable* t = QTextCursor(&fixed).insertTable(1, 1, hundred);
    Measures m;
    m.overlap = two.size().height() - one.size().height();
    m.frameExtra = fixed.documentLayout()->frameBoundingRect(t).width() - 100;
    known.emplace(key, m);
    return m;
}

// The widths of the columns of a table as it is laid out now, as constraints that give another
// table of the same look the same columns.
QList<QTextLength> laidOutWidths(QTextDocument* doc, QTextTable* table)
{
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    QList<qreal> lefts;
    for (int c = 0; c < table->columns(); ++c)
        lefts << layout->blockBoundingRect(table->cellAt(0, c).firstCursorPosition().block()).left();
    const qreal right = layout->frameBoundingRect(table).right() - measuresFor(plainLook(table->format())).frameExtra;
    QList<QTextLength> widths;
    for (int c = 0; c < lefts.size(); ++c) {
        const qreal w = (c + 1 < lefts.size() ? lefts[c + 1] : right) - lefts[c];
        if (w <= 0)
            return {};
        widths << QTextLength(QTextLength::FixedLength, w);
    }
    return widths;
}

bool sameWidths(const QList<QTextLength>& a, const QList<QTextLength>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].type() != b[i].type() || qAbs(a[i].rawValue() - b[i].rawValue()) > 0.01)
            return false;
    return true;
}
}  // namespace

MdTableBands MdTableBands::insert(QTextCursor& cursor, int rows, int cols, const QTextTableFormat& format)
{
    MdTableBands bands;
    rows = qMax(1, rows);
    bands.m_bands.push_back(cursor.insertTable(qMin(rows, kBandRows), qMax(1, cols), format));
    for (int left = rows - kBandRows; left > 0; left -= kBandRows)
        bands.appendBand(qMin(left, kBandRows));
    return bands;
}

MdTableBands MdTableBands::of(QTextDocument* doc)
{
    MdTableBands bands;
    if (!doc)
        return bands;
    for (QTextFrame* f : doc->rootFrame()->childFrames()) {
        auto* t = qobject_cast<QTextTable*>(f);
        if (!t || isBand(t) != !bands.m_bands.empty() || (isBand(t) && t->columns() != bands.columns()))
            return {};
        bands.m_bands.push_back(t);
    }
    return bands;
}

int MdTableBands::rows() const
{
    // Every band but the last is full.
    return m_bands.empty() ? 0 : int(m_bands.size() - 1) * kBandRows + m_bands.back()->rows();
}

int MdTableBands::columns() const
{
    return m_bands.empty() ? 0 : m_bands.front()->columns();
}

QTextTableCell MdTableBands::cellAt(int row, int col) const
{
    // Every band but the last is full.
    const size_t band = size_t(qMax(0, row) / kBandRows);
    if (band >= m_bands.size())
        return {};
    return m_bands[band]->cellAt(row % kBandRows, col);
}

QTextTable* MdTableBands::appendBand(int rows)
{
    QTextTable* above = m_bands.back();
    QTextCursor c = above->lastCursorPosition();
    c.movePosition(QTextCursor::NextBlock);
    QTextTableFormat format = above->format();
    if (!isBand(above)) {
        // The column widths come with the first layout (alignColumns); below a band that has
        // them, the new band takes them at once.
        format.clearColumnWidthConstraints();
        format.setProperty(kBandProperty, true);
        format.setTopMargin(-measuresFor(plainLook(format)).overlap);
    }
    m_bands.push_back(c.insertTable(rows, above->columns(), format));
    return m_bands.back();
}

void MdTableBands::removeRowsFrom(int row)
{
    row = qMax(1, row);  // the first band stays: it is the table
    while (!m_bands.empty() && rows() > row) {
        QTextTable* t = m_bands.back();
        const int first = row - (rows() - t->rows());
        if (first > 0) {
            t->removeRows(first, t->rows() - first);
            break;
        }
        // The whole band goes, and with it the line it began; the band above then ends where
        // it ended.
        QTextCursor c(t->document());
        c.setPosition(t->firstPosition() - 1);
        c.setPosition(t->lastPosition() + 1, QTextCursor::KeepAnchor);
        c.removeSelectedText();
        m_bands.pop_back();
    }
}

void MdTableBands::appendRows(int count)
{
    if (m_bands.empty())
        return;
    while (count > 0) {
        QTextTable* t = m_bands.back();
        const int room = kBandRows - t->rows();
        if (room > 0) {
            t->appendRows(qMin(room, count));
            count -= qMin(room, count);
        } else {
            appendBand(qMin(count, kBandRows));
            count -= qMin(count, kBandRows);
        }
    }
}

bool MdTableBands::alignColumns(QTextDocument* doc)
{
    if (!doc || doc->pageSize().width() <= 0)
        return false;
    const QList<QTextFrame*> frames = doc->rootFrame()->childFrames();
    if (frames.size() < 2)
        return false;
    QTextCursor edit;
    bool changed = false;
    QTextTable* first = nullptr;
    QList<QTextLength> widths;
    for (QTextFrame* f : frames) {
        auto* t = qobject_cast<QTextTable*>(f);
        if (!isBand(t)) {
            first = t;
            widths.clear();
            continue;
        }
        if (!first || first->columns() != t->columns())
            continue;
        if (widths.isEmpty())
            widths = laidOutWidths(doc, first);
        QTextTableFormat format = t->format();
        if (widths.isEmpty() || sameWidths(format.columnWidthConstraints(), widths))
            continue;
        if (!changed) {
            edit = QTextCursor(doc);
            edit.beginEditBlock();
            changed = true;
        }
        format.setColumnWidthConstraints(widths);
        t->setFormat(format);
    }
    if (changed)
        edit.endEditBlock();
    return changed;
}

QString MdTableBands::plainText(QTextDocument* doc, int start, int end)
{
    // Where one band ends and the next begins, the text holds the end of a table and the start
    // of another; in one table the start of the band's first cell alone stands between the rows.
    QString out;
    int from = start;
    bool cut = false;
    auto piece = [doc, &out, &from](int to) {
        if (to <= from)
            return;
        QTextCursor c(doc);
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        out += QTextDocumentFragment(c).toPlainText();
        from = to;
    };
    for (QTextFrame* f : doc->rootFrame()->childFrames()) {
        if (!isBand(f))
            continue;
        const int bandStart = f->firstPosition() - 1;
        if (bandStart <= from || bandStart >= end)
            continue;
        piece(bandStart);
        cut = true;
        if (out.endsWith(QLatin1Char('\n')))
            out.chop(1);
    }
    if (!cut)
        return {};
    piece(end);
    return out;
}
