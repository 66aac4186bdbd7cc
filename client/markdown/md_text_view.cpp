#include "md_text_view.h"

#include "service/zo_reply.h"
#include "md_builder.h"
#include "md_pictures.h"
#include "md_table_bands.h"

#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QFontMetricsF>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QTimer>
#include <QToolTip>
#include <limits>

bool isWebUrl(const QUrl& url)
{
    return isFetchableUrl(url);
}

namespace {
// The bands of a long table take the column widths that what they hold wants at the width the
// text is laid out at. The view lays its text out anew with the width, so this is no change of
// content.
void alignTableBands(QTextDocument* doc, qreal width = 0)
{
    const QSignalBlocker quiet(doc);
    MdTableBands::alignColumns(doc, false, width);
}
}  // namespace

MdObjectHandler::~MdObjectHandler()
{
    for (EmbedEntry& e : m_embeds)
        delete e.widget.data();
}

int MdObjectHandler::addFormula(FormulaEntry e)
{
    m_formulas.push_back(std::move(e));
    return int(m_formulas.size()) - 1;
}

void MdObjectHandler::dropEmbedsFrom(int index)
{
    if (index < 0 || size_t(index) >= m_embeds.size())
        return;
    for (size_t i = size_t(index); i < m_embeds.size(); ++i)
        delete m_embeds[i].widget.data();
    m_embeds.resize(size_t(index));
}

int MdObjectHandler::addEmbed(QWidget* w, QSize size)
{
    m_embeds.push_back({w, size, -1});
    return int(m_embeds.size()) - 1;
}

void MdObjectHandler::registerOn(QTextDocument* doc, MdTextView* view)
{
    m_view = view;
    doc->documentLayout()->registerHandler(md::FormulaObject, this);
    doc->documentLayout()->registerHandler(md::EmbedObject, this);
    // In place of the text layout's own, which would load what the address names.
    doc->documentLayout()->registerHandler(QTextFormat::ImageObject, this);
}

QString MdObjectHandler::pictureLinkText(const QTextImageFormat& format)
{
    // A description as long as a reply is cut: the link is one line.
    constexpr qsizetype kMaxLinkText = 200;
    const QString alt = format.toolTip().simplified();
    return (alt.isEmpty() ? format.name() : alt).left(kMaxLinkText);
}

QSizeF MdObjectHandler::pictureSize(QTextDocument* doc, const QTextImageFormat& format)
{
    const qreal room = doc->textWidth();
    if (const QImage* image = m_view ? m_view->pictureFor(format.name()) : nullptr) {
        // Decoded at most as wide as the text was; narrower when the text is now.
        QSizeF s = image->size();
        if (room > 0 && s.width() > room)
            s = QSizeF(room, qMax<qreal>(1, s.height() * room / s.width()));
        return s;
    }
    // A link on the line's baseline: as tall as the font's ascent, its descent below the object.
    const QFontMetricsF fm(format.font().resolve(doc->defaultFont()));
    qreal w = std::ceil(fm.horizontalAdvance(pictureLinkText(format)));
    if (room > 0)
        w = qMin(w, room);
    return {w, std::ceil(fm.ascent())};
}

void MdObjectHandler::drawPicture(QPainter* painter, const QRectF& rect, QTextDocument* doc, const QTextImageFormat& format)
{
    if (const QImage* image = m_view ? m_view->image(format.name()) : nullptr) {
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(rect, *image);
        painter->restore();
        return;
    }
    QFont font = format.font().resolve(doc->defaultFont());
    font.setUnderline(true);
    const QFontMetricsF fm(font);
    painter->save();
    painter->setFont(font);
    painter->setPen(m_view ? m_view->palette().color(QPalette::Link) : format.foreground().color());
    painter->drawText(QPointF(rect.left(), rect.bottom()), fm.elidedText(pictureLinkText(format), Qt::ElideRight, rect.width() + 0.5));
    painter->restore();
}

