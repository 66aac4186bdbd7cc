#pragma once
// One run of rich text of a markdown view: a read-only, selectable, self-sizing text browser
// whose document holds typeset formulas and embedded controls as text objects.

#include "markdown/tex/tex_formula.h"

#include <QPointer>
#include <QTextBrowser>
#include <QTextObjectInterface>
#include <memory>
#include <vector>

class MdPictures;
class MdTextView;
class QTextDocument;
class QTextImageFormat;

namespace md {
enum ObjectType { FormulaObject = QTextFormat::UserObject + 1, EmbedObject = QTextFormat::UserObject + 2 };
enum ObjectProperty { ObjectIndex = QTextFormat::UserProperty + 1, ObjectSource = QTextFormat::UserProperty + 2 };
// A block that continues the paragraph of the block before it (a long paragraph is built in
// parts, each a block of its own): what stood between them in the text, a blank or nothing, which
// copying puts back in place of the break between the blocks.
enum BlockProperty { JoinsPrevious = QTextFormat::UserProperty + 3 };
}  // namespace md

// Sizes and paints the objects of one document: formulas, the boxes of embedded widgets, and
// pictures, which the view that shows the document fetches (see MdPictures); until a picture is
// shown, and without a view, it shows as a link.
class MdObjectHandler : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    struct FormulaEntry {
        std::shared_ptr<const tex::Formula> formula;
        QColor color;
        bool inlineMode = true;
    };
    struct EmbedEntry {
        QPointer<QWidget> widget;
        QSize size;
        int position = -1;
    };
    using QObject::QObject;
    // The controls in the text go with it: shown or not, they belong to no other text.
    ~MdObjectHandler() override;

    int addFormula(FormulaEntry e);
    int addEmbed(QWidget* w, QSize size);
    // Forgets the formulas from `index` on (the text that showed them is gone).
    void dropFormulasFrom(int index)
    {
        if (index >= 0 && size_t(index) < m_formulas.size())
            m_formulas.resize(size_t(index));
    }
    // Forgets the controls from `index` on, and deletes them (the text that held them is gone).
    void dropEmbedsFrom(int index);
    void setEmbedPosition(int index, int position) { m_embeds[size_t(index)].position = position; }
    std::vector<EmbedEntry>& embeds() { return m_embeds; }
    const std::vector<FormulaEntry>& formulas() const { return m_formulas; }
    // Handles the document's objects, its pictures as `view` shows them.
    void registerOn(QTextDocument* doc, MdTextView* view = nullptr);

    QSizeF intrinsicSize(QTextDocument* doc, int posInDocument, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int posInDocument,
                    const QTextFormat& format) override;

    // Space below an inline formula so that its middle meets the middle of the text line.
    static qreal inlinePadding(const tex::Formula& f, const QFont& font);
    // The space a display formula keeps above and below itself. It belongs to the formula's
    // own box: a block's margins would vanish at the top and the bottom of a document.
    static constexpr qreal kDisplayMargin = 16;
    // What a picture shows as a link: its description, else its address.
    static QString pictureLinkText(const QTextImageFormat& format);

private:
    QSizeF pictureSize(QTextDocument* doc, const QTextImageFormat& format);
    void drawPicture(QPainter* painter, const QRectF& rect, QTextDocument* doc, const QTextImageFormat& format);

    QPointer<MdTextView> m_view;
    std::vector<FormulaEntry> m_formulas;
    std::vector<EmbedEntry> m_embeds;
};

class MdTextView : public QTextBrowser {
    Q_OBJECT
public:
    // Takes the document (and the handler, a child of it). A `width` above 0 is the width the
    // view will be shown at: the document is then laid out once, at that width.
    MdTextView(QTextDocument* doc, MdObjectHandler* handler, const QColor& text, const QColor& link,
               QWidget* parent = nullptr, int width = 0);

    // Shows another document (and its handler) in place of the current one.
    void adopt(QTextDocument* doc, MdObjectHandler* handler);
    // Shows the controls that text added to the document since brought along.
    void showNewEmbeds();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    MdObjectHandler* handler() const { return m_handler; }

    // Remote images: the addresses this text asked for (never local files).
    QStringList requestedImages() const { return m_wanted; }
    // The picture at `url` as decoded, or null while it shows as a link; asks for it the first
    // time (the text lays its pictures out again as they come).
    const QImage* pictureFor(const QString& url);
    // The picture at `url` as decoded, or null; asks for nothing.
    const QImage* image(const QString& url) const;
    // Pictures this text asked for that are neither shown nor links for good yet.
    int picturesPending() const;

protected:
    QVariant loadResource(int type, const QUrl& name) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    bool viewportEvent(QEvent* e) override;
    QMimeData* createMimeDataFromSelection() const override;
    void changeEvent(QEvent* e) override;

private:
    // A layout's height holds for a range of widths: down to the width at which its fullest
    // line would no longer fit, the lines break where they do; and when no line was wrapped
    // (each ends its paragraph or a line break), they break there at any greater width too.
    struct Fit {
        int minWidth = 0;
        int width = 0;
        int maxWidth = 0;
        int height = 0;
    };
    const Fit* fitFor(int width) const;
    Fit measure(int width) const;  // of the document as it is laid out now
    void contentChanged();
    // Lays the document out at `width` unless it is laid out at it now; whether it was.
    bool layOutAt(int width) const;
    void layOutAtShownWidth();
    // After a layout at the view's width that no layout asked for: the height measured at that
    // width is dropped, and the layout around told, when the text's height changed with it.
    void followHeight();
    void placeEmbeds();
    // The pictures of the reply the view is part of (of its own when it is part of none).
    void findPictures();
    void picturesChanged();
    // The picture at `pos` in the viewport and the box it takes there; an invalid format where
    // none is.
    QTextImageFormat pictureAt(const QPoint& pos, QRect* box = nullptr) const;
    // The address of the picture shown as a link at `pos` in the viewport; empty where none is.
    QString pictureLinkAt(const QPoint& pos) const;

    MdObjectHandler* m_handler;
    mutable std::vector<Fit> m_fits;  // for the current content
    QStringList m_wanted;             // pictures asked for
    QPointer<MdPictures> m_pictures;
    bool m_findingPictures = false;
    bool m_relayoutPending = false;
    bool m_placesEmbeds = false;  // follows the document's size with its controls
};

// True for the only schemes that rich text may load or open.
bool isWebUrl(const QUrl& url);
