// ctest-label: screen
// The playback controls and the player bar, driven with a fake player.

#include "fixture.h"
#include "service/zo_task.h"

#include "kit/zo_audio_player.h"
#include "velnor/plugin_registry.h"
#include "markdown/zo_markdown_view.h"
#include "kit/zo_player_widget.h"

#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QSlider>
#include <QToolButton>

using namespace testsupport;
using velnor::PlayerState;

namespace {

// Records the commands it gets and plays nothing. Time and state move only when a test calls one
// of the report methods or finish(), which store the value and then emit the signal, so a test
// sets the exact order of events that the controls see.
class FakePlayer : public velnor::AudioPlayerHandle {
public:
    using AudioPlayerHandle::AudioPlayerHandle;
    QString source;
    QList<qint64> seeks;
    QList<qreal> rates;
    // These count calls, not changes: a second resume() while playing would add one too.
    int resumes = 0, pauses = 0, stops = 0, releases = 0;
    // The duration starts as -1, which stands for not known yet; the seek test relies on this for
    // its player without a duration.
    qint64 dur = -1, pos = 0;
    PlayerState st = PlayerState::Stopped;

    void setSource(const QString& s) override { source = s; }
    // The state changes without stateChanged being emitted, here and in pause() and stop(). A test
    // that wants the signal as well calls reportState() after the click.
    void resume() override { ++resumes; st = PlayerState::Playing; }
    void pause() override { ++pauses; st = PlayerState::Paused; }
    void stop() override { ++stops; st = PlayerState::Stopped; }
    // Keeps the request and moves the position, but emits nothing, so a test has to call
    // reportPosition() itself to let the controls see the new place.
    void seek(qint64 ms) override { seeks << ms; pos = ms; }
    void setPlaybackRate(qreal r) override { rates << r; }
    qint64 duration() const override { return dur; }
    qint64 position() const override { return pos; }
    PlayerState state() const override { return st; }
    // Points into the FakePlayback that made the player and stays null for a player that a test
    // builds itself. The playback must therefore outlive its players.
    int* releaseCounter = nullptr;
    // Counts and deletes nothing. The second count is needed because the player may be gone by the
    // time the test looks, as it is after a bar has been destroyed.
    void release() override
    {
        ++releases;
        if (releaseCounter)
            ++*releaseCounter;
    }

    // The field is set before the signal goes out, so a slot that calls duration() reads the same
    // value as the one it was passed.
    void reportDuration(qint64 d) { dur = d; emit durationChanged(d); }
    void reportPosition(qint64 p) { pos = p; emit positionChanged(p); }
    // The position is left where it was. When the controls then show 0:00:00, they got there by
    // themselves and not by reading the player.
    void finish() { st = PlayerState::Stopped; emit completed(); }
    void reportState(PlayerState s) { st = s; emit stateChanged(s); }
};

// The runs of rows that hold ink (pixels away from the corner's colour) in a picture of text.
int linesOfInk(const QImage& shot)
{
    // Takes the top left pixel as the background, so the picture must have no text in that corner.
    const QColor ground = shot.pixelColor(0, 0);
    int lines = 0;
    bool inLine = false;
    for (int y = 0; y < shot.height(); ++y) {
        bool ink = false;
        // Lightness runs from 0 to 255, and a difference of 60 or less is taken as background,
        // which leaves out the faint edges of smoothed glyphs. The loop ends at the first inked
        // pixel of the row.
        for (int x = 0; x < shot.width() && !ink; ++x)
            ink = qAbs(shot.pixelColor(x, y).lightness() - ground.lightness()) > 60;
        // Adds one only where ink begins after a row without it: rows of blank, ink, ink, blank,
        // ink count as 2 lines.
        lines += ink && !inLine;
        inLine = ink;
    }
    return lines;
}

// The playback plugin that the bar tests register. It makes the fake players, remembers them for
// the test and collects their release counts, which stay readable after the players are gone.
class FakePlayback : public velnor::AudioPlayback {
public:
    // The players belong to the parent they are made with, so these pointers are guarded: an entry
    // turns null once its player has been destroyed.
    QList<QPointer<FakePlayer>> made;
    int sessions = 0;
    int releases = 0;
    bool sessionFails = false;
    velnor::AudioPlayerHandle* createPlayer(QObject* parent) override
    {
        auto* p = new FakePlayer(parent);
        p->releaseCounter = &releases;
        made << p;
        return p;
    }
    // Counts before it may throw, so a failed attempt is counted as well.
    void configureSession() override
    {
        ++sessions;
        if (sessionFails)
            throw std::runtime_error("the audio session cannot be set up");
    }
};

}  // namespace

