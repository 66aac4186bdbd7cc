// The QtWebEngine side of the web view, built as a library of its own.

#include "velnor/web_view.h"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QPointer>
#include <QSslCertificate>
#include <QSslError>
#include <QTimer>
#include <QWebEngineCertificateError>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <memory>
#include <thread>
#include <optional>

namespace velnor {

namespace {

WebPermissionKind kindOf(QWebEnginePage::Feature feature)
{
    switch (feature) {
    case QWebEnginePage::MediaAudioCapture:
        return WebPermissionKind::Microphone;
    case QWebEnginePage::MediaVideoCapture:
    case QWebEnginePage::MediaAudioVideoCapture:
        return WebPermissionKind::Camera;
    case QWebEnginePage::Geolocation:
        return WebPermissionKind::GeoLocation;
    case QWebEnginePage::Notifications:
        return WebPermissionKind::Notifications;
    default:
        return WebPermissionKind::Unknown;
    }
}

// A page that never opens windows of its own when the policy says so.
class Page : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;
    PopupWindowPolicy policy = PopupWindowPolicy::Deny;
    int deniedPopups = 0;
    std::function<bool(const QUrl&)> acceptMainFrame;
    // Set while the blank page a kept view is emptied with loads: its reports are nobody's.
    bool emptying = false;

    void startEmptying()
    {
        emptying = true;
        ++m_emptyings;
        setUrl(QUrl(QStringLiteral("about:blank")));
    }

    // Runs `load` once the emptying has ended: a page asked for while the blank one still loads
    // could be taken for part of the emptying, or be cancelled by it, and never be reported. An
    // emptying that reports no end is given up after a moment.
    void loadWhenEmptied(std::function<void()> load)
    {
        if (!emptying)
            return load();
        m_afterEmptying = std::move(load);
        QTimer::singleShot(kEmptyingWaitMs, this, [this, emptyings = m_emptyings] {
            if (emptyings == m_emptyings)
                endEmptying();
        });
    }

    void endEmptying()
    {
        emptying = false;
        if (auto load = std::exchange(m_afterEmptying, nullptr))
            load();
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        if (isMainFrame && acceptMainFrame && !acceptMainFrame(url))
            return false;
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    }

    QWebEnginePage* createWindow(WebWindowType) override
    {
        if (policy == PopupWindowPolicy::Deny) {
            ++deniedPopups;
            if (QWebEngineView* v = QWebEngineView::forPage(this))
                v->setProperty("deniedPopups", deniedPopups);
            return nullptr;
        }
        return this;  // open it in place
    }

private:
    static constexpr int kEmptyingWaitMs = 1000;
    int m_emptyings = 0;
    std::function<void()> m_afterEmptying;
};

// The view of the last controller that went, kept hidden in its window with its page and the
// page's renderer process: the next view (a screen's page made anew) starts from a running page
// and renderer instead of making both again, which is most of the wait on a revisit. The page
// is emptied (about:blank) while kept, and the spare goes after a while unused or with its
// window, so it holds the renderer only for a while after the last view closed.
class SpareView : public QObject {
public:
    static constexpr int kKeptForMs = 120000;

    static SpareView& instance()
    {
        static SpareView* spare = new SpareView(qApp);
        return *spare;
    }

    // The spare view, now a hidden child of `parent`, or null.
    QWebEngineView* take(QWidget* parent)
    {
        QWebEngineView* view = m_view;
        m_view = nullptr;
        m_release.stop();
        if (!view || !view->page())
            return nullptr;
        view->setParent(parent);
        return view;
    }

    // Keeps `view` when no view is kept yet and its window stays on screen (a window being
    // destroyed is hidden first); false leaves the view to the caller.
    bool keep(QWebEngineView* view)
    {
        QWidget* window = view->window();
        if (m_view || window == view || !window->isVisible() || !view->page())
            return false;
        view->hide();
        view->setParent(window);
        if (auto* page = dynamic_cast<Page*>(view->page()))
            page->startEmptying();
        else
            view->page()->setUrl(QUrl(QStringLiteral("about:blank")));
        m_view = view;
        m_release.start();
        return true;
    }

