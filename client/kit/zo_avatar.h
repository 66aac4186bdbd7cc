#pragma once
// A user's picture in a circle, fetched once from its URL; the built-in picture while it loads
// and when it cannot be loaded.

#include <QLabel>
#include <QPixmap>

class BoundedNetworkManager;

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
    int m_size;
    QString m_url;
    bool m_builtIn = true;
    // Only while a picture loads: it keeps a connection and a thread of its own.
    BoundedNetworkManager* m_http = nullptr;
};
