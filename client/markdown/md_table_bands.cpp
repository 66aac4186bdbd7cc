#include "md_table_bands.h"

#include "md_builder.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextObjectInterface>
#include <QMutex>
#include <QMutexLocker>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <map>
#include <cmath>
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

// The narrowest and the widest a column's cells want to be: their longest word and their
// longest line, with what a column holds around them.
struct ColumnNeeds {
    std::vector<qreal> least;
    std::vector<qreal> most;
    int rows = -1;  // the band's rows when measured
};

qreal fragmentWidth(QTextDocument* doc, const QTextFragment& f, qreal* longestWord)
{
    const QTextCharFormat format = f.charFormat();
    if (format.objectType() != QTextFormat::NoObject) {
        QTextObjectInterface* object = doc->documentLayout()->handlerForObject(format.objectType());
        const qreal w = object ? object->intrinsicSize(doc, f.position(), format).width() : 0;
        *longestWord = qMax(*longestWord, w);
        return w;
    }
    const QFontMetricsF metrics(format.font().resolve(doc->defaultFont()));
    const QString text = f.text();
    qsizetype wordStart = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !text.at(i).isSpace() && text.at(i) != kBreakOpportunity)
            continue;
        if (i > wordStart)
            *longestWord = qMax(*longestWord, metrics.horizontalAdvance(text.mid(wordStart, i - wordStart)));
        wordStart = i + 1;
    }
    return metrics.horizontalAdvance(text);
}

ColumnNeeds measureBand(QTextDocument* doc, QTextTable* band, qreal around, int rows)
{
    ColumnNeeds needs;
    needs.rows = band->rows();
    needs.least.assign(size_t(band->columns()), 0);
    needs.most.assign(size_t(band->columns()), 0);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < band->columns(); ++c) {
            const QTextTableCell cell = band->cellAt(r, c);
            // Found by position: a cursor at the cell would lay its line out to place itself.
            const QTextBlock last = doc->findBlock(cell.lastPosition());
            qreal word = 0;
            qreal line = 0;
            for (QTextBlock b = doc->findBlock(cell.firstPosition()); b.isValid(); b = b.next()) {
                qreal width = 0;
                for (auto it = b.begin(); !it.atEnd(); ++it)
                    width += fragmentWidth(doc, it.fragment(), &word);
                line = qMax(line, width);
                if (b == last)
                    break;
            }
            needs.least[size_t(c)] = qMax(needs.least[size_t(c)], std::ceil(word) + around);
            needs.most[size_t(c)] = qMax(needs.most[size_t(c)], std::ceil(line) + around);
        }
    return needs;
}

// What a band wants, measured again only when its rows changed (the last band grows while the
// table streams in; the others stay as they are). Kept with the band's frame, which is no part
// of its format: keeping it lays nothing out. A row cut short is left out and not kept.
ColumnNeeds needsOf(QTextDocument* doc, QTextTable* band, qreal around, bool mayHaveChanged, bool lastRowCutShort)
{
    if (lastRowCutShort)
        return measureBand(doc, band, around, band->rows() - 1);
    static const char* const kKey = "mdColumnNeeds";
    const QVariant kept = band->property(kKey);
    if (!mayHaveChanged && kept.isValid()) {
        const QVariantList v = kept.toList();
        if (v.size() == 1 + 2 * band->columns() && v.front().toInt() == band->rows()) {
            ColumnNeeds needs;
            needs.rows = band->rows();
            for (int c = 0; c < band->columns(); ++c) {
                needs.least.push_back(v[1 + 2 * c].toDouble());
                needs.most.push_back(v[2 + 2 * c].toDouble());
            }
            return needs;
        }
    }
    const ColumnNeeds needs = measureBand(doc, band, around, band->rows());
    QVariantList v{needs.rows};
    for (size_t c = 0; c < needs.least.size(); ++c)
        v << needs.least[c] << needs.most[c];
    band->setProperty(kKey, v);
    return needs;
}

