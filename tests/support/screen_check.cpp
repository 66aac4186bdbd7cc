#include "screen_check.h"

#include "records/zo_transcript_view.h"
#include "kit/zo_common_toast.h"
#include "kit/zo_pictures.h"
#include "kit/zo_progress.h"
#include "kit/zo_progress_ring.h"
#include "state/root_state.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QChildEvent>
#include <QElapsedTimer>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QScreen>
#include <QScrollBar>
#include <QTextEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionSlider>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTest>
#include <QTreeView>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QToolTip>
#include <array>
#include <cmath>

namespace testsupport {

namespace {

// A colour channel's linear light, from its 16-bit value. The pictures' pixels have 8-bit channels
// (a 16-bit value of 257 times theirs), whose 256 results are worked out once: the walk measures
// millions of pixels.
double linearChannel(quint16 value)
{
    auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    static const auto eightBit = [&] {
        std::array<double, 256> table{};
        for (int i = 0; i < 256; ++i)
            table[i] = linear(i * 257 / 65535.0);
        return table;
    }();
    return value % 257 == 0 ? eightBit[value / 257] : linear(value / 65535.0);
}

double luminance(const QColor& c)
{
    const QRgba64 rgb = c.rgba64();
    return 0.2126 * linearChannel(rgb.red()) + 0.7152 * linearChannel(rgb.green()) +
           0.0722 * linearChannel(rgb.blue());
}

// Who a line is about: the object name, else the class, and the text it shows.
QString describe(const QWidget* w, const QString& text)
{
    QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    QString shown = text.simplified();
    if (shown.size() > 60)
        shown = shown.left(57) + QStringLiteral("...");
    return QStringLiteral("%1 \"%2\"").arg(name, shown);
}

// The part of `w` that shows on `root`, in root's coordinates (empty when nothing shows).
QRect shownRect(const QWidget* w, const QWidget* root)
{
    const QRect visible = w->visibleRegion().boundingRect();
    if (visible.isEmpty())
        return {};
    return QRect(w->mapTo(root, visible.topLeft()), visible.size()).intersected(root->rect());
}

QString plainOf(const QLabel* l)
{
    if (l->textFormat() == Qt::PlainText || (l->textFormat() == Qt::AutoText && !Qt::mightBeRichText(l->text())))
        return l->text();
    QTextDocument doc;
    doc.setHtml(l->text());
    return doc.toPlainText();
}

// A label's text that needs more room than the label has.
bool labelClipped(const QLabel* l)
{
    const int slack = 2;
    if (l->wordWrap()) {
        // The longest word must fit across, and every wrapped line must fit down.
        if (l->minimumSizeHint().width() > l->width() + slack)
            return true;
        return l->heightForWidth(l->width()) > l->height() + slack;
    }
    const QSize need = l->sizeHint();
    // A label that asks for less room than its text shortens the text itself when painting it.
    if (l->minimumSizeHint().width() + slack < need.width())
        return need.height() > l->height() + slack + l->margin();
    return need.width() > l->width() + slack || need.height() > l->height() + slack + l->margin();
}

// The width a button's text and icon need beside each other.
int contentWidth(const QAbstractButton* b)
{
    int need = b->fontMetrics().horizontalAdvance(b->text());
    if (!b->icon().isNull())
        need += b->iconSize().width() + 4;
    return need;
}

bool buttonClipped(const QAbstractButton* b)
{
    const int slack = 2;
    if (auto* push = qobject_cast<const QPushButton*>(b)) {
        QStyleOptionButton opt;
        opt.initFrom(push);
        opt.text = push->text();
        opt.icon = push->icon();
        opt.iconSize = push->iconSize();
        if (push->isFlat())
            opt.features |= QStyleOptionButton::Flat;
        if (push->menu())
            opt.features |= QStyleOptionButton::HasMenu;
        const QRect contents = push->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, push);
        return contentWidth(push) > contents.width() + slack;
    }
    if (auto* tool = qobject_cast<const QToolButton*>(b)) {
        if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
            return false;
        const int text = tool->fontMetrics().horizontalAdvance(tool->text());
        const int icon = tool->icon().isNull() || tool->toolButtonStyle() == Qt::ToolButtonTextOnly ? 0 : tool->iconSize().width();
        const int need = tool->toolButtonStyle() == Qt::ToolButtonTextUnderIcon ? std::max(text, icon)
                                                                                 : text + (icon ? icon + 4 : 0);
        return need > tool->width() + slack;
    }
    // Check boxes and radio buttons: the box, the spacing and the text.
    return b->sizeHint().width() > b->width() + slack;
}

// True when a view shortens its cells' text with an ellipsis, as the standard delegate does.
bool viewElides(const QAbstractItemView* v)
{
    return v->textElideMode() != Qt::ElideNone && !v->styleSheet().contains(QLatin1String("::item"));
}

// The ink that stands out most from `back` inside `area`: what a person sees of a text, an outline
// or an indicator drawn there.
QColor strongestInk(const QImage& shot, const QRect& area, const QColor& back)
{
    QColor ink = back;
    double best = 1.0;
    const QRect box = area.intersected(shot.rect());
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor c(shot.pixel(x, y));
            const double r = contrastRatio(c, back);
            if (r > best) {
                best = r;
                ink = c;
            }
        }
    return ink;
}