    static bool isBlank(const QUrl& url) { return url.scheme() == QLatin1String("about") && url.path() == QLatin1String("blank"); }

private:
    explicit SpareView(QObject* parent) : QObject(parent)
    {
        m_release.setSingleShot(true);
        m_release.setInterval(kKeptForMs);
        connect(&m_release, &QTimer::timeout, this, [this] { delete m_view.data(); });
    }

    QPointer<QWebEngineView> m_view;
    QTimer m_release;
};

class Controller : public WebViewController {
public:
    explicit Controller(QWidget* parent) : m_parent(parent) {}
    ~Controller() override
    {
        clearCallbacks();
        m_connections.reset();  // nothing of the page reaches this controller any more
        m_paletteWatch.onChange = nullptr;
        m_frameWatch.onFrame = nullptr;
        m_frameWatch.unwatch();
        m_endPending = false;
        m_endFrame.stop();
        m_drawnPoll.stop();
        m_drawnFrame.stop();
        if (!m_view)
            return;
        m_view->removeEventFilter(&m_paletteWatch);
        if (m_page) {
            m_page->acceptMainFrame = nullptr;
            m_page->policy = PopupWindowPolicy::Deny;
            m_page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        }
        if (!SpareView::instance().keep(m_view))
            delete m_view.data();
    }

