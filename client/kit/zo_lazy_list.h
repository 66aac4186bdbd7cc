#pragma once
// A scrolling column of rows of differing heights (a chat's records), of which only the rows in
// sight, and after a frame a screen's height around them, exist as widgets. The other rows keep the height
// they had when last measured, or an estimate while they never were. When rows above the ones
// in sight change height, what is in sight stays where it is on the screen; a list scrolled to
// its end stays at its end. While the list is hidden (its page left for another) no row has a
// widget: the rows keep their heights, and the ones in sight are made again when it shows.

#include <QEvent>
#include <QPointer>
#include <QScrollArea>
#include <functional>
#include <vector>

class ZoLazyList : public QScrollArea {
    Q_OBJECT
public:
    struct Rows {
        // A new widget for the row, a child of `parent`.
        std::function<QWidget*(int row, QWidget* parent)> make;
        // Shows the row's data in a widget that `make` made for it.
        std::function<void(int row, QWidget* widget)> update;
        // The row's likely height at a width, before its widget was ever measured.
        std::function<int(int row, int width)> estimate;
    };

    explicit ZoLazyList(Rows rows, QWidget* parent = nullptr);

    int rowCount() const { return int(m_rows.size()); }
    // The rows from `first` on are new (their widgets go) and the list has `count` rows; with
    // `toEnd` the list shows its end, else what was in sight stays.
    void resetFrom(int first, int count, bool toEnd = false);
    // The row's data changed: the row's widget shows it again, or its estimate is made again.
    void updateRow(int row);
    // To the end of the list now.
    void scrollToEnd();
    // The row's widget, or null while the row is out of sight.
    QWidget* rowWidget(int row) const;
    int builtCount() const;
    // The rows keep to a column of at most this width, centred.
    void setMaxColumnWidth(int width);
    // Places the rows now instead of on the next turn of the event loop.
    void settle() { place(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Row {
        QWidget* widget = nullptr;
        int height = -1;        // -1: to be estimated
        bool measured = false;  // the height is its widget's, not an estimate
    };
    void place();
    void placeOnce();
    void schedule();
    void build(int row, int x, int width);
    void drop(int row);
    void recomputeOffsets();
    int rowAt(int y) const;
    static int heightOf(QWidget* w, int width);
    // Asks for the rows around the ones in sight, after the frame that shows these (posted while
    // that frame is painted).
    static QEvent::Type marginsEvent();
    // Deletes the widgets of rows dropped before the frame just painted (posted while it is).
    static QEvent::Type droppedEvent();

    Rows m_make;
    QWidget* m_canvas;
    std::vector<Row> m_rows;
    std::vector<int> m_offsets;  // each row's top, and the end of the last
    int m_maxWidth = QWIDGETSIZE_MAX;
    int m_width = -1;  // the column width of the estimates
    bool m_toEnd = false;
    bool m_placing = false;
    bool m_again = false;
    bool m_scheduled = false;
    bool m_withMargins = false;  // this placing makes the rows around the ones in sight too
    bool m_marginsWanted = false;  // the rows around are asked for when the next frame paints
    bool m_marginsPosted = false;
    bool m_hidden = false;  // hidden by a page change: no widgets until it shows again
    // Widgets of rows dropped, deleted after the next frame the list shows (a hidden list's at
    // the latest when m_dropTimer fires).
    std::vector<QPointer<QWidget>> m_dropped;
    bool m_droppedPosted = false;
    class QTimer* m_dropTimer = nullptr;
    void deleteDropped();
};
