// The message bar and the chat bubble, driven through their widgets.

#include "kit/zo_bubble_text.h"
#include "kit/zo_message_sendbar.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QToolButton>
#include <QTest>

// Qt Test runs the private slots as test cases. A slot ending in _data fills the table for the
// slot with the same base name, which then runs once per row.
class TestMessageBar : public QObject {
    Q_OBJECT
private slots:
    void sendTrimmed_data();
    void sendTrimmed();
    void shiftEnterAddsLinesUpToThree();
    void bubbleWidthFollowsWindow();
    void outline_data();
    void outline();
};

void TestMessageBar::sendTrimmed_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("byEnter");
    QTest::addColumn<QString>("sent");  // null: nothing sent, the field keeps its text
    // The expected value is a null QString, not an empty one, because sendTrimmed() picks its
    // branch with isNull().
    QTest::newRow("blanks and line breaks, icon") << "  \n \n\t" << false << QString();
    QTest::newRow("blanks and line breaks, Enter") << "  \n \n\t" << true << QString();
    QTest::newRow("spaces, text, line break, icon") << "  T\n" << false << "T";
    QTest::newRow("spaces, text, line break, Enter") << "  T\n" << true << "T";
    QTest::newRow("inner line breaks kept") << "a\nb " << true << "a\nb";
}

void TestMessageBar::sendTrimmed()
{
    QFETCH(QString, typed);
    QFETCH(bool, byEnter);
    QFETCH(QString, sent);
    QStringList got;
    // The callback appends to got by reference, so got is declared first and outlives the bar.
    Zo_MessageBar bar({new QLabel("x")}, "Ask", [&](const QString& t) { got << t; });
    bar.resize(400, 80);
    bar.show();
    QCOMPARE(bar.field()->placeholderText(), QStringLiteral("Ask"));
    // Setting the text directly puts line breaks in the field without key presses, so nothing can
    // be sent before the Enter or click below.
    bar.field()->setPlainText(typed);
    if (byEnter)
        QTest::keyClick(bar.field(), Qt::Key_Return);
    else
        bar.sendButton()->click();
    if (sent.isNull()) {
        QVERIFY(got.isEmpty());
        QCOMPARE(bar.field()->toPlainText(), typed);
    } else {
        // Comparing the whole list checks the trimmed text and also that the callback ran exactly
        // once.
        QCOMPARE(got, QStringList{sent});
        QCOMPARE(bar.field()->toPlainText(), QString());
    }
}

