#pragma once
// The one markdown view of the program (chat replies, bot panel, summaries, translations).
// Takes a text that may grow while a reply streams and re-renders only the changed tail.

#include "markdown/md_config.h"

#include <QElapsedTimer>
#include <QWidget>
#include <vector>

class QVBoxLayout;

class Zo_MarkdownView : public QWidget {
    Q_OBJECT
public:
    explicit Zo_MarkdownView(QWidget* parent = nullptr);
    explicit Zo_MarkdownView(const MarkdownConfig& config, QWidget* parent = nullptr);
    ~Zo_MarkdownView() override;

    // Shows the text. When it extends the text shown, only the last chunk onwards is rendered
    // again; chunks whose text did not change keep their widgets.
    void setMarkdown(const QString& text);
    const QString& markdown() const { return m_hasTarget ? m_target : m_incoming.isEmpty() ? m_text : m_incoming; }
    // Renders a text that waits for the next frame now, and has its height reach the layout
    // around the view on the next turn of the event loop instead of the next frame.
    void flush() const;
    // Whether pieces arriving within one frame render together (on by default).
    void setFramePacing(bool on) { m_framePacing = on; }
    void setConfig(const MarkdownConfig& config);
    const MarkdownConfig& config() const { return m_config; }

    // The widgets of the chunks, in order (rich-text runs, code blocks, containers).
    QList<QWidget*> chunkWidgets() const;
    int chunkCount() const
    {
        flush();
        return int(m_chunks.size());
    }
    // How many chunks (or parts of one) have been rendered since the view was made.
    int renderCount() const { return m_renders; }
    // Whether some of the text set is not shown yet: a view on screen builds a long text a slice
    // a turn of the event loop, so that frames keep coming; flush() builds the rest at once.
    bool isBuilding() const { return m_pending || !m_incoming.isEmpty() || m_firstUnbuilt < m_chunks.size(); }
    // A description of what is shown, for comparing two renderings.
    QString describe() const;
    // As wide as the widest chunk wants; as tall as the text is at the view's width.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Always the height of the text as it is now, also while its layout waits for a frame.
    int heightForWidth(int width) const override;

signals:
    void contentChanged();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Where a part of a chunk built in parts ends (see md::paragraphCuts): in the chunk's text
    // (at a cut, or where the text ended), in its document, and its formulas and controls.
    struct Part {
        int end = 0;
        bool cut = false;
        int docEnd = 0;
        int formulas = 0;
        int embeds = 0;
        qreal endMargin = 0;  // the space below its last block, before the next part joined it
    };
    struct Chunk {
        int start = 0;
        QString text;
        QWidget* widget = nullptr;
        bool built = false;        // the widget shows the text whole
        std::vector<Part> parts;   // the parts built into the widget's document, when in parts
        qsizetype bandsShown = -1; // a table built a band a step: the length of the text it shows
    };
    // Renders a chunk; a rich-text view given in `reuse` shows the result when it fits.
    QWidget* renderChunk(const QString& text, QWidget* reuse = nullptr);
    void apply();
    // Cuts the text into chunks again from the chunk `firstChunk` on, which begins at `scanFrom`;
    // `appended`: the text before the end of the chunks there were only grew at its end since.
    void rebuildFrom(size_t firstChunk, int scanFrom, bool appended);
    // Builds the chunks that wait: all of them, or on screen as many as a slice of a turn holds
    // (at least one step), the rest on the next turn. While a piece that extends the text is
    // taken, a chunk below the view's bottom waits for the next frame (see outOfSight).
    void buildWaiting(bool all);
    // Whether a chunk lies below what the view shows now: its widget was placed at or below the
    // view's bottom, or the nearest one above it ends there. The view grows to it once a frame.
    bool outOfSight(size_t idx) const;
    // One step of building a chunk: the whole chunk, its next part, or the next band of rows of
    // a table; the characters of the text it read, or -1 when it waits for the text still being
    // taken (see takeIncoming).
    qsizetype buildStep(size_t idx);
    // A step of building a long table: its header and first band of rows, or the next band added
    // to them as a table that streams in is (see extendTable), laid out before the step ends; -1
    // when the chunk is no table of more than a band, else the characters read.
    qsizetype buildTableBand(size_t idx);
    // Shows `w` as the chunk's widget in place of the one it had.
    void setChunkWidget(size_t idx, QWidget* w);
    void showUsedGroups();
    // A slice built after the text was set: the groups are laid out anew and listeners told.
    void builtLater();
    // Where the piece of the text set that is taken next, from `from` on, ends.
    qsizetype incomingPieceEnd(qsizetype from) const;
    // Takes the next piece of the text set (all of it), and builds; false when none waits.
    bool takeIncoming(bool all);
    static bool endsFinal(const Chunk& shown, const Chunk& now);
    // Adds plain words that extend the last line of a shown rich-text chunk to its document,
    // where they render exactly as a full rendering would; false when they may not.
    static bool extendInPlace(const Chunk& shown, const Chunk& now, QWidget* widget);
    // Adds the rows that a table chunk grew by to its shown table, and renders again only the
    // row that was cut short; false when the chunk is not a table that grew by rows alone.
    bool extendTable(const Chunk& shown, const Chunk& now, QWidget* widget) const;
    QVBoxLayout* groupLayout(size_t chunkIndex);
    static constexpr size_t kGroupSize = 24;
    static constexpr int kSpacing = 8;
    // Whether a chunk shows a table of more than one band, or builds one a band a step.
    bool holdsLongTable() const;
    // The view's width changed: the rows of long tables below what shows are built again, a band
    // a step, at the new width.
    void rebandTables();
    // Places the groups one below the other at the view's width, each as tall as its text.
    void layoutGroups();
    // Tells the layout around the view that its height changed: at once when a frame has
    // passed since it was last told, else when the frame has passed.
    void scheduleGeometry();
    void publishGeometry();

