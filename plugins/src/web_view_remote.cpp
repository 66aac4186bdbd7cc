#include "web_view_remote.h"

#include "engine_loader.h"
#include "paint_watcher.h"
#include "web_host_protocol.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlatformSurfaceEvent>
#include <QPainter>
#include <QPixmap>
#include <QRegion>
#include <QPointer>
#include <QScreen>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <vector>
#include <xcb/xcb.h>

namespace velnor {

namespace {

// A view the web host draws, as the host's messages reach it.
class HostedView {
public:
    virtual ~HostedView() = default;
    virtual void onHostMessage(const QJsonObject& message) = 0;
    // The host has ended (it crashed or was ended): the view is gone.
    virtual void onHostLost() = 0;
    // A widget of the program was shown, hidden, moved, resized, raised or lowered, or was given
    // a native window of its own (`type` says which).
    virtual void onWidgetChanged(QWidget* widget, QEvent::Type type) = 0;
};

xcb_connection_t* x11Connection()
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The web host as the program sees it: started with the first view, ended a while after the last
// one has closed (the next view then starts it again), so its engine's memory is given back
// while no web page is open, and a screen opened again soon finds its engine running.
class WebHost : public QObject {
public:
    static constexpr int kKeptForMs = 120000;
    static constexpr int kEndWaitMs = 3000;

    void setIdleTime(int ms) { m_idle.setInterval(ms); }

    static WebHost& instance()
    {
        static WebHost* host = new WebHost(qApp);
        return *host;
    }

    // Opens a view in the host (starting the host when it is not running); its id.
    int open(HostedView* view, QJsonObject message)
    {
        m_idle.stop();
        if (!m_process)
            start();
        const int id = m_nextId++;
        m_views[id] = view;
        message[QStringLiteral("type")] = webhost::kOpen;
        message[QStringLiteral("id")] = id;
        send(message);
        return id;
    }

    void send(const QJsonObject& message)
    {
        if (!m_process)
            return;
        QByteArray line = QJsonDocument(message).toJson(QJsonDocument::Compact);
        line += '\n';
        m_process->write(line);
    }

    void close(int id)
    {
        if (!m_views.erase(id))
            return;
        send({{QStringLiteral("type"), webhost::kClose}, {QStringLiteral("id"), id}});
        if (m_views.empty())
            m_idle.start();
    }

    // The host's windows that show views now: a click in the program while one of them has the
    // keyboard gives the keyboard back to the program's window.
    std::set<xcb_window_t> windows;

    qint64 processId() const { return m_process ? m_process->processId() : 0; }

private:
    explicit WebHost(QObject* parent) : QObject(parent)
    {
        m_idle.setSingleShot(true);
        m_idle.setInterval(kKeptForMs);
        connect(&m_idle, &QTimer::timeout, this, [this] {
            if (m_views.empty())
                retire();
        });
        qApp->installEventFilter(this);
    }

    ~WebHost() override
    {
        // The host ends with the program: told by the end of its input, and made to.
        if (m_process) {
            m_process->closeWriteChannel();
            if (!m_process->waitForFinished(kEndWaitMs))
                m_process->kill();
        }
    }

    void start()
    {
        auto* process = new QProcess(this);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        connect(process, &QProcess::readyReadStandardOutput, this, [this, process] { read(process); });
        connect(process, &QProcess::finished, this, [this, process] { ended(process); });
        connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                ended(process);
        });
        m_process = process;
        m_buffer.clear();
        process->start(webHostProgramPath(),
                       {QCoreApplication::organizationName(), QCoreApplication::applicationName()});
        // The pages are checked against the authorities the program itself trusts.
        QByteArray pem;
        for (const QSslCertificate& authority : QSslConfiguration::defaultConfiguration().caCertificates())
            pem += authority.toPem();
        if (!pem.isEmpty())
            send({{QStringLiteral("type"), webhost::kAuthorities}, {QStringLiteral("pem"), QString::fromLatin1(pem)}});
    }

