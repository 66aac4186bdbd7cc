/*
 * Shows one element of a flow as a card: a toolbar while it is selected, a header, and one editor
 * for each entry of the "properties" object in its JSON record. refresh() is the way in for data:
 * it scales the parts by the page's zoom, rebuilds toolbar and editors when they no longer fit,
 * then has updateEditor() write the stored values into the widgets. Edits go the other way: a
 * handler finds its property again by key, stores "value" and marks the page changed. The card
 * keeps the element's id and looks the element up when needed. The shadow falls outside the card,
 * so an event filter paints it on the parent.
 */
#include "af_flow_design_card.h"

#include "af_flow_design.h"
#include "kit/zo_plain_text.h"
#include "kit/zo_common_controls.h"
#include "kit/zo_common_dialogs.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "kit/zo_icons.h"
#include "workspace/zo_keyvalue.h"
#include "service/zo_task.h"
#include "gen_l10n/app_localizations.h"

#include <QComboBox>
#include <qdrawutil.h>
#include <QEvent>
#include <QFrame>
#include <QGraphicsBlurEffect>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The deepest shadow drawn: an elevation read from a file may be any number.
constexpr double kMaxElevation = 24;
// Opaque grey: the fade at the shadow's rim comes from the blur alone.
const QColor kShadowGrey(128, 128, 128);

// Rounds a zoomed measure to whole pixels, and never to less than 1, so nothing vanishes at a
// small zoom: 8 * 0.05 is 0.4, rounds to 0 and comes back as 1. A plain 0 comes back as 1 too.
int cardPx(double v)
{
    return std::max(1, int(std::lround(v)));
}

// Text to show for any JSON value: a string without its quotes, nothing for null or a missing
// member, and the JSON form of the rest, so 5 gives "5" and true gives "true".
QString cardText(const Json& value)
{
    if (value.is_string())
        return toQString(value.get<std::string>());
    if (value.is_null())
        return {};
    return toQString(value.dump());
}

// Records may hold numbers as text, so "12" reads as 12. Text that is not wholly a number, such as
// "12 px" or an empty string, gives the fallback, as do null, booleans, arrays and objects.
double cardNumber(const Json& value, double fallback)
{
    if (value.is_number())
        return value.get<double>();
    if (value.is_string()) {
        bool ok = false;
        const double v = toQString(value.get<std::string>()).toDouble(&ok);
        if (ok)
            return v;
    }
    return fallback;
}

// Reads a member without adding it. A missing key, or a map that is no object, gives a reference
// to one shared null, so calls can be chained without tests. Otherwise the reference points into
// the map and must not be kept across a change to it.
const Json& cardMember(const Json& map, const char* key)
{
    static const Json none;
    if (!map.is_object())
        return none;
    auto it = map.find(key);
    return it == map.end() ? none : *it;
}

// A rounded rectangle in a colour of the theme, taken when it paints: the card's frame (with the
// element's border), the boxes of the editors. Painted rather than styled, so a card with a dozen
// editors is not restyled as a whole at every zoom.
class CardPanel : public QFrame {
public:
    enum class Fill { Background, Panel };
    CardPanel(Fill fill, QWidget* parent) : QFrame(parent), m_fill(fill) {}

    // Changes repaint only when the look changed.
    void setLook(double radius, const QColor& border, double borderWidth)
    {
        // A border from a file may be any number: none when it is not a positive one, and never
        // thicker than half the panel.
        const double width = std::isfinite(borderWidth) && borderWidth > 0 ? borderWidth : 0;
        // The cleaned width is compared, not the one passed in: a NaN is unequal even to itself
        // and would cause a repaint at every call.
        if (radius == m_radius && border == m_border && width == m_borderWidth)
            return;
        m_radius = radius;
        m_border = border;
        m_borderWidth = width;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The colours are read at each paint, so the panel keeps only which fill it has and needs
        // no call when the theme changes.
        const zo_theme_color& c = zo_theme::theme();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double w = std::min(m_borderWidth, std::min(width(), height()) / 2.0);
        // The border's outer edge is the panel's edge, its corners of the whole radius.
        const QRectF outline = QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2);
        // A pen is centred on its path, so the path is inset by half the width and its radius
        // shrinks as much. With radius 8 and border 4 the path lies 2 inside with radius 6, and
        // the stroke's outer edge has radius 8 again.
        const double radius = std::max(0.0, m_radius - w / 2);
        painter.setPen(w > 0 ? QPen(m_border, w) : QPen(Qt::NoPen));
        painter.setBrush(m_fill == Fill::Background ? c.background : c.panel);
        painter.drawRoundedRect(outline, radius, radius);
    }

private:
    Fill m_fill;
    double m_radius = 0;
    QColor m_border;
    double m_borderWidth = 0;
};

