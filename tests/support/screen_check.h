#pragma once
// Looking at a built screen as a person would: text that does not fit its widget, text too faint
// against what is painted behind it, icons that vanish into their background, pictures that did
// not resolve; and waiting until a screen has finished loading from the service.

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <vector>

class QLabel;

namespace testsupport {

// The contrast ratio of two colours (1 to 21), as the accessibility guidelines define it.
double contrastRatio(const QColor& a, const QColor& b);

// Qt's tooltip label while a tooltip shows, null otherwise.
QLabel* shownToolTipLabel();
// What the tooltip on screen shows, as a person reads it: the label's text when it shows it as
// typed, the text its markup renders to otherwise; empty when no tooltip shows.
QString shownToolTip();

// The screen's pixels in `area` (global coordinates): the root window's, whichever window of
// whichever program draws there; null for an empty area.
QImage screenPixels(const QRect& area);
// The share of the screen's pixels in `area` (global coordinates) within a few steps of
// `colour`, read every `step` pixels.
double shareOnScreen(const QRect& area, const QColor& colour, int step = 4);

// The share of the pixels of `area` (in `widget`'s coordinates) that the screen shows as the
// program paints them (the widget drawn in software, where a web page's window draws nothing),
// read every `step` pixels from `first` on.
double shownAsPainted(QWidget* widget, const QRect& area, int step = 2, int first = 0);

// The most frequent colour of `image` inside `area`: what a text or icon there stands on.
QColor dominantColour(const QImage& image, const QRect& area);

// The problems a person would see on `root`, as painted into `shot` (root->grab()), one line
// each, naming the widget by its object name or class and its text:
//   "clipped": text that needs more room than its widget gives, without wrapping or eliding;
//   "contrast": text below 4.5:1 against what is painted behind it, measured from the drawn glyphs
//     (labels, buttons, choices, fields, item views, rich texts and views that paint their own text);
//   "outline": a check box, radio button, framed field or scroll bar below 3:1 against its background;
//   "icon": an icon-only button, or the icon beside a push button's text, that stays below 3:1
//     against the button's background everywhere;
//   "track": a scroll bar whose track stands out from the page it scrolls (a solid or hatched bar);
//   "picture": a picture that did not resolve (see unresolvedPictures).
QStringList screenProblems(QWidget* root, const QImage& shot);

// The pictures asked for on `root` that did not resolve, by name.
QStringList unresolvedPictures(QWidget* root);

// Watches every network reply that the program starts, so a test can wait until none is open.
class ReplyWatch : public QObject {
public:
    ReplyWatch();
    ~ReplyWatch() override;
    // Replies started and not yet finished.
    int open() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    mutable std::vector<QPointer<QObject>> m_children;
};

// True once no reply is open and no progress indicator shows on `page`, checked over a few turns
// of the event loop; false when that did not happen within `timeoutMs`.
bool waitSettled(const ReplyWatch& watch, QWidget* page, int timeoutMs = 30000);

// The dark theme (or the light one) while it lives; then the theme that was on before.
class ThemeFor {
public:
    explicit ThemeFor(bool dark);
    ~ThemeFor();
    ThemeFor(const ThemeFor&) = delete;
    ThemeFor& operator=(const ThemeFor&) = delete;

private:
    bool m_wasDark;
};

}  // namespace testsupport
