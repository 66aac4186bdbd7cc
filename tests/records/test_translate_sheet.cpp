// ctest-label: screen
// ctest-cost: 10
// The translation sheet against the stand-in: pieces of 1000 characters sent one after the other,
// the pieces handed on and shown, stop during the second of three pieces, a sheet closed while it
// translates, a broken stream, view mode, and the Markdown share.

#include "records/zo_translate_widget.h"
#include "service/zo_paths.h"
#include "dialog_helpers.h"
#include "fixture.h"
#include "gen_l10n/app_localizations.h"
#include "markdown/zo_markdown_view.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace testsupport;

namespace {

const char* const kTranslateRecording = "ZO02A0001/727401600/727367400.mp3";

struct Received {
    QStringList pieces;
    int ends = 0;
    TranslateCallbacks callbacks()
    {
        TranslateCallbacks cb;
        cb.onData = [this](const QString& piece, bool done) {
            if (done)
                ++ends;
            else
                pieces << piece;
        };
        return cb;
    }
};

QList<Json> translateBodies(ServiceFixture& fx)
{
    QList<Json> out;
    for (const auto& r : fx.standin.requests())
        if (r.path == "/summary")
            out << parseJson(QByteArray::fromStdString(r.body));
    return out;
}

}  // namespace

class TestTranslateSheet : public QObject {
    Q_OBJECT
private slots:
    void piecesInOrder()
    {
        ServiceFixture fx;
        fx.signInDemo();
        Received got;
        QWidget window;
        const QString text = QString(1000, QLatin1Char('a')) + QString(1000, QLatin1Char('b')) + QString(500, QLatin1Char('c'));
        auto* sheet = new Velnor_TranslateWidget(got.callbacks(), true, fx.api.get(), text, kTranslateRecording,
                                                 QStringLiteral("English"), QStringLiteral("translate"), &window);
        window.show();
        QVERIFY(sheet->stopButton()->isVisible());
        QTRY_COMPARE(got.ends, 1);
        QVERIFY(!sheet->isTranslating());
        const QList<Json> bodies = translateBodies(fx);
        QCOMPARE(bodies.size(), 3);
        QStringList recover, sizes;
        for (const Json& b : bodies) {
            recover << jsonString(b, "recover");
            sizes << QString::number(jsonString(b, "texttosummary").size());
            QCOMPARE(b["flowname"], Json("translate"));
            QCOMPARE(b["lang"], Json("English"));
            QCOMPARE(b["summaryname"], Json("translate"));
        }
        QCOMPARE(recover, (QStringList{"true", "false", "false"}));
        QCOMPARE(sizes, (QStringList{"1000", "1000", "500"}));
        // Joined directly, the pieces are what the view shows.
        QCOMPARE(got.pieces.join(QString()), sheet->shownText());
        QCOMPARE(sheet->view()->markdown(), sheet->shownText());
        QVERIFY(sheet->shownText().endsWith(QString(500, QLatin1Char('c'))));
        QVERIFY(sheet->copyButton()->isVisible() && sheet->shareButton()->isVisible());
        QTRY_VERIFY(!fx.api->summaryClient);  // the last stream is over
        QCOMPARE(got.ends, 1);
    }