    // Ends the host, which keeps nothing any view needs: its input ends, then it is made to end.
    void retire()
    {
        QProcess* process = m_process;
        if (!process)
            return;
        m_process = nullptr;
        process->closeWriteChannel();
        QTimer::singleShot(kEndWaitMs, process, [process] { process->kill(); });
    }

    void read(QProcess* process)
    {
        if (process != m_process)
            return;
        m_buffer += process->readAllStandardOutput();
        qsizetype end;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            const QJsonObject message = QJsonDocument::fromJson(m_buffer.left(end)).object();
            m_buffer.remove(0, end + 1);
            auto it = m_views.find(message.value(QStringLiteral("id")).toInt());
            if (it != m_views.end())
                it->second->onHostMessage(message);  // may close views, or end the host
            if (process != m_process)
                return;
        }
    }

    void ended(QProcess* process)
    {
        process->deleteLater();
        if (process != m_process)
            return;  // a host retired earlier
        m_process = nullptr;
        windows.clear();
        const auto views = std::exchange(m_views, {});
        for (const auto& [id, view] : views)
            view->onHostLost();
    }

    // A click in one of the program's windows while a host's window has the keyboard gives the
    // keyboard back to the program: the window manager still takes the program's window for the
    // active one, and would not move the keyboard to it again.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::ZOrderChange:
        case QEvent::WinIdChange:
            if (!m_views.empty() && watched->isWidgetType())
                for (const auto& [id, view] : std::map<int, HostedView*>(m_views))
                    view->onWidgetChanged(static_cast<QWidget*>(watched), event->type());
            return false;
        default:
            break;
        }
        if (event->type() != QEvent::MouseButtonPress || windows.empty() || !watched->isWindowType())
            return false;
        auto* window = static_cast<QWindow*>(watched);
        xcb_connection_t* connection = x11Connection();
        if (!connection || QGuiApplication::focusWindow() == window || !window->isTopLevel())
            return false;
        xcb_get_input_focus_reply_t* focus = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
        if (focus && windows.count(focus->focus)) {
            xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, xcb_window_t(window->winId()), XCB_CURRENT_TIME);
            xcb_flush(connection);
        }
        free(focus);
        return false;
    }

    QPointer<QProcess> m_process;
    QByteArray m_buffer;
    std::map<int, HostedView*> m_views;
    QTimer m_idle;
    int m_nextId = 1;
};

// The view as the screens see it: a holder widget that takes the settings and the page at once and
// opens the view in the host once it has been painted on screen (a view never shown costs
// nothing). The host's window is taken into the program's window at the holder's place and shown
// there once its page has drawn; until then what lies behind it (the screen's loading surface)
// shows.
class RemoteEngineController : public WebViewController, public HostedView {
public:
    explicit RemoteEngineController(QWidget* parent) : m_parent(parent) { s_live.insert(this); }

    ~RemoteEngineController() override
    {
        s_live.erase(this);
        clearCallbacks();
        // The window goes back to the host before the host hears of the close (and may end it).
        releaseWindow();
        if (m_id)
            WebHost::instance().close(m_id);
        delete m_holder.data();
    }

    void initialize() override
    {
        if (m_holder)
            return;
        auto* holder = new QWidget(m_parent);
        holder->setObjectName(QStringLiteral("webViewHolder"));
        new PaintWatcher(holder, [this] {
            m_paintedSinceShown = m_holder && m_holder->isVisible();
            if (!m_id)
                open();
            else if (m_hostWid && !m_window && !m_failed)
                embed(m_hostWid);
        });
        m_holder = holder;
        new EventWatch(holder, QEvent::PaletteChange, [this](QEvent*) { sendPalette(); });
        new EventWatch(holder, QEvent::Resize, [this](QEvent*) { place(); });
        // Until the holder has been drawn again, the screen where it is shows what was there
        // before (another page of a pager, another screen).
        new EventWatch(holder, QEvent::Hide, [this](QEvent*) { m_paintedSinceShown = false; });
        new EventWatch(holder, QEvent::Paint, [this](QEvent*) {
            if (m_covered && !m_still.isNull()) {
                QPainter painter(m_holder);
                painter.drawPixmap(m_stillAt, m_still);
            }
        });
    }

