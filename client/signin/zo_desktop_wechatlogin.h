#pragma once
// The WeChat QR sign-in page: a login state from the service, WeChat's QR-connect page for the
// code's image, then long polls of WeChat's status endpoint until the phone confirms. The
// authorisation code goes with the login state to the sign-in completion.

#include "signin/zo_mobile_wechatlogin.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <optional>

class QCheckBox;
class QFrame;
class QLabel;
class QNetworkAccessManager;
class QNetworkReply;
class QPushButton;
class QStackedWidget;
class QToolButton;

class Zo_Desktop_Wechat_login : public QWidget {
    Q_OBJECT
public:
    Zo_Desktop_Wechat_login(Velnor_API* api, const QString& appId, const QString& host, Zo_Mobile_login::OnCode onCode,
                            QWidget* parent);
    ~Zo_Desktop_Wechat_login() override;

    // The page WeChat would send a browser to after the scan; the desktop never follows it.
    static QString redirectPage() { return QStringLiteral("get_page_code"); }
    // WeChat's QR-connect host and long-poll host (host[:port], https): the build's, or a test's.
    static QString qrConnectHost();
    static QString pollHost();
    static void overrideWechatHosts(const QString& qrConnect, const QString& poll);

    // The China host for the maker's production hosts, the test host for any other.
    static QString redirectHostFor(const QString& serviceHost);
    static QString qrPageUrl(const QString& appId, const QString& redirectHost, const QString& state);
    // uuid, "_" and, before the scan, "last" = "404", in that order.
    static QString statusUrl(const QString& uuid, qint64 nowMs, bool beforeScan);
    // Piece `index` of a status reply ("window.wx_errcode=405;window.wx_code='…';") with its
    // quotes removed; nothing when the reply has no such piece.
    static std::optional<QString> getResultCode(const QString& reply, int index);
    // The "src" of the first "img" element of an HTML page; empty when there is none.
    static QString firstImageSource(const QByteArray& html);

    // Starts over: a new code, a new polling loop; replies of earlier loops are dropped.
    void refresh();
    // Ends everything: replies in flight are dropped and no loop acts again.
    void stop();

    // A poll that transfers nothing for this long takes the error path; the pause between polls
    // after the scan.
    int pollTimeoutMs = 40000;
    int scanPauseMs = 3000;

    QString qrImageUrl() const { return m_qrImageUrl; }
    QString hint() const { return m_hint; }
    QColor hintColor() const { return m_hintColor; }
    bool expired() const { return m_expired; }
    bool imageFailed() const { return m_imageFailed; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Fetched {
        bool ok = false;
        QByteArray body;
        QString error;
    };
    QCoro::Task<Fetched> fetch(QString url, int timeoutMs);
    QCoro::Task<> _getData();
    // Starts `_getData`; an error in it ends in the failure hint.
    void startPolling();
    QCoro::Task<> loadImage(int generation, QString url);
    QCoro::Task<> openPrivacy();
    bool current(int generation) const { return !m_stop && generation == m_generation; }
    void failed(int generation, const QString& error);
    void abortInFlight();
    void setHint(const QString& text, const QColor& color);
    QString scanPrompt() const;
    void rebuild();

    Velnor_API* m_api;
    QString m_appId;
    QString m_host;
    Zo_Mobile_login::OnCode m_onCode;
    QNetworkAccessManager* m_http;
    QList<QPointer<QNetworkReply>> m_inFlight;

    QString m_qrImageUrl;
    QString m_hint;
    QColor m_hintColor;
    bool m_expired = false;
    bool m_stop = false;
    int m_generation = 0;
    QPixmap m_qrImage;
    bool m_imageFailed = false;

    QStackedWidget* m_body;
    QFrame* m_card;
    QStackedWidget* m_picture;
    QLabel* m_qr;
    QLabel* m_consentImage;
    QToolButton* m_reload;
    QLabel* m_hintLabel;
    QPushButton* m_refresh;
    QCheckBox* m_agree;
    QPushButton* m_privacy;
};