// The card's header, with a line in the theme's border colour along its bottom.
class CardHeader : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // One pixel high at any zoom; the height is read at each paint, so the line stays at the
        // bottom after a resize.
        painter.fillRect(QRect(0, height() - 1, width(), 1), zo_theme::theme().border);
    }
};

// The grey shadow of a card with corners of `radius`, blurred by `blur`, cut in nine: corners drawn
// as they are, edges and middle stretched, so one small picture made once serves every card of
// that radius. The blur reaches `reach` beyond the outline; the corner pieces are `corner` square.
struct ShadowTile {
    QPixmap picture;
    int reach = 0;
    int corner = 0;
};

// Returns the picture with the measures needed to cut it. Radius 8 and blur 5.2 give a reach of 7,
// a corner of 22 and a side of 45: two corners and a single pixel between them to stretch.
ShadowTile cardShadowTile(int radius, double blur, qreal dpr)
{
    ShadowTile tile;
    tile.reach = int(std::ceil(blur)) + 1;
    // The blur spreads inwards as well as outwards, so a corner piece holds the reach outside, the
    // radius, and the reach again inside. Beyond that the edge looks the same along its length and
    // can be stretched.
    tile.corner = radius + 2 * tile.reach;
    const int side = 2 * tile.corner + 1;
    // The blur enters the key with two decimals, so 5.199 and 5.201 share one picture. The pixel
    // ratio is part of it because screens of different density need different pictures.
    const QString key = QStringLiteral("velnor-card-shadow:%1:%2:%3").arg(radius).arg(blur, 0, 'f', 2).arg(dpr);
    // Reach and corner are already set here, so a hit returns a complete tile. The cache may drop
    // a picture at any time, in which case it is simply drawn again.
    if (QPixmapCache::find(key, &tile.picture))
        return tile;
    // Blurred by the graphics effect's own filter: a blur effect of a 2.5th of the radius blurs as
    // a drop-shadow effect of that radius does.
    QGraphicsScene scene;
    // Nothing here is deleted by hand: the item takes the effect, the scene takes the item, and
    // the scene ends with this function.
    auto* shape = new QGraphicsPathItem;
    QPainterPath outline;
    const double inner = side - 2 * tile.reach;
    outline.addRoundedRect(QRectF(tile.reach, tile.reach, inner, inner), radius, radius);
    shape->setPath(outline);
    shape->setPen(Qt::NoPen);
    shape->setBrush(kShadowGrey);
    auto* effect = new QGraphicsBlurEffect;
    effect->setBlurRadius(blur / 2.5);
    effect->setBlurHints(QGraphicsBlurEffect::PerformanceHint);
    shape->setGraphicsEffect(effect);
    scene.addItem(shape);
    // Sized in device pixels but drawn in logical ones: a side of 45 at ratio 2 makes a 90 by 90
    // image, and the ratio set next lets the painter still work in 45 by 45.
    QImage image(QSize(side, side) * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    // A new image has undefined contents, and the blurred rim needs a transparent ground.
    image.fill(Qt::transparent);
    {
        // The block around this painter ends it before the image is moved into the pixmap; an
        // image must not be moved while it is being painted on.
        QPainter painter(&image);
        scene.render(&painter, QRectF(0, 0, side, side), QRectF(0, 0, side, side));
    }
    tile.picture = QPixmap::fromImage(std::move(image));
    QPixmapCache::insert(key, tile.picture);
    return tile;
}

// The toolbar's icons: links cut, resize and mapping.
enum class CardGlyph { LinkOff, Resize, Mapping };

QIcon cardGlyph(CardGlyph glyph, const QColor& color)
{
    const ZoIcon icon = glyph == CardGlyph::LinkOff ? ZoIcon::LinkOff : glyph == CardGlyph::Resize ? ZoIcon::OpenInFull : ZoIcon::SwapHoriz;
    return zoIcon(icon, color);
}

}  // namespace