class TestPlayer : public QObject {
    Q_OBJECT
private slots:
    void timeText_data();
    void timeText();
    void sliderStandsAtZeroAtTheEnds();
    void seekRoundsAndReports();
    void clickOnTheBarSeeks();
    void speedUntouchedUntilPicked();
    void playPauseAndCompletion();
    void endShowsTheStart_data();
    void endShowsTheStart();
    void unknownPositionAndLoadError();
    void barLoadsThroughCache();
    void barShowsLoadError();
    void timeShownWholeInNarrowBars_data();
    void timeShownWholeInNarrowBars();
    void replyAudioFetchedWhenPlayed();
};

void TestPlayer::timeText_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "0:00:00";
    QTest::newRow("3m7s") << qint64(187000) << "0:03:07";
    // 187999 ms is 187.999 seconds; the fraction is cut, not rounded, which leaves 187 seconds or
    // 3 minutes and 7 seconds. Rounding would show 0:03:08.
    QTest::newRow("fraction dropped") << qint64(187999) << "0:03:07";
    QTest::newRow("hours") << qint64(3600000 + 61000) << "1:01:01";
    // The hours take as many digits as they need and do not turn into days, while minutes and
    // seconds keep two digits.
    QTest::newRow("many hours") << qint64(12LL * 3600000) << "12:00:00";
}

void TestPlayer::timeText()
{
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    QCOMPARE(Velnor_PlayerWidget::formatTime(ms), text);
}

void TestPlayer::sliderStandsAtZeroAtTheEnds()
{
    FakePlayer p;
    // Set before the controls are built and without a signal, so they have to ask duration() for
    // it.
    p.dur = 61001;
    Velnor_PlayerWidget w(&p);
    w.show();
    auto* slider = w.findChild<QSlider*>(QStringLiteral("seek_slider"));
    QCOMPARE(w.sliderValue(), 0.0);
    p.reportPosition(30500);
    QVERIFY(qAbs(w.sliderValue() - 30500.0 / 61001.0) < 1e-9);
    QVERIFY(slider->value() > 0);
    // A position equal to the duration counts as the end, and there the slider goes back to 0
    // instead of resting at its right edge.
    p.reportPosition(61001);
    QCOMPARE(w.sliderValue(), 0.0);
    QCOMPARE(slider->value(), 0);
    QVERIFY(p.seeks.isEmpty());  // moving the slider from the player does not seek
}

void TestPlayer::seekRoundsAndReports()
{
    FakePlayer p;
    p.dur = 61001;
    QList<qint64> reported;
    Velnor_PlayerWidget w(&p, {}, [&](qint64 ms) { reported << ms; });
    w.show();
    auto* slider = w.findChild<QSlider*>(QStringLiteral("seek_slider"));
    // Setting the value from outside acts like a user's move. Half of 61001 is 30500.5, which
    // rounds up to 30501; cutting the fraction would give 30500.
    slider->setValue(Velnor_PlayerWidget::kSliderSteps / 2);
    QCOMPARE(p.seeks, QList<qint64>{30501});
    QCOMPARE(reported, QList<qint64>{30501});
    // Without a duration nothing seeks.
    FakePlayer q;
    // Both widgets report into the same list, so its size staying at 1 shows that the second
    // callback did not run either.
    Velnor_PlayerWidget v(&q, {}, [&](qint64 ms) { reported << ms; });
    v.seekToFraction(0.5);
    QVERIFY(q.seeks.isEmpty());
    QCOMPARE(reported.size(), 1);
}

