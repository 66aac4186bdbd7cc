#pragma once
// A text as a QR code image (libqrencode), black on white with a quiet margin.

#include <QImage>
#include <QString>

// `size` pixels square including `margin` on each side; a null image when the text does not fit.
QImage zoQrImage(const QString& text, int size, int margin);