    MarkdownConfig m_config;
    QString m_text;     // rendered, and the pieces that extend it waiting for a frame (m_grown)
    QString m_target;   // asked for, until rendered (m_hasTarget)
    QString m_incoming; // asked for and rendered in part: m_text is taken from it a piece a turn
    bool m_pending = false;   // a text waits to be rendered: m_target, or what m_text grew by
    bool m_hasTarget = false;
    bool m_grown = false;
    bool m_framePacing = true;
    static constexpr qint64 kFrameMs = 16;
    QElapsedTimer m_lastRender;
    class QTimer* m_frameTimer = nullptr;
    std::vector<Chunk> m_chunks;
    std::vector<QWidget*> m_groups;
    QElapsedTimer m_lastGeometry;
    bool m_layoutPending = false;  // a layout of the groups is posted
    bool m_geometryNow = false;    // flushed: that layout tells the layout around at once
    class QTimer* m_geometryTimer = nullptr;
    int m_renders = 0;
    bool m_deferOutOfSight = false;  // building for a piece that extends the text
    bool m_deferred = false;         // chunks out of sight wait for the next frame
    size_t m_firstUnbuilt = 0;  // chunks before it are built
    bool m_buildingAll = false;  // building what waits at once: a table is built whole
    int m_bandedWidth = -1;      // the width the bands of long tables were last built at
    // While the rows of long tables taken away at a new width are built again, the view keeps
    // the height it had, so that what lies below stays where the list around it scrolled to.
    int m_heightKept = 0;
    // The cells of a long table that stay laid out when the width changes (the rest are built
    // again a step at a time), and the plain lines past a table's bound that a step adds.
    static constexpr int kRebandKeptCells = 512;
    static constexpr int kPlainLinesAStep = 128;
    class QTimer* m_buildTimer = nullptr;
    class QTimer* m_settleTimer = nullptr;  // takes a table's last row as whole
    QElapsedTimer m_turn;  // since the turn's work on the view began
    static constexpr qint64 kSliceMs = 12;
    static constexpr qsizetype kBuiltAtOnce = 4096;  // characters built in any turn
    static constexpr qsizetype kTakenPerTurn = 64 * 1024;
};