// The widths of the columns, shared out as a table shares its width: each column as wide as its
// longest line when all fit, else its longest word and a part of the room left in proportion to
// what it wants beyond that.
QList<QTextLength> shareWidth(const ColumnNeeds& needs, qreal room)
{
    qreal least = 0;
    qreal most = 0;
    for (size_t c = 0; c < needs.most.size(); ++c) {
        least += needs.least[c];
        most += qMax(needs.most[c], needs.least[c]);
    }
    QList<QTextLength> widths;
    for (size_t c = 0; c < needs.most.size(); ++c) {
        const qreal want = qMax(needs.most[c], needs.least[c]);
        qreal w = want;
        if (most > room)
            w = least >= room || most <= least ? needs.least[c]
                                               : needs.least[c] + (room - least) * (want - needs.least[c]) / (most - least);
        widths << QTextLength(QTextLength::FixedLength, std::floor(w));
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
    const int band = bandRows(cols);
    bands.m_bands.push_back(cursor.insertTable(qMin(rows, band), qMax(1, cols), format));
    for (int left = rows - band; left > 0; left -= band)
        bands.appendBand(qMin(left, band));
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
    return m_bands.empty() ? 0 : int(m_bands.size() - 1) * bandRows(columns()) + m_bands.back()->rows();
}

int MdTableBands::columns() const
{
    return m_bands.empty() ? 0 : m_bands.front()->columns();
}

QTextTableCell MdTableBands::cellAt(int row, int col) const
{
    // Every band but the last is full.
    const int rowsInBand = bandRows(columns());
    const size_t band = size_t(qMax(0, row) / rowsInBand);
    if (band >= m_bands.size())
        return {};
    return m_bands[band]->cellAt(row % rowsInBand, col);
}

QTextTable* MdTableBands::appendBand(int rows)
{
    QTextTable* above = m_bands.back();
    // The line after the band, found by position: a cursor moved there asks the layout where the
    // lines are, and while rows are being added in an edit block that layout is out of date (read
    // there, it read freed memory under a busy machine).
    QTextCursor c(above->document());
    c.setPosition(above->lastPosition() + 1);
    // The columns of the band above until alignColumns gives the bands widths for all they hold.
    QTextTableFormat format = above->format();
    if (!isBand(above)) {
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
        const int band = bandRows(columns());
        const int room = band - t->rows();
        if (room > 0) {
            t->appendRows(qMin(room, count));
            count -= qMin(room, count);
        } else {
            appendBand(qMin(count, band));
            count -= qMin(count, band);
        }
    }
}

bool MdTableBands::alignColumns(QTextDocument* doc, bool lastRowCutShort, qreal width)
{
    if (width <= 0 && doc)
        width = doc->pageSize().width();
    if (!doc || width <= 0)
        return false;
    // The tables and their bands: a table that is no band begins a group.
    std::vector<std::vector<QTextTable*>> tables;
    for (QTextFrame* f : doc->rootFrame()->childFrames()) {
        auto* t = qobject_cast<QTextTable*>(f);
        if (!t)
            continue;
        if (!isBand(t) || tables.empty() || tables.back().front()->columns() != t->columns())
            tables.emplace_back();
        tables.back().push_back(t);
    }
    QTextCursor edit;
    bool changed = false;
    for (const std::vector<QTextTable*>& bands : tables) {
        const bool cutShort = lastRowCutShort && &bands == &tables.back();
        if (bands.size() < 2)
            continue;  // a table of one band sizes its columns itself
        const QTextTableFormat look = bands.front()->format();
        // A column holds its cells' padding and a border beside their text.
        const qreal around = 2 * look.cellPadding() + look.border();
        ColumnNeeds all;
        all.least.assign(size_t(bands.front()->columns()), 0);
        all.most.assign(size_t(bands.front()->columns()), 0);
        for (size_t i = 0; i < bands.size(); ++i) {
            // The last band grows; the one above it may have ended on a row that was cut short.
            const ColumnNeeds needs = needsOf(doc, bands[i], around, i + 2 >= bands.size(),
                                              cutShort && i + 1 == bands.size());
            for (size_t c = 0; c < all.most.size() && c < needs.most.size(); ++c) {
                all.least[c] = qMax(all.least[c], needs.least[c]);
                all.most[c] = qMax(all.most[c], needs.most[c]);
            }
        }
        const qreal room = width - 2 * doc->documentMargin()
                           - measuresFor(plainLook(look)).frameExtra;
        const QList<QTextLength> widths = shareWidth(all, room);
        for (QTextTable* t : bands) {
            QTextTableFormat format = t->format();
            if (sameWidths(format.columnWidthConstraints(), widths))
                continue;
            if (!changed) {
                edit = QTextCursor(doc);
                edit.beginEditBlock();
                changed = true;
            }
            format.setColumnWidthConstraints(widths);
            t->setFormat(format);
        }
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
