#pragma once
// The e-mail and password form with its captcha image, shown in a dialog by the login page.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QNetworkAccessManager;
class QNetworkReply;
class QPushButton;
class QToolButton;
class Velnor_API;
class ZoBusyMark;

class Zo_User_login : public QWidget {
    Q_OBJECT
public:
    using LoginCallback = std::function<QCoro::Task<>(QString email, QString password, QString captchaText, QString captchaKey)>;
    Zo_User_login(Velnor_API* api, LoginCallback login, std::function<void()> close, QWidget* parent = nullptr);

    QString captchaKey() const { return _captchaKey; }
    bool isBusy() const { return _loginBusy; }
    // The picture of the current key is on screen (not the loading or retry text).
    bool captchaShown() const { return m_captchaShown; }
    // A new key and, with it, a new captcha image.
    void renewCaptcha();
    QCoro::Task<> pressLogin();

signals:
    // "Forgot Password" (recovery) or "Register User": the screen side opens the registration.
    void registerRequested(bool recovery);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void loadCaptcha();
    void showCaptchaText(const QString& text);
    void showCaptchaRetry();
    void endBusy();

    Velnor_API* m_api;
    LoginCallback m_login;
    std::function<void()> m_close;
    QString _captchaKey;
    bool _loginBusy = false;
    QLineEdit* m_email;
    QLineEdit* m_password;
    QLineEdit* m_captcha;
    QToolButton* m_captchaImage;
    QPushButton* m_loginButton;
    QWidget* m_busy;
    bool m_captchaShown = false;
    QNetworkAccessManager* m_http;
    QPointer<QNetworkReply> m_captchaReply;
    // Held while a captcha loads: a press on the picture asks for none more meanwhile.
    std::shared_ptr<ZoBusyMark> m_captchaLoading;
};
