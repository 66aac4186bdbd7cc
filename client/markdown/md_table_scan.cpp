#include "md_table_scan.h"

#include "md_renderer.h"

#include <QTextTable>
#include <QVariant>
#include <set>

namespace {
constexpr const char* kScanKey = "mdTableScan";

bool blankAtEnd(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\n') || c == QLatin1Char('\t') || c == QLatin1Char('\r');
}

bool opensCode(QStringView text)
{
    return text.contains(QLatin1Char('`')) || text.contains(QLatin1Char('$'));
}

// The lengths of the runs of backticks that may open a code span in `text`: a run, or what an
// escape leaves of it.
std::set<qsizetype> runLengths(QStringView text)
{
    std::set<qsizetype> out;
    for (qsizetype i = 0; i < text.size();) {
        if (text.at(i) != QLatin1Char('`')) {
            ++i;
            continue;
        }
        qsizetype k = i;
        while (k < text.size() && text.at(k) == QLatin1Char('`'))
            ++k;
        out.insert(k - i);
        if (k - i > 1)
            out.insert(k - i - 1);
        i = k;
    }
    return out;
}

// Whether what `text` (a whole number of lines) opens is closed by the line `closer`: then the
// span runs from the one into the other.
bool closedBy(const QString& text, const QString& closer)
{
    return md::cutLatex(text + QLatin1Char('|') + closer + QLatin1Char('\n')).spansLines;
}
}  // namespace

MdTableScan MdTableScan::of(const QTextTable* table, const QString& text)
{
    MdTableScan scan;
    const QVariantList kept = table ? table->property(kScanKey).toList() : QVariantList();
    if (kept.size() != 3)
        return scan;
    const qsizetype read = kept[0].toLongLong();
    // It must have stopped at a line of this text.
    if (read < 0 || read >= text.size() || (read > 0 && text.at(read - 1) != QLatin1Char('\n'))
        || text.at(read) != QLatin1Char('|'))
        return scan;
    scan.m_read = read;
    scan.m_lines = kept[1].toInt();
    scan.m_open = kept[2].toString();
    return scan;
}

void MdTableScan::keep(QTextTable* table) const
{
    if (table)
        table->setProperty(kScanKey, QVariantList{qlonglong(m_read), m_lines, m_open});
}

std::vector<qsizetype> MdTableScan::linesFrom(const QString& text, qsizetype& end) const
{
    end = text.size();
    while (end > m_read && blankAtEnd(text.at(end - 1)))
        --end;
    std::vector<qsizetype> starts;
    for (qsizetype i = m_read; i < end;) {
        if (text.at(i) != QLatin1Char('|'))
            return {};
        starts.push_back(i);
        const qsizetype nl = text.indexOf(QLatin1Char('\n'), i);
        i = nl < 0 || nl >= end ? end : nl + 1;
    }
    return starts;
}

qsizetype MdTableScan::lineStart(const QString& text, int line)
{
    qsizetype at = 0;
    for (int i = 0; i < line && at >= 0; ++i) {
        at = text.indexOf(QLatin1Char('\n'), at);
        at = at < 0 ? -1 : at + 1;
    }
    return at;
}

bool MdTableScan::spansLines(const QString& text, qsizetype end) const
{
    // Every line begins with a pipe, so nothing carries from one line to the next but a formula
    // or a code span begun and not closed: what was read before stands, and the new text is read
    // after the line that opens what is still open.
    const QStringView fresh = QStringView(text).mid(m_read, end - m_read);
    if (m_open.isEmpty() && !opensCode(fresh))
        return false;
    return md::cutLatex(m_open + fresh.toString()).spansLines;
}

void MdTableScan::readTo(const QString& text, qsizetype start, int line)
{
    if (start <= m_read)
        return;
    const QStringView read = QStringView(text).mid(m_read, start - m_read);
    m_read = start;
    m_lines = line;
    if (!opensCode(read))
        return;
    // What stays open is what a line that closes it would close.
    const QString before = m_open + read.toString();
    std::set<qsizetype> lengths = runLengths(m_open);
    const std::set<qsizetype> more = runLengths(read);
    lengths.insert(more.begin(), more.end());
    QString open;
    for (qsizetype k : lengths)
        if (closedBy(before, QString(k, QLatin1Char('`'))))
            open += QLatin1Char(' ') + QString(k, QLatin1Char('`'));
    if (closedBy(before, QStringLiteral("$")))
        open += QStringLiteral(" $");
    m_open = open.isEmpty() ? QString() : QLatin1Char('|') + open + QLatin1Char('\n');
}