// A click on the bar away from the knob seeks to the clicked place (not a page step toward it);
// the time text and the knob then show that place, and a drag goes on from there.
void TestPlayer::clickOnTheBarSeeks()
{
    FakePlayer p;
    p.dur = 120000;
    QList<qint64> reported;
    Velnor_PlayerWidget w(&p, {}, [&](qint64 ms) { reported << ms; });
    w.resize(600, 90);
    w.show();
    // The slider has its laid-out width only once the window is up, and the click points below are
    // worked out from that width.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* slider = w.findChild<QSlider*>(QStringLiteral("seek_slider"));
    QVERIFY(slider && slider->isVisible());
    const QPoint threeQuarters(slider->width() * 3 / 4, slider->height() / 2);
    QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, threeQuarters);
    QCOMPARE(p.seeks.size(), 1);
    // Three quarters of 120000 is 90000. The 3000 ms of slack cover the knob's width and the
    // rounding to whole pixels.
    QVERIFY2(qAbs(p.seeks.first() - 90000) < 3000, qPrintable(QString::number(p.seeks.first())));
    QCOMPARE(reported, p.seeks);
    // The fake does not announce a seek, so the test reports the new position as a player would.
    p.reportPosition(p.seeks.first());
    QVERIFY(qAbs(w.sliderValue() - 0.75) < 0.03);
    // With the slack above, the place lies between 87 and 93 seconds, that is 0:01:27 to 0:01:33,
    // so the start of the text is the same for the whole range.
    QVERIFY(w.findChild<QLabel*>(QStringLiteral("time_text"))->text().startsWith(QStringLiteral("0:01:")));

    // Pressed near the start and dragged: it seeks where it is pressed, then along the drag.
    p.seeks.clear();
    // A tenth of the width is about 12000 ms, well under the limit of 20000 checked below and far
    // from the knob, which stands near three quarters.
    const QPoint nearStart(slider->width() / 10, slider->height() / 2);
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, nearStart);
    QVERIFY(!p.seeks.isEmpty() && p.seeks.last() < 20000);
    // Built by hand to have the form of a move during a drag: no button caused it, and the left
    // button is among those held down.
    QMouseEvent move(QEvent::MouseMove, QPointF(slider->width() / 2, slider->height() / 2), slider->mapToGlobal(QPointF(slider->width() / 2, slider->height() / 2)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(slider, &move);
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, QPoint(slider->width() / 2, slider->height() / 2));
    // The middle of the bar is 60000 ms. Only the last seek is compared, since the press and the
    // move may each have caused one.
    QVERIFY2(qAbs(p.seeks.last() - 60000) < 4000, qPrintable(QString::number(p.seeks.last())));
}

void TestPlayer::speedUntouchedUntilPicked()
{
    FakePlayer p;
    Velnor_PlayerWidget w(&p);
    w.show();
    auto* speed = w.findChild<QToolButton*>(QStringLiteral("speed_button"));
    QCOMPARE(speed->text(), QStringLiteral("1.0X"));
    // Building and showing the controls must not set a rate; the player keeps its own until the
    // user picks one from the menu.
    QVERIFY(p.rates.isEmpty());
    const QList<QAction*> actions = speed->menu()->actions();
    QCOMPARE(actions.size(), 5);
    // The entries are picked by index, so this test depends on the order of the menu as well as on
    // its five entries: index 3 is 2.0X and index 0 is 0.5X.
    actions[3]->trigger();  // 2.0X
    QCOMPARE(p.rates, QList<qreal>{2.0});
    QCOMPARE(speed->text(), QStringLiteral("2.0X"));
    actions[0]->trigger();
    QCOMPARE(p.rates.last(), 0.5);
    QCOMPARE(w.speedLabel(), QStringLiteral("0.5X"));
}

void TestPlayer::playPauseAndCompletion()
{
    FakePlayer p;
    p.dur = 61001;
    QList<qint64> positions;
    Velnor_PlayerWidget w(&p, [&](qint64 ms) { positions << ms; });
    w.show();
    auto* play = w.findChild<QToolButton*>(QStringLiteral("play_button"));
    QVERIFY(play && play->isVisible());
    QTest::mouseClick(play, Qt::LeftButton);
    QCOMPARE(p.resumes, 1);
    QCOMPARE(w.playerState(), PlayerState::Playing);
    p.reportPosition(20000);
    QCOMPARE(positions, QList<qint64>{20000});
    QCOMPARE(w.findChild<QLabel*>(QStringLiteral("time_text"))->text(), QStringLiteral("0:00:20 / 0:01:01"));
    QTest::mouseClick(play, Qt::LeftButton);
    QCOMPARE(p.pauses, 1);
    QCOMPARE(w.playerState(), PlayerState::Paused);
    QTest::mouseClick(play, Qt::LeftButton);
    QCOMPARE(p.resumes, 2);
    // Completion: the play button again, slider and time back at the start.
    p.finish();
    QCOMPARE(w.playerState(), PlayerState::Stopped);
    // The fake still holds 20000 here, so the 0 comes from the way the controls handle the
    // completion.
    QCOMPARE(w.position(), std::optional<qint64>(0));
    QCOMPARE(w.sliderValue(), 0.0);
    QCOMPARE(w.findChild<QLabel*>(QStringLiteral("time_text"))->text(), QStringLiteral("0:00:00 / 0:01:01"));
    QTest::mouseClick(play, Qt::LeftButton);
    QCOMPARE(p.resumes, 3);
}

