/*
 * Shows the use of a quota as wrapped text at the top and a painted grid below it. The constructor
 * sets the text once and has the layout keep a strip of gridHeight free at the bottom; paintEvent
 * draws the cells into that strip and counts them from the current width, so a resize changes the
 * grid but not the numbers. heightForWidth has to allow for the same parts, or text and cells
 * would overlap.
 */
#include "zo_capacity.h"

#include "gen_l10n/app_localizations.h"

#include "zo_plain_text.h"
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

namespace {
QString number(double v)
{
    return QString::number(v, 'f', 2);
}

QLabel* line(const QString& text, QWidget* parent)
{
    auto* l = zoPlain(new QLabel(text, parent));
    QFont f = l->font();
    f.setPixelSize(10);
    l->setFont(f);
    l->setWordWrap(true);
    return l;
}
}  // namespace

Velnor_CapacityWidget::Velnor_CapacityWidget(double total, double used, double monthTotal, double monthUsed, QString unit,
                                             QWidget* parent)
    : QWidget(parent), m_total(total), m_used(used)
{
    setObjectName(QStringLiteral("capacity"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    m_totalLine = line(zhen(QStringLiteral("总时间："), QStringLiteral("Total Time:")) + ' ' + number(total) + ' ' + unit +
                           QStringLiteral(", ") + zhen(QStringLiteral("已使用"), QStringLiteral("Used")) +
                           QStringLiteral(": ") + number(used) + ' ' + unit + QStringLiteral(", "),
                       this);
    m_totalLine->setObjectName(QStringLiteral("capacityTotal"));
    layout->addWidget(m_totalLine);
    // The month line is made only for a monthly total above zero, so m_monthLine may stay null and
    // code using it must check.
    if (monthTotal > 0) {
        m_monthLine = line(zhen(QStringLiteral("本月总时间"), QStringLiteral("This month")) + ' ' + number(monthTotal) +
                               ' ' + unit + QStringLiteral(", ") +
                               zhen(QStringLiteral("本月已用时间"), QStringLiteral("This month usage")) +
                               QStringLiteral(": ") + number(monthUsed) + ' ' + unit + QStringLiteral(", "),
                           this);
        m_monthLine->setObjectName(QStringLiteral("capacityMonth"));
        layout->addWidget(m_monthLine);
    }
    layout->addSpacing(gridHeight);
}

// At 300 pixels there are 21 columns and so 105 cells: 30 of 100 comes to 31.5 and lights 32.
// Rounding up means that the smallest use above zero lights one cell.
int Velnor_CapacityWidget::filledCells(double total, double used, int cells)
{
    // The negated comparison also catches a total that is NaN.
    if (!(total > 0) || cells <= 0)
        return 0;
    if (used >= total)
        return cells;
    if (!(used > 0))
        return 0;
    // used * cells / total keeps exact shares exact (30 of 100 over 105 cells is 31.5, not 31.50001).
    return std::min(cells, int(std::ceil(used * cells / total)));
}

int Velnor_CapacityWidget::heightForWidth(int width) const
{
    int h = gridHeight + 2;
    h += m_totalLine->heightForWidth(width) + 2;
    if (m_monthLine)
        h += m_monthLine->heightForWidth(width) + 2;
    return h;
}

QSize Velnor_CapacityWidget::sizeHint() const
{
    return {300, heightForWidth(300)};
}

void Velnor_CapacityWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int cols = columns();
    const int n = cells();
    const int lit = filled();
    const int top = height() - gridHeight + 4;
    const QColor blue(0x21, 0x96, 0xF3);
    const QColor grey(0xE0, 0xE0, 0xE0);
    // Cells fill row by row, from the left. Without columns n is 0 too, so the division by cols is
    // not reached.
    for (int i = 0; i < n; ++i) {
        const int r = i / cols;
        const int c = i % cols;
        // Cells of 10 pixels stand 12 apart, closer than the 14 counted for a column, so 21 of
        // them end at pixel 254 of 300. Five rows end 62 pixels into the strip of 70.
        p.fillRect(QRect(4 + c * 12, top + r * 12, 10, 10), i < lit ? blue : grey);
    }
}