// Text drawn in `area`: its contrast is measured from the pixels, the drawn glyphs against the
// colour most of the area shows, whatever palette or style sheet the widget was given.
void checkText(const QWidget* w, const QString& text, const QRect& area, const QImage& shot, QStringList& out)
{
    if (area.width() < 2 || area.height() < 2 || text.trimmed().isEmpty())
        return;
    const QColor back = dominantColour(shot, area);
    const QColor ink = strongestInk(shot, area, back);
    const double ratio = contrastRatio(ink, back);
    if (ratio < 4.5)
        out << QStringLiteral("contrast %1:1 %2 (%3 on %4)")
                   .arg(ratio, 0, 'f', 2)
                   .arg(describe(w, text), ink.name(), back.name());
}

// The outline or indicator of a control drawn in `area`, against `back`: 3:1 at least.
void checkOutline(const QWidget* w, const QString& what, const QRect& area, const QColor& back, const QImage& shot,
                  QStringList& out)
{
    if (area.width() < 3 || area.height() < 3)
        return;
    const QColor ink = strongestInk(shot, area, back);
    const double ratio = contrastRatio(ink, back);
    if (ratio < 3.0)
        out << QStringLiteral("outline %1:1 %2 %3 (%4 on %5)")
                   .arg(ratio, 0, 'f', 2)
                   .arg(what, describe(w, QString()), ink.name(), back.name());
}

// The colour most of a band `width` pixels wide just outside `r` shows: what a control stands on.
QColor colourAround(const QImage& shot, const QRect& r, int width)
{
    QHash<QRgb, int> counts;
    QRgb best = 0;
    int bestCount = -1;
    const QRect outer = r.adjusted(-width, -width, width, width).intersected(shot.rect());
    for (int y = outer.top(); y <= outer.bottom(); ++y)
        for (int x = outer.left(); x <= outer.right(); ++x) {
            if (r.contains(x, y))
                continue;
            const QRgb p = shot.pixel(x, y) | 0xFF000000u;
            if (const int n = ++counts[p]; n > bestCount) {
                bestCount = n;
                best = p;
            }
        }
    return bestCount < 0 ? QColor() : QColor::fromRgb(best);
}

void checkIcon(const QAbstractButton* b, const QRect& area, const QImage& shot, QStringList& out)
{
    if (area.width() < 4 || area.height() < 4)
        return;
    const QColor back = dominantColour(shot, area);
    double best = 1.0;
    const QRect box = area.intersected(shot.rect());
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            best = std::max(best, contrastRatio(QColor(shot.pixel(x, y)), back));
    if (best < 3.0)
        out << QStringLiteral("icon %1:1 %2 on %3").arg(best, 0, 'f', 2).arg(describe(b, b->toolTip()), back.name());
}

bool wraps(const QAbstractItemView* v)
{
    if (auto* table = qobject_cast<const QTableView*>(v))
        return table->wordWrap();
    if (auto* tree = qobject_cast<const QTreeView*>(v))
        return tree->wordWrap();
    return false;
}