qreal MdObjectHandler::inlinePadding(const tex::Formula& f, const QFont& font)
{
    // The object is laid out centred half an x-height's half above the baseline (the text
    // layout's middle alignment); pad it so that the formula's middle meets the middle of the
    // line's ascent and descent. Positive: padding below the formula; negative: above.
    const QFontMetricsF fm(font);
    const qreal middle = (fm.ascent() - fm.descent()) / 2;
    Q_UNUSED(f);
    return 2 * middle - fm.xHeight() / 2;
}

QSizeF MdObjectHandler::intrinsicSize(QTextDocument* doc, int, const QTextFormat& format)
{
    if (format.objectType() == QTextFormat::ImageObject)
        return pictureSize(doc, format.toImageFormat());
    const int idx = format.intProperty(md::ObjectIndex);
    if (format.objectType() == md::EmbedObject) {
        if (idx < 0 || size_t(idx) >= m_embeds.size())
            return {};
        return m_embeds[size_t(idx)].size;
    }
    if (idx < 0 || size_t(idx) >= m_formulas.size())
        return {};
    const FormulaEntry& e = m_formulas[size_t(idx)];
    QSizeF s = e.formula->size();
    if (e.inlineMode)
        s.rheight() += qAbs(inlinePadding(*e.formula, format.toCharFormat().font()));
    else
        s.rheight() += 2 * kDisplayMargin;
    return {std::ceil(s.width()), std::ceil(s.height())};
}

void MdObjectHandler::drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int, const QTextFormat& format)
{
    if (format.objectType() == QTextFormat::ImageObject) {
        drawPicture(painter, rect, doc, format.toImageFormat());
        return;
    }
    if (format.objectType() != md::FormulaObject)
        return;
    const int idx = format.intProperty(md::ObjectIndex);
    if (idx < 0 || size_t(idx) >= m_formulas.size())
        return;
    const FormulaEntry& e = m_formulas[size_t(idx)];
    qreal top = rect.top();
    if (e.inlineMode)
        top += qMax<qreal>(0, -inlinePadding(*e.formula, format.toCharFormat().font()));
    else
        top += kDisplayMargin;
    e.formula->paint(painter, QPointF(rect.left(), top + e.formula->ascent()), e.color);
}

MdTextView::MdTextView(QTextDocument* doc, MdObjectHandler* handler, const QColor& text, const QColor& link,
                       QWidget* parent, int width)
    : QTextBrowser(parent), m_handler(handler)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, text);
    pal.setColor(QPalette::Link, link);
    setPalette(pal);
    viewport()->setAutoFillBackground(false);
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    if (width > 0)
        resize(width, height());
    // The view decides when its document is laid out and at which width (see layOutAt): the text
    // edit would lay it out at every width it passes through, and a long paragraph costs as much
    // to lay out again as to build.
    setLineWrapMode(QTextEdit::FixedPixelWidth);
    setLineWrapColumnOrWidth(this->width());
    adopt(doc, handler);
    connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl& url) {
        if (isWebUrl(url))
            QDesktopServices::openUrl(url);
    });
}

void MdTextView::adopt(QTextDocument* doc, MdObjectHandler* handler)
{
    QTextDocument* old = document();
    const bool ownsOld = old && old != doc && old->parent() == this;
    m_handler = handler;
    m_fits.clear();
    doc->setParent(this);
    doc->setDocumentMargin(0);
    // Before the text edit lays the document out: without the handler its objects measure 0.
    // A document without a layout gets one here, and a new layout lays the text out at once
    // unless the page has no size: it waits for the width the text edit gives it below.
    if (!doc->findChild<QAbstractTextDocumentLayout*>(QString(), Qt::FindDirectChildrenOnly))
        doc->setPageSize(QSizeF(0, 0));
    // The new text is laid out at the width the view is shown with, not at one a layout asked
    // about last; the text going is emptied first, so that changing the width costs nothing.
    if (old && old != doc && (isVisible() || testAttribute(Qt::WA_Resized)) && lineWrapColumnOrWidth() != width()) {
        if (ownsOld)
            old->clear();
        setLineWrapColumnOrWidth(qMax(1, width()));
    }
    handler->registerOn(doc, this);
    // Before the text edit lays the document out, so that it is laid out once, with its columns.
    alignTableBands(doc, lineWrapColumnOrWidth());
    setDocument(doc);
    connect(doc, &QTextDocument::contentsChanged, this, &MdTextView::contentChanged);
    m_placesEmbeds = false;
    showNewEmbeds();
    if (ownsOld)
        delete old;
    updateGeometry();
}

