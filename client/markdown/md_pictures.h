#pragma once
// The pictures of one reply: fetched over http(s) and decoded on a worker thread to the size they
// are shown at, within a bound on the pixels of each and on the pixels of all of them. A picture
// that is still coming, failed, or is over a bound shows as a link to its address.

#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>

class BoundedNetworkManager;

class MdPictures : public QObject {
    Q_OBJECT
public:
    // A picture shown larger than this shows as a link.
    static constexpr qint64 kMaxShownPixels = 4LL * 1024 * 1024;
    // What all the pictures of one reply may show together; those past it show as links.
    static constexpr qint64 kMaxReplyPixels = 16LL * 1024 * 1024;
    // Pictures fetched at once; the others wait their turn.
    static constexpr int kFetchesAtOnce = 2;

    enum class State { Coming, Shown, Link };

    explicit MdPictures(QObject* parent = nullptr);
    ~MdPictures() override;

    // The picture at `url` (http or https), shown in text `room` pixels wide (0: not known yet):
    // asked for the first time, it is fetched and decoded to that width at most.
    void want(const QString& url, int room);
    State state(const QString& url) const;
    // The picture as decoded; null unless shown.
    const QImage* image(const QString& url) const;
    // Pictures asked for that are not shown nor links yet.
    int coming() const;
    // The addresses asked for, in order.
    const QStringList& requested() const { return m_requested; }

    // Decodes `bytes` to at most `room` pixels wide (0: its own width), within the bounds, taking
    // what it shows from `budget` (pixels left to the reply); a null image when it may not show.
    // Runs on any thread.
    static QImage decode(const QByteArray& bytes, int room, std::atomic<qint64>& budget, QString* why = nullptr);

signals:
    // A picture came, or will show as a link for good.
    void changed(const QString& url);

private:
    struct Entry {
        State state = State::Coming;
        int room = 0;
        bool started = false;
        QImage image;
    };
    void startFetches();
    void fetch(const QString& url);
    void settle(const QString& url, const QImage& image);

    QHash<QString, Entry> m_entries;
    QStringList m_requested;
    QStringList m_waiting;  // asked for, not fetched yet
    int m_fetching = 0;     // fetched or decoded now
    BoundedNetworkManager* m_net = nullptr;
    std::shared_ptr<std::atomic<qint64>> m_budget;
};