void TestPlayer::endShowsTheStart_data()
{
    QTest::addColumn<QString>("end");
    // The strings of this column choose the branch in the test and must match its comparisons
    // exactly; one that matches neither takes the last branch.
    QTest::newRow("completion, then where it stopped") << "completion, late position";
    QTest::newRow("where it stopped, then completion") << "position, completion";
    QTest::newRow("stopped without a completion") << "stop, late position";
}

// However the player reports its end, the controls show the play button, the slider at its start
// and "0:00:00" until it plays again; then the positions show again.
void TestPlayer::endShowsTheStart()
{
    QFETCH(QString, end);
    // Declared before the window, so it is destroyed after the controls that hold a pointer to it.
    FakePlayer p;
    p.dur = 61001;
    QWidget window;
    auto* w = new Velnor_PlayerWidget(&p, {}, {}, false, &window);
    window.resize(400, 120);
    window.show();
    auto* play = w->findChild<QToolButton*>(QStringLiteral("play_button"));
    auto* slider = w->findChild<QSlider*>(QStringLiteral("seek_slider"));
    auto* time = w->findChild<QLabel*>(QStringLiteral("time_text"));
    QVERIFY(play && slider && time);
    // Taken before the first click as the picture of the play button. The later comparisons tell
    // play from pause by the drawn pixels.
    const QImage playIcon = play->icon().pixmap(24, 24).toImage();
    QTest::mouseClick(play, Qt::LeftButton);
    p.reportState(PlayerState::Playing);
    p.reportPosition(45000);
    // 45000 of 61001 is about 0.74, so the slider has to be past its middle.
    QVERIFY(slider->value() > Velnor_PlayerWidget::kSliderSteps / 2);
    QVERIFY(play->icon().pixmap(24, 24).toImage() != playIcon);
    if (end == "completion, late position") {
        p.finish();
        p.reportState(PlayerState::Stopped);
        // A position that comes in after the end must not pull the slider away from 0.
        p.reportPosition(58000);
    } else if (end == "position, completion") {
        p.reportPosition(61001);
        p.reportState(PlayerState::Stopped);
        p.finish();
    } else {
        // 52000 is short of the duration and no completion follows, so the Stopped state alone has
        // to bring the controls back to the start.
        p.reportPosition(52000);
        p.reportState(PlayerState::Stopped);
        p.reportPosition(52000);
    }
    QCOMPARE(w->playerState(), PlayerState::Stopped);
    QCOMPARE(slider->value(), 0);
    QCOMPARE(time->text(), QStringLiteral("0:00:00 / 0:01:01"));
    QCOMPARE(play->icon().pixmap(24, 24).toImage(), playIcon);
    // Played again: it goes on from the start.
    QTest::mouseClick(play, Qt::LeftButton);
    // The click before the end was the first resume and this is the second; ending by itself adds
    // none.
    QCOMPARE(p.resumes, 2);
    p.reportPosition(3000);
    QCOMPARE(time->text(), QStringLiteral("0:00:03 / 0:01:01"));
    QVERIFY(slider->value() > 0);
}

void TestPlayer::unknownPositionAndLoadError()
{
    Velnor_PlayerWidget none(nullptr);
    none.show();
    QVERIFY(!none.findChild<QToolButton*>(QStringLiteral("play_button"))->isVisible());
    FakePlayer p;
    // The last argument says that the audio could not be loaded. The play button and the slider
    // are then hidden although there is a player.
    Velnor_PlayerWidget w(&p, {}, {}, true);
    w.show();
    QVERIFY(!w.findChild<QToolButton*>(QStringLiteral("play_button"))->isVisible());
    QVERIFY(!w.findChild<QSlider*>(QStringLiteral("seek_slider"))->isVisible());
}

