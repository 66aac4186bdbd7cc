// velnor-webhost: runs the web engine for the program, in a process of its own, and draws each of
// the program's web views into a window of its own that the program takes into its window. The
// engine's start (seconds of work on its UI thread, and forks of a process of some hundreds of
// megabytes) and every page's load thus never hold the program's UI thread, and all the engine's
// memory goes when this process ends. What the two say to each other is in web_host_protocol.h.

#include "../engine_loader.h"
#include "../web_host_protocol.h"
#include "velnor/web_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <map>
#include <memory>
#include <poll.h>
#include <set>
#include <vector>
#include <unistd.h>
#include <xcb/xcb.h>

namespace velnor::webhost {
namespace {

// The lines from the program on standard input, and the lines to it on standard output.
class Channel : public QObject {
public:
    std::function<void(const QJsonObject&)> onMessage;

    Channel() : m_notifier(STDIN_FILENO, QSocketNotifier::Read)
    {
        ::fcntl(STDIN_FILENO, F_SETFL, ::fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
        connect(&m_notifier, &QSocketNotifier::activated, this, [this] {
            readAvailable();
            deliver();
        });
    }

    void send(const QJsonObject& message)
    {
        QByteArray line = QJsonDocument(message).toJson(QJsonDocument::Compact);
        line += '\n';
        const char* data = line.constData();
        qsizetype left = line.size();
        while (left > 0) {
            const ssize_t n = ::write(STDOUT_FILENO, data, size_t(left));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return QCoreApplication::exit(0);  // the program has gone
            data += n;
            left -= n;
        }
    }

    // Sends `question` and waits, for `timeoutMs` at most, for the program's answer: its message
    // of the same type and view whose "request" is the question's. Other messages that come
    // meanwhile are handled afterwards, in order.
    std::optional<QJsonObject> ask(const QJsonObject& question, int timeoutMs)
    {
        send(question);
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            for (auto it = m_inbox.begin(); it != m_inbox.end(); ++it) {
                if (it->value(QStringLiteral("type")) == question.value(QStringLiteral("type")) &&
                    it->value(QStringLiteral("id")) == question.value(QStringLiteral("id")) &&
                    it->value(QStringLiteral("request")) == question.value(QStringLiteral("request"))) {
                    QJsonObject answer = *it;
                    m_inbox.erase(it);
                    QTimer::singleShot(0, this, [this] { deliver(); });
                    return answer;
                }
            }
            const qint64 left = timeoutMs - clock.elapsed();
            if (left <= 0 || m_ended)
                break;
            pollfd fd{STDIN_FILENO, POLLIN, 0};
            if (::poll(&fd, 1, int(left)) > 0)
                readAvailable();
        }
        QTimer::singleShot(0, this, [this] { deliver(); });
        return std::nullopt;
    }

private:
    void readAvailable()
    {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n > 0) {
                m_buffer.append(buffer, n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0) {
                m_ended = true;
                m_notifier.setEnabled(false);
            }
            break;
        }
        qsizetype end;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            const QJsonObject message = QJsonDocument::fromJson(m_buffer.left(end)).object();
            m_buffer.remove(0, end + 1);
            if (!message.isEmpty())
                m_inbox.push_back(message);
        }
    }

    void deliver()
    {
        if (m_delivering)
            return;
        m_delivering = true;
        while (!m_inbox.empty()) {
            const QJsonObject message = m_inbox.front();
            m_inbox.pop_front();
            if (onMessage)
                onMessage(message);
        }
        m_delivering = false;
        if (m_ended)
            QCoreApplication::exit(0);
    }

    QSocketNotifier m_notifier;
    QByteArray m_buffer;
    std::deque<QJsonObject> m_inbox;
    bool m_ended = false;
    bool m_delivering = false;
};

