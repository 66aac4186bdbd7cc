#pragma once

#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QWidget>

namespace velnor {

// A still picture of a window shown over it while the window's native surface is made anew (its
// composition turning to OpenGL for a first web view): the window is blank, black under a
// software OpenGL, until its first frame in the new composition, and the picture hides that. The
// cover goes once told, after a few seconds at the latest, and as soon as the window moves,
// resizes, hides or closes, loses the focus to another program or goes to another screen (the
// cover is drawn above every window: it must never stay over another program). It takes no input: clicks and keys reach the window below.
class WindowCover : public QWidget {
public:
    // Covers a visible window on a platform with native windows; null where there is nothing to
    // cover (headless platforms draw no native window, a hidden window shows nothing).
    static WindowCover* cover(QWidget* window);

    // While set, the window's own remaking (its native window destroyed and made anew, which
    // can take its focus or exposure for a moment) does not end the cover.
    void setRemaking(bool remaking) { m_remaking = remaking; }

    // Hides the cover and frees the picture.
    void finish();

    static constexpr int kSafetyTimeoutMs = 3000;

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WindowCover(QWidget* window, const QPixmap& picture);

    QPointer<QWidget> m_window;
    QPixmap m_picture;
    QRect m_geometry;
    bool m_remaking = false;
};

}  // namespace velnor