    QWidget* widget() const override { return m_holder; }

    void setBackgroundColor(const QColor& color) override
    {
        requireHolder();
        m_background = {{QStringLiteral("type"), webhost::kBackground},
                        {QStringLiteral("color"), color.name(QColor::HexArgb)}};
        sendIfOpen(*m_background);
    }

    void setPopupWindowPolicy(PopupWindowPolicy policy) override
    {
        requireHolder();
        m_popups = {{QStringLiteral("type"), webhost::kPopups}, {QStringLiteral("allow"), policy == PopupWindowPolicy::Allow}};
        sendIfOpen(*m_popups);
    }

    void loadUrl(const QUrl& url) override
    {
        requireHolder();
        m_load = {{QStringLiteral("type"), webhost::kUrl}, {QStringLiteral("url"), url.toString()}};
        sendIfOpen(*m_load);
    }

    void loadHtml(const QString& html) override
    {
        requireHolder();
        m_load = {{QStringLiteral("type"), webhost::kHtml}, {QStringLiteral("html"), html}};
        sendIfOpen(*m_load);
    }

private:
    // Calls back on each event of one type that reaches the watched object.
    class EventWatch : public QObject {
    public:
        EventWatch(QObject* watched, QEvent::Type type, std::function<void(QEvent*)> onEvent)
            : QObject(watched), m_type(type), m_onEvent(std::move(onEvent))
        {
            watched->installEventFilter(this);
        }

