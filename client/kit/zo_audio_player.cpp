/*
 * Joins a player from the audio playback plugin with its controls and loads one sound into it. The
 * load starts when the widget is first shown or, after fetchWhenPlayed(), when play is first
 * pressed; both go through _playaudio(), which gets the file from the cache and sets it as the
 * player's source. fetchWhenPlayed() has to be called before the widget is shown, because
 * showEvent() reads its flag. Failures end in markLoadError().
 */
#include "zo_audio_player.h"

#include "velnor/plugin_registry.h"
#include "service/zo_log.h"
#include "service/zo_network_cache.h"
#include "service/zo_task.h"
#include "kit/zo_player_widget.h"

#include <QGuiApplication>
#include <QVBoxLayout>

using velnor::print;

namespace {
velnor::AudioPlayback* playback()
{
    return velnor::PluginRegistry::instance().get<velnor::AudioPlayback>(velnor::plugin_keys::AudioPlayback);
}
}  // namespace

Zo_AudioPlayer::Zo_AudioPlayer(const QString& url, int width, int height, Qt::Alignment alignment, QWidget* parent)
    : QWidget(parent), m_url(url)
{
    setFixedSize(width, height);
    // Without a registered plugin m_player stays null; the controls are built all the same and
    // show the load error.
    if (auto* pb = playback())
        m_player = pb->createPlayer(this);
    m_box = new QVBoxLayout(this);
    m_box->setContentsMargins(0, 0, 0, 0);
    m_box->addStretch(1);
    m_controls = new Velnor_PlayerWidget(m_player, {}, {}, false, this);
    m_box->addWidget(m_controls, 0, alignment & Qt::AlignHorizontal_Mask);
    m_box->addStretch(1);
    if (!m_player)
        markLoadError(QStringLiteral("no audio playback"));
    // The application going to the background stops the player.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if ((s == Qt::ApplicationSuspended || s == Qt::ApplicationHidden) && m_player)
            m_player->stop();
    });
    if (m_player)
        connect(m_player, &velnor::AudioPlayerHandle::errorOccurred, this, [this](const QString& e) { markLoadError(e); });
}

void Zo_AudioPlayer::fillBox()
{
    while (QLayoutItem* item = m_box->takeAt(0))
        delete item;  // the layout's item only: the controls stay
    m_box->addWidget(m_controls, 1);
}

Zo_AudioPlayer::~Zo_AudioPlayer()
{
    if (m_player)
        m_player->release();
}

void Zo_AudioPlayer::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // m_started stays set after a failure too, so showing the widget again does not fetch again.
    if (!m_started && m_player && !m_fetchWhenPlayed)
        velnor::startTask(_playaudio(m_url), this, [this] { markLoadError(QStringLiteral("the audio could not be loaded")); });
}

void Zo_AudioPlayer::fetchWhenPlayed()
{
    m_fetchWhenPlayed = true;
    m_controls->beforePlay = [this] {
        if (m_loaded)
            return true;
        // The press is only noted here; _playaudio() starts the sound once the file is in. Further
        // presses during the fetch find m_started set and start no second one.
        m_playWhenLoaded = true;
        if (!m_started && m_player)
            velnor::startTask(_playaudio(m_url), this, [this] { markLoadError(QStringLiteral("the audio could not be loaded")); });
        return false;
    };
}

void Zo_AudioPlayer::markLoadError(const QString& error)
{
    m_loadError = true;
    print(QStringLiteral("Error loading audio source: ") + error);
    m_controls->setLoadError(true);
}

QCoro::Task<> Zo_AudioPlayer::_playaudio(QString url)
{
    if (m_loaded || m_started)
        co_return;
    m_started = true;
    QPointer<Zo_AudioPlayer> self(this);
    if (auto* pb = playback())
        pb->configureSession();
    print(QStringLiteral("start play audio ---- ") + velnor::urlForPrint(url));
    const CachedFile cached = co_await OssFileCache(url);
    const QString file = cached.path;
    const QString error = cached.error;
    // The widget may be deleted during the fetch.
    if (!self)
        co_return;
    if (!error.isEmpty() || !m_player) {
        markLoadError(error.isEmpty() ? QStringLiteral("no audio playback") : error);
        co_return;
    }
    m_player->setSource(file);
    // Set before _play(), so that beforePlay answers true if it is asked on the way.
    m_loaded = true;
    if (m_playWhenLoaded) {
        m_playWhenLoaded = false;
        m_controls->_play();
    }
}