    void initialize() override
    {
        if (m_view)
            return;
        m_connections = std::make_unique<QObject>();
        QObject* context = m_connections.get();
        QWebEngineView* view = SpareView::instance().take(m_parent);
        Page* page = view ? dynamic_cast<Page*>(view->page()) : nullptr;
        if (view && page) {
            page->history()->clear();
            page->deniedPopups = 0;
            view->setProperty("deniedPopups", QVariant());
            view->show();
        } else {
            delete view;
            view = new QWebEngineView(m_parent);
            page = new Page(view);
            page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
            view->setPage(page);
            QObject::connect(page, &QWebEnginePage::loadingChanged, page, [page](const QWebEngineLoadingInfo& info) {
                // After every handler of this report has seen it as the emptying's.
                if (SpareView::isBlank(info.url()) && info.status() != QWebEngineLoadingInfo::LoadStartedStatus)
                    QTimer::singleShot(0, page, [page] { page->endEmptying(); });
            });
        }
        page->acceptMainFrame = [this](const QUrl& url) { return !acceptNavigation || acceptNavigation(url); };
        m_view = view;
        m_page = page;
        // A colour with transparency is composed over what shows behind the view, which follows
        // the palette (a theme switch included).
        view->installEventFilter(&m_paletteWatch);
        m_paletteWatch.onChange = [this] {
            applyBackground();
            applyColorScheme();
        };
        // A kept view's emptying may still report itself: the blank page is nobody's.
        QObject::connect(view, &QWebEngineView::urlChanged, context, [this](const QUrl& url) {
            if (onUrlChanged && !(m_page && m_page->emptying && SpareView::isBlank(url)))
                onUrlChanged(url);
        });
        QObject::connect(page, &QWebEnginePage::loadingChanged, context, [this](const QWebEngineLoadingInfo& info) {
            if ((m_page && m_page->emptying && SpareView::isBlank(info.url())) || !onLoadingChanged)
                return;
            const bool loading = info.status() == QWebEngineLoadingInfo::LoadStartedStatus;
            m_endPending = false;
            m_endFrame.stop();
            m_drawnPoll.stop();
            m_drawnFrame.stop();
            ++m_loadSerial;
            if (loading)
                return onLoadingChanged(true);
            // A page that could not be had (no connection, an error status) is no page of the
            // service's: the view says so and offers it again, rather than the engine's own error
            // page. A load given up for another one is not a failure.
            if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus && info.errorCode() != kAbortedError)
                return lose(QStringLiteral("loadFailed"), info.errorString());
            // The end is told once the page has drawn a frame of its own and the view has shown
            // it (until then the view shows what it showed before: nothing yet on a new view, the
            // last page on a kept one, then a blank until the new document's first frame); a page
            // that has not said so within the wait is lost. The page marks its second
            // animation frame, which comes only after its first frame was drawn; the mark is asked
            // for with each frame of the view and a few times a second.
            m_endPending = true;
            m_drawnAsked = false;
            m_drawnSeen = false;
            m_endFrame.start();
            m_drawnPoll.start();
            m_page->runJavaScript(QStringLiteral("window.velnorDrawn=false;requestAnimationFrame(function(){"
                                                 "requestAnimationFrame(function(){window.velnorDrawn=true;});});"),
                                  QWebEngineScript::ApplicationWorld);
        });
        // A page whose process ended (it crashed, or the system ended it for its memory) shows
        // nothing more until it is loaded again, and no load of it will end: told as lost.
        QObject::connect(page, &QWebEnginePage::renderProcessTerminated, context,
                         [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                             if (status != QWebEnginePage::NormalTerminationStatus)
                                 lose(QStringLiteral("pageEnded"), QStringLiteral("the page's process has ended"));
                         });
        m_endFrame.setSingleShot(true);
        m_endFrame.setInterval(kEndFrameWaitMs);
        QObject::connect(&m_endFrame, &QTimer::timeout, context, [this] {
            // A view out of sight draws no frames: the wait starts again once it is back.
            if (m_view && !m_view->isVisible())
                return m_endFrame.start();
            endLoading(false);
        });
        m_drawnPoll.setInterval(kDrawnPollMs);
        QObject::connect(&m_drawnPoll, &QTimer::timeout, context, [this] { askDrawn(); });
        m_frameWatch.onFrame = [this] {
            if (!m_endPending)
                return;
            // After that frame is out: once the page has marked its frame, the view's next frame
            // holds it.
            if (m_drawnSeen)
                QTimer::singleShot(0, m_connections.get(), [this] { endLoading(true); });
            else
                QTimer::singleShot(0, m_connections.get(), [this] { askDrawn(); });
        };
        m_drawnFrame.setSingleShot(true);
        m_drawnFrame.setInterval(kDrawnFrameWaitMs);
        QObject::connect(&m_drawnFrame, &QTimer::timeout, context, [this] { endLoading(true); });
        m_frameWatch.watch(view);
        // The view trusts the authorities the rest of the program trusts (the system's and those
        // added to Qt's default configuration): a certificate whose only fault for the engine is
        // an authority it does not know is taken when Qt verifies the whole chain for the host.
        // The check reads the system's authorities from disk: it runs on a worker while the page
        // waits for the answer, not on the UI thread.
        QObject::connect(page, &QWebEnginePage::certificateError, context, [](const QWebEngineCertificateError& error) {
            QWebEngineCertificateError e = error;
            const QList<QSslCertificate> chain = e.certificateChain();
            if (e.type() != QWebEngineCertificateError::CertificateAuthorityInvalid || !e.isOverridable() || chain.isEmpty())
                return e.rejectCertificate();
            e.defer();
            const QString host = e.url().host();
            std::thread([e = std::move(e), chain, host]() mutable {
                const bool trusted = QSslCertificate::verify(chain, host).isEmpty();
                // The answer (and the last copy of the error) goes back to the UI thread.
                QMetaObject::invokeMethod(qApp, [e = std::move(e), trusted]() mutable {
                    if (trusted)
                        e.acceptCertificate();
                    else
                        e.rejectCertificate();
                }, Qt::QueuedConnection);
            }).detach();
        });
        QObject::connect(page, &QWebEnginePage::featurePermissionRequested, context,
                         [this, page = QPointer<Page>(page)](const QUrl& origin, QWebEnginePage::Feature feature) {
                             auto answer = [page, origin, feature](WebPermissionDecision d) {
                                 if (!page)
                                     return;
                                 const auto policy = d == WebPermissionDecision::Allow ? QWebEnginePage::PermissionGrantedByUser
                                                     : d == WebPermissionDecision::Deny ? QWebEnginePage::PermissionDeniedByUser
                                                                                        : QWebEnginePage::PermissionUnknown;
                                 page->setFeaturePermission(origin, feature, policy);
                             };
                             if (!onPermissionRequested)
                                 return answer(WebPermissionDecision::Deny);
                             onPermissionRequested(WebPermissionRequest{origin, kindOf(feature), false}, answer);
                         });
    }

