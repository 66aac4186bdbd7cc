/*
 * Encodes a text as UTF-8 with libqrencode at error correction level M and paints the dark modules
 * into a square white image.
 */
#include "zo_qrcode.h"

#include <QPainter>
#include <algorithm>
#include <memory>
#include <qrencode.h>

QImage zoQrImage(const QString& text, int size, int margin)
{
    const QByteArray bytes = text.toUtf8();
    std::unique_ptr<QRcode, void (*)(QRcode*)> code(QRcode_encodeString8bit(bytes.constData(), 0, QR_ECLEVEL_M),
                                                    QRcode_free);
    if (!code || code->width <= 0 || size <= 2 * margin)
        return QImage();
    const int modules = code->width;
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    // Whole pixels per module, so no seams show between them; the code is centred.
    const int cell = std::max(1, (size - 2 * margin) / modules);
    // With size 240, margin 10 and 29 modules, cell is 220 / 29 = 7, the code is 203 pixels wide
    // and origin is 18.
    const int origin = (size - cell * modules) / 2;
    for (int y = 0; y < modules; ++y)
        for (int x = 0; x < modules; ++x)
            if (code->data[y * modules + x] & 1)
                p.fillRect(QRect(origin + x * cell, origin + y * cell, cell, cell), Qt::black);
    return image;
}