    protected:
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == m_type)
                m_onEvent(event);
            return false;
        }

    private:
        QEvent::Type m_type;
        std::function<void(QEvent*)> m_onEvent;
    };

    void requireHolder() const
    {
        if (!m_holder)
            throw WebViewError(QStringLiteral("notInitialized"), QStringLiteral("the web view is not initialised"));
    }

    void open()
    {
        if (m_id || m_failed || !m_holder)
            return;
        m_id = WebHost::instance().open(this, {{QStringLiteral("askNavigation"), bool(acceptNavigation)},
                                               {QStringLiteral("width"), m_holder->width()},
                                               {QStringLiteral("height"), m_holder->height()}});
        sendPalette();
        for (const auto* message : {&m_background, &m_popups, &m_load})
            if (*message)
                send(**message);
    }

    void send(QJsonObject message)
    {
        message[QStringLiteral("id")] = m_id;
        WebHost::instance().send(message);
    }

    void sendIfOpen(const QJsonObject& message)
    {
        if (m_id)
            send(message);
    }

    void sendPalette()
    {
        if (m_id && m_holder)
            send({{QStringLiteral("type"), webhost::kPalette},
                  {QStringLiteral("window"), m_holder->palette().color(QPalette::Window).name()}});
    }

    void onHostMessage(const QJsonObject& message) override
    {
        const QString type = message.value(QStringLiteral("type")).toString();
        if (type == webhost::kWindow) {
            m_hostWid = WId(message.value(QStringLiteral("window")).toString().toULongLong());
            embed(m_hostWid);
        } else if (type == webhost::kUrl) {
            if (onUrlChanged)
                onUrlChanged(QUrl(message.value(QStringLiteral("url")).toString()));
        } else if (type == webhost::kLoading) {
            if (!m_failed)  // a lost page does not come back
                setLoading(message.value(QStringLiteral("loading")).toBool());
        } else if (type == webhost::kNavigation) {
            const QUrl url(message.value(QStringLiteral("url")).toString());
            const bool accept = !acceptNavigation || acceptNavigation(url);
            send({{QStringLiteral("type"), webhost::kNavigation}, {QStringLiteral("request"), message.value(QStringLiteral("request"))},
                  {QStringLiteral("accept"), accept}});
        } else if (type == webhost::kPermission) {
            askPermission(message);
        } else if (type == webhost::kFailed) {
            fail(message.value(QStringLiteral("code")).toString(), message.value(QStringLiteral("message")).toString());
        } else if (type == webhost::kLost) {
            lose(message.value(QStringLiteral("code")).toString(), message.value(QStringLiteral("message")).toString());
        }
    }

    // The host has ended under the view (it crashed or was ended): its window went with it, and
    // the page with it, loaded or loading.
    void onHostLost() override
    {
        m_id = 0;
        releaseWindow(false);
        lose(QStringLiteral("engineExited"), QStringLiteral("the web engine has stopped"));
    }

    // The page can no longer be shown: told once; the view opens nothing more.
    void lose(const QString& code, const QString& message)
    {
        if (m_failed)
            return;
        m_failed = true;
        // Nothing of a lost page shows: its window (if any is left) stands aside.
        m_loading = true;
        place();
        if (onPageLost)
            onPageLost(code, message);
    }

    void askPermission(const QJsonObject& message)
    {
        const QJsonValue request = message.value(QStringLiteral("request"));
        const int id = m_id;
        auto answer = [id, request](WebPermissionDecision decision) {
            if (!id)
                return;
            const QString name = decision == WebPermissionDecision::Allow  ? QStringLiteral("allow")
                                 : decision == WebPermissionDecision::Deny ? QStringLiteral("deny")
                                                                           : QStringLiteral("none");
            // Sent to the host only while the view is open there: a view closed since has
            // answered every question it was asked.
            WebHost::instance().send({{QStringLiteral("type"), webhost::kPermission}, {QStringLiteral("id"), id},
                                      {QStringLiteral("request"), request}, {QStringLiteral("decision"), name}});
        };
        WebPermissionRequest r;
        r.origin = QUrl(message.value(QStringLiteral("origin")).toString());
        r.kind = WebPermissionKind(message.value(QStringLiteral("kind")).toInt());
        if (onPermissionRequested)
            onPermissionRequested(r, answer);
        else
            answer(WebPermissionDecision::Deny);
    }

    // Takes the host's window into the program's window, at the holder's place, where the program
    // keeps it above every window of its own: the page is drawn where the view is, whatever
    // native windows the program's widgets have. (A window container would make the holder's
    // ancestors native windows in a scroll area, and their siblings with them, and stack the
    // host's window among windows of the program's that the program raises over it; in one
    // window those then stayed over every later view, which showed a white page.)
    void embed(WId id)
    {
        if (!m_holder || m_window)
            return;
        QWindow* top = m_holder->window()->windowHandle();
        m_window = top ? QWindow::fromWinId(id) : nullptr;
        if (!m_window)
            return fail(QStringLiteral("unavailable"), QStringLiteral("the web view's window cannot be shown"));
        m_hostWindow = xcb_window_t(id);
        WebHost::instance().windows.insert(m_hostWindow);
        // Where in the holder the host's window lies: its place, or aside while the page loads or
        // a widget of the program covers it.
        m_slot = new QWidget(m_holder);
        m_slot->setObjectName(QStringLiteral("webViewWindow"));
        m_slot->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_shownAt = {};
        m_window->setParent(top);
        // A window the host kept from an earlier view keeps the shape that view gave it.
        m_window->setMask(QRegion());
        place();
        m_slot->show();
        refresh();
        restackSoon();
        // The window the host's window is in may go before this view (its screen closed with
        // the view in it): the host's window leaves it first, or it would go with it. A window
        // made anew takes it in again when the holder is painted next.
        m_parentWatch = new EventWatch(top, QEvent::PlatformSurface, [this](QEvent* event) {
            if (static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() == QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed)
                releaseWindow(true, true);
        });
    }

    // The host's window over the holder once its page has drawn; until then beside the program's
    // window, out of sight, where it goes on drawing (a window not shown would draw nothing, and
    // show a blank frame or two when shown), while the program's own drawing shows.
    void place()
    {
        if (!m_slot || !m_holder)
            return;
        const QRect area = m_holder->rect();
        m_slot->setGeometry(m_loading || m_covered ? area.translated(-m_holder->mapTo(m_holder->window(), QPoint()).x() - area.width() - kAside, 0)
                                                   : area);
        showWindow();
    }

    // Puts the host's window where the slot is, cut to what the view shows, and shown while the
    // slot is. No part of it lies, even for a moment, over what the view does not show (a widget
    // above the view, what is beyond a scroll area's viewport): a window that moves shows on its
    // way only what it shows both before and after (the window system takes the shape and the
    // move one after the other), and its shape is set before it is shown. Where it no longer
    // lies, the program's window is drawn again at once (not left to the window system's word
    // that it lies bare, which a busy moment can lose: a logo over the page stayed black).
    void showWindow()
    {
        if (!m_window || !m_slot || !m_holder)
            return;
        QWidget* top = m_holder->window();
        const bool visible = m_slot->isVisible();
        const QRect geometry(m_slot->mapTo(top, QPoint()), m_slot->size());
        if (m_window->geometry() != geometry) {
            if (m_window->isVisible()) {
                const QRegion before = m_window->mask().isEmpty() ? QRegion(QRect(QPoint(), m_window->size())) : m_window->mask();
                const QRegion after = m_mask.isEmpty() ? QRegion(QRect(QPoint(), geometry.size())) : m_mask;
                const QRegion both = before & after;
                // An empty shape would be none at all: a point beside the window shows nothing.
                m_window->setMask(both.isEmpty() ? QRegion(-1, -1, 1, 1) : both);
            }
            m_window->setGeometry(geometry);
        }
        if (m_window->mask() != m_mask)
            m_window->setMask(m_mask);
        if (m_window->isVisible() != visible)
            m_window->setVisible(visible);
        const QRegion shown = visible ? (m_mask.isEmpty() ? QRegion(geometry) : m_mask.translated(geometry.topLeft())) & top->rect()
                                      : QRegion();
        const QRegion bared = m_shownAt - shown;
        m_shownAt = shown;
        if (!bared.isEmpty())
            top->update(bared);
    }

    // Whether a widget of the program stacked above the holder overlaps it (a drawer, a dialog's
    // overlay, a logo over a pager, the screen's loading surface): the host's window, drawn above
    // everything of the program's window, would hide it.
    bool coveredBy(QWidget* widget) const
    {
        return widget && widget->isVisible() && !widget->isWindow() && widget->window() == m_holder->window();
    }

    // The part of the holder (in its own coordinates) its ancestors leave in sight: a view in a
    // scroll area shows only where the viewport is, and a view moved partly out of its parent
    // only inside it.
    QRect inSight() const
    {
        QRect area = m_holder->rect();
        for (QWidget* branch = m_holder; branch && !branch->isWindow(); branch = branch->parentWidget()) {
            QWidget* parent = branch->parentWidget();
            area &= QRect(m_holder->mapFrom(parent, QPoint()), parent->size());
        }
        return area;
    }

    // The parts of `area` (of the holder, in its coordinates) that widgets stacked above it cover.
    QList<QRect> covers(const QRect& area) const
    {
        QList<QRect> out;
        if (!m_holder || !m_holder->isVisible() || area.isEmpty())
            return out;
        const QPoint origin = m_holder->mapTo(m_holder->window(), QPoint());
        const QRect inWindow = area.translated(origin);
        for (QWidget* branch = m_holder; branch && !branch->isWindow(); branch = branch->parentWidget()) {
            QWidget* parent = branch->parentWidget();
            const QObjectList& siblings = parent->children();
            for (qsizetype i = siblings.indexOf(branch) + 1; i < siblings.size(); ++i) {
                auto* sibling = qobject_cast<QWidget*>(siblings.at(i));
                if (!coveredBy(sibling))
                    continue;
                const QRect hidden = QRect(sibling->mapTo(sibling->window(), QPoint()), sibling->size()) & inWindow;
                if (!hidden.isEmpty())
                    out << hidden.translated(-origin);
            }
        }
        return out;
    }

    void onWidgetChanged(QWidget* widget, QEvent::Type type) override
    {
        if (!m_holder || !m_window || widget->window() != m_holder->window() || widget == m_slot)
            return;
        // A widget raised or lowered, or made a native window, may have put a window of the
        // program's over the host's: the host's windows go back on top once this turn is over.
        if (type == QEvent::ZOrderChange || type == QEvent::WinIdChange)
            restackSoon();
        refresh();
    }

    // What the view shows is its part in sight (a view in a scroll area, part of it beyond the
    // viewport). A widget over the whole of that part (an overlay, the loading surface) hides the
    // view: the host's window then goes aside, and a still picture of the page stands in for it
    // under that widget; so it does while the view is scrolled wholly out of sight. A widget over
    // a part of it (a logo, a toast, a drawer) leaves the rest of the page live where it is. The
    // host's window shows only what is in sight and uncovered, where the program's drawing shows
    // nothing else: at no scroll position does the page lie over what is beside the view.
    void refresh()
    {
        if (!m_holder || !m_window)
            return;
        const QRect area = m_holder->isVisible() ? inSight() : QRect();
        QRegion shown(area);
        for (const QRect& r : covers(area))
            shown -= r;
        const bool covered = m_holder->isVisible() && shown.isEmpty();
        m_mask = covered || shown == QRegion(m_holder->rect()) ? QRegion() : shown;
        if (covered != m_covered) {
            // The page as it is on screen, before the covering widget has drawn over it; only
            // while the page shows there (a holder just shown still has what was there before on
            // screen). A page that came back from aside a moment ago may not have been drawn at
            // its place yet (one widget over it went and another came, as a busy veil gives way
            // to a message): the picture taken when it went aside stands in again.
            const bool backJustNow = m_uncovered.isValid() && m_uncovered.elapsed() < kSettleMs && !m_still.isNull() &&
                                     m_stillIn == area;
            if (covered && backJustNow) {
                // kept
            } else if (covered && !area.isEmpty() && !m_loading && m_window->isVisible() && m_paintedSinceShown) {
                QScreen* screen = m_holder->screen();
                const QRect onScreen = QRect(m_holder->mapToGlobal(area.topLeft()), area.size()) & screen->geometry();
                m_still = screen->grabWindow(0, onScreen.x(), onScreen.y(), onScreen.width(), onScreen.height());
                m_stillAt = m_holder->mapFromGlobal(onScreen.topLeft());
                m_stillIn = area;
            } else if (covered) {
                m_still = QPixmap();
            }
            if (!covered)
                m_uncovered.start();
            m_covered = covered;
            m_holder->update();
        }
        place();
        if (!m_loading && m_reportedLoading)
            reportWhenOnScreen();
    }

    // The host's windows of all views over the program's windows, window by window, in the order
    // their holders are stacked: once the program's widgets have settled this turn.
    static void restackSoon()
    {
        static bool pending = false;
        if (pending)
            return;
        pending = true;
        QTimer::singleShot(0, qApp, [] {
            pending = false;
            restackAll();
            // A page that waited for its window to show counts as shown now (a view may go meanwhile).
            const std::set<RemoteEngineController*> views = s_live;
            for (RemoteEngineController* view : views)
                if (s_live.count(view))
                    view->reportWhenOnScreen();
        });
    }

    static void restackAll()
    {
        xcb_connection_t* connection = x11Connection();
        if (!connection)
            return;
        std::vector<RemoteEngineController*> views;
        for (RemoteEngineController* view : s_live)
            if (view->m_window && view->m_holder && view->m_hostWindow &&
                view->m_window->parent() == view->m_holder->window()->windowHandle())
                views.push_back(view);
        // Topmost first: each next one just under the one before it.
        std::sort(views.begin(), views.end(), [](RemoteEngineController* a, RemoteEngineController* b) {
            return stackedAbove(a->m_holder, b->m_holder);
        });
        std::map<QWidget*, xcb_window_t> above;  // per window of the program, the host's window placed last
        for (RemoteEngineController* view : views) {
            QWidget* top = view->m_holder->window();
            auto it = above.find(top);
            if (it == above.end()) {
                const uint32_t values[] = {XCB_STACK_MODE_ABOVE};
                xcb_configure_window(connection, view->m_hostWindow, XCB_CONFIG_WINDOW_STACK_MODE, values);
            } else {
                const uint32_t values[] = {it->second, XCB_STACK_MODE_BELOW};
                xcb_configure_window(connection, view->m_hostWindow, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
            }
            above[top] = view->m_hostWindow;
        }
        xcb_flush(connection);
    }

    // Whether widget `a` is drawn above widget `b` (both in one window): where their branches
    // part, the later child of the common parent; a widget inside another above it.
    static bool stackedAbove(QWidget* a, QWidget* b)
    {
        if (a->window() != b->window())
            return a->window() < b->window();
        QList<QWidget*> chainA;
        QList<QWidget*> chainB;
        for (QWidget* w = a; w; w = w->isWindow() ? nullptr : w->parentWidget())
            chainA.prepend(w);
        for (QWidget* w = b; w; w = w->isWindow() ? nullptr : w->parentWidget())
            chainB.prepend(w);
        qsizetype i = 0;
        while (i < chainA.size() && i < chainB.size() && chainA.at(i) == chainB.at(i))
            ++i;
        if (i == chainA.size() || i == chainB.size())
            return chainA.size() > chainB.size();
        const QObjectList& children = chainA.at(i - 1)->children();
        return children.indexOf(chainA.at(i)) > children.indexOf(chainB.at(i));
    }

    // Whether the host's window shows at the view's place for the X server: mapped, with every
    // window it is in, and under no window that lies over that place (the host's windows of views
    // stacked above this one, whose widgets lie above it, excepted).
    bool windowOnScreen() const
    {
        xcb_connection_t* connection = x11Connection();
        if (!connection || !m_holder || !m_hostWindow || !m_holder->isVisible())
            return false;
        QWidget* top = m_holder->window();
        const QRect place(m_holder->mapTo(top, QPoint()), m_holder->size());
        const xcb_window_t parent = xcb_window_t(top->winId());
        xcb_get_window_attributes_reply_t* own =
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, m_hostWindow), nullptr);
        const bool mapped = own && own->map_state == XCB_MAP_STATE_VIEWABLE;
        free(own);
        if (!mapped)
            return false;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, parent), nullptr);
        if (!tree)
            return false;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        const int count = xcb_query_tree_children_length(tree);
        int at = 0;
        while (at < count && children[at] != m_hostWindow)
            ++at;
        std::vector<std::pair<xcb_get_window_attributes_cookie_t, xcb_get_geometry_cookie_t>> over;
        for (int i = at + 1; i < count; ++i) {
            bool stackedHere = false;
            for (RemoteEngineController* view : s_live)
                stackedHere = stackedHere || (view->m_hostWindow == children[i] && view->m_holder && stackedAbove(view->m_holder, m_holder));
            if (!stackedHere)
                over.push_back({xcb_get_window_attributes(connection, children[i]), xcb_get_geometry(connection, children[i])});
        }
        const bool inTree = at < count;
        free(tree);
        bool bare = inTree;
        for (auto& [attributesCookie, geometryCookie] : over) {
            xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(connection, attributesCookie, nullptr);
            xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection, geometryCookie, nullptr);
            if (attributes && geometry && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                QRect(geometry->x, geometry->y, geometry->width, geometry->height).intersects(place))
                bare = false;
            free(attributes);
            free(geometry);
        }
        return bare;
    }

    // A loaded page counts as shown only once its window is sure to show at the view's place:
    // until then the view keeps its loading surface (never a white area where the page's window
    // lies under a window of the program's).
    void reportWhenOnScreen()
    {
        if (m_loading || !m_reportedLoading || m_failed)
            return;
        if (!windowOnScreen()) {
            // Put back on top, and looked at once more.
            restackAll();
            if (!windowOnScreen())
                return;
        }
        m_reportedLoading = false;
        if (onLoadingChanged)
            onLoadingChanged(false);
    }

    void setLoading(bool loading)
    {
        m_loading = loading;
        place();
        if (!loading)
            return reportWhenOnScreen();
        m_reportedLoading = true;
        if (onLoadingChanged)
            onLoadingChanged(true);
    }

    // Gives the host's window back to the host: out of the program's window (whose end would
    // take the host's window with it), unshown, for the host to keep for the next view.
    // A host that has ended took its window with it: there is nothing to give back then.
    // `parentGoing`: the program's window the host's window is in is being taken down: the host's
    // window leaves it at once, and the objects that stood for it go once that is over.
    void releaseWindow(bool hostRunning = true, bool parentGoing = false)
    {
        if (parentGoing && m_parentWatch)
            m_parentWatch->deleteLater();  // it is calling
        else
            delete m_parentWatch.data();
        m_parentWatch = nullptr;
        const xcb_window_t hostWindow = std::exchange(m_hostWindow, 0);
        if (hostWindow)
            WebHost::instance().windows.erase(hostWindow);
        // Where the host's window lay, the program's window is drawn again.
        if (!parentGoing && m_holder && !m_shownAt.isEmpty())
            m_holder->window()->update(m_shownAt);
        m_shownAt = {};
        if (!m_window)
            return;
        if (!hostRunning) {
            delete m_window.data();
            delete m_slot.data();
            return;
        }
        if (!parentGoing)
            m_window->hide();
        // Whole again, for the next view the host shows in it.
        m_window->setMask(QRegion());
        // Out of the program's window by hand: Qt leaves a window it did not make where it is.
        if (xcb_connection_t* connection = x11Connection()) {
            const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
            xcb_unmap_window(connection, hostWindow);
            xcb_reparent_window(connection, hostWindow, root, 0, 0);
        }
        if (parentGoing) {
            m_window->deleteLater();
            if (m_slot)
                m_slot->deleteLater();
            m_window = nullptr;
            m_slot = nullptr;
        } else {
            delete m_window.data();
            delete m_slot.data();
        }
        syncWithX();
    }

    // Waits until the X server has done what this program asked of it so far.
    static void syncWithX()
    {
        if (xcb_connection_t* connection = x11Connection())
            free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }

    void fail(const QString& code, const QString& message)
    {
        if (m_failed)
            return;
        m_failed = true;
        if (onSetupFailed)
            onSetupFailed(code, message);
    }

    static inline std::set<RemoteEngineController*> s_live;  // every controller of this kind
    static constexpr int kAside = 64;
    // How long a page back from aside may take to be drawn at its place: the web host draws in a
    // process of its own, which a loaded machine can keep waiting for over a second.
    static constexpr int kSettleMs = 1500;
    QWidget* m_parent;
    QPointer<QWidget> m_holder;
    QPointer<QWidget> m_slot;         // where in the holder the host's window lies
    QRegion m_shownAt;                // where the host's window shows in the program's window
    QPointer<QWindow> m_window;
    QPointer<QObject> m_parentWatch;  // on the window the host's window is in
    WId m_hostWid = 0;                // the host's window for this view
    xcb_window_t m_hostWindow = 0;    // the same, while this program holds it
    int m_id = 0;
    bool m_loading = true;
    bool m_reportedLoading = true;  // what the view was last told: a page counts as shown once on screen
    bool m_covered = false;   // a widget of the program lies over the whole view
    QRegion m_mask;           // the parts of the view no widget covers, when one covers a part
    bool m_paintedSinceShown = false;  // the holder was drawn on screen since it last showed
    QPixmap m_still;          // the page as it was when it was covered
    QPoint m_stillAt;         // where in the holder that picture was taken
    QRect m_stillIn;          // the part of the holder in sight then
    QElapsedTimer m_uncovered;  // since the page last came back from aside
    bool m_failed = false;
    std::optional<QJsonObject> m_background;
    std::optional<QJsonObject> m_popups;
    std::optional<QJsonObject> m_load;
};

}  // namespace

bool webHostUsable()
{
    static const bool usable = QGuiApplication::platformName() == QLatin1String("xcb") &&
                               QFileInfo(webHostProgramPath()).isExecutable();
    return usable;
}

std::unique_ptr<WebViewController> createRemoteWebViewController(QWidget* parent)
{
    return std::make_unique<RemoteEngineController>(parent);
}

qint64 webHostProcessId()
{
    return WebHost::instance().processId();
}

void setWebHostIdleTime(int ms)
{
    WebHost::instance().setIdleTime(ms);
}

}  // namespace velnor
