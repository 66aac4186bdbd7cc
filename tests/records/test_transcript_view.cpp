// ctest-label: screen
// The transcript view following playback: the highlight, the jump that keeps the sentence in
// sight, the user's scroll that stops the following, and taps and slider moves that resume it.

#include "records/zo_transcript_view.h"

#include <QImage>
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

// A transcript of one paragraph shown at 500 by 400.
bool showOneParagraph(Velnor_TranscriptView& view, const Json& sentences)
{
    const std::optional<kavo::Transcript> t =
        kavo::buildTranscript(toQString(Json::array({Json{{"text", "x"}, {"sentences", sentences}}}).dump()));
    if (!t)
        return false;
    view.resize(500, 400);
    view.setTranscript(t->paragraphs, QStringLiteral("09:30:00"));
    view.show();
    return QTest::qWaitForWindowExposed(&view);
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
        QCOMPARE(view.headerText(1), QStringLiteral("09:30:20"));
        QVERIFY(view.paragraphPlainText(0).startsWith(QStringLiteral("     Sentence number 0")));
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
        QCOMPARE(view.highlightedSentence(2), 0);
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
        QCOMPARE(view.highlightedSentence(2), -1);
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
        const QRect row = view.canvas()->textRowRect(1);
        QTest::mouseClick(view.canvas(), Qt::LeftButton, {}, QPoint(row.left() + 80, int(*view.sentenceOffset(1, 0)) + 8));
        QCOMPARE(seeked, qint64(5 * 4000 + 10));
        QCOMPARE(view.currentParagraph(), 1);
        QCOMPARE(view.currentSentence(), 0);
    }

    // Runs longer than any word wrap inside the view, copy back without the breaks they were
    // given for display, and a click deep inside one finds its sentence.
    void longRunsWrap()
    {
        std::string cjk;
        for (int i = 0; i < 3000; ++i)
            cjk += "字";
        for (const std::string& run : {std::string(20000, 'a'), cjk}) {
            const Json sentences = Json::array({Json{{"begin_time", 0}, {"end_time", 999}, {"text", "Short."}},
                                                Json{{"begin_time", 1000}, {"end_time", 1999}, {"text", run}}});
            Velnor_TranscriptView view;
            QVERIFY(showOneParagraph(view, sentences));
            QCOMPARE(view.paragraphPlainText(0), QStringLiteral("     Short.") + toQString(run));
            QCOMPARE(view.canvas()->width(), view.viewport()->width());
            const QRect row = view.canvas()->textRowRect(0);
            QVERIFY2(row.height() > 20 * 30, qPrintable(QString::number(row.height())));
            QVERIFY(view.sentenceOffset(0, 1));
            qint64 seeked = -1;
            view.onSeek = [&seeked](qint64 ms) { seeked = ms; };
            QTest::mouseClick(view.canvas(), Qt::LeftButton, {}, QPoint(row.left() + 60, row.top() + 10 * 39));
            QCOMPARE(seeked, qint64(1010));
            QCOMPARE(view.highlightedSentence(0), 1);
            QTest::mouseClick(view.canvas(), Qt::LeftButton, {}, QPoint(row.left() + 30, row.top() + 10));
            QCOMPARE(seeked, qint64(10));
        }
    }

    // One paragraph far too long to lay out at once, followed deep inside: the view lands on the
    // sentence, paints its highlight there, a click there finds it, and the view stays on it
    // while the rest is laid out around it.
    void longParagraphFollowedDeep()
    {
        Json sentences = Json::array();
        for (int i = 0; i < 3000; ++i)
            sentences.push_back(Json{{"begin_time", i * 1000},
                                     {"end_time", i * 1000 + 999},
                                     {"text", "Sentence " + std::to_string(i) + " of one long paragraph. "}});
        Velnor_TranscriptView view;
        QVERIFY(showOneParagraph(view, sentences));
        QVERIFY(view.paragraphPlainText(0).endsWith(QStringLiteral("Sentence 2999 of one long paragraph. ")));
        QScrollBar* bar = view.verticalScrollBar();

        for (const int target : {2400, 1300}) {
            view.checksentence(qint64(target) * 1000 + 1);
            QCOMPARE(view.highlightedSentence(0), target);
            const std::optional<double> offset = view.sentenceOffset(0, target);
            QVERIFY(offset);
            QCOMPARE(bar->value(), int(*offset - 64));

            // The highlight is painted on the sentence's own line.
            const QImage shot = view.viewport()->grab().toImage();
            int firstRed = -1;
            for (int y = 0; y < shot.height() && firstRed < 0; ++y)
                for (int x = 0; x < shot.width() && firstRed < 0; ++x) {
                    const QColor c = shot.pixelColor(x, y);
                    if (c.red() > 200 && c.green() < 80 && c.blue() < 80)
                        firstRed = y;
                }
            QVERIFY2(firstRed >= 64 && firstRed < 64 + 40, qPrintable(QString::number(firstRed)));

            qint64 seeked = -1;
            view.onSeek = [&seeked](qint64 ms) { seeked = ms; };
            const QRect row = view.canvas()->textRowRect(0);
            // The sentence starts somewhere along its first line: click its last letter there.
            int x = row.right();
            while (x > row.left() && view.canvas()->sentenceAt(QPointF(x, *offset + 12)) !=
                                         std::optional(kavo::SentenceRef{0, target}))
                --x;
            QVERIFY(x > row.left());
            QTest::mouseClick(view.canvas(), Qt::LeftButton, {}, QPoint(x, int(*offset) + 12));
            QCOMPARE(seeked, qint64(target) * 1000 + 10);
            QCOMPARE(view.highlightedSentence(0), target);
        }

        // Everything gets laid out while idle; the sentence stays where the view showed it.
        const int shownAt = int(*view.sentenceOffset(0, 1300)) - bar->value();
        QTRY_VERIFY_WITH_TIMEOUT(view.canvas()->paragraph(0).laidOut, 20000);
        QCOMPARE(int(*view.sentenceOffset(0, 1300)) - bar->value(), shownAt);
        QCOMPARE(bar->maximum() + view.viewport()->height(), int(std::ceil(view.canvas()->contentHeight())));
    }

    // A jump far down a long transcript lays out what comes into sight, not everything above it;
    // the sentence stays where the view put it while the rest is laid out later.
    void jumpLaysOutOnlyWhatComesIntoSight()
    {
        Json segments = Json::array();
        for (int i = 0; i < 6000; ++i)
            segments.push_back(Json{{"text", "x"},
                                    {"sentences", Json::array({Json{{"begin_time", i * 1000},
                                                                    {"end_time", i * 1000 + 999},
                                                                    {"text", "Paragraph " + std::to_string(i) +
                                                                                 " says what it says and ends here."},
                                                                    {"spk", i % 2}}})}});
        const std::optional<kavo::Transcript> t = kavo::buildTranscript(toQString(segments.dump()));
        QVERIFY(t);
        Velnor_TranscriptView view;
        view.resize(500, 400);
        view.setTranscript(t->paragraphs, QStringLiteral("09:30:00"));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.paragraphCount(), 6000);
        view.onSliderClick(t->paragraphs[5990]["sentences"][0]["begin_time"].get<qint64>() + 1);
        QCOMPARE(view.highlightedSentence(5990), 0);
        QScrollBar* bar = view.verticalScrollBar();
        const std::optional<double> offset = view.canvas()->sentenceTop(5990, 0);
        QVERIFY(offset);
        QVERIFY(*offset >= bar->value() && *offset < bar->value() + view.viewport()->height());
        QVERIFY(view.canvas()->paragraph(5990).laidOut);
        QVERIFY(view.canvas()->paragraph(5989).laidOut);  // in sight above it
        // Somewhere in the middle only the idle layout gets to, which goes from the top.
        QVERIFY(!view.canvas()->paragraph(3000).laidOut);
        const int shownAt = int(*view.canvas()->sentenceTop(5990, 0)) - bar->value();
        QTRY_VERIFY_WITH_TIMEOUT(view.canvas()->paragraph(3000).laidOut, 20000);
        QCOMPARE(int(*view.canvas()->sentenceTop(5990, 0)) - bar->value(), shownAt);
    }

    // Combining marks past 32 on one letter are not shown, so the run can be laid out and cut.
    void combiningMarksBounded()
    {
        Velnor_TranscriptView view;
        const QString marks = QStringLiteral("a") + QString(200000, QChar(0x0301));
        QVERIFY(showOneParagraph(view, Json::array({Json{{"begin_time", 0}, {"end_time", 999}, {"text", toStd(marks)}},
                                                    Json{{"begin_time", 1000}, {"end_time", 1999}, {"text", "Then."}}})));
        const QString shown = view.paragraphPlainText(0);
        QCOMPARE(shown.count(QChar(0x0301)), 32);
        QVERIFY(shown.endsWith(QStringLiteral("Then.")));
        QVERIFY(view.sentenceOffset(0, 1));
    }
};

QTEST_MAIN(TestTranscriptView)
#include "test_transcript_view.moc"
