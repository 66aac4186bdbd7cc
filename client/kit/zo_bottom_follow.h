#pragma once
// Keeps a scroll area at its newest end while its content grows, as long as the user leaves it
// there: whoever scrolls up to read is not pulled down again until they come back to the end.

#include <QObject>

class QAbstractScrollArea;
class QScrollBar;

class ZoBottomFollow : public QObject {
public:
    explicit ZoBottomFollow(QAbstractScrollArea* area);

    bool pinned() const { return m_pinned; }
    // Back to the end now, and following again.
    void pin();
    // Whether the growth of the text handed over now is followed (it is, unless told otherwise).
    // A writer says so with each text it hands over: the growth comes a little later, when the
    // layouts have placed the text, and is judged by when it was written. A finished text that
    // is opened to read stays at its top.
    void setFollowing(bool on) { m_following = on; }

private:
    QScrollBar* m_bar;
    bool m_pinned = true;
    bool m_following = true;
};