void checkView(QAbstractItemView* v, const QWidget* root, const QImage& shot, QStringList& out)
{
    QAbstractItemModel* model = v->model();
    if (!model)
        return;
    // Only what shows: a view inside a scrolling form may be partly out of sight.
    const QRect viewport = shownRect(v->viewport(), root);
    if (viewport.isEmpty())
        return;
    const bool elides = viewElides(v);
    const int rows = std::min(model->rowCount(v->rootIndex()), 40);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < model->columnCount(v->rootIndex()); ++c) {
            const QModelIndex index = model->index(r, c, v->rootIndex());
            const QString text = index.data(Qt::DisplayRole).toString();
            if (text.isEmpty() || v->indexWidget(index))
                continue;
            const QRect whole = v->visualRect(index);
            const QRect cell = QRect(v->viewport()->mapTo(root, whole.topLeft()), whole.size()).intersected(viewport);
            // A cell scrolled partly out of sight may show none of its text.
            if (cell.isEmpty() || cell.width() < whole.width() || cell.height() < whole.height())
                continue;
            checkText(v, text, cell.adjusted(1, 1, -1, -1), shot, out);
            if (!elides && v->fontMetrics().horizontalAdvance(text) + 8 > cell.width() && !wraps(v))
                out << QStringLiteral("clipped %1 (cell)").arg(describe(v, text));
        }
    if (auto* table = qobject_cast<QTableView*>(v)) {
        QHeaderView* header = table->horizontalHeader();
        if (header->isVisible() && header->textElideMode() == Qt::ElideNone)
            for (int c = 0; c < model->columnCount(); ++c) {
                const QString text = model->headerData(c, Qt::Horizontal).toString();
                if (!header->isSectionHidden(c) && header->fontMetrics().horizontalAdvance(text) + 8 > header->sectionSize(c))
                    out << QStringLiteral("clipped %1 (header)").arg(describe(header, text));
            }
    }
}

// The icon beside a push button's text: where the style puts the two side by side, centred in
// the button's contents.
QRect iconBesideText(const QPushButton* b)
{
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    opt.icon = b->icon();
    opt.iconSize = b->iconSize();
    const QRect contents = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
    const QSize icon = b->iconSize();
    const int whole = icon.width() + 4 + b->fontMetrics().horizontalAdvance(b->text());
    const int left = contents.center().x() - whole / 2;
    return QRect(left, contents.center().y() - icon.height() / 2, icon.width(), icon.height()).intersected(b->rect());
}

// A scroll bar's track: the bar without its handle and arrows, where it shows the page behind the
// handle. Most of it must be the colour of what the bar scrolls (a track in another colour, such
// as a solid black one or a hatch, stands out as a bar of its own); a thin rim may differ.
void checkTrack(const QScrollBar* bar, const QWidget* root, const QRect& area, const QImage& shot, QStringList& out)
{
    const auto* view = qobject_cast<const QAbstractScrollArea*>(bar->parentWidget() ? bar->parentWidget()->parentWidget() : nullptr);
    if (!view)
        return;
    const QRect page = shownRect(view->viewport(), root);
    if (page.isEmpty())
        return;
    const QColor ground = dominantColour(shot, page);
    QStyleOptionSlider opt;
    opt.initFrom(bar);
    opt.orientation = bar->orientation();
    opt.minimum = bar->minimum();
    opt.maximum = bar->maximum();
    opt.sliderPosition = bar->sliderPosition();
    opt.sliderValue = bar->value();
    opt.singleStep = bar->singleStep();
    opt.pageStep = bar->pageStep();
    opt.upsideDown = bar->invertedAppearance();
    opt.subControls = QStyle::SC_All;
    if (bar->orientation() == Qt::Horizontal)
        opt.state |= QStyle::State_Horizontal;
    QRegion track(QRect(QPoint(0, 0), bar->size()));
    for (const auto sc : {QStyle::SC_ScrollBarSlider, QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine})
        track -= bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, sc, bar);
    int pixels = 0, off = 0;
    for (const QRect& r : track) {
        const QRect inside = QRect(bar->mapTo(root, r.topLeft()), r.size()).intersected(area).adjusted(2, 2, -2, -2);
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x) {
                ++pixels;
                if (contrastRatio(QColor(shot.pixel(x, y)), ground) > 1.6)
                    ++off;
            }
    }
    if (pixels > 20 && off * 4 > pixels)
        out << QStringLiteral("track %1% of scroll bar %2 stands out from %3")
                   .arg(off * 100 / pixels)
                   .arg(describe(bar, QString()), ground.name());
}

}  // namespace

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QLabel* shownToolTipLabel()
{
    if (!QToolTip::isVisible())
        return nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->windowType() == Qt::ToolTip && top->isVisible())
            if (auto* label = qobject_cast<QLabel*>(top))
                return label;
    return nullptr;
}