void TestMessageBar::shiftEnterAddsLinesUpToThree()
{
    QStringList got;
    Zo_MessageBar bar({}, "Ask", [&](const QString& t) { got << t; });
    bar.resize(400, 200);
    bar.show();
    // An empty field is one line tall, and that line has room for its text.
    const int empty = bar.field()->height();
    const int lineSpacing = QFontMetrics(bar.field()->font()).lineSpacing();
    // The upper bound leaves space for frame and margins but not for a second line. The viewport
    // check below is the lower bound, as the frame is not part of the viewport.
    QVERIFY2(empty < 2 * lineSpacing, qPrintable(QString("%1 / %2").arg(empty).arg(lineSpacing)));
    QVERIFY(bar.field()->viewport()->height() >= lineSpacing);
    QTest::keyClicks(bar.field(), "one");
    const int oneLine = bar.field()->height();
    QCOMPARE(oneLine, empty);
    QCOMPARE(bar.visibleLines(), 1);
    // The index is the number of Shift+Enter presses so far: heights[0] is one line, heights[3] is
    // four.
    QList<int> heights{oneLine};
    for (const char* line : {"two", "three", "four"}) {
        QTest::keyClick(bar.field(), Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(bar.field(), line);
        heights << bar.field()->height();
    }
    QVERIFY(got.isEmpty());
    QCOMPARE(bar.field()->toPlainText(), QStringLiteral("one\ntwo\nthree\nfour"));
    QVERIFY(heights[1] > heights[0] && heights[2] > heights[1]);
    // The fourth line scrolls instead of growing the field.
    QCOMPARE(heights[3], heights[2]);
    QCOMPARE(bar.visibleLines(), 3);
    // The keypad's Enter is a line break, not a send.
    QTest::keyClick(bar.field(), Qt::Key_Enter, Qt::KeypadModifier);
    QVERIFY(got.isEmpty());
    // The text now ends in the keypad's line break. A plain Return sends it once, and the emptied
    // field shrinks back to one line.
    QTest::keyClick(bar.field(), Qt::Key_Return);
    QCOMPARE(got.size(), 1);
    QCOMPARE(bar.field()->height(), oneLine);
}

void TestMessageBar::bubbleWidthFollowsWindow()
{
    QWidget window;
    window.resize(1000, 600);
    auto* layout = new QVBoxLayout(&window);
    // 2000 characters are far more than one line holds, so the bubble is pushed to its maximum
    // width.
    auto* longText = new QLabel(QString("word ").repeated(400));
    longText->setWordWrap(true);
    auto* mine = new Zo_Text_Bubble(true, longText, QColor(0xFFE8E8EE));
    auto* theirs = new Zo_Text_Bubble(false, new QLabel("short"), QColor(0xFFE8E8EE));
    // Adding the bubbles to the layout makes them children of window, which deletes them when it
    // goes out of scope.
    layout->addWidget(mine);
    layout->addWidget(theirs);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Content with its 4 on each side at most 700, the painted bubble at most 724.
    QTRY_COMPARE(mine->body()->width(), 724);
    QCOMPARE(longText->width(), 700 - 8);
    QCOMPARE(mine->body()->mapTo(mine, QPoint(mine->body()->width(), 0)).x(), mine->width() - 8);
    QCOMPARE(theirs->body()->mapTo(theirs, QPoint(0, 0)).x(), 8);
    QVERIFY(theirs->body()->width() < 200);
    // Narrower window, narrower bubble.
    window.resize(700, 600);
    // The limit follows the window: 1000 gives 700 + 24 = 724, and 700 gives 490 + 24 = 514. The
    // retrying compare is needed because layout after a resize can arrive through later events.
    QTRY_COMPARE(mine->body()->width(), 490 + 24);
}

void TestMessageBar::outline_data()
{
    QTest::addColumn<bool>("sender");
    QTest::addColumn<QList<QPointF>>("points");  // every element of the path, control points included
    // These must match the 200 by 80 that outline() passes to the shape.
    const qreal w = 200, h = 80;
    // The path starts at the first point. A straight line then adds one point and a curve adds
    // two, control then end: {0, 0}, {0, 15} is the top left corner. The tail reaches x = w, while
    // the body's right edge is at w - 10.
    QTest::newRow("sender") << true
                            << QList<QPointF>{{20, 0},          {0, 0},         {0, 15},      {0, h - 15},   {0, h},
                                              {20, h},          {w - 30, h},    {w - 15, h},  {w - 15, h - 6}, {w - 10, h},
                                              {w, h},           {w - 8, h},     {w - 10, h - 15}, {w - 10, 15}, {w - 10, 0},
                                              {w - 30, 0}};
    // This is the sender's list mirrored (x becomes w - x) and reversed, so a change to one row
    // needs the same change in the other.
    QTest::newRow("other") << false
                           << QList<QPointF>{{30, 0},     {10, 0},     {10, 15},     {10, h - 15}, {8, h},
                                             {0, h},      {10, h},     {15, h - 6},  {15, h},      {30, h},
                                             {w - 20, h}, {w, h},      {w, h - 15},  {w, 15},      {w, 0},
                                             {w - 20, 0}};
}

void TestMessageBar::outline()
{
    QFETCH(bool, sender);
    QFETCH(QList<QPointF>, points);
    SpecialChatBubbleThree shape(Qt::red, sender ? (Qt::AlignTop | Qt::AlignRight) : (Qt::AlignTop | Qt::AlignLeft));
    const QPainterPath path = shape.outline(200, 80);
    // QPainterPath keeps quadratic curves as cubic ones; the quadratic control point is
    // (3 * first cubic control - start) / 2.
    QList<QPointF> got;
    // End of the previous segment, which is the start of the next curve and is needed to recover
    // its control point. With start (20, 0) and first cubic control (20/3, 0), the result is (0,
    // 0).
    QPointF current;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.type == QPainterPath::CurveToElement) {
            const QPointF c1(e.x, e.y);
            const QPointF end(path.elementAt(i + 2).x, path.elementAt(i + 2).y);
            got << (3 * c1 - current) / 2 << end;
            current = end;
            // A cubic curve takes three elements: first control, second control, end. Together
            // with the loop's own step this skips the two already used.
            i += 2;
        } else {
            current = QPointF(e.x, e.y);
            got << current;
        }
    }
    // closeSubpath adds a line back to the start.
    QVERIFY(got.size() >= points.size());
    // Only the listed points are compared, so the closing line may follow them. Adding 1 to both
    // sides matters because qFuzzyCompare does not work when one value is 0, as many coordinates
    // here are.
    for (int i = 0; i < points.size(); ++i)
        QVERIFY2(qFuzzyCompare(got[i].x() + 1, points[i].x() + 1) && qFuzzyCompare(got[i].y() + 1, points[i].y() + 1),
                 qPrintable(QStringLiteral("element %1: %2,%3").arg(i).arg(got[i].x()).arg(got[i].y())));

    // Painting fills inside the outline only.
    QImage img(200, 80, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so the alpha checks below need this fill.
    img.fill(Qt::transparent);
    QPainter p(&img);
    shape.paint(p, img.size());
    p.end();
    QCOMPARE(img.pixelColor(100, 40), QColor(Qt::red));
    QCOMPARE(img.pixelColor(1, 1).alpha(), 0);
    // On the tail's side the body stops 10 short of the image edge, so near the top this strip
    // stays transparent.
    QCOMPARE(img.pixelColor(sender ? 198 : 2, 2).alpha(), 0);
}

QTEST_MAIN(TestMessageBar)
#include "test_message_bar.moc"
