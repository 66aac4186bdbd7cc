#pragma once
// The WeChat QR sign-in page. Until its QR flow is built it is a page with a back button.

#include "common/zo_mobile_wechatlogin.h"

#include <QWidget>

class Zo_Desktop_Wechat_login : public QWidget {
public:
    Zo_Desktop_Wechat_login(Velnor_API* api, const QString& appId, const QString& host, Zo_Mobile_login::OnCode onCode,
                            QWidget* parent);

private:
    Zo_Mobile_login::OnCode m_onCode;
};