QString shownToolTip()
{
    const QLabel* label = shownToolTipLabel();
    if (!label)
        return QString();
    const bool markup = label->textFormat() == Qt::RichText
                        || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    // Read without laying it out, so that a picture it names is not loaded here either.
    return markup ? QTextDocumentFragment::fromHtml(label->text()).toPlainText() : label->text();
}

QColor dominantColour(const QImage& image, const QRect& area)
{
    QHash<QRgb, int> counts;
    const QRect box = area.intersected(image.rect());
    QRgb best = 0;
    int bestCount = -1;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QRgb p = image.pixel(x, y) | 0xFF000000u;
            const int n = ++counts[p];
            if (n > bestCount) {
                bestCount = n;
                best = p;
            }
        }
    return QColor::fromRgb(best);
}

QStringList screenProblems(QWidget* root, const QImage& shot)
{
    QStringList out;
    const QList<QWidget*> widgets = root->findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        // The tests' stand-in for a web page shows no text of the program's.
        if (!w->isVisibleTo(root) || w->objectName() == QLatin1String("fakeWebView"))
            continue;
        const QRect area = shownRect(w, root);
        if (area.isEmpty())
            continue;
        // What the widget is partly hidden behind (a scroll area's edge) is not clipping of its own.
        const bool whole = area.size() == w->size();
        // A scroll bar's track shows whether or not there is anything to scroll (a bar with
        // nothing to scroll is disabled).
        if (auto* bar = qobject_cast<QScrollBar*>(w); bar && whole)
            checkTrack(bar, root, area, shot, out);
        if (!w->isEnabled())
            continue;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (label->text().isEmpty() || label->pixmap().isNull() == false)
                continue;
            // Inside the label's frame or style-sheet border: only the text and its background.
            // Two pixels in from each edge, where a line of what holds the label (a row's divider)
            // may run.
            QRect inside = QRect(label->mapTo(root, label->contentsRect().topLeft()), label->contentsRect().size());
            if (inside.height() > 12)
                inside.adjust(0, 2, 0, -2);
            // A label partly out of sight (inside a scrolling form) may show none of its text.
            const QRect text = QStyle::alignedRect(label->layoutDirection(), QStyle::visualAlignment(label->layoutDirection(), label->alignment()),
                                                   label->fontMetrics().size(0, plainOf(label)).boundedTo(inside.size()), inside);
            if (whole || area.contains(text))
                checkText(label, plainOf(label), area.intersected(inside), shot, out);
            if (whole && labelClipped(label))
                out << QStringLiteral("clipped %1 (%2x%3)").arg(describe(label, plainOf(label))).arg(label->width()).arg(label->height());
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            auto* tool = qobject_cast<QToolButton*>(button);
            const bool textShown = !button->text().isEmpty() && !(tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly);
            const bool check = qobject_cast<QCheckBox*>(button);
            if (check || qobject_cast<QRadioButton*>(button)) {
                // The box or circle against what the control stands on, and the text beside it.
                QStyleOptionButton opt;
                opt.initFrom(button);
                opt.text = button->text();
                const QRect box = button->style()->subElementRect(check ? QStyle::SE_CheckBoxIndicator : QStyle::SE_RadioButtonIndicator,
                                                                  &opt, button);
                const QColor back = dominantColour(shot, area);
                checkOutline(button, check ? QStringLiteral("check box") : QStringLiteral("radio button"),
                             QRect(button->mapTo(root, box.topLeft()), box.size()).intersected(area), back, shot, out);
                if (textShown) {
                    const QRect text = button->style()->subElementRect(check ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents,
                                                                       &opt, button);
                    checkText(button, button->text(), QRect(button->mapTo(root, text.topLeft()), text.size()).intersected(area), shot, out);
                }
                if (textShown && whole && buttonClipped(button))
                    out << QStringLiteral("clipped %1 (%2 wide)").arg(describe(button, button->text())).arg(button->width());
            } else if (textShown) {
                checkText(button, button->text(), area.adjusted(2, 2, -2, -2), shot, out);
                if (whole && buttonClipped(button))
                    out << QStringLiteral("clipped %1 (%2 wide)").arg(describe(button, button->text())).arg(button->width());
                // An icon beside the text stands out from the button's own fill as the text does.
                auto* push = qobject_cast<QPushButton*>(button);
                if (push && whole && !push->icon().isNull()) {
                    const QRect icon = iconBesideText(push);
                    checkIcon(button, QRect(button->mapTo(root, icon.topLeft()), icon.size()).intersected(area), shot, out);
                }
            } else if (!button->icon().isNull()) {
                checkIcon(button, area, shot, out);
            }
        } else if (auto* field = qobject_cast<QLineEdit*>(w)) {
            // A framed field: its outline against what it stands on, and its text.
            if (field->hasFrame() && whole) {
                const QColor back = colourAround(shot, area, 3);
                double best = 1.0;
                QColor ink = back;
                for (const QRect& edge : {QRect(area.left(), area.top(), area.width(), 2), QRect(area.left(), area.bottom() - 1, area.width(), 2),
                                          QRect(area.left(), area.top(), 2, area.height()), QRect(area.right() - 1, area.top(), 2, area.height())}) {
                    const QColor c = strongestInk(shot, edge, back);
                    if (contrastRatio(c, back) > best) {
                        best = contrastRatio(c, back);
                        ink = c;
                    }
                }
                if (back.isValid() && best < 3.0)
                    out << QStringLiteral("outline %1:1 field %2 (%3 on %4)")
                               .arg(best, 0, 'f', 2)
                               .arg(describe(field, field->placeholderText()), ink.name(), back.name());
            }
            checkText(field, field->text().isEmpty() ? field->placeholderText() : field->text(), area.adjusted(3, 3, -3, -3), shot, out);
        } else if (auto* bar = qobject_cast<QScrollBar*>(w)) {
            if (bar->maximum() > bar->minimum())
                checkOutline(bar, QStringLiteral("scroll bar"), area, dominantColour(shot, area), shot, out);
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            // A choice shows its current text itself (an editable one in its field, checked above).
            if (!combo->isEditable()) {
                QStyleOptionComboBox opt;
                opt.initFrom(combo);
                opt.currentText = combo->currentText();
                opt.frame = combo->hasFrame();
                opt.editable = false;
                const QRect text = combo->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo);
                checkText(combo, combo->currentText(), QRect(combo->mapTo(root, text.topLeft()), text.size()).intersected(area), shot, out);
            }
        } else if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
            if (!qobject_cast<QHeaderView*>(view))
                checkView(view, root, shot, out);
        } else if (qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w)) {
            // Rich and plain texts (markdown, code blocks): the glyphs of what shows.
            auto* edit = static_cast<QAbstractScrollArea*>(w);
            const QString text = qobject_cast<QTextEdit*>(w) ? static_cast<QTextEdit*>(w)->toPlainText()
                                                               : static_cast<QPlainTextEdit*>(w)->toPlainText();
            checkText(edit, text, shownRect(edit->viewport(), root), shot, out);
        } else if (auto* canvas = dynamic_cast<TranscriptCanvas*>(w)) {
            // A view that paints its own text: each paragraph's sentences, beside the timeline.
            for (int i = 0; i < canvas->paragraphCount(); ++i) {
                const QRect row = canvas->textRowRect(i).adjusted(14, 0, 0, 0);
                const QRect shown = QRect(canvas->mapTo(root, row.topLeft()), row.size()).intersected(area);
                if (shown.height() > 8)
                    checkText(canvas, canvas->paragraph(i).text.left(40), shown, shot, out);
            }
        }
    }
    for (const QString& name : unresolvedPictures(root))
        out << QStringLiteral("picture %1").arg(name);
    return out;
}