    QWidget* widget() const override { return m_view; }

    void setBackgroundColor(const QColor& color) override
    {
        requireView();
        m_background = color;
        applyBackground();
    }

    void setPopupWindowPolicy(PopupWindowPolicy policy) override
    {
        requireView();
        m_page->policy = policy;
        m_page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, policy == PopupWindowPolicy::Allow);
    }

    void loadUrl(const QUrl& url) override
    {
        QWebEngineView* view = requireView();
        m_page->loadWhenEmptied([view = QPointer<QWebEngineView>(view), url] {
            if (view)
                view->load(url);
        });
    }

    void loadHtml(const QString& html) override
    {
        QWebEngineView* view = requireView();
        m_page->loadWhenEmptied([view = QPointer<QWebEngineView>(view), html] {
            if (view)
                view->setHtml(html);
        });
    }

private:
    QWebEngineView* requireView() const
    {
        if (!m_view)
            throw WebViewError(QStringLiteral("notInitialized"), QStringLiteral("the web view is not initialised"));
        return m_view;
    }

    // The engine draws a page with a see-through background as a layer over the window, and now
    // and then that layer loses the page for good with the engine's first frames after the load
    // (the window then shows what lies behind: a blank view until the page is opened again). An
    // opaque colour keeps the view in the window's ordinary composition, so a colour that lets
    // the background through is first composed over the colour behind the view (its palette's
    // window colour).
    void applyBackground()
    {
        if (!m_view || !m_background)
            return;
        QColor color = *m_background;
        if (color.alpha() < 255) {
            const QColor behind = m_view->palette().color(QPalette::Window);
            const qreal a = color.alphaF();
            color = QColor::fromRgbF(color.redF() * a + behind.redF() * (1 - a), color.greenF() * a + behind.greenF() * (1 - a),
                                     color.blueF() * a + behind.blueF() * (1 - a));
        }
        if (m_view->page()->backgroundColor() != color)
            m_view->page()->setBackgroundColor(color);
        applyColorScheme();
    }

    // A page drawn over a see-through background shows the window's colour behind it, so its
    // default colours (text, form controls, scroll bars) are those of the window's brightness: a
    // page that sets no colours of its own reads on a dark window as on a light one. A page that
    // paints its own ground (a colour or picture behind its html or body) was written for the
    // light default and is given no scheme: a dark one would turn the text it leaves unset white
    // on the light ground and boxes it paints. Decided again once the page's style sheets loaded.
    void applyColorScheme()
    {
        if (!m_view)
            return;
        if (!m_background || m_background->alpha() == 255) {
            // A view kept from an earlier page may still carry that page's scheme.
            QWebEngineScriptCollection& scripts = m_view->page()->scripts();
            for (const QWebEngineScript& old : scripts.find(QStringLiteral("velnorColorScheme")))
                scripts.remove(old);
            return;
        }
        const bool dark = m_view->palette().color(QPalette::Window).lightness() < 128;
        if (m_darkScheme == dark)
            return;
        m_darkScheme = dark;
        const QString scheme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        const QString apply = QStringLiteral(
            "(function(){var scheme='%1';"
            "var paints=function(e){if(!e)return false;var cs=getComputedStyle(e);"
            "var c=cs.backgroundColor.replace(/\\s/g,'');"
            "return (c!==''&&c!=='transparent'&&!/^rgba\\(\\d+,\\d+,\\d+,0\\)$/.test(c))||"
            "(cs.backgroundImage!==''&&cs.backgroundImage!=='none');};"
            "var own=function(){return paints(document.documentElement)||paints(document.body);};"
            "var set=function(){if(!document.documentElement)return false;"
            "document.documentElement.style.colorScheme=scheme;return true;};"
            "var decide=function(){if(document.documentElement)"
            "document.documentElement.style.colorScheme=own()?'':scheme;};"
            "if(document.readyState!=='loading'){decide();return;}"
            "if(!set())new MutationObserver(function(m,o){if(set())o.disconnect();})"
            ".observe(document,{childList:true});"
            "document.addEventListener('DOMContentLoaded',decide);"
            "window.addEventListener('load',decide);})();")
                                  .arg(scheme);
        QWebEngineScriptCollection& scripts = m_view->page()->scripts();
        for (const QWebEngineScript& old : scripts.find(QStringLiteral("velnorColorScheme")))
            scripts.remove(old);
        QWebEngineScript script;
        script.setName(QStringLiteral("velnorColorScheme"));
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::ApplicationWorld);
        script.setRunsOnSubFrames(false);
        script.setSourceCode(apply);
        scripts.insert(script);
        m_view->page()->runJavaScript(apply, QWebEngineScript::ApplicationWorld);
    }

    // Asks the page whether it has drawn since its load ended; one question at a time.
    void askDrawn()
    {
        if (!m_endPending || m_drawnAsked || !m_page)
            return;
        m_drawnAsked = true;
        QPointer<QObject> guard(m_connections.get());
        const int serial = m_loadSerial;
        m_page->runJavaScript(QStringLiteral("window.velnorDrawn===true"), QWebEngineScript::ApplicationWorld,
                              [this, guard, serial](const QVariant& drawn) {
                                  if (!guard || serial != m_loadSerial)
                                      return;  // another controller's or another load's
                                  m_drawnAsked = false;
                                  if (!drawn.toBool() || m_drawnSeen)
                                      return;
                                  // The view shows it with its next frame. A page that has no
                                  // more to draw sends no further frame: the view is drawn once
                                  // more now, with what the page has drawn so far, and the load
                                  // ends after that frame. Guessing instead that the frame already
                                  // came ended it, on a busy machine, before the view had the
                                  // page's first frame: the view showed a blank for a moment.
                                  m_drawnSeen = true;
                                  m_drawnPoll.stop();
                                  m_drawnFrame.start();
                                  m_frameWatch.redraw();
                              });
    }

    // The load's end, once the page has drawn (`drawn`), or once the wait for its first frame is
    // over without one: a page that draws nothing when loaded (its process hangs, or its drawing
    // was lost) would leave a blank where it is, so it is told as lost rather than shown.
    void endLoading(bool drawn)
    {
        if (!m_endPending)
            return;  // told already, or a new load began
        m_endPending = false;
        m_endFrame.stop();
        m_drawnPoll.stop();
        m_drawnFrame.stop();
        if (!drawn)
            return lose(QStringLiteral("notShown"), QStringLiteral("the page drew nothing once loaded"));
        if (onLoadingChanged)
            onLoadingChanged(false);
    }

    void lose(const QString& code, const QString& message)
    {
        m_endPending = false;
        m_endFrame.stop();
        m_drawnPoll.stop();
        m_drawnFrame.stop();
        if (onPageLost)
            onPageLost(code, message);
    }

    // Calls back on each paint of the engine's drawing widget (a frame of the page), a child of
    // the view that the view may make later.
    class FrameWatch : public QObject {
    public:
        std::function<void()> onFrame;
        void watch(QWidget* view)
        {
            m_view = view;
            view->installEventFilter(this);
            for (QWidget* child : view->findChildren<QWidget*>())
                if (child->inherits("QQuickWidget"))
                    child->installEventFilter(this);
        }
        // Asks the engine's drawing widgets for a frame.
        void redraw()
        {
            if (!m_view)
                return;
            for (QWidget* child : m_view->findChildren<QWidget*>())
                if (child->inherits("QQuickWidget"))
                    child->update();
        }
        void unwatch()
        {
            if (!m_view)
                return;
            m_view->removeEventFilter(this);
            for (QWidget* child : m_view->findChildren<QWidget*>())
                child->removeEventFilter(this);
            m_view = nullptr;
        }

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished) {
                QObject* child = static_cast<QChildEvent*>(event)->child();
                if (child->inherits("QQuickWidget"))
                    child->installEventFilter(this);
            } else if (event->type() == QEvent::Paint && watched != m_view && onFrame) {
                onFrame();
            }
            return false;
        }

    private:
        QPointer<QWidget> m_view;
    };

    // Calls back when the watched widget's palette changes.
    class PaletteWatch : public QObject {
    public:
        std::function<void()> onChange;

    protected:
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::PaletteChange && onChange)
                onChange();
            return false;
        }
    };

    QWidget* m_parent;
    std::unique_ptr<QObject> m_connections;  // the context of every connection to the view and page
    QPointer<QWebEngineView> m_view;
    QPointer<Page> m_page;
    std::optional<QColor> m_background;
    std::optional<bool> m_darkScheme;
    PaletteWatch m_paletteWatch;
    FrameWatch m_frameWatch;
    // A busy machine may take a second or more from the load's end to the page's first frame:
    // the loading surface gives way to that frame, not to a blank before it. A page that has not
    // drawn after this long is lost.
    static constexpr int kEndFrameWaitMs = 90000;
    static constexpr int kDrawnPollMs = 40;
    // The engine's code of a load given up (for another one, or refused by acceptNavigation).
    static constexpr int kAbortedError = -3;
    static constexpr int kDrawnFrameWaitMs = 1000;
    QTimer m_endFrame;    // runs from the load's end until the page has drawn: then it is lost
    QTimer m_drawnPoll;   // asks the page meanwhile
    QTimer m_drawnFrame;  // from the page's mark to the view's frame asked for then, at the latest
    bool m_endPending = false;
    bool m_drawnAsked = false;
    bool m_drawnSeen = false;  // the page has marked its frame
    int m_loadSerial = 0;
};

}  // namespace

}  // namespace velnor