void MdTextView::showNewEmbeds()
{
    for (auto& e : m_handler->embeds())
        if (e.widget && e.widget->parent() != viewport()) {
            e.widget->setParent(viewport());
            e.widget->show();
        }
    if (!m_handler->embeds().empty() && !m_placesEmbeds) {
        m_placesEmbeds = true;
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                [this] { placeEmbeds(); });
    }
}

void MdTextView::contentChanged()
{
    m_fits.clear();
    updateGeometry();
}

const MdTextView::Fit* MdTextView::fitFor(int width) const
{
    for (const Fit& f : m_fits)
        if (width >= f.minWidth && width <= f.maxWidth)
            return &f;
    return nullptr;
}

MdTextView::Fit MdTextView::measure(int width) const
{
    QTextDocument* doc = document();
    Fit fit;
    fit.width = width;
    fit.maxWidth = width;
    fit.height = int(std::ceil(doc->size().height()));  // finishes the layout
    // Tables share the width out among their columns: their lines move with any width.
    if (!doc->rootFrame()->childFrames().isEmpty()) {
        fit.minWidth = width;
        return fit;
    }
    qreal slack = width;
    bool wrapped = false;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        const QTextLayout* layout = b.layout();
        const int lines = layout ? layout->lineCount() : 0;
        // The block's text is read only while no line was found wrapped.
        QString text;
        for (int i = 0; i < lines; ++i) {
            const QTextLine line = layout->lineAt(i);
            slack = qMin(slack, line.width() - line.naturalTextWidth());
            if (wrapped || i + 1 >= lines)
                continue;
            if (text.isNull())
                text = b.text();
            const int end = line.textStart() + line.textLength();
            if (end < 1 || end > text.size() || text.at(end - 1) != QChar::LineSeparator)
                wrapped = true;
        }
    }
    if (!wrapped && slack >= 0)
        fit.maxWidth = std::numeric_limits<int>::max();
    // A layout can ask for a negative width while it is squeezed; no fit is narrower than 0.
    fit.minWidth = qBound(0, int(std::ceil(width - qMax<qreal>(0, slack) + 0.02)), qMax(0, width));
    return fit;
}

bool MdTextView::layOutAt(int width) const
{
    width = qMax(1, width);
    if (lineWrapColumnOrWidth() == width && qFuzzyCompare(document()->textWidth(), qreal(width)))
        return false;
    const_cast<MdTextView*>(this)->setLineWrapColumnOrWidth(width);
    alignTableBands(document());
    return true;
}

void MdTextView::layOutAtShownWidth()
{
    // Before the text is painted or pointed at: laid out for a width that a layout asked about
    // and never gave, it is laid out at its own width again. What this lays out is painted
    // right after, so the layout's own requests to repaint are not passed on.
    bool changed = false;
    {
        const QSignalBlocker quiet(document()->documentLayout());
        changed = layOutAt(width());
    }
    if (changed) {
        placeEmbeds();
        followHeight();
    }
}

void MdTextView::followHeight()
{
    // Laid out again at the view's own width, a long table's columns were given for all its rows,
    // also a last row that was still arriving when the height at this width was measured (see
    // MdTableBands::alignColumns): a height that no longer holds is measured anew, and the layout
    // around is told, so that the text is not cut off at the height it had.
    const int w = width();
    for (auto it = m_fits.begin(); it != m_fits.end(); ++it) {
        if (w < it->minWidth || w > it->maxWidth)
            continue;
        if (int(std::ceil(document()->size().height())) != it->height) {
            m_fits.erase(it);
            updateGeometry();
        }
        return;
    }
}