// A picture named by a shown label (its "image" property) or asked for anywhere that the program
// does not carry.
QStringList unresolvedPictures(QWidget* root)
{
    QStringList out;
    for (auto* label : root->findChildren<QLabel*>()) {
        const QString name = label->property("image").toString();
        if (!name.isEmpty() && label->isVisibleTo(root) && zoPicturePath(name).isEmpty())
            out << name;
    }
    out << zoPictureMisses();
    out.removeDuplicates();
    return out;
}

ReplyWatch::ReplyWatch()
{
    qApp->installEventFilter(this);
}

ReplyWatch::~ReplyWatch()
{
    qApp->removeEventFilter(this);
}

bool ReplyWatch::eventFilter(QObject* watched, QEvent* event)
{
    // A reply is born as a child of its access manager; at that moment it is not yet a reply, so
    // every child is kept and looked at later.
    if (event->type() == QEvent::ChildAdded && qobject_cast<QNetworkAccessManager*>(watched))
        m_children.emplace_back(static_cast<QChildEvent*>(event)->child());
    return false;
}

int ReplyWatch::open() const
{
    int n = 0;
    std::erase_if(m_children, [](const QPointer<QObject>& p) { return p.isNull(); });
    for (const auto& child : m_children)
        if (auto* reply = qobject_cast<QNetworkReply*>(child.data()); reply && reply->isRunning())
            ++n;
    return n;
}

