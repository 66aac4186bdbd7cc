// The back office's dealer and device pages as the stand-in adds to them: the dealers' pictures,
// and a returned pen leaving the dealer's list.

#include "standin.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <httplib.h>

namespace standin {

namespace {

// A dealer's picture: a rounded square of its colour holding a white house. Shapes only: the
// stand-in program has no font database (no GUI application).
std::string dealerPicturePng(unsigned rgb)
{
    QImage image(96, 96, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgb(rgb));
        p.drawRoundedRect(QRectF(0, 0, 96, 96), 20, 20);
        p.setBrush(Qt::white);
        p.drawPolygon(QPolygonF({QPointF(48, 18), QPointF(80, 46), QPointF(16, 46)}));
        p.drawRect(QRectF(26, 46, 44, 32));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

}  // namespace

void installBackofficeDeviceRoutes(Standin& s)
{
    // Dealers 1 and 2 have a picture; the others' paths lead nowhere.
    const std::pair<int, unsigned> pictures[] = {{1, 0x1E88E5}, {2, 0x43A047}};
    for (const auto& [id, colour] : pictures) {
        const unsigned rgb = colour;
        s.route("GET", "/img/odm" + std::to_string(id) + ".png",
                [rgb](Call& c) { c.replyText(dealerPicturePng(rgb), "image/png"); });
    }

    // A returned pen leaves the dealer's list.
    if (Handler unbind = s.routeFor("GET", "/backend/unbinddevice"))
        s.route("GET", "/backend/unbinddevice", [unbind](Call& c) {
            unbind(c);
            if (Json::parse(c.res.body, nullptr, false).value("code", -1) != 0)
                return;
            Json& devices = c.data["backoffice"]["devices"];
            const std::string devid = c.param("devid").value_or("");
            for (auto it = devices.begin(); it != devices.end(); ++it)
                if ((*it)[0] == devid) {
                    devices.erase(it);
                    break;
                }
        });
}

}  // namespace standin