// The keyboard of the views' windows. Each is a window inside the program's window, which holds
// the keyboard: the X server reports a key to the deepest window under the pointer inside the window
// that has the keyboard, so a view's window would take the program's keys (a dialog's Enter and
// Escape) whenever the pointer rests over it. A view's window therefore listens to keys only while
// it holds the keyboard itself, which a click in it gives it (the window manager knows the program's
// window, not this one: asking it to activate this one would do nothing); otherwise a key goes on
// to the program's window around it.
class ViewKeyboard : public QObject {
public:
    ViewKeyboard()
    {
        connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focused) {
            for (QWindow* window : m_windows)
                listen(window, window == focused);
        });
    }

    // Watches the window; again once windows may have been made in it (the engine's view).
    void add(QWindow* window)
    {
        if (m_windows.insert(window).second) {
            connect(window, &QObject::destroyed, this, [this, window] { m_windows.erase(window); });
            window->installEventFilter(this);
        }
        listen(window, QGuiApplication::focusWindow() == window);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress) {
            auto* window = qobject_cast<QWindow*>(watched);
            auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
            if (window && x11 && QGuiApplication::focusWindow() != window) {
                listen(window, true);
                xcb_set_input_focus(x11->connection(), XCB_INPUT_FOCUS_PARENT, xcb_window_t(window->winId()), XCB_CURRENT_TIME);
                xcb_flush(x11->connection());
            }
        }
        return false;
    }

private:
    // Whether the window (and every window in it) is told of keys.
    static void listen(QWindow* window, bool keys)
    {
        auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11 || !window->handle())
            return;
        xcb_connection_t* connection = x11->connection();
        std::vector<xcb_window_t> pending{xcb_window_t(window->winId())};
        while (!pending.empty()) {
            const xcb_window_t id = pending.back();
            pending.pop_back();
            xcb_get_window_attributes_reply_t* attributes =
                xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, id), nullptr);
            if (attributes) {
                const uint32_t keyEvents = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;
                const uint32_t mask = keys ? (attributes->your_event_mask | keyEvents) : (attributes->your_event_mask & ~keyEvents);
                if (mask != attributes->your_event_mask)
                    xcb_change_window_attributes(connection, id, XCB_CW_EVENT_MASK, &mask);
                free(attributes);
            }
            if (xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, id), nullptr)) {
                const xcb_window_t* children = xcb_query_tree_children(tree);
                pending.insert(pending.end(), children, children + xcb_query_tree_children_length(tree));
                free(tree);
            }
        }
        xcb_flush(connection);
    }

    std::set<QWindow*> m_windows;
};

using CreateEngineController = WebViewController* (*)(QWidget*);
using PrepareWindow = void (*)(QWidget*);

// The views the program has open, each in a window of its own; a closed view's window is kept
// for the next one (with the engine's view, kept in it, and its page process).
class Views : public QObject {
public:
    explicit Views(Channel& channel) : m_channel(channel)
    {
        m_channel.onMessage = [this](const QJsonObject& message) { handle(message); };
    }

private:
    struct View {
        QPointer<QWidget> frame;
        std::unique_ptr<WebViewController> controller;
        std::map<int, std::function<void(WebPermissionDecision)>> permissions;
        int nextRequest = 1;
    };

