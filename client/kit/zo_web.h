#pragma once
// Zo_Web: the one embedded web view (a page when the content starts with "http", HTML otherwise),
// with a thin loading bar and a prompt before the page gets a device permission.
// Zo_ChatPrivacy: the maker's privacy policy in it, with or without a title bar.

#include "velnor/web_view.h"

#include <QWidget>
#include <functional>
#include <memory>

class QProgressBar;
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

class Zo_Web : public QWidget {
    Q_OBJECT
public:
    // `acceptNavigation`, when given, is asked before the page goes to another URL (the first
    // one included); a refused URL is not loaded and the page stays where it was.
    explicit Zo_Web(const QString& content, std::function<void(const QString& url)> onUrlChanged = {},
                    QWidget* parent = nullptr, std::function<bool(const QUrl& url)> acceptNavigation = {});
    ~Zo_Web() override;

    static bool isUrl(const QString& content) { return content.startsWith(QLatin1String("http")); }
    QString content() const { return m_content; }
    bool isLoading() const { return m_loading; }
    Zo_WebLoading* loadingSurface() const { return m_loadingSurface; }
    velnor::WebViewController* controller() const { return m_controller.get(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void initPlatformState();
    void setLoading(bool loading);
    void showSetupError(const QString& code, const QString& message);
    void _onPermissionRequested(const velnor::WebPermissionRequest& request,
                                std::function<void(velnor::WebPermissionDecision)> answer);

    const QString m_content;  // read once: a later change does not reload the view
    std::function<void(const QString&)> m_onUrlChanged;
    std::function<bool(const QUrl&)> m_acceptNavigation;
    std::unique_ptr<velnor::WebViewController> m_controller;
    QProgressBar* m_loadingBar;
    Zo_WebLoading* m_loadingSurface;
    bool m_loading = false;
};

class Zo_ChatPrivacy : public QWidget {
    Q_OBJECT
public:
    Zo_ChatPrivacy(Velnor_API* api, bool withTitleBar, QWidget* parent = nullptr);
    // "privacy.html" for Chinese, else "privacy_" + language + ".html", on the maker's web site.
    static QString privacyUrl();
    Zo_Web* web() const { return m_web; }

private:
    Zo_Web* m_web;
};