void TestPlayer::barLoadsThroughCache()
{
    ServiceFixture f;
    f.standin.route("GET", "/files/x.mp3", [](standin::Call& c) { c.replyText(std::string(4000, 'a'), "audio/mpeg"); });
    auto* playback = new FakePlayback;
    velnor::PluginRegistry::instance().add(velnor::plugin_keys::AudioPlayback, playback);
    {
        Zo_AudioPlayer bar(QStringLiteral("https://") + f.host() + QStringLiteral("/files/x.mp3?sig=abc"), 160, 80,
                           Qt::AlignCenter);
        QCOMPARE(bar.size(), QSize(160, 80));
        // Building the bar fetches nothing; loading begins once it is shown.
        QVERIFY(!bar.started());
        bar.show();
        QTRY_VERIFY(bar.loaded());
        QCOMPARE(playback->sessions, 1);
        FakePlayer* p = playback->made.last();
        // The address ends in "?sig=abc", yet the player gets a local file whose name ends in
        // .mp3, and that file holds all 4000 bytes of the reply.
        QVERIFY(p->source.endsWith(QStringLiteral(".mp3")));
        QCOMPARE(QFileInfo(p->source).size(), qint64(4000));
        QCOMPARE(p->resumes, 0);  // playback waits for the play button
        QVERIFY(!bar.loadError());
        bar.hide();
        bar.show();
        // Hiding and showing the bar again neither fetches the file a second time nor releases the
        // player. The release comes when the bar is destroyed at the end of the block.
        QCOMPARE(f.standin.count("/files/x.mp3"), 1);
        QCOMPARE(p->releases, 0);
    }
    QCOMPARE(playback->releases, 1);
    // Deleted after the block has ended the bar, because the bar's player writes its release into
    // this object.
    delete playback;
}

void TestPlayer::timeShownWholeInNarrowBars_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("a compact player") << 160;
    QTest::newRow("200") << 200;
    QTest::newRow("a bot's audio answer") << 400;
    QTest::newRow("wide") << 1000;
}

// The position and the duration both show, whole, on one line and inside the bar, before and
// during playback.
void TestPlayer::timeShownWholeInNarrowBars()
{
    QFETCH(int, width);
    ServiceFixture f;
    f.standin.route("GET", "/files/x.mp3", [](standin::Call& c) { c.replyText(std::string(4000, 'a'), "audio/mpeg"); });
    auto* playback = new FakePlayback;
    velnor::PluginRegistry::instance().add(velnor::plugin_keys::AudioPlayback, playback);
    {
        QWidget window;
        auto* bar = new Zo_AudioPlayer(QStringLiteral("https://") + f.host() + QStringLiteral("/files/x.mp3"), width, 90,
                                       Qt::AlignCenter, &window);
        // Wider than the bar by 40, so that the window does not squeeze the width under test.
        window.resize(width + 40, 200);
        window.show();
        QTRY_VERIFY(bar->loaded());
        QVERIFY(!playback->made.isEmpty());
        FakePlayer* p = playback->made.last();
        QVERIFY(p);
        p->reportDuration(65000);
        for (qint64 at : {qint64(0), qint64(12000)}) {
            p->reportPosition(at);
            auto* time = bar->findChild<QLabel*>(QStringLiteral("time_text"));
            QVERIFY(time);
            QTRY_VERIFY(time->isVisible());
            QCOMPARE(time->text(), Velnor_PlayerWidget::formatTime(at) + QStringLiteral(" / 0:01:05"));
            // The label may sit inside nested widgets, so its corner is first mapped into the
            // bar's coordinates.
            QTRY_VERIFY(bar->rect().contains(QRect(time->mapTo(bar, QPoint(0, 0)), time->size())));
            // On one line: the label is as wide as the text, and what it shows is one band of ink.
            const int needed = time->fontMetrics().horizontalAdvance(time->text());
            QVERIFY2(needed <= time->width(), qPrintable(QStringLiteral("%1 wide in %2").arg(needed).arg(time->width())));
            QCOMPARE(linesOfInk(time->grab().toImage()), 1);
            // With room for it, it stands beside the play button.
            auto* controls = bar->findChild<Velnor_PlayerWidget*>();
            auto* play = bar->findChild<QToolButton*>(QStringLiteral("play_button"));
            QVERIFY(controls && play);
            const int middle = time->mapTo(bar, time->rect().center()).y();
            const QRect button(play->mapTo(bar, QPoint(0, 0)), play->size());
            // Compares two conditions, so it checks both directions: a bar at least as wide as the
            // controls ask for has the time level with the button, and a narrower one must have it
            // elsewhere.
            QCOMPARE(middle >= button.top() && middle <= button.bottom(), width >= controls->sizeHint().width());
        }
    }
    delete playback;
}