int MdTextView::heightForWidth(int width) const
{
    // Layouts ask for many widths (a scroll area tries its width less each pixel of a scroll
    // bar): a layout answers for every width its lines fit in, so the document is laid out
    // once per content and range. It stays laid out at the width asked last, which is the width
    // a layout then gives the view as a rule: the view lays its text out at its own width again
    // only where it was not (see layOutAtShownWidth).
    if (const Fit* f = fitFor(width))
        return f->height;
    QTextDocument* doc = document();
    const qreal current = doc->textWidth();
    if (current > 0 && !fitFor(int(current))) {
        m_fits.push_back(measure(int(current)));
        if (const Fit* f = fitFor(width))
            return f->height;
    }
    layOutAt(width);
    const Fit fit = measure(width);
    if (m_fits.size() >= 8)
        m_fits.erase(m_fits.begin());
    m_fits.push_back(fit);
    return fit.height;
}

QSize MdTextView::sizeHint() const
{
    QTextDocument* doc = document();
    const int ideal = int(std::ceil(doc->idealWidth()));
    // At the width the view was given (shown or not yet), where the document is laid out.
    const int w = width() > 0 && (isVisible() || testAttribute(Qt::WA_Resized)) ? width() : ideal;
    return {ideal, heightForWidth(qMax(1, w))};
}

QSize MdTextView::minimumSizeHint() const
{
    return {10, 0};
}

namespace {
// The selection of `selection` with each block that continues a paragraph cut in parts joined to
// the block before it as the text stood; null when the selection crosses no such place.
std::unique_ptr<QTextDocument> joinedSelection(const QTextCursor& selection)
{
    const QTextDocument* doc = selection.document();
    const int end = selection.selectionEnd();
    bool crosses = false;
    for (QTextBlock b = doc->findBlock(selection.selectionStart()).next(); b.isValid() && b.position() <= end && !crosses;
         b = b.next())
        crosses = b.blockFormat().hasProperty(md::JoinsPrevious);
    if (!crosses)
        return nullptr;
    auto joined = std::make_unique<QTextDocument>();
    joined->setUndoRedoEnabled(false);
    QTextCursor(joined.get()).insertFragment(QTextDocumentFragment(selection));
    for (QTextBlock b = joined->lastBlock(); b.isValid() && b != joined->firstBlock();) {
        const QTextBlock before = b.previous();
        if (b.blockFormat().hasProperty(md::JoinsPrevious)) {
            const QString between = b.blockFormat().stringProperty(md::JoinsPrevious);
            QTextCursor join(b);
            join.deletePreviousChar();
            join.insertText(between);
        }
        b = before;
    }
    return joined;
}
}  // namespace

QMimeData* MdTextView::createMimeDataFromSelection() const
{
    // The break opportunities that long runs were given are not part of the text.
    std::unique_ptr<QMimeData> rich(QTextBrowser::createMimeDataFromSelection());
    auto* out = new QMimeData;
    if (rich) {
        // The bands of a long table copy as the one table they show, and the parts of a long
        // paragraph as the one paragraph they are.
        const QTextCursor sel = textCursor();
        QString text = MdTableBands::plainText(document(), sel.selectionStart(), sel.selectionEnd());
        const std::unique_ptr<QTextDocument> joined = text.isNull() ? joinedSelection(sel) : nullptr;
        if (text.isNull())
            text = joined ? joined->toPlainText() : rich->text();
        out->setText(text.remove(kBreakOpportunity));
        if (rich->hasHtml())
            out->setHtml((joined ? QTextDocumentFragment(joined.get()).toHtml() : rich->html()).remove(kBreakOpportunity));
    }
    return out;
}

