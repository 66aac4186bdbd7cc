#pragma once
// The login page: WeChat, Apple, Google and e-mail/password sign-in, each handing its outcome to
// the home page's sign-in completion.

#include "service/zo_json.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QNetworkAccessManager;
class QNetworkReply;
class QPushButton;
class Velnor_API;
#include "kit/zo_common_overlay.h"

class Zo_Mobile_login : public QWidget {
    Q_OBJECT
public:
    using OnCode = std::function<QCoro::Task<>(QString kind, QString code, std::optional<Json> info,
                                               std::function<void()> done, QPointer<QWidget> dialog)>;

    Zo_Mobile_login(OnCode onCode, QString host, Velnor_API* api, QWidget* parent = nullptr);

    // The token of a page the Apple sign-in view reached: only an https page on the service host
    // with the exact success path counts, and the token stands in its query from the 13th
    // character on. `failed` is set when the page is the service's failure page, or its success
    // page without a query.
    struct AppleOutcome {
        bool success = false;
        bool failed = false;
        QString token;
    };
    static AppleOutcome appleOutcome(const QUrl& url, const QString& serviceHost);
    // The Google authorization address for a login state and a nonce.
    static QUrl googleAuthUrl(const QString& nonce);
    static QString googleRedirectUri();
    // The access and ID tokens in the redirect's fragment; nothing unless both are there.
    static std::optional<std::pair<QString, QString>> googleTokens(const QUrl& redirect);

    void _onUrlChange(const QString& url);
    QCoro::Task<> googleSignIn();
    // Gives up the Google sign-in under way: its login-state request is dropped and its window,
    // open or still to come, closes or never opens; nothing of it shows afterwards.
    void cancelGoogle();
    void openPasswordDialog();
    void openAppleDialog();
    void openWechatPage();

    // A sign-in has completed: the Google window still open closes, and what any way of signing
    // in still brings is not taken and shows nothing.
    void signedIn();

    bool wechatBusy() const { return m_wechatBusy; }
    bool googleBusy() const { return m_googleBusy; }
    ZoDialog* appleDialog() const { return m_appleDialog; }

signals:
    // The password form asks for the registration (or recovery) dialog over `context`.
    void registerRequested(QWidget* context, bool recovery);

private:
    static QCoro::Task<> passwordSignIn(QPointer<Zo_Mobile_login> self, QPointer<ZoDialog> dialog, QString email,
                                        QString password, QString captchaText, QString captchaKey);
    void rebuild();
    void failed(const QString& text = {});

    OnCode m_onCode;
    QString m_host;
    Velnor_API* m_api;
    QString _result;
    bool _wechatReady = false;
    bool m_wechatBusy = false;
    bool m_googleBusy = false;
    quint64 m_googleRun = 0;  // the Google sign-in that counts; a given-up one no longer does
    QPointer<QNetworkReply> m_googleState;
    bool m_googleWindowOpen = false;
    QNetworkAccessManager* m_http;
    QPushButton* m_wechat;
    QPushButton* m_apple;
    QPushButton* m_google;
    QWidget* m_googleSpinner;
    QPointer<QWidget> m_googleGiveUp;  // the layer that gives the sign-in up while it runs
    QWidget* m_googleGap;
    QPushButton* m_password;
    QLabel* m_slogan;
    QPointer<ZoDialog> m_appleDialog;
};