// Makes the parts that last as long as the card. Their sizes, the texts and the editors come from
// the refresh() at the end; the toolbar is made only once the element is selected.
AIFlowNodeCard::AIFlowNodeCard(AIFlowDesignHomepage* page, FlowElement& element, QWidget* parent)
    : QWidget(parent), m_page(page), m_elementId(element.id)
{
    setObjectName(QStringLiteral("nodeCardBody"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_toolbarArea = new QWidget(this);
    m_toolbarArea->setObjectName(QStringLiteral("toolbarArea"));
    auto* toolbarRow = new QHBoxLayout(m_toolbarArea);
    toolbarRow->setContentsMargins(0, 0, 0, 0);
    toolbarRow->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(m_toolbarArea);

    m_card = new CardPanel(CardPanel::Fill::Background, this);
    m_card->setObjectName(QStringLiteral("nodeCard"));
    // The stretch gives the card all the height that the fixed toolbar area leaves.
    column->addWidget(m_card, 1);
    auto* cardColumn = new QVBoxLayout(m_card);
    m_card->installEventFilter(this);  // its shadow follows its place and size
    m_scroll = new QScrollArea(m_card);
    m_scroll->setObjectName(QStringLiteral("nodeCardScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    // The content is held to the width of the view, so it scrolls only up and down.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    cardColumn->addWidget(m_scroll);
    // Has no parent yet: setWidget() below hands it to the scroll area, which then owns it.
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("nodeCardContent"));
    m_contentColumn = new QVBoxLayout(m_content);
    m_contentColumn->setContentsMargins(0, 0, 0, 0);
    m_contentColumn->setSpacing(0);
    // Keeps a few editors together at the top instead of spreading them over a tall card.
    m_contentColumn->setAlignment(Qt::AlignTop);

    m_header = new CardHeader(m_content);
    m_header->setObjectName(QStringLiteral("nodeHeader"));
    auto* headerRow = new QHBoxLayout(m_header);
    m_icon = new QLabel(m_header);
    headerRow->addWidget(m_icon);
    auto* names = new QVBoxLayout;
    names->setSpacing(0);
    m_title = zoPlain(new QLabel(m_header));
    m_title->setObjectName(QStringLiteral("nodeTitle"));
    m_name = zoPlain(new QLabel(m_header));
    m_name->setObjectName(QStringLiteral("nodeName"));
    names->addWidget(m_title);
    names->addWidget(m_name);
    headerRow->addLayout(names, 1);
    m_contentColumn->addWidget(m_header);
    m_scroll->setWidget(m_content);
    // Must come after setWidget(), which switches this fill on.
    m_content->setAutoFillBackground(false);  // the card's own background shows through
    refresh(element);
}

// Looked up anew at each call, since the element may have been removed in the meantime. Callers
// must test for null.
FlowElementPtr AIFlowNodeCard::element() const
{
    return m_page ? m_page->dashboard().findElementById(m_elementId) : nullptr;
}

// Points into the element's own record, so writing through it changes the flow itself. It is null
// when the page, the element, the key or an object under that key is missing. Handlers fetch it at
// each use and do not keep it, because a change to the record can leave it dangling.
Json* AIFlowNodeCard::property(const std::string& key) const
{
    const FlowElementPtr e = element();
    if (!e || !e->data.is_object())
        return nullptr;
    auto props = e->data.find("properties");
    if (props == e->data.end() || !props->is_object())
        return nullptr;
    auto it = props->find(key);
    if (it == props->end() || !it->is_object())
        return nullptr;
    return &*it;
}

// The order of the tests decides when several fit. An integer with both "maximum" and "dict" is a
// Spin, and a string with "dict" and "maxLength" is a Dropdown. A number without "maximum" or
// "dict" falls through to Line.
AIFlowNodeCard::EditorKind AIFlowNodeCard::editorKind(const Json& property)
{
    const Json& type = cardMember(property, "type");
    if ((type == "integer" || type == "number") && property.contains("maximum"))
        return EditorKind::Spin;
    if (property.is_object() && property.contains("dict"))
        return EditorKind::Dropdown;
    if (property.is_object() && property.contains("maxLength") && type == "string")
        return EditorKind::MultiLine;
    if (type == "object")
        return EditorKind::Object;
    return EditorKind::Line;
}

// A "maxLength" of exactly 1024, or one that cannot be read, gives 3 lines; 1025 gives 9. Both the
// field's height in makeEditor() and its box's in updateEditor() come from this, so the two stay
// matched.
int AIFlowNodeCard::multiLineCount(const Json& property)
{
    return cardNumber(cardMember(property, "maxLength"), 0) > 1024 ? 9 : 3;
}

void AIFlowNodeCard::edited()
{
    if (m_page)
        m_page->setChanged(true);
}

// Replaces the whole toolbar, using m_zoom, which refresh() must have set before. The type and
// background it was made for are kept, so that refresh() can tell when it no longer fits.
void AIFlowNodeCard::buildToolbar(const QString& type)
{
    if (m_toolbar) {
        m_toolbar->hide();
        // Deleted by the event loop, not at once, so a button whose click is still being handled
        // stays valid.
        m_toolbar->deleteLater();
        m_toolbar = nullptr;
    }
    const double z = m_zoom;
    const zo_theme_color& c = zo_theme::theme();
    auto* bar = new QFrame(m_toolbarArea);
    bar->setObjectName(QStringLiteral("nodeToolbar"));
    const bool input = type == QLatin1String("FLOWINPUT");
    const bool output = type == QLatin1String("FLOWOUTPUT");
    // The widths follow the number of buttons: three for FLOWINPUT, two for FLOWOUTPUT, four
    // otherwise. Four need 4 * 24 + 3 * 4 + 2 * 4 = 116 at zoom 1, which fits in 125. A new button
    // needs a wider bar.
    bar->setFixedSize(cardPx((input ? 100 : output ? 70 : 125) * z), cardPx(40 * z));
    bar->setStyleSheet(QStringLiteral("QFrame#nodeToolbar { background: %1; border: 1px solid %2; border-radius: %3px; }")
                           .arg(c.background.name(), c.border.name())
                           .arg(cardPx(10 * z)));
    auto* row = new QHBoxLayout(bar);
    const int margin = cardPx(4 * z);
    row->setContentsMargins(margin, margin, margin, margin);
    row->setSpacing(cardPx(4 * z));
    // The actions take no argument and work on the page's selection. That fits because refresh()
    // shows the toolbar only on the selected element.
    auto button = [&](const QString& name, const QIcon& icon, const QString& tip, void (AIFlowDesignHomepage::*action)()) {
        auto* b = new QToolButton(bar);
        b->setObjectName(name);
        b->setAutoRaise(true);
        b->setIcon(icon);
        b->setToolTip(tip);
        b->setFixedSize(cardPx(24 * z), cardPx(24 * z));
        b->setIconSize(QSize(cardPx(20 * z), cardPx(20 * z)));
        // A guarded pointer, so a click after the page has gone does nothing.
        QPointer<AIFlowDesignHomepage> page = m_page;
        connect(b, &QToolButton::clicked, this, [page, action] {
            if (page)
                (page->*action)();
        });
        row->addWidget(b);
    };
    // FLOWINPUT and FLOWOUTPUT nodes are offered no delete button.
    if (!input && !output)
        button(QStringLiteral("deleteNode"), zoIcon(ZoIcon::Delete, c.deleteIcon), zhen(QStringLiteral("删除"), QStringLiteral("Delete")),
               &AIFlowDesignHomepage::deleteSelectedNode);
    button(QStringLiteral("deleteLinks"), cardGlyph(CardGlyph::LinkOff, c.text),
           zhen(QStringLiteral("删除链接"), QStringLiteral("Delete links")), &AIFlowDesignHomepage::deleteSelectedLinks);
    button(QStringLiteral("resizeNode"), cardGlyph(CardGlyph::Resize, c.text), zhen(QStringLiteral("调整大小"), QStringLiteral("Resize")),
           &AIFlowDesignHomepage::resizeSelected);
    if (!output)
        button(QStringLiteral("editMappings"), cardGlyph(CardGlyph::Mapping, c.text),
               zhen(QStringLiteral("参数映射"), QStringLiteral("Parameter mapping")), &AIFlowDesignHomepage::editSelectedMappings);
    row->addStretch(1);
    m_toolbarArea->layout()->addWidget(bar);
    m_toolbar = bar;
    m_toolbarType = type;
    m_toolbarBackground = c.background;
}

// Brings the card in line with the element and can be called at any time; widgets that still fit
// are kept. The id is taken again, so a card may be given another element.
void AIFlowNodeCard::refresh(FlowElement& element)
{
    m_elementId = element.id;
    const double z = m_page ? m_page->zoom() : 1.0;
    const bool zoomChanged = z != m_zoom;
    // Set before anything is built, since the toolbar and the editors take their zoom from this
    // member.
    m_zoom = z;
    const Json& record = element.data;
    const zo_theme_color& c = zo_theme::theme();
    // The element's size is used as it stands, while the measures below are multiplied by z.
    setFixedSize(cardPx(element.size.width()), cardPx(element.size.height()));

    // The toolbar of the selected node, or an empty gap: the card always starts 50z down.
    m_toolbarArea->setFixedHeight(cardPx(50 * z));
    const QString type = cardText(cardMember(record, "type"));
    // Compares addresses, so the caller must pass the very element the page holds; a copy would
    // never count as selected.
    const bool selected = m_page && m_page->selectedElement().get() == &element;
    const bool showToolbar = selected && !element.isResizing && m_page && m_page->editable();
    // Made again for another zoom, type or theme (its colours are in its style sheet).
    if (showToolbar && (!m_toolbar || zoomChanged || m_toolbarType != type || m_toolbarBackground != c.background))
        buildToolbar(type);
    // An unneeded toolbar is hidden and kept for the next selection; the area above the card keeps
    // its height.
    if (m_toolbar)
        m_toolbar->setVisible(showToolbar);

    // The card: the element's border marks the selection; the elevation casts a grey shadow at
    // every zoom (one picture per corner size, cut in nine). Its colours are the theme's, taken when it paints: after a switch of
    // theme the card is painted again.
    const int radius = cardPx(8 * z);
    static_cast<CardPanel*>(m_card)->setLook(radius, element.borderColor, element.borderThickness);
    const int inner = cardPx(8 * z);
    // The inner margin starts inside the border (of at most a few pixels from a sane file).
    const double thickness = std::isfinite(element.borderThickness) ? element.borderThickness : 0;
    // With a border of 2 at zoom 1 the margin is 8 + 2 = 10; without the added part the content
    // would sit closer to a thick border than to a thin one.
    const int frame = inner + std::clamp(int(std::ceil(thickness)), 0, 8);
    m_card->layout()->setContentsMargins(frame, frame, frame, frame);
    // A NaN fails the comparison and gives no shadow, and an infinite elevation ends at 24.
    const double elevation = element.elevation > 0.01 ? std::min(element.elevation, kMaxElevation) : 0;
    // The forced call is needed because a new corner radius changes the picture while the shadow's
    // rectangle may stay the same.
    if (elevation != m_elevation || radius != m_radius) {
        m_elevation = elevation;
        m_radius = radius;
        followShadow(true);
    }
    if (c.background != m_themeBackground) {
        m_themeBackground = c.background;
        update();
    }

    // Header: an empty square (records carry no icon), the title above the name.
    m_header->setFixedHeight(cardPx(55 * z));
    m_header->layout()->setContentsMargins(inner, inner, inner, inner);
    static_cast<QHBoxLayout*>(m_header->layout())->setSpacing(cardPx(10 * z));
    m_icon->setFixedSize(cardPx(20 * z), cardPx(20 * z));
    QFont titleFont = font();
    titleFont.setPixelSize(cardPx(18 * z));
    QFont nameFont = font();
    nameFont.setPixelSize(cardPx(8 * z));
    if (zoomChanged) {
        m_title->setFont(titleFont);
        m_name->setFont(nameFont);
    }
    // The names are shortened by hand, so the room is worked out here: a card 300 wide at zoom 1
    // leaves 300 - 16 - 20 - 10 - 16 - 12 = 226 for text. width() already has the new size from
    // setFixedSize() above. The floor of 10 keeps the result positive on a very narrow card.
    const int textWidth = std::max(10, width() - 2 * inner - cardPx(20 * z) - cardPx(10 * z) - 2 * inner - 12);
    const QString title = cardText(cardMember(record, "title"));
    const QString name = cardText(cardMember(record, "name"));
    m_title->setText(QFontMetrics(titleFont).elidedText(title, Qt::ElideRight, textWidth));
    // The tooltip has the full title, since the label may show it cut.
    m_title->setToolTip(title);
    m_name->setText(QFontMetrics(nameFont).elidedText(name, Qt::ElideRight, textWidth));

    // The editors: kept while the properties keep their keys and kinds at this zoom.
    std::vector<std::pair<std::string, EditorKind>> shape;
    const Json& props = cardMember(record, "properties");
    if (props.is_object())
        for (auto it = props.begin(); it != props.end(); ++it)
            shape.emplace_back(it.key(), editorKind(*it));
    if (shape != m_shape || zoomChanged) {
        m_shape = shape;
        buildContent(record);
    }
    // Runs after a rebuild as well, since buildEditors() leaves the choices, texts and lists
    // empty.
    for (Editor& editor : m_editors)
        if (const Json* p = property(editor.key))
            updateEditor(editor, *p);
}

void AIFlowNodeCard::buildContent(const Json& record)
{
    // The new editors show with the content, at once: a widget added to a shown layout shows on
    // its own a little later, and each such show asks the window system where the pointer is.
    const bool shown = m_content->isVisible();
    // If the content is not visible yet, the new editors simply appear together with it later.
    if (shown)
        m_content->hide();
    buildEditors(record);
    if (shown)
        m_content->show();
}

void AIFlowNodeCard::buildEditors(const Json& record)
{
    // Everything below the header goes; deleted later, since a change signal of one of these
    // editors may be what asked for the rebuild.
    while (m_contentColumn->count() > 1) {
        // Item 0 is the header and stays; each removal moves the next item to index 1.
        QLayoutItem* item = m_contentColumn->takeAt(1);
        // Gaps are items without a widget. A layout item does not own its widget, so the two are
        // deleted separately.
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // Its pointers lead to widgets that are about to be deleted, so nothing may reach them from
    // here on.
    m_editors.clear();
    const double z = m_zoom;
    m_contentColumn->addSpacing(cardPx(8 * z));
    const Json& props = cardMember(record, "properties");
    if (!props.is_object())
        return;
    QFont labelFont = font();
    labelFont.setPixelSize(cardPx(12 * z));
    for (auto it = props.begin(); it != props.end(); ++it) {
        Editor editor;
        editor.key = it.key();
        editor.kind = editorKind(*it);
        editor.title = zoPlain(new QLabel(cardText(cardMember(*it, "title")), m_content));
        editor.title->setObjectName(QStringLiteral("propertyTitle"));
        editor.title->setFont(labelFont);
        m_contentColumn->addWidget(editor.title);
        m_contentColumn->addSpacing(cardPx(8 * z));
        editor.box = new CardPanel(CardPanel::Fill::Panel, m_content);
        editor.box->setObjectName(QStringLiteral("propertyBox"));
        editor.box->setProperty("propertyKey", toQString(it.key()));
        auto* boxLayout = new QVBoxLayout(editor.box);
        // Inner margins: 8z (5z for the list editor); a one-line field fills its box, and the
        // number editor keeps 4z above and below, so its field has room in the 40z box.
        const int margin = cardPx((editor.kind == EditorKind::Object ? 5 : editor.kind == EditorKind::Line ? 0 : 8) * z);
        const int vertical = editor.kind == EditorKind::Spin ? cardPx(4 * z) : margin;
        boxLayout->setContentsMargins(margin, vertical, margin, vertical);
        editor.widget = makeEditor(editor, *it);
        boxLayout->addWidget(editor.widget);
        m_contentColumn->addWidget(editor.box);
        m_contentColumn->addSpacing(cardPx(8 * z));
        // Stored as a copy once its widgets are set; this is the list refresh() goes through to
        // update values.
        m_editors.push_back(editor);
    }
}

// Makes the widget for one property and connects it, leaving most of the filling to
// updateEditor(). The handlers share one pattern: stop if the card has gone, find the property by
// key, store the value, report the edit.
QWidget* AIFlowNodeCard::makeEditor(Editor& editor, const Json& property)
{
    const double z = m_zoom;
    // Copied because the handlers outlive the Editor passed in, which is a local of
    // buildEditors().
    const std::string key = editor.key;
    QPointer<AIFlowNodeCard> self(this);
    QFont font12 = font();
    font12.setPixelSize(cardPx(12 * z));
    switch (editor.kind) {
    case EditorKind::Spin: {
        const bool integer = cardMember(property, "type") == "integer";
        const double minimum = cardNumber(cardMember(property, "minimum"), 0);
        // A missing or unreadable maximum falls back to the minimum, leaving a range of one value.
        const double maximum = cardNumber(cardMember(property, "maximum"), minimum);
        const double value = cardNumber(cardMember(property, "value"), minimum);
        auto* spin = new SpinEdit(value, minimum, maximum, integer ? 0 : 2, [self, key](double v) {
            if (!self)
                return;
            if (Json* p = self->property(key)) {
                (*p)["value"] = v;
                self->edited();
            }
        }, z, editor.box);
        spin->setObjectName(QStringLiteral("propertySpin"));
        spin->field()->setFont(font12);
        return spin;
    }
    case EditorKind::Dropdown: {
        auto* combo = new QComboBox(editor.box);
        combo->setObjectName(QStringLiteral("propertyChoice"));
        combo->setFont(font12);
        combo->setFrame(false);
        // activated comes only from the user's choice, so the setCurrentIndex() in updateEditor()
        // does not end up here.
        connect(combo, &QComboBox::activated, this, [self, key, combo](int index) {
            if (!self || index < 0)
                return;
            Json* p = self->property(key);
            if (!p)
                return;
            const QString chosen = combo->itemText(index);
            (*p)["value"] = toStd(chosen);
            self->edited();
            // Choosing the "flowname" of a FLOW node means more than storing text: the page
            // applies the choice to the element before it is rebuilt. In other cases the value is
            // only stored.
            const FlowElementPtr e = self->element();
            if (e && key == "flowname" && cardMember(e->data, "type") == "FLOW")
                self->m_page->applyFlowChoice(*e, chosen);
            self->m_page->rebuild();
        });
        return combo;
    }
    case EditorKind::MultiLine: {
        auto* text = new QPlainTextEdit(editor.box);
        text->setObjectName(QStringLiteral("propertyText"));
        text->setFont(font12);
        text->setFrameShape(QFrame::NoFrame);
        text->viewport()->setAutoFillBackground(false);  // on the box's colour, as the other fields
        const int lines = multiLineCount(property);
        // The box's height less its top and bottom margins: 3 lines at zoom 1 give 80 - 16 = 64.
        // It must match the box height set in updateEditor() and the margin in buildEditors().
        text->setFixedHeight(cardPx((20 * lines + 20) * z) - 2 * cardPx(8 * z));
        // textChanged also fires when the program sets the text. The "refreshing" flag, raised by
        // updateEditor(), keeps such a change from being stored and reported as an edit.
        connect(text, &QPlainTextEdit::textChanged, this, [self, key, text] {
            if (!self || text->property("refreshing").toBool())
                return;
            if (Json* p = self->property(key)) {
                (*p)["value"] = toStd(text->toPlainText());
                self->edited();
            }
        });
        // A double tap edits the text in the larger dialog.
        text->viewport()->installEventFilter(this);
        // Tells eventFilter() which property was double-clicked. It is set on the viewport because
        // mouse events arrive there and not at the text widget.
        text->viewport()->setProperty("propertyKey", toQString(key));
        return text;
    }
    case EditorKind::Object: {
        auto* controller = new keyValueListController(Json::array(), editor.box);
        auto* list = new keyValueList(controller, [self, key](keyValueListController* c) {
            if (!self)
                return;
            if (Json* p = self->property(key)) {
                (*p)["value"] = c->value;
                self->edited();
                // Rows may have been added or removed, and the height of the box depends on their
                // number.
                self->m_page->rebuild();
            }
        }, z, editor.box);
        list->setObjectName(QStringLiteral("propertyObject"));
        return list;
    }
    case EditorKind::Line: {
        auto* line = new QLineEdit(editor.box);
        line->setObjectName(QStringLiteral("propertyLine"));
        line->setFont(font12);
        line->setFrame(false);
        line->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        line->setFixedHeight(cardPx(40 * z));
        // textEdited comes only from typing, so the setText() in updateEditor() needs no flag as
        // the multi-line text does.
        connect(line, &QLineEdit::textEdited, this, [self, key](const QString& t) {
            if (!self)
                return;
            if (Json* p = self->property(key)) {
                (*p)["value"] = toStd(t);
                self->edited();
            }
        });
        return line;
    }
    }
    // Reached only by a kind outside the enum; the caller always gets a widget it can add to the
    // layout.
    return new QWidget(editor.box);
}

// Writes the stored value into a widget and sets the height of its box. A number or text field
// that has the focus is left alone, so a refresh does not overwrite what is being typed.
void AIFlowNodeCard::updateEditor(Editor& editor, const Json& property)
{
    const double z = m_zoom;
    static_cast<CardPanel*>(editor.box)->setLook(cardPx(8 * z), QColor(), 0);
    editor.title->setText(cardText(cardMember(property, "title")));
    const Json& value = cardMember(property, "value");
    switch (editor.kind) {
    case EditorKind::Spin: {
        auto* spin = static_cast<SpinEdit*>(editor.widget);
        if (!spin->field()->hasFocus())
            spin->setValue(cardNumber(value, cardNumber(cardMember(property, "minimum"), 0)));
        editor.box->setFixedHeight(cardPx(40 * z));
        break;
    }
    case EditorKind::Dropdown: {
        auto* combo = static_cast<QComboBox*>(editor.widget);
        QStringList items;
        const Json& dict = cardMember(property, "dict");
        if (dict.is_array())
            for (const Json& d : dict)
                items << cardText(d);
        QStringList shown;
        for (int i = 0; i < combo->count(); ++i)
            shown << combo->itemText(i);
        const QSignalBlocker block(combo);
        // Filled again only when the choices differ.
        if (shown != items) {
            combo->clear();
            combo->addItems(items);
        }
        // A value that is not among the choices gives index -1, which shows no choice at all.
        combo->setCurrentIndex(items.indexOf(cardText(value)));
        editor.box->setFixedHeight(cardPx(40 * z));
        break;
    }
    case EditorKind::MultiLine: {
        auto* text = static_cast<QPlainTextEdit*>(editor.widget);
        const QString wanted = cardText(value);
        // Setting equal text is avoided because setPlainText() resets the cursor and the undo
        // history.
        if (!text->hasFocus() && text->toPlainText() != wanted) {
            text->setProperty("refreshing", true);
            text->setPlainText(wanted);
            text->setProperty("refreshing", false);
        }
        editor.box->setFixedHeight(cardPx((20 * multiLineCount(property) + 20) * z));
        break;
    }
    case EditorKind::Object: {
        auto* list = static_cast<keyValueList*>(editor.widget);
        // The writable property is needed because a missing "value" is created here as an empty
        // object. This does not call edited(). The this-> is required, as the parameter hides the
        // method's name.
        Json* p = this->property(editor.key);
        if (p && !p->contains("value"))
            (*p)["value"] = Json::object();
        // Read again from the property: if "value" was only just added, the reference taken above
        // still means the shared null.
        const Json& v = p ? (*p)["value"] : value;
        Json rows = Json::array();
        int n = 0;
        // An array is used as the rows, and n counts them. An object becomes a single row holding
        // all its pairs, and n counts the pairs: {"a":1,"b":2} is one row with n = 2, so the box
        // is 20 * 2 + 30 = 70 high at zoom 1. Anything else gives no rows and a height of 30.
        if (v.is_array()) {
            rows = v;
            n = int(v.size());
        } else if (v.is_object()) {
            if (!v.empty())
                rows.push_back(v);
            n = int(v.size());
        }
        list->controller()->value = rows;
        list->redraw();
        editor.box->setFixedHeight(cardPx((20 * n + 30) * z));
        break;
    }
    case EditorKind::Line: {
        auto* line = static_cast<QLineEdit*>(editor.widget);
        const QString wanted = cardText(value);
        if (!line->hasFocus() && line->text() != wanted)
            line->setText(wanted);
        editor.box->setFixedHeight(cardPx(40 * z));
        break;
    }
    }
}

// ---- the shadow ----
// It lies partly outside the card, so the card's parent (the element's view, whose margin holds
// the link handles) paints it, under the card.

QRect AIFlowNodeCard::shadowArea() const
{
    // Tests only whether the card itself was hidden, so the area is also right while the window
    // has not been shown yet.
    if (m_elevation <= 0 || !parentWidget() || isHidden())
        return {};
    const int offset = int(std::lround(m_elevation));
    // Must be the reach cardShadowTile() finds for a blur of 1.3 times the elevation, or the
    // picture would be stretched out of shape. For elevation 4 the offset is 4 and the reach 7: a
    // 200 by 100 card at (10, 60) gets an area of 214 by 114 at (7, 57).
    const int reach = int(std::ceil(1.3 * m_elevation)) + 1;
    // In the parent's coordinates: m_card's position counts from this widget, so this widget's own
    // position is added.
    const QRect card(pos() + m_card->pos(), m_card->size());
    return card.translated(offset, offset).adjusted(-reach, -reach, reach, reach);
}

// Has the parent repaint the shadow after a change. Without lookChanged it does nothing while the
// rectangle is the same, so it is cheap to call on every move or resize.
void AIFlowNodeCard::followShadow(bool lookChanged)
{
    const QRect area = shadowArea();
    if (area == m_shadowArea && !lookChanged)
        return;
    if (QWidget* parent = parentWidget()) {
        // Both places are repainted: the old one to wipe the shadow left there, the new one to
        // draw it.
        parent->update(m_shadowArea);
        parent->update(area);
    }
    m_shadowArea = area;
}

// Draws on the parent during its paint event, within the region being repainted. The area is
// worked out afresh, so it fits the card's present place even if m_shadowArea lags behind.
void AIFlowNodeCard::paintShadow(QWidget* on, const QRegion& dirty)
{
    const QRect area = shadowArea();
    if (area.isEmpty() || !dirty.intersects(area))
        return;
    const ShadowTile tile = cardShadowTile(m_radius, 1.3 * m_elevation, on->devicePixelRatioF());
    QPainter painter(on);
    // The corners need room side by side: with a corner of 22 the area must be at least 44 both
    // ways. Below that the whole picture is squeezed into the area.
    if (area.width() >= 2 * tile.corner && area.height() >= 2 * tile.corner) {
        // The middle lies under the card: only the border around it is drawn.
        const QMargins corners(tile.corner, tile.corner, tile.corner, tile.corner);
        painter.setClipRegion(dirty.subtracted(area.marginsRemoved(corners)));
        qDrawBorderPixmap(&painter, area, corners, tile.picture);
    } else {
        painter.setClipRegion(dirty);
        painter.drawPixmap(area, tile.picture);  // a card smaller than the corners
    }
}

bool AIFlowNodeCard::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ParentAboutToChange:
        // The old parent can only be reached now, before the change: the filter is taken off it
        // and the shadow wiped from it.
        if (QWidget* parent = parentWidget()) {
            parent->removeEventFilter(this);
            parent->update(m_shadowArea);
        }
        // The rectangle was in the old parent's coordinates and means nothing in the new one.
        m_shadowArea = QRect();
        break;
    case QEvent::ParentChange:
        if (QWidget* parent = parentWidget())
            parent->installEventFilter(this);
        followShadow(true);
        break;
    // Hiding is among these because shadowArea() is then empty, which makes the parent wipe the
    // old shadow.
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        followShadow(false);
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

// Serves three kinds of objects: the parent, whose paint event draws the shadow first; m_card,
// whose place sets the shadow's; and the viewports of multi-line texts, for the double click.
bool AIFlowNodeCard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Paint) {
        paintShadow(parentWidget(), static_cast<QPaintEvent*>(event)->region());
        return false;  // the parent paints as ever, over it
    }
    // The layout can move m_card inside this widget while the widget itself stays put, so event()
    // alone would miss it.
    if (watched == m_card && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        followShadow(false);
        return false;
    }
    if (event->type() == QEvent::MouseButtonDblClick) {
        // An object without this property gives an empty key, and its double click goes on as
        // usual.
        const std::string key = toStd(watched->property("propertyKey").toString());
        if (!key.empty() && property(key)) {
            QPointer<AIFlowNodeCard> self(this);
            auto* doc = new QTextDocument(this);
            // Taken from the record, which the textChanged handler keeps in step with the field.
            doc->setPlainText(cardText(cardMember(*property(key), "value")));
            velnor::startTask(editText(doc, this, [self, key, doc](const QString& text) {
                doc->deleteLater();
                if (!self)
                    return;
                // Looked up again, since the element or its property may have gone while the
                // dialog was open.
                if (Json* p = self->property(key)) {
                    (*p)["value"] = toStd(text);
                    self->edited();
                    self->m_page->rebuild();
                }
            }));
            // The double click is used up here, so the field does not also select a word.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