    void handle(const QJsonObject& message)
    {
        const QString type = message.value(QStringLiteral("type")).toString();
        const int id = message.value(QStringLiteral("id")).toInt();
        if (type == kAuthorities)
            return trust(message.value(QStringLiteral("pem")).toString().toLatin1());
        if (type == kOpen)
            return open(id, message);
        auto it = m_views.find(id);
        if (it == m_views.end())
            return;
        View& view = it->second;
        WebViewController* controller = view.controller.get();
        if (type == kClose) {
            close(it);
        } else if (type == kPalette && view.frame) {
            QPalette palette = view.frame->palette();
            palette.setColor(QPalette::Window, QColor(message.value(QStringLiteral("window")).toString()));
            view.frame->setPalette(palette);
        } else if (!controller) {
            return;
        } else if (type == kBackground) {
            controller->setBackgroundColor(QColor(message.value(QStringLiteral("color")).toString()));
        } else if (type == kPopups) {
            controller->setPopupWindowPolicy(message.value(QStringLiteral("allow")).toBool() ? PopupWindowPolicy::Allow
                                                                                           : PopupWindowPolicy::Deny);
        } else if (type == kUrl) {
            controller->loadUrl(QUrl(message.value(QStringLiteral("url")).toString()));
        } else if (type == kHtml) {
            controller->loadHtml(message.value(QStringLiteral("html")).toString());
        } else if (type == kPermission) {
            auto answer = view.permissions.find(message.value(QStringLiteral("request")).toInt());
            if (answer == view.permissions.end())
                return;
            const QString decision = message.value(QStringLiteral("decision")).toString();
            auto reply = std::move(answer->second);
            view.permissions.erase(answer);
            reply(decision == QLatin1String("allow")  ? WebPermissionDecision::Allow
                  : decision == QLatin1String("deny") ? WebPermissionDecision::Deny
                                                      : WebPermissionDecision::None);
        }
    }

    static void trust(const QByteArray& pem)
    {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.addCaCertificates(QSslCertificate::fromData(pem, QSsl::Pem));
        QSslConfiguration::setDefaultConfiguration(configuration);
    }

    void fail(int id, const QString& code, const QString& message)
    {
        m_channel.send({{QStringLiteral("type"), kFailed}, {QStringLiteral("id"), id},
                        {QStringLiteral("code"), code}, {QStringLiteral("message"), message}});
    }