namespace {
// A toast sliding in or out passes over the controls at the top right (at rest it lies clear of
// them): the screen is pictured once it has come to rest or gone.
bool toastMoving(QWidget* page)
{
    for (ZoToast* toast : page->findChildren<ZoToast*>())
        for (QPropertyAnimation* slide : toast->findChildren<QPropertyAnimation*>())
            if (slide->targetObject() == toast && slide->propertyName() == "pos" && slide->state() == QAbstractAnimation::Running)
                return true;
    return false;
}

bool busy(QWidget* page)
{
    for (QWidget* w : page->findChildren<QWidget*>())
        if ((dynamic_cast<ZoCircularProgress*>(w) || dynamic_cast<ProgressIndicatorWidget*>(w)) && w->isVisibleTo(page))
            return true;
    return toastMoving(page);
}
}  // namespace

bool waitSettled(const ReplyWatch& watch, QWidget* page, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    int quiet = 0;
    // Quiet over several turns: a finished reply often starts the next request a turn later.
    while (quiet < 5) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // One turn of the event loop: back as soon as something was handled (at most 20 ms idle).
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        quiet = (watch.open() == 0 && !busy(page)) ? quiet + 1 : 0;
    }
    return true;
}

namespace {
bool themeIsDark()
{
    return rootStore().state().theme.brightness == Brightness::Dark;
}
}  // namespace

ThemeFor::ThemeFor(bool dark) : m_wasDark(themeIsDark())
{
    if (m_wasDark != dark)
        rootStore().dispatch(ChangeThemeEvent());
}

ThemeFor::~ThemeFor()
{
    if (themeIsDark() != m_wasDark)
        rootStore().dispatch(ChangeThemeEvent());
}

QImage screenPixels(const QRect& area)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || area.isEmpty())
        return {};
    return screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage().convertToFormat(QImage::Format_RGB32);
}

double shareOnScreen(const QRect& area, const QColor& colour, int step)
{
    const QImage shot = screenPixels(area);
    int hits = 0;
    int all = 0;
    for (int y = 0; y < shot.height(); y += step)
        for (int x = 0; x < shot.width(); x += step) {
            const QRgb p = shot.pixel(x, y);
            hits += qAbs(qRed(p) - colour.red()) < 4 && qAbs(qGreen(p) - colour.green()) < 4 && qAbs(qBlue(p) - colour.blue()) < 4;
            ++all;
        }
    return all ? double(hits) / all : 0;
}

double shownAsPainted(QWidget* widget, const QRect& area, int step, int first)
{
    const QImage painted = widget->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint at = widget->mapToGlobal(area.topLeft());
    const QImage shown = widget->screen()
                             ->grabWindow(0, at.x(), at.y(), area.width(), area.height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    if (painted.isNull() || painted.size() != shown.size())
        return 0;
    int same = 0;
    int all = 0;
    for (int y = first; y < painted.height(); y += step)
        for (int x = first; x < painted.width(); x += step) {
            const QRgb a = painted.pixel(x, y);
            const QRgb b = shown.pixel(x, y);
            same += qAbs(qRed(a) - qRed(b)) < 8 && qAbs(qGreen(a) - qGreen(b)) < 8 && qAbs(qBlue(a) - qBlue(b)) < 8;
            ++all;
        }
    return all ? double(same) / all : 0;
}

}  // namespace testsupport
