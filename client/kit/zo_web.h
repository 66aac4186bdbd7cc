#pragma once
// Zo_Web: the one embedded web view (a page when the content starts with "http", HTML otherwise),
// with a thin loading bar, a prompt before the page gets a device permission, and, where the page
// could not be shown, a failure that offers to load it again.
// Zo_ChatPrivacy: the maker's privacy policy in it, with or without a title bar.

#include "velnor/web_view.h"

#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class Velnor_API;

// What a web view shows while its page loads: the theme's page colour with a moving indicator
// (dots that pulse in turn), over the view, so no white or black area shows before the page's
// own first frame. Colours are taken when it paints.
class Zo_WebLoading : public QWidget {
    Q_OBJECT
public:
    explicit Zo_WebLoading(QWidget* parent = nullptr);
    // The indicator's step: it moves on while the surface shows.
    int phase() const { return m_phase; }
    // Each frame asks for the whole window to be drawn again (through OpenGL in software on
    // machines without a graphics device, where one frame copies and composes the whole window
    // on the UI thread, which also runs the engine's own side of the page's load): a calm pace,
    // and only the dots drawn anew, keep that from slowing the load it shows.
    static constexpr int kStepMs = 200;

signals:
    void stepped(int phase);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QRect dotsRect() const;

    QTimer* m_timer;
    int m_phase = 0;
};

// What a web view shows where its page could not be shown (the engine or the page's process
// ended, the page drew nothing, or the load went on past its time): the theme's page colour, a
// short message and a button that loads the page again, and, where the view offers it, one that
// opens the page in the system's browser. Colours are taken when it paints.
class Zo_WebFailure : public QWidget {
    Q_OBJECT
public:
    explicit Zo_WebFailure(QWidget* parent = nullptr);
    QPushButton* tryAgainButton() const { return m_tryAgain; }
    QPushButton* browserButton() const { return m_browser; }

signals:
    void tryAgain();
    void openInBrowser();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_message;
    QPushButton* m_tryAgain;
    QPushButton* m_browser;
};

class Zo_Web : public QWidget {
    Q_OBJECT
public:
    // What the view shows: the loading surface, the page, or the failure with its way to try again.
    enum class State { Loading, Shown, Failed };

    // `acceptNavigation`, when given, is asked before the page goes to another URL (the first
    // one included); a refused URL is not loaded and the page stays where it was.
    explicit Zo_Web(const QString& content, std::function<void(const QString& url)> onUrlChanged = {},
                    QWidget* parent = nullptr, std::function<bool(const QUrl& url)> acceptNavigation = {});
    ~Zo_Web() override;

    static bool isUrl(const QString& content) { return content.startsWith(QLatin1String("http")); }
    QString content() const { return m_content; }
    bool isLoading() const { return m_loading; }
    State state() const { return m_state; }
    Zo_WebLoading* loadingSurface() const { return m_loadingSurface; }
    Zo_WebFailure* failureSurface() const { return m_failure; }
    velnor::WebViewController* controller() const { return m_controller.get(); }
    // Loads the content again in a view made anew: after a failure, or to show the page afresh.
    void reload();
    // Where the page could not be shown, its failure also offers to open it (a page by URL) in
    // the system's browser.
    void offerBrowser();
    // The page was given to the user outside the view, from its failure: opened in the system's
    // browser, or (where no browser opened) its address shown.
    bool shownOutside() const { return m_shownOutside; }
    // How long a page's load may go on, once the engine has begun it and while the view is on
    // screen, without a sign of progress (a URL reached, a load begun) before it shows as failed:
    // two minutes unless set (tests set a short time).
    static void setLoadTimeout(int ms);

signals:
    void stateChanged();
    void outsideShown();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void initPlatformState();
    void setLoading(bool loading);
    void fail(const QString& code);
    void setState(State state);
    void showAddress();
    void showSetupError(const QString& code, const QString& message);
    void openInBrowser();
    void _onPermissionRequested(const velnor::WebPermissionRequest& request,
                                std::function<void(velnor::WebPermissionDecision)> answer);

    const QString m_content;  // read once: a later change does not reload the view
    std::function<void(const QString&)> m_onUrlChanged;
    std::function<bool(const QUrl&)> m_acceptNavigation;
    std::unique_ptr<velnor::WebViewController> m_controller;
    QProgressBar* m_loadingBar;
    Zo_WebLoading* m_loadingSurface;
    Zo_WebFailure* m_failure;
    QTimer* m_loadClock;  // runs while a load shows on screen, from its last sign of progress
    bool m_loading = false;
    bool m_loadStarted = false;  // the engine has begun the page's load
    bool m_shownOutside = false;
    State m_state = State::Loading;
};

class Zo_ChatPrivacy : public QWidget {
    Q_OBJECT
public:
    Zo_ChatPrivacy(Velnor_API* api, bool withTitleBar, QWidget* parent = nullptr);
    // "privacy.html" for Chinese, else "privacy_" + language + ".html", on the maker's web site.
    static QString privacyUrl();
    Zo_Web* web() const { return m_web; }
    // Whether the user can read the policy: it shows here, or (where it cannot be shown here,
    // the web engine unable to start) it was opened in the system's browser, or its address
    // shown where no browser opened. What a consent to it waits for.
    bool policyReadable() const;

signals:
    void readableChanged();

private:
    Zo_Web* m_web;
};