void MdTextView::changeEvent(QEvent* e)
{
    QTextBrowser::changeEvent(e);
    // A new font (the text edit hands it to the document) lays the text out anew.
    if (e->type() == QEvent::FontChange) {
        m_fits.clear();
        updateGeometry();
    }
}

void MdTextView::showEvent(QShowEvent* e)
{
    // The view never scrolls: the text edit's first showing would only bring its cursor into
    // sight, and measuring where the cursor stands shapes the whole paragraph it is in and keeps
    // that shaping for as long as the view lives (tens of megabytes over a long reply).
    QWidget::showEvent(e);
}

void MdTextView::resizeEvent(QResizeEvent* e)
{
    QTextBrowser::resizeEvent(e);
    // Only a new width changes where the lines break. A new height leaves the text as it is
    // laid out now, also where a layout last asked about another width: a scroll area about to
    // show its scroll bar asks for the narrower width, gives the view a new height at the old
    // width and then the narrower width, and laying the text out again in between is in vain.
    // What is painted or pointed at is laid out at the view's width first (layOutAtShownWidth).
    if (e->oldSize().width() == e->size().width())
        return;
    layOutAt(width());
    placeEmbeds();
    followHeight();
}

void MdTextView::paintEvent(QPaintEvent* e)
{
    layOutAtShownWidth();
    QTextBrowser::paintEvent(e);
}

bool MdTextView::viewportEvent(QEvent* e)
{
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
    case QEvent::HoverMove:
    case QEvent::ToolTip:
    case QEvent::ContextMenu:
        layOutAtShownWidth();
        break;
    default:
        break;
    }
    // A picture's description shows over the whole of it (the text's own tooltip would show it
    // only past the picture's middle, where the nearest position is the one after it).
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        QRect box;
        const QTextImageFormat image = pictureAt(help->pos(), &box);
        if (image.isValid() && !image.toolTip().isEmpty()) {
            QToolTip::showText(help->globalPos(), image.toolTip(), viewport(), box);
            return true;
        }
    }
    // A picture that shows as a link opens as one; a press that selected text opens nothing.
    if (e->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(e);
        const QString url = me->button() == Qt::LeftButton && !textCursor().hasSelection() ? pictureLinkAt(me->position().toPoint()) : QString();
        const bool handled = QTextBrowser::viewportEvent(e);
        if (!url.isEmpty() && isWebUrl(QUrl(url)))
            QDesktopServices::openUrl(QUrl(url));
        return handled;
    }
    if (e->type() == QEvent::MouseMove || e->type() == QEvent::HoverMove) {
        const bool handled = QTextBrowser::viewportEvent(e);
        const QPoint pos = e->type() == QEvent::MouseMove ? static_cast<QMouseEvent*>(e)->position().toPoint()
                                                          : static_cast<QHoverEvent*>(e)->position().toPoint();
        if (!pictureLinkAt(pos).isEmpty())
            viewport()->setCursor(Qt::PointingHandCursor);
        return handled;
    }
    return QTextBrowser::viewportEvent(e);
}

