#include "zo_cache_name.h"

#include <QCryptographicHash>
#include <QUrl>

namespace velnor {

QString urlForPrint(const QString& url)
{
    const qsizetype q = url.indexOf(QLatin1Char('?'));
    return q < 0 ? url : url.left(q);
}

QString cacheFileName(const QString& url)
{
    const QString path = urlForPrint(url);
    QString last = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    last = QUrl::fromPercentEncoding(last.toUtf8());
    // Only plain characters; no separators, no leading dots, bounded length.
    QString safe;
    for (QChar c : last)
        safe += (c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('.') || c == QLatin1Char('-')
                        || c == QLatin1Char('_')
                    ? c
                    : QChar(QLatin1Char('_'));
    while (safe.startsWith(QLatin1Char('.')))
        safe.remove(0, 1);
    QString base = safe, ext;
    const qsizetype dot = safe.lastIndexOf(QLatin1Char('.'));
    // An extension only when it looks like one (short, letters and digits).
    if (dot > 0 && safe.size() - dot - 1 >= 1 && safe.size() - dot - 1 <= 8) {
        bool plain = true;
        for (qsizetype k = dot + 1; k < safe.size(); ++k)
            plain = plain && safe.at(k).isLetterOrNumber();
        if (plain) {
            base = safe.left(dot);
            ext = safe.mid(dot);
        }
    }
    if (base.isEmpty())
        base = QStringLiteral("file");
    base = base.left(80);
    // Two URLs that end in the same name never share a file.
    const QString tag = QString::fromLatin1(QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(12));
    return base + QLatin1Char('-') + tag + ext;
}

}  // namespace velnor