void TestPlayer::barShowsLoadError()
{
    ServiceFixture f;
    standin::Fault fault;
    fault.status = 404;
    fault.body = "missing";
    f.standin.fault("/files/gone.mp3", fault);
    auto* playback = new FakePlayback;
    velnor::PluginRegistry::instance().add(velnor::plugin_keys::AudioPlayback, playback);
    {
        Zo_AudioPlayer bar(QStringLiteral("https://") + f.host() + QStringLiteral("/files/gone.mp3"), 200, 100,
                           Qt::AlignCenter);
        bar.show();
        QTRY_VERIFY(bar.loadError());
        QVERIFY(!bar.loaded());
        // The player is made before the download ends, but it is given no source when the download
        // fails.
        QVERIFY(playback->made.last()->source.isEmpty());
        QVERIFY(!bar.findChild<QToolButton*>(QStringLiteral("play_button"))->isVisible());
    }

    // An error thrown while the bar loads reaches the app's error handler, and the bar says it
    // cannot play instead of waiting for ever.
    QStringList errors;
    velnor::setErrorHandler([&](const QString& e, const QString&) { errors << e; });
    playback->sessionFails = true;
    {
        Zo_AudioPlayer bar(QStringLiteral("https://") + f.host() + QStringLiteral("/files/gone.mp3"), 200, 100,
                           Qt::AlignCenter);
        bar.show();
        QTRY_VERIFY(bar.loadError());
        // The text is the one configureSession() throws, which tells this failure from the 404
        // above; it must be reported exactly once.
        QCOMPARE(errors, QStringList{"the audio session cannot be set up"});
        QVERIFY(!bar.findChild<QToolButton*>(QStringLiteral("play_button"))->isVisible());
    }
    // The handler writes into the local list above, so it has to be taken out before the test
    // returns.
    velnor::setErrorHandler({});
    delete playback;
}

// Audio in a bot reply is fetched when the user plays it, not when the reply shows.
void TestPlayer::replyAudioFetchedWhenPlayed()
{
    ServiceFixture f;
    f.standin.route("GET", "/files/a.mp3", [](standin::Call& c) { c.replyText(std::string(3000, 'a'), "audio/mpeg"); });
    auto* playback = new FakePlayback;
    velnor::PluginRegistry::instance().add(velnor::plugin_keys::AudioPlayback, playback);
    {
        Zo_MarkdownView view(MarkdownConfig::botPanel(false));
        const QString src = QStringLiteral("https://") + f.host() + QStringLiteral("/files/a.mp3");
        view.setMarkdown(QStringLiteral("Listen <audio src=\"%1\"></audio> and <audio src=\"%1?b\"></audio>").arg(src));
        view.resize(600, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QList<Zo_AudioPlayer*> bars = view.findChildren<Zo_AudioPlayer*>();
        QCOMPARE(bars.size(), 2);
        QTRY_VERIFY(bars[0]->isVisible());
        // Gives a fetch that was wrongly started on showing the chance to run before the requests
        // are counted.
        QCoreApplication::processEvents();
        QCOMPARE(f.standin.count("/files/a.mp3"), 0);
        QVERIFY(!bars[0]->started());
        bars[0]->controls()->_play();
        QTRY_VERIFY(bars[0]->loaded());
        // The play request came before there was a file, so it has to be kept until loading is
        // done and then carried out once.
        QTRY_COMPARE(static_cast<FakePlayer*>(bars[0]->player())->resumes, 1);  // and it plays once loaded
        QCOMPARE(f.standin.count("/files/a.mp3"), 1);
        QVERIFY(!bars[1]->started());
    }
    delete playback;
}

QTEST_MAIN(TestPlayer)
#include "test_player.moc"