    // Stop during piece 2 of 3: piece 2 completes, piece 3 is never sent, and no end notice
    // comes, so the caller keeps no partial text as the translation.
    void stopDuringSecondPiece()
    {
        ServiceFixture fx;
        fx.signInDemo();
        fx.standin.hold("/summary");  // each piece's request waits to be let in
        Received got;
        int stops = 0;
        TranslateCallbacks cb = got.callbacks();
        cb.onStop = [&stops] { ++stops; };
        QWidget window;
        const QString text = QString(1000, QLatin1Char('a')) + QString(1000, QLatin1Char('b')) + QString(500, QLatin1Char('c'));
        auto* sheet = new Velnor_TranslateWidget(cb, true, fx.api.get(), text, kTranslateRecording, QStringLiteral("English"),
                                                 QStringLiteral("translate"), &window);
        window.show();
        QTRY_COMPARE(fx.standin.held("/summary"), 1);
        fx.standin.releaseOne("/summary");  // piece 1 is translated whole
        QTRY_VERIFY(fx.standin.count("/summary") == 2 && fx.standin.held("/summary") == 1);
        // Piece 2 sends its first bits ("Translation (English): b"), then waits.
        fx.standin.withData([](standin::Json& d) { d["stream_script"]["/summary"] = {{"holdAfter", 2}}; });
        fx.standin.releaseOne("/summary");
        QTRY_VERIFY(got.pieces.join(QString()).contains(QLatin1Char('b')));
        QVERIFY(got.pieces.join(QString()).count(QLatin1Char('b')) < 1000);
        sheet->stopButton()->click();
        QTRY_VERIFY(topDialog(&window));
        QVERIFY(pressInDialog(&window, "confirm"));
        QTRY_COMPARE(stops, 1);
        QVERIFY(!sheet->isTranslating());
        fx.standin.release("/summary");
        QTRY_VERIFY_WITH_TIMEOUT(sheet->translationOver(), 20000);
        QVERIFY(got.pieces.join(QString()).contains(QString(1000, QLatin1Char('b'))));
        QTRY_VERIFY(!fx.api->summaryClient);  // a third piece would be under way by now
        QCOMPARE(fx.standin.count("/summary"), 2);
        QCOMPARE(got.ends, 0);
        QVERIFY(!sheet->shownText().contains(QLatin1Char('c')));
        // With nothing running there is nothing to stop.
        sheet->requestStop();
        QVERIFY(!topDialog(&window));
    }

    // Stop during the last piece: it completes and the end notice follows it.
    void stopDuringLastPiece()
    {
        ServiceFixture fx;
        fx.signInDemo();
        fx.standin.withData([](standin::Json& d) { d["records"]["stream_delay_ms"] = 15; });
        Received got;
        QWidget window;
        auto* sheet = new Velnor_TranslateWidget(got.callbacks(), true, fx.api.get(), QString(1500, QLatin1Char('a')),
                                                 kTranslateRecording, QStringLiteral("English"), QStringLiteral("translate"),
                                                 &window);
        window.show();
        QTRY_COMPARE_WITH_TIMEOUT(fx.standin.count("/summary"), 2, 20000);
        sheet->stop();
        QTRY_COMPARE_WITH_TIMEOUT(got.ends, 1, 20000);
        QVERIFY(got.pieces.join(QString()).endsWith(QString(500, QLatin1Char('a'))));
    }

    // Closing the sheet does not stop the translation: every piece is still sent and handed on,
    // and the end notice follows the last one.
    void closingKeepsTranslating()
    {
        ServiceFixture fx;
        fx.signInDemo();
        fx.standin.withData([](standin::Json& d) { d["records"]["stream_delay_ms"] = 15; });
        Received got;
        auto* window = new QWidget;
        const QString text = QString(1000, QLatin1Char('a')) + QString(1000, QLatin1Char('b')) + QString(500, QLatin1Char('c'));
        new Velnor_TranslateWidget(got.callbacks(), true, fx.api.get(), text, kTranslateRecording, QStringLiteral("English"),
                                   QStringLiteral("translate"), window);
        window->show();
        QTRY_VERIFY(!got.pieces.isEmpty());
        delete window;
        QTRY_COMPARE_WITH_TIMEOUT(got.ends, 1, 20000);
        QCOMPARE(fx.standin.count("/summary"), 3);
        const QString expected = QStringLiteral("Translation (English): ") + QString(1000, QLatin1Char('a')) +
                                 QStringLiteral("Translation (English): ") + QString(1000, QLatin1Char('b')) +
                                 QStringLiteral("Translation (English): ") + QString(500, QLatin1Char('c'));
        QCOMPARE(got.pieces.join(QString()), expected);
    }

