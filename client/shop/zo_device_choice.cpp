/*
 * Draws a combo box whose entries take two lines, the name above the id. The name is the item's
 * ordinary text and the id travels beside it under a private role; the popup's delegate and the
 * closed box's paint routine both read the pair and pass it to one shared drawing function. In
 * both places the style paints its own parts first, with the item text blanked, so the two lines
 * go on top.
 */
#include "zo_device_choice.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QStylePainter>

namespace {

constexpr int kIdRole = Qt::UserRole + 1;
constexpr int kLineGap = 2;
constexpr int kEntryPadding = 6;

QString idLine(const QString& id) { return QStringLiteral("(") + id + QStringLiteral(")"); }

// Draws the two lines of one entry inside `box`, centred vertically.
void paintEntry(QPainter* p, const QRect& box, const QFont& base, const QColor& color, const QString& name,
                const QString& id)
{
    const QFont nf = Zo_DeviceChoice::nameFont(base);
    const QFont idf = Zo_DeviceChoice::idFont(base);
    const QFontMetrics nm(nf), im(idf);
    const int h = nm.height() + kLineGap + im.height();
    // When the box is lower than both lines, the offset stays at 0, so the name keeps its top edge
    // and the id is what runs over.
    const int top = box.top() + std::max(0, (box.height() - h) / 2);
    p->save();
    p->setPen(color);
    p->setFont(nf);
    p->drawText(QRect(box.left(), top, box.width(), nm.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                nm.elidedText(name, Qt::ElideRight, box.width()));
    p->setFont(idf);
    p->drawText(QRect(box.left(), top + nm.height() + kLineGap, box.width(), im.height()),
                Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, im.elidedText(idLine(id), Qt::ElideRight, box.width()));
    p->restore();
}

class DeviceEntryDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QString name = opt.text;
        // Left in place, the text would be drawn by the style as well, underneath the two lines.
        opt.text.clear();
        const QWidget* w = opt.widget;
        QStyle* style = w ? w->style() : nullptr;
        if (style)
            style->drawControl(QStyle::CE_ItemViewItem, &opt, p, w);
        const bool selected = opt.state & QStyle::State_Selected;
        const QColor color = opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        paintEntry(p, opt.rect.adjusted(kEntryPadding * 2, 0, -kEntryPadding * 2, 0), opt.font, color, name,
                   index.data(kIdRole).toString());
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        const QFontMetrics nm(Zo_DeviceChoice::nameFont(option.font)), im(Zo_DeviceChoice::idFont(option.font));
        // Room for both lines, the gap and the padding above and below; a greater height asked for
        // by the style wins.
        s.setHeight(std::max(s.height(), nm.height() + kLineGap + im.height() + 2 * kEntryPadding));
        return s;
    }
};

}  // namespace

Zo_DeviceChoice::Zo_DeviceChoice(QWidget* parent) : QComboBox(parent)
{
    setItemDelegate(new DeviceEntryDelegate(this));
}

QFont Zo_DeviceChoice::nameFont(const QFont& base)
{
    QFont f = base;
    f.setPixelSize(kNamePixels);
    f.setBold(true);
    return f;
}

QFont Zo_DeviceChoice::idFont(const QFont& base)
{
    QFont f = base;
    f.setPixelSize(kIdPixels);
    f.setBold(false);
    return f;
}

void Zo_DeviceChoice::setEntries(const QVector<Entry>& entries)
{
    // Clearing drops the selection, and the combo box selects the first entry added after it. A
    // caller that wants another entry current must set the index afterwards.
    clear();
    for (const Entry& e : entries) {
        addItem(e.name);
        setItemData(count() - 1, e.id, kIdRole);
        // Read aloud and shown on hover as one line.
        setItemData(count() - 1, e.name + QStringLiteral(" ") + idLine(e.id), Qt::ToolTipRole);
    }
}

// An index out of range gives an empty string.
QString Zo_DeviceChoice::idAt(int index) const { return itemData(index, kIdRole).toString(); }

void Zo_DeviceChoice::paintEvent(QPaintEvent*)
{
    QStylePainter p(this);
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    opt.currentText.clear();
    opt.currentIcon = QIcon();
    p.drawComplexControl(QStyle::CC_ComboBox, opt);
    const int i = currentIndex();
    if (i < 0)
        return;
    // The edit field leaves out the arrow, so long names are cut before they reach it.
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
    paintEntry(&p, field.adjusted(4, 0, -4, 0), font(), palette().color(QPalette::ButtonText), itemText(i), idAt(i));
}
