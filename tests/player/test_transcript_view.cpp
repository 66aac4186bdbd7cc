// ctest-label: screen
// The transcript view following playback: the highlight, the jump that keeps the sentence in
// sight, the user's scroll that stops the following, and taps and slider moves that resume it.

#include "app/zo_transcript_view.h"

#include <QLabel>
#include <QScrollBar>
#include <QTest>

namespace {

// Forty sentences of four seconds, a new speaker every five.
QString longTranscript()
{
    Json sentences = Json::array();
    for (int i = 0; i < 40; ++i)
        sentences.push_back(Json{{"begin_time", i * 4000},
                                 {"end_time", i * 4000 + 4000},
                                 {"text", "Sentence number " + std::to_string(i) + " of the meeting, long enough to wrap."},
                                 {"spk", i / 5}});
    return toQString(Json::array({Json{{"text", "x"}, {"sentences", sentences}}}).dump());
}

}  // namespace

class TestTranscriptView : public QObject {
    Q_OBJECT
private slots:
    void followsPlayback()
    {
        const std::optional<kavo::Transcript> t = kavo::buildTranscript(longTranscript());
        QVERIFY(t);
        Velnor_TranscriptView view;
        view.resize(400, 300);
        view.setTranscript(t->paragraphs, QStringLiteral("09:30:00"));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.paragraphCount(), 8);
        QCOMPARE(view.paragraphHeader(1)->text(), QStringLiteral("09:30:20"));
        QVERIFY(view.paragraphText(0)->plainText().startsWith(QStringLiteral("     Sentence number 0")));
        QScrollBar* bar = view.verticalScrollBar();
        QVERIFY(bar->maximum() > 1000);

        // Offsets grow down the content.
        const double o3 = *view.sentenceOffset(0, 3);
        const double o10 = *view.sentenceOffset(2, 0);
        QVERIFY2(o10 > o3 && o3 > 0, qPrintable(QStringLiteral("%1 %2").arg(o3).arg(o10)));

        // A sentence far below: highlighted, and the view jumps so it is 64 below the top.
        view.checksentence(10 * 4000 + 1);
        QCOMPARE(view.currentParagraph(), 2);
        QCOMPARE(view.currentSentence(), 0);
        QCOMPARE(view.paragraphText(2)->highlighted(), 0);
        QCOMPARE(bar->value(), int(o10 - 64));
        QVERIFY(view.followPlayback());

        // In a pause or past the end nothing changes.
        view.checksentence(40 * 4000 + 10);
        QCOMPARE(view.currentParagraph(), 2);

        // The user scrolls: the highlight moves on, the view stays.
        bar->setValue(0);
        QVERIFY(!view.followPlayback());
        view.checksentence(20 * 4000 + 1);
        QCOMPARE(view.currentParagraph(), 4);
        QCOMPARE(view.paragraphText(2)->highlighted(), -1);
        QCOMPARE(bar->value(), 0);

        // A tap seeks to the sentence's start plus 10 and follows again from the next sentence.
        qint64 seeked = -1;
        view.onSeek = [&seeked](qint64 ms) { seeked = ms; };
        view.tapSentence(1, 2);
        QCOMPARE(seeked, qint64(7 * 4000 + 10));
        QCOMPARE(view.currentParagraph(), 1);
        QCOMPARE(view.currentSentence(), 2);
        QVERIFY(view.followPlayback());
        QCOMPARE(bar->value(), 0);  // a tap does not move the view
        view.checksentence(30 * 4000 + 1);
        QCOMPARE(bar->value(), int(*view.sentenceOffset(6, 0) - 64));

        // A slider move resumes following too.
        bar->setValue(0);
        QVERIFY(!view.followPlayback());
        view.onSliderClick(35 * 4000 + 1);
        QVERIFY(view.followPlayback());
        QCOMPARE(view.currentParagraph(), 7);
        QVERIFY(bar->value() > 0);
    }

    // A click on the text seeks to the sentence under the pointer.
    void clickOnSentence()
    {
        const std::optional<kavo::Transcript> t = kavo::buildTranscript(longTranscript());
        Velnor_TranscriptView view;
        view.resize(500, 400);
        view.setTranscript(t->paragraphs, QStringLiteral("09:30:00"));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        qint64 seeked = -1;
        view.onSeek = [&seeked](qint64 ms) { seeked = ms; };
        TranscriptSentenceText* text = view.paragraphText(1);
        QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(80, int(*text->sentenceTop(0)) + 8));
        QCOMPARE(seeked, qint64(5 * 4000 + 10));
        QCOMPARE(view.currentParagraph(), 1);
        QCOMPARE(view.currentSentence(), 0);
    }
};

QTEST_MAIN(TestTranscriptView)
#include "test_transcript_view.moc"
