// The transcript model: absolute times and speaker paragraphs, the sentence at a position, the
// wall-clock headers, the follow jump, the text forms (SubRip read back by ffmpeg), and the
// 1000-character pieces of a translation.

#include "records/zo_transcript.h"
#include "records/zo_translate_widget.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

using namespace kavo;

namespace {

// A segment from (begin, end, text[, spk]) rows; spk -2 leaves it out.
Json seg(std::initializer_list<std::tuple<int, int, const char*, int>> rows)
{
    Json sentences = Json::array();
    std::string all;
    for (const auto& [b, e, t, spk] : rows) {
        Json s{{"begin_time", b}, {"end_time", e}, {"text", t}};
        // Without the key the model falls back to speaker 0 and puts no line break before the
        // text, as the "shifts" row shows; an explicit speaker 0 does get one.
        if (spk != -2)
            s["spk"] = spk;
        sentences.push_back(s);
        // The segment's own text is its sentences joined without a separator, so plain text
        // expectations such as "abc" have no spaces.
        all += t;
    }
    return Json{{"text", all}, {"sentences", sentences}};
}

QString text(const Json& segments) { return toQString(segments.dump()); }

// Puts each paragraph on one line, such as spk0[0..2]{0-1,1-2}: the speaker, the paragraph's
// times, then those of its sentences. One list comparison then covers them all.
QStringList times(const Json& paragraphs)
{
    QStringList out;
    for (const Json& p : paragraphs) {
        QStringList s;
        for (const Json& x : p["sentences"])
            s << QStringLiteral("%1-%2").arg(x["begin_time"].get<qint64>()).arg(x["end_time"].get<qint64>());
        out << QStringLiteral("spk%1[%2..%3]{%4}")
                   .arg(p["spk"].get<qint64>())
                   .arg(p["begin_time"].get<qint64>())
                   .arg(p["end_time"].get<qint64>())
                   .arg(s.join(','));
    }
    return out;
}

}  // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name, which then runs once for each row.
class TestTranscript : public QObject {
    Q_OBJECT
private slots:
    void paragraphs_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("plain");
        // Each segment is shifted by the absolute end of the previous one: 5000, then 9000.
        QTest::newRow("shifts") << text(Json::array({seg({{0, 5000, "a", -2}}), seg({{1000, 4000, "b", -2}}),
                                                     seg({{0, 10, "c", -2}})}))
                                << QStringList{"spk0[0..5000]{0-5000}", "spk0[5000..9000]{6000-9000}",
                                               "spk0[9000..9010]{9000-9010}"}
                                << "abc";
        // An empty segment changes no time and adds no paragraph.
        QTest::newRow("empty segment")
            << text(Json::array({seg({{0, 3000, "a", -2}}), Json{{"text", ""}, {"sentences", Json::array()}},
                                 seg({{0, 1000, "b", -2}})}))
            << QStringList{"spk0[0..3000]{0-3000}", "spk0[3000..4000]{3000-4000}"} << "ab";
        // Speakers 0, 0, 1, 0: three paragraphs, a line break before the first and each change.
        QTest::newRow("speaker changes")
            << text(Json::array({seg({{0, 1, "a", 0}, {1, 2, "b", 0}, {2, 3, "c", 1}, {3, 4, "d", 0}})}))
            << QStringList{"spk0[0..2]{0-1,1-2}", "spk1[0..3]{2-3}", "spk0[0..4]{3-4}"} << "\nab\nc\nd";
        // The speaker carries over: a new paragraph at the segment, no line break.
        QTest::newRow("carry-over") << text(Json::array({seg({{0, 1000, "a", 1}}), seg({{0, 500, "b", 1}})}))
                                    << QStringList{"spk1[0..1000]{0-1000}", "spk1[1000..1500]{1000-1500}"}
                                    << "\nab";
    }
    void paragraphs()
    {
        QFETCH(QString, input);
        const std::optional<Transcript> t = buildTranscript(input);
        // QVERIFY leaves the test function on failure, so the optional is not dereferenced empty
        // below.
        QVERIFY(t);
        QFETCH(QStringList, expected);
        // A paragraph's begin_time is the start of its segment, not of its first sentence. In
        // "speaker changes" speaker 1 has [0..3] around the sentence 2-3, and in "shifts" the
        // second paragraph begins at 5000 though its sentence begins at 6000.
        QCOMPARE(times(t->paragraphs), expected);
        QTEST(t->plainText, "plain");
    }

    // One broken segment or sentence rejects the whole transcript: a missing "sentences" array or
    // a time given as a string is enough. An empty "sentences" array is still valid, as the "empty
    // segment" row shows.
    void undecodableTranscripts()
    {
        for (const char* bad : {"", "not json", "{}", "[1]", R"([{"text":"a"}])",
                                R"([{"sentences":[{"begin_time":"0","end_time":1,"text":"a"}]}])"}) {
            QVERIFY2(!buildTranscript(QString::fromLatin1(bad)), bad);
            QVERIFY2(convertJsonToSrtWithAccumulatedTimes(QString::fromLatin1(bad)).isEmpty(), bad);
        }
    }

    // Hostile times stay within 0..kMaxTranscriptMs, and no sentence ends before it begins, in the
    // model and in the SubRip text alike.
    void hostileTimes_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("cues");
        const QString k = QString::number(kMaxTranscriptMs);
        // The bound as a SubRip time: 100000 hours, or 360000000000 ms. It is written out by hand,
        // so it has to change together with kMaxTranscriptMs.
        const QString kText = QStringLiteral("100000:00:00,000");
        // The first sentence ends at the largest signed 64-bit value and is cut to the bound,
        // which becomes the shift of the second segment. Adding that shift to another largest
        // value would overflow unless the sum is bounded too.
        QTest::newRow("past the bound, added up")
            << R"([{"sentences":[{"begin_time":0,"end_time":9223372036854775807,"text":"a"}]},)"
               R"({"sentences":[{"begin_time":9223372036854775807,"end_time":9223372036854775807,"text":"b"}]}])"
            << QStringList{"spk0[0.." + k + "]{0-" + k + "}", "spk0[" + k + ".." + k + "]{" + k + "-" + k + "}"}
            << QStringList{"00:00:00,000 --> " + kText, kText + " --> " + kText};
        // Both negative times become 0. The end of 1000 is raised to its begin of 3000, and that
        // corrected end shifts the next segment, giving 3000-3001.
        QTest::newRow("negative and reversed")
            << R"([{"sentences":[{"begin_time":-5,"end_time":-9223372036854775808,"text":"a"},)"
               R"({"begin_time":3000,"end_time":1000,"text":"b"}]},{"sentences":[{"begin_time":0,"end_time":1,"text":"c"}]}])"
            << QStringList{"spk0[0..3000]{0-0,3000-3000}", "spk0[3000..3001]{3000-3001}"}
            << QStringList{"00:00:00,000 --> 00:00:00,000", "00:00:03,000 --> 00:00:03,000", "00:00:03,000 --> 00:00:03,001"};
        // The largest unsigned 64-bit value would turn into -1 if read as signed and end up at 0;
        // it must reach the upper bound instead.
        QTest::newRow("past the signed integers")
            << R"([{"sentences":[{"begin_time":18446744073709551615,"end_time":18446744073709551615,"text":"a","spk":1}]}])"
            << QStringList{"spk1[0.." + k + "]{" + k + "-" + k + "}"} << QStringList{kText + " --> " + kText};
    }
    void hostileTimes()
    {
        QFETCH(QString, input);
        const std::optional<Transcript> t = buildTranscript(input);
        QVERIFY(t);
        QTEST(times(t->paragraphs), "expected");
        QStringList cues;
        // Only the timing lines hold the arrow, since the texts here are single letters, so this
        // collects one line per cue in file order.
        for (const QString& line : convertJsonToSrtWithAccumulatedTimes(input).split(QLatin1Char('\n')))
            if (line.contains(QStringLiteral("-->")))
                cues << line;
        QTEST(cues, "cues");
    }

    // Boundaries: the later sentence wins; a pause or a time after the end finds nothing.
    void sentenceAtPosition()
    {
        const Transcript t = *buildTranscript(text(Json::array({seg({{0, 1000, "a", -2}, {1000, 2000, "b", -2},
                                                                     {2500, 3000, "c", -2}})})));
        QCOMPARE(findSentence(t.paragraphs, 500), (SentenceRef{0, 0}));
        // 1000 is both the end of "a" and the start of "b". The parentheses keep the comma inside
        // the braces from splitting the macro's arguments.
        QCOMPARE(findSentence(t.paragraphs, 1000), (SentenceRef{0, 1}));
        // 2200 lies between the end of "b" at 2000 and the start of "c" at 2500.
        QVERIFY(!findSentence(t.paragraphs, 2200));
        QVERIFY(!findSentence(t.paragraphs, 3001));
    }

    void wallClock_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("expected");
        // 23:59:50 plus 15 seconds is 24:00:05, which wraps to the next day.
        QTest::newRow("past midnight") << "23:59:50" << qint64(15000) << "00:00:05";
        QTest::newRow("below a second dropped") << "10:00:00" << qint64(1999) << "10:00:01";
        QTest::newRow("padding") << "1:2:3" << qint64(0) << "01:02:03";
        // 123456789012 hours leave 12 after whole days are taken off, a number too large for 32
        // bits.
        QTest::newRow("hour of twelve digits") << "123456789012:00:00" << qint64(0) << "12:00:00";
        // Adding the parts as they stand would overflow. Taken modulo one day they are 07:00:00,
        // 18:07:00, 15:30:07 and, from the milliseconds, 07:12:55; together 47:50:02, which is
        // 23:50:02 on the clock.
        QTest::newRow("every part at its largest") << "9223372036854775807:9223372036854775807:9223372036854775807"
                                                  << std::numeric_limits<qint64>::max() << "23:50:02";
        // The hours come to -7, or 17:00:00. The milliseconds take off 07:12:55 and a fraction,
        // and the fraction rounds down to the earlier second: 09:47:04, not 09:47:05.
        QTest::newRow("every part at its smallest") << "-9223372036854775807:0:0" << -std::numeric_limits<qint64>::max()
                                                   << "09:47:04";
        // Rounding goes down, not towards zero: one millisecond before 10:00:00 already shows the
        // second before.
        QTest::newRow("just before") << "10:00:00" << qint64(-1) << "09:59:59";
    }
    void wallClock()
    {
        QFETCH(QString, start);
        QFETCH(qint64, ms);
        QTEST(addDurationToTimeString(start, ms), "expected");
    }

    void formatTimes_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("expected");
        QTest::newRow("all parts") << qint64(3723004) << "01:02:03,004";
        // A SubRip time is a length, not a time of day, so 100 hours stay 100, unlike in
        // addDurationToTimeString.
        QTest::newRow("hours not wrapped") << qint64(360000000) << "100:00:00,000";
        QTest::newRow("milliseconds") << qint64(5) << "00:00:00,005";
    }
    void formatTimes()
    {
        QFETCH(qint64, ms);
        QTEST(formatTime(ms), "expected");
    }

    void speakerColours()
    {
        const QColor green = speakerColor(0);
        // Different speakers can share a colour: 10, 8 and any missing speaker given as -1 look
        // like speaker 0, so a colour does not identify a speaker.
        QCOMPARE(speakerColor(10), green);
        QCOMPARE(speakerColor(-1), green);
        QCOMPARE(speakerColor(8), green);
        QCOMPARE(speakerColor(9), QColor(0x9E, 0x9E, 0x9E));
        QVERIFY(speakerColor(1) != green);
    }

    void textForms()
    {
        const QString t = text(Json::array({seg({{0, 1999, " Hello ", 0}, {1999, 3000, "world", 1}}),
                                            Json{{"text", ""}, {"sentences", Json::array()}}, seg({{0, 500, "again", 1}})}));
        // This form joins the segment texts as they are: the spaces stay and the change from
        // speaker 0 to 1 adds no line break, unlike in Transcript::plainText.
        QCOMPARE(transcriptPlainText(t), QStringLiteral(" Hello worldagain"));
        const Transcript tr = *buildTranscript(t);
        // The header takes the start of the paragraph's first sentence, not the paragraph's
        // begin_time. "world" starts at 1999, so its header is 10:00:01, although its segment
        // starts at 0. A space follows each sentence, and three line breaks end the paragraph.
        QCOMPARE(transcriptParagraphText(tr.paragraphs, QStringLiteral("10:00:00")),
                 QStringLiteral("10:00:00: \n Hello  \n\n\n10:00:01: \nworld \n\n\n10:00:03: \nagain \n\n\n"));
        // Cue numbers run on across segments and the empty segment uses none up. The spaces around
        // "Hello" are trimmed here.
        QCOMPARE(convertJsonToSrtWithAccumulatedTimes(t),
                 QStringLiteral("1\n00:00:00,000 --> 00:00:01,999\nHello\n\n"
                                "2\n00:00:01,999 --> 00:00:03,000\nworld\n\n"
                                "3\n00:00:03,000 --> 00:00:03,500\nagain\n\n"));
    }

    // A real SubRip reader takes the cues with their times (shifted across segments).
    void subRipReadByFfmpeg()
    {
        const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        if (ffmpeg.isEmpty())
            QSKIP("ffmpeg is not installed");
        const QString t = text(Json::array({seg({{0, 1500, "one", -2}, {1500, 3723004, "two", -2}}),
                                            seg({{250, 1000, "three", -2}})}));
        QTemporaryDir dir;
        const QString srt = dir.filePath(QStringLiteral("in.srt"));
        QFile f(srt);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(convertJsonToSrtWithAccumulatedTimes(t).toUtf8());
        // Closing flushes the buffered text to disk before ffmpeg opens the file.
        f.close();
        QProcess p;
        p.start(ffmpeg, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), srt, QStringLiteral("-f"),
                         QStringLiteral("webvtt"), QStringLiteral("-")});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        QStringList cues;
        for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n')))
            if (line.contains(QStringLiteral("-->")))
                cues << line.trimmed();
        // WebVTT output leaves out zero hours. The last cue is shifted by the first segment's end:
        // 3723004 + 250 is 01:02:03.254.
        QCOMPARE(cues, (QStringList{"00:00.000 --> 00:01.500", "00:01.500 --> 01:02:03.004",
                                    "01:02:03.254 --> 01:02:04.004"}));
    }

    void followJumps_data()
    {
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("scroll");
        QTest::addColumn<double>("lastJump");
        QTest::addColumn<double>("expected");  // -1: no jump
        QTest::newRow("near the last jump") << 100.0 << 0.0 << 60.0 << -1.0;
        QTest::newRow("exactly 64 from the last jump") << 164.0 << 0.0 << 100.0 << -1.0;
        QTest::newRow("moved on") << 200.0 << 0.0 << 100.0 << 136.0;
        // 900 is only 20 from the last jump, but it lies below the 500 in view, so the jump
        // happens anyway, to 900 - 64.
        QTest::newRow("out of sight") << 900.0 << 0.0 << 880.0 << 836.0;
        // 30 - 64 would be negative and is held at 0.
        QTest::newRow("near the top") << 30.0 << 400.0 << 400.0 << 0.0;
        // 2000 - 64 is held at the largest scroll value, 1000.
        QTest::newRow("past the end") << 2000.0 << 0.0 << 0.0 << 1000.0;
    }
    void followJumps()
    {
        QFETCH(double, offset);
        QFETCH(double, scroll);
        QFETCH(double, lastJump);
        QFETCH(double, expected);
        const std::optional<double> j = followJump(offset, scroll, 500, lastJump, 1000);
        // -1 can stand for no jump because targets are never below 0.
        QCOMPARE(j.value_or(-1), expected);
    }

    void pieces_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QList<int>>("sizes");
        QTest::newRow("2500") << QString(2500, QLatin1Char('a')) << QList<int>{1000, 1000, 500};
        QTest::newRow("exactly 1000") << QString(1000, QLatin1Char('a')) << QList<int>{1000};
        QTest::newRow("empty") << QString() << QList<int>{};
        // One character outside the basic plane, stored as two UTF-16 units; the sizes count
        // units.
        const QString pair = QString::fromUcs4(U"\U0001F600");
        // A pair at units 999 and 1000 moves whole into the next piece.
        QTest::newRow("pair across the cut") << QString(999, QLatin1Char('a')) + pair + QStringLiteral("b")
                                             << QList<int>{999, 3};
        // 998 letters and the pair fill the 1000 units exactly, so only "b" is left over.
        QTest::newRow("pair before the cut") << QString(998, QLatin1Char('a')) + pair + QStringLiteral("b")
                                             << QList<int>{1000, 1};
    }
    void pieces()
    {
        QFETCH(QString, input);
        QFETCH(QList<int>, sizes);
        const QStringList parts = splitStringByLength(input);
        QList<int> got;
        for (const QString& p : parts) {
            got << int(p.size());
            // No piece may begin or end with half a pair. The empty check comes first because
            // back() and front() need a character.
            QVERIFY(!p.isEmpty() && !p.back().isHighSurrogate() && !p.front().isLowSurrogate());
        }
        QCOMPARE(got, sizes);
        QCOMPARE(parts.join(QString()), input);
    }
};

// The moc output is included below because a class with Q_OBJECT defined in a .cpp file needs its
// generated code in the same unit.
QTEST_MAIN(TestTranscript)
#include "test_transcript.moc"
