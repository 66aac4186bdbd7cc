#pragma once
// The program's own pictures and pages, compiled in as resources under the names the screens give
// them ("assets/images/logo.png", "assets/html/app-embedded-page-en.html"). Nothing is read from
// the working folder, so a folder someone else controls cannot change what the program shows.
// Pictures are drawn at the size they are shown at (most are vector art), so they stay sharp.

#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

// The resource of a picture or page (":/assets/images/logo.png"), or an empty text when the
// program has none by that name; such a name is kept in the list of misses.
QString zoPicturePath(const QString& name);

// The picture at `size` logical pixels, for the screen's pixel ratio. As with QPixmap::scaled,
// Qt::KeepAspectRatio fits it inside `size`, Qt::IgnoreAspectRatio stretches it; with
// Qt::KeepAspectRatioByExpanding it covers `size` and is cut to it, centred. A null pixmap when
// the name does not resolve.
QPixmap zoPicture(const QString& name, const QSize& size, Qt::AspectRatioMode mode = Qt::KeepAspectRatio);
inline QPixmap zoPicture(const QString& name, int side, Qt::AspectRatioMode mode = Qt::KeepAspectRatio)
{
    return zoPicture(name, QSize(side, side), mode);
}
// The picture `width` wide (or `height` high), the other side by its own proportions.
QPixmap zoPictureToWidth(const QString& name, int width);
QPixmap zoPictureToHeight(const QString& name, int height);
// The size zoPictureToWidth draws the picture at, without drawing it; empty when the name does
// not resolve.
QSize zoPictureSizeToWidth(const QString& name, int width);
// The picture covering a circle `size` across, cut to it.
QPixmap zoRoundPicture(const QString& name, int size);
// The picture as an icon, drawn afresh at every size it is asked for; a null icon when missing.
QIcon zoPictureIcon(const QString& name);

// The text of a compiled-in page (UTF-8); empty when the name does not resolve.
QString zoPageText(const QString& name);

// The names asked for that did not resolve, each once, in the order first asked. Tests that walk
// the screens read it; nothing else needs it.
QStringList zoPictureMisses();
void zoClearPictureMisses();

// What the pictures drawn at their sizes hold in memory, in KiB, and the most they may hold
// (the least recently used go first). The memory bench reads it.
qsizetype zoPictureCacheKiB();
qsizetype zoPictureCacheBoundKiB();