    // A stream that breaks off (-5), at its start or in the middle of a piece, ends the
    // translation with a message saying so; the caller hears of the break instead of the end
    // notice, so it keeps no partial translation, and no further piece is sent.
    void brokenStreamSaysSo_data()
    {
        QTest::addColumn<bool>("midway");
        QTest::newRow("refused") << false;
        QTest::newRow("dropped mid-piece") << true;
    }
    void brokenStreamSaysSo()
    {
        QFETCH(bool, midway);
        ServiceFixture fx;
        fx.signInDemo();
        if (midway)
            fx.standin.withData([](standin::Json& d) { d["stream_script"]["/summary"] = {{"dropAfter", 60}}; });
        else
            fx.standin.fault("/summary", standin::Fault{500, "broken"});
        Received got;
        int broken = 0;
        TranslateCallbacks cb = got.callbacks();
        cb.onBroken = [&broken] { ++broken; };
        QWidget window;
        const QString text = QString(1000, QLatin1Char('a')) + QStringLiteral("hello");
        auto* sheet = new Velnor_TranslateWidget(cb, true, fx.api.get(), text, kTranslateRecording, QStringLiteral("English"),
                                                 QStringLiteral("translate"), &window);
        window.show();
        QTRY_COMPARE(broken, 1);
        QTRY_VERIFY(topDialog(&window));
        QVERIFY(dialogText(topDialog(&window)).contains(zhen(QStringLiteral("翻译中断"), QStringLiteral("The translation broke off"))));
        QVERIFY(!sheet->isTranslating());
        QVERIFY(sheet->copyButton()->isVisible());
        QCOMPARE(got.ends, 0);
        QCOMPARE(got.pieces.isEmpty(), !midway);
        QTRY_VERIFY(!fx.api->summaryClient);
        QCOMPARE(fx.standin.count("/summary"), 1);
        QCOMPARE(broken, 1);
    }

    // View mode sends nothing and never calls onData; an empty text sends nothing either.
    void viewModeAndEmptyText()
    {
        ServiceFixture fx;
        fx.signInDemo();
        Received got;
        QWidget window;
        auto* view = new Velnor_TranslateWidget(got.callbacks(), false, fx.api.get(), QStringLiteral("# Done"),
                                                kTranslateRecording, {}, {}, &window);
        auto* empty = new Velnor_TranslateWidget(got.callbacks(), true, fx.api.get(), QString(), kTranslateRecording,
                                                 QStringLiteral("English"), QStringLiteral("translate"), &window);
        window.show();
        QVERIFY(!fx.api->summaryRequest);
        QCOMPARE(view->shownText(), QStringLiteral("# Done"));
        QVERIFY(!view->isTranslating() && view->copyButton()->isVisible());
        QVERIFY(!empty->isTranslating() && empty->shareButton()->isVisible());
        QCOMPARE(fx.standin.count("/summary"), 0);
        QVERIFY(got.pieces.isEmpty());
        QCOMPARE(got.ends, 0);
    }

    // The Markdown share writes what is shown to the chosen path and leaves nothing in "tmp".
    void markdownShare()
    {
        ServiceFixture fx;
        QWidget window;
        auto* view = new Velnor_TranslateWidget({}, false, fx.api.get(), QStringLiteral("## 译文\ntext"), {}, {}, {}, &window);
        QTemporaryDir out;
        const QString target = out.filePath(QStringLiteral("mine.md"));
        QString suggested;
        view->askSavePath = [&](QString name) -> QCoro::Task<QString> {
            suggested = name;
            co_return target;
        };
        QVERIFY(wait(view->shareMarkdown()));
        QVERIFY(suggested.endsWith(QStringLiteral(".md")));
        QCOMPARE(suggested.size(), 19);
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(f.readAll()), QStringLiteral("## 译文\ntext"));
        // The file written first stays in "tmp" under the suggested name.
        const QDir tmp(QDir(velnor::documentsDir()).filePath(QStringLiteral("PendrelCloud/tmp")));
        QCOMPARE(tmp.entryList(QDir::Files).filter(QStringLiteral(".md")), QStringList{suggested});

        // Cancelled: the file in "tmp" is written, nothing else.
        view->askSavePath = [&](QString name) -> QCoro::Task<QString> {
            suggested = name;
            co_return QString();
        };
        QVERIFY(!wait(view->shareMarkdown()));
        QCOMPARE(tmp.entryList(QDir::Files).filter(QStringLiteral(".md")).size(), 2);
        QVERIFY(tmp.exists(suggested));
    }
};

QTEST_MAIN(TestTranslateSheet)
#include "test_translate_sheet.moc"