// Readies a window for engine views: they are drawn through OpenGL, and the first one to appear
// in a window drawn in software turns the window's composition to OpenGL, which recreates the
// native window. A hidden OpenGL widget does that switch on its own, ahead of the view, so the
// window repaints at once rather than staying blank through the engine's start.
extern "C" Q_DECL_EXPORT void velnor_webengine_prepare_window(QWidget* window)
{
    static const QString keeperName = QStringLiteral("webViewCompositionKeeper");
    if (!window || window->findChild<QOpenGLWidget*>(keeperName, Qt::FindDirectChildrenOnly))
        return;
    // Without OpenGL, or on a platform whose windows draw only in software (the headless ones),
    // there is no switch to get ahead of, and an OpenGL widget would only break the drawing.
    const QOpenGLContext* share = QOpenGLContext::globalShareContext();
    const QString platform = QGuiApplication::platformName();
    if (!share || !share->isValid() || platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return;
    auto* keeper = new QOpenGLWidget(window);
    keeper->setObjectName(keeperName);
    keeper->setAttribute(Qt::WA_TransparentForMouseEvents);
    keeper->setFixedSize(1, 1);
    keeper->hide();
}

// Loaded on first use by the plugin layer, so QtWebEngine costs nothing until a view opens.
extern "C" Q_DECL_EXPORT velnor::WebViewController* velnor_webengine_create_controller(QWidget* parent)
{
    return new velnor::Controller(parent);
}