    QWidget* takeFrame(const QSize& size)
    {
        QWidget* frame = m_spareFrame.data();
        m_spareFrame = nullptr;
        if (!frame) {
            // Never managed by the window manager, and shown away from the screen until the
            // program takes it into its own window, where the program shows and hides it.
            frame = new QWidget(nullptr, Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
            auto* layout = new QVBoxLayout(frame);
            layout->setContentsMargins(0, 0, 0, 0);
            // Drawn through OpenGL from the start, as the engine's view needs: a window that turned
            // to OpenGL later would be made anew, and the program would hold the old one.
            if (m_prepare)
                m_prepare(frame);
            frame->move(kAway, kAway);
            frame->resize(size.expandedTo(QSize(1, 1)));
            frame->winId();
            m_keyboard.add(frame->windowHandle());
            // Without a background of its own the window keeps what was on screen where it comes
            // into view (the program's loading surface) until it has drawn, instead of a blank.
            if (auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>()) {
                const uint32_t none = XCB_BACK_PIXMAP_NONE;
                xcb_change_window_attributes(x11->connection(), xcb_window_t(frame->winId()), XCB_CW_BACK_PIXMAP, &none);
            }
            frame->show();
        }
        return frame;
    }

    void open(int id, const QJsonObject& message)
    {
        if (m_views.count(id))
            return;
        if (!m_create) {
            m_create = reinterpret_cast<CreateEngineController>(resolveWebEngine("velnor_webengine_create_controller"));
            m_prepare = reinterpret_cast<PrepareWindow>(resolveWebEngine("velnor_webengine_prepare_window"));
        }
        if (!m_create)
            return fail(id, QStringLiteral("unavailable"), QStringLiteral("the web engine cannot be loaded"));
        View& view = m_views[id];
        view.frame = takeFrame(QSize(message.value(QStringLiteral("width")).toInt(), message.value(QStringLiteral("height")).toInt()));
        try {
            view.controller.reset(m_create(view.frame));
            WebViewController& c = *view.controller;
            c.onUrlChanged = [this, id](const QUrl& url) {
                m_channel.send({{QStringLiteral("type"), kUrl}, {QStringLiteral("id"), id}, {QStringLiteral("url"), url.toString()}});
            };
            c.onLoadingChanged = [this, id](bool loading) {
                m_channel.send({{QStringLiteral("type"), kLoading}, {QStringLiteral("id"), id}, {QStringLiteral("loading"), loading}});
            };
            c.onPageLost = [this, id](const QString& code, const QString& message) {
                m_channel.send({{QStringLiteral("type"), kLost}, {QStringLiteral("id"), id},
                                {QStringLiteral("code"), code}, {QStringLiteral("message"), message}});
            };
            if (message.value(QStringLiteral("askNavigation")).toBool()) {
                c.acceptNavigation = [this, id](const QUrl& url) {
                    const int request = m_nextNavigation++;
                    // A page waits while the program decides; no answer keeps it where it is.
                    const auto answer = m_channel.ask({{QStringLiteral("type"), kNavigation}, {QStringLiteral("id"), id},
                                                       {QStringLiteral("request"), request}, {QStringLiteral("url"), url.toString()}},
                                                      kNavigationWaitMs);
                    return answer && answer->value(QStringLiteral("accept")).toBool();
                };
            }
            c.onPermissionRequested = [this, id](const WebPermissionRequest& request, std::function<void(WebPermissionDecision)> answer) {
                auto it = m_views.find(id);
                if (it == m_views.end())
                    return answer(WebPermissionDecision::Deny);
                const int number = it->second.nextRequest++;
                it->second.permissions[number] = std::move(answer);
                m_channel.send({{QStringLiteral("type"), kPermission}, {QStringLiteral("id"), id},
                                {QStringLiteral("request"), number}, {QStringLiteral("origin"), request.origin.toString()},
                                {QStringLiteral("kind"), int(request.kind)}});
            };
            c.initialize();
            if (QWidget* widget = c.widget())
                view.frame->layout()->addWidget(widget);
            m_keyboard.add(view.frame->windowHandle());
        } catch (const WebViewError& e) {
            view.controller.reset();
            fail(id, e.code(), QString::fromUtf8(e.what()));
        }
        m_channel.send({{QStringLiteral("type"), kWindow}, {QStringLiteral("id"), id},
                        {QStringLiteral("window"), QString::number(view.frame->winId())}});
    }

    void close(std::map<int, View>::iterator it)
    {
        View view = std::move(it->second);
        m_views.erase(it);
        for (auto& [number, answer] : view.permissions)
            answer(WebPermissionDecision::None);
        view.controller.reset();  // its engine view stays in the frame, hidden, for the next one
        if (!view.frame)
            return;
        if (!m_spareFrame)
            m_spareFrame = view.frame;
        else
            delete view.frame.data();
    }

    static constexpr int kNavigationWaitMs = 10000;
    static constexpr int kAway = -30000;
    Channel& m_channel;
    std::map<int, View> m_views;
    QPointer<QWidget> m_spareFrame;
    ViewKeyboard m_keyboard;
    CreateEngineController m_create = nullptr;
    PrepareWindow m_prepare = nullptr;
    int m_nextNavigation = 1;
};

}  // namespace
}  // namespace velnor::webhost

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // Named as the program, so the engine keeps its files where the program's own would be.
    if (argc > 2) {
        QCoreApplication::setOrganizationName(QString::fromLocal8Bit(argv[1]));
        QCoreApplication::setApplicationName(QString::fromLocal8Bit(argv[2]));
    }
    QApplication::setQuitOnLastWindowClosed(false);
    velnor::webhost::Channel channel;
    auto views = std::make_unique<velnor::webhost::Views>(channel);
    // The engine's libraries load while the program's first message is on its way.
    velnor::resolveWebEngine("velnor_webengine_create_controller");
    const int status = app.exec();
    // The views and their pages go before the engine's profile does, at the application's end.
    views.reset();
    qDeleteAll(QApplication::topLevelWidgets());
    return status;
}