QTextImageFormat MdTextView::pictureAt(const QPoint& pos, QRect* box) const
{
    if (m_wanted.isEmpty())
        return {};
    QTextDocument* doc = document();
    const QPointF scrolled(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const QPointF at = pos + scrolled;
    const int hit = doc->documentLayout()->hitTest(at, Qt::FuzzyHit);
    // The character after the point or the one before it.
    for (int p : {hit, hit - 1}) {
        if (p < 0 || p >= doc->characterCount() - 1)
            continue;
        const QTextBlock block = doc->findBlock(p);
        QTextLayout* layout = block.layout();
        if (!layout)
            continue;
        const int rel = p - block.position();
        QTextCursor c(doc);
        c.setPosition(p + 1);
        const QTextCharFormat f = c.charFormat();
        if (!f.isImageFormat() || doc->characterAt(p) != QChar::ObjectReplacementCharacter)
            continue;
        const QTextLine line = layout->lineForTextPosition(rel);
        if (!line.isValid())
            continue;
        const QPointF origin = doc->documentLayout()->blockBoundingRect(block).topLeft();
        const QRectF taken(origin.x() + line.cursorToX(rel), origin.y() + line.y(), line.cursorToX(rel + 1) - line.cursorToX(rel),
                           line.height());
        if (!taken.contains(at))
            continue;
        if (box)
            *box = taken.translated(-scrolled).toAlignedRect();
        return f.toImageFormat();
    }
    return {};
}

QString MdTextView::pictureLinkAt(const QPoint& pos) const
{
    const QTextImageFormat image = pictureAt(pos);
    if (!image.isValid() || (m_pictures && m_pictures->state(image.name()) == MdPictures::State::Shown))
        return {};
    return image.name();
}

void MdTextView::placeEmbeds()
{
    QTextDocument* doc = document();
    for (auto& e : m_handler->embeds()) {
        if (!e.widget || e.position < 0)
            continue;
        const QTextBlock block = doc->findBlock(e.position);
        QTextLayout* layout = block.layout();
        if (!layout)
            continue;
        doc->documentLayout()->blockBoundingRect(block);  // lays the block out
        const int rel = e.position - block.position();
        const QTextLine line = layout->lineForTextPosition(rel);
        if (!line.isValid())
            continue;
        const QPointF origin = layout->position();
        const qreal x = origin.x() + line.cursorToX(rel);
        const qreal baseline = origin.y() + line.y() + line.ascent();
        e.widget->setGeometry(QRect(QPoint(int(x), int(baseline - e.size.height() / 2.0)), e.size));
    }
}

QVariant MdTextView::loadResource(int, const QUrl&)
{
    // Rich text from a reply loads nothing: its pictures come through pictureFor, over http(s).
    return {};
}

const QImage* MdTextView::pictureFor(const QString& url)
{
    if (!m_wanted.contains(url)) {
        m_wanted << url;
        if (m_pictures)
            m_pictures->want(url, lineWrapColumnOrWidth());
    }
    if (!m_pictures) {
        // A view just made is placed in its reply right after: the pictures are asked for then.
        if (!m_findingPictures) {
            m_findingPictures = true;
            QTimer::singleShot(0, this, &MdTextView::findPictures);
        }
        return nullptr;
    }
    return m_pictures->image(url);
}

const QImage* MdTextView::image(const QString& url) const
{
    return m_pictures ? m_pictures->image(url) : nullptr;
}

int MdTextView::picturesPending() const
{
    if (!m_pictures)
        return int(m_wanted.size());
    int n = 0;
    for (const QString& url : m_wanted)
        n += m_pictures->state(url) == MdPictures::State::Coming ? 1 : 0;
    return n;
}

void MdTextView::findPictures()
{
    m_findingPictures = false;
    if (m_pictures)
        return;
    for (QObject* o = parent(); o && !m_pictures; o = o->parent())
        m_pictures = o->findChild<MdPictures*>(QString(), Qt::FindDirectChildrenOnly);
    if (!m_pictures)
        m_pictures = new MdPictures(this);
    connect(m_pictures, &MdPictures::changed, this, [this](const QString& url) {
        if (m_wanted.contains(url))
            picturesChanged();
    });
    bool known = false;
    for (const QString& url : m_wanted) {
        m_pictures->want(url, lineWrapColumnOrWidth());
        known = known || m_pictures->state(url) != MdPictures::State::Coming;
    }
    if (known)
        picturesChanged();
}

void MdTextView::picturesChanged()
{
    // Pictures that come together are laid out together.
    if (m_relayoutPending)
        return;
    m_relayoutPending = true;
    QTimer::singleShot(0, this, [this] {
        m_relayoutPending = false;
        document()->markContentsDirty(0, document()->characterCount());
        m_fits.clear();
        updateGeometry();
        viewport()->update();
    });
}
