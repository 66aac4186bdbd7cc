#include "zo_plain_text.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QHelpEvent>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPointer>
#include <QTextDocument>
#include <QToolTip>
#include <QUrl>
#include <atomic>

QLabel* zoPlain(QLabel* label)
{
    if (label)
        label->setTextFormat(Qt::PlainText);
    return label;
}

QString zoPlainTip(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    // Qt's own conversion: escaped, line breaks kept, wrapped as a tooltip wraps.
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

namespace {

std::atomic<int> g_richTextRefusals{0};

// What a refused picture shows: one transparent pixel. A null answer would make Qt read the
// picture's name as a file itself.
QVariant richTextPlaceholder()
{
    ++g_richTextRefusals;
    QImage pixel(1, 1, QImage::Format_ARGB32);
    pixel.fill(Qt::transparent);
    return pixel;
}

// An inline "data:" picture, decoded only when its size is within the bounds.
QVariant richTextInlinePicture(const QUrl& url)
{
    const QString whole = url.toString(QUrl::FullyEncoded);
    const int comma = whole.indexOf(QLatin1Char(','));
    if (comma < 0 || whole.size() > zo_rich_text::kMaxInlineBytes * 2)
        return richTextPlaceholder();
    const QString head = whole.left(comma);
    QByteArray payload = QByteArray::fromPercentEncoding(whole.mid(comma + 1).toLatin1());
    if (head.endsWith(QLatin1String(";base64"), Qt::CaseInsensitive))
        payload = QByteArray::fromBase64(payload);
    if (payload.size() > zo_rich_text::kMaxInlineBytes)
        return richTextPlaceholder();
    QBuffer buffer(&payload);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || qint64(size.width()) * size.height() > zo_rich_text::kMaxInlinePixels)
        return richTextPlaceholder();
    QImage image = reader.read();
    if (image.isNull())
        return richTextPlaceholder();
    return image;
}

QVariant richTextResource(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    // Web addresses go on to the document's own loader (a reply's view fetches them; a label
    // fetches nothing), and the program's compiled-in pictures load as they are.
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("qrc"))
        return {};
    if (scheme.isEmpty() && url.path().startsWith(QLatin1String(":/")))
        return {};
    if (scheme == QLatin1String("data"))
        return richTextInlinePicture(url);
    // A local file, a relative name (resolved against the working folder), any other scheme.
    return richTextPlaceholder();
}

// Every widget's tooltip shows as typed: Qt would show one that looks like markup as rich text.
class PlainToolTipFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ToolTip || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        const QString tip = widget->toolTip();
        if (tip.isEmpty() || !Qt::mightBeRichText(tip))
            return false;
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), zoPlainTip(tip), widget, QRect(),
                           widget->toolTipDuration());
        return true;
    }
};

void installRichTextGuardAtStart()
{
    zo_rich_text::installGuard();
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(installRichTextGuardAtStart)

namespace zo_rich_text {

int refusedResources()
{
    return g_richTextRefusals.load();
}

void installGuard()
{
    QTextDocument::setDefaultResourceProvider(richTextResource);
    static QPointer<QObject> filter;
    if (!filter && QCoreApplication::instance()) {
        filter = new PlainToolTipFilter(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(filter);
    }
}

}  // namespace zo_rich_text
