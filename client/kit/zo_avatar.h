#pragma once
// A user's picture in a circle, fetched once from its URL; the built-in picture while it loads
// and when it cannot be loaded.

#include <QLabel>
#include <QPixmap>
#include <QPointer>

class BoundedNetworkManager;
class QNetworkReply;

class ZoAvatar : public QLabel {
    Q_OBJECT
public:
    ZoAvatar(int size, QWidget* parent = nullptr);
    // Fetches `url` (nothing happens for the URL already shown or loading).
    void setUrl(const QString& url);
    QString url() const { return m_url; }
    bool showsBuiltIn() const { return m_builtIn; }
    static QPixmap builtInPicture(int size);
    // `source` filling a circle of `size`, centred and cut to it.
    static QPixmap circled(const QPixmap& source, int size);

signals:
    void loaded(bool ok);

private:
    void showPicture(const QPixmap& picture, bool builtIn);
    // A fetched picture is decoded on a worker to the avatar's size; the built-in picture shows
    // until then.
    void decodeFetched(const QByteArray& bytes);
    int m_size;
    int m_fetch = 0;  // counts the addresses asked for: a picture decoded for an earlier one is dropped
    QString m_url;
    bool m_builtIn = true;
    // Only while a picture loads: it keeps a connection and a thread of its own.
    BoundedNetworkManager* m_http = nullptr;
    // The fetch of m_url; a reply that is not this one is dropped, even for the same address.
    QPointer<QNetworkReply> m_current;
};
