#pragma once
// AIFlow_DevInfo: the signed-in developer's picture and name, AI coins in total and used, and the
// application id and secret key the service issued, each with a copy button. Everything comes
// from the user information the client received at sign-in; nothing is fetched or stored. The
// secret key shows as dots until the developer asks to see it.

#include "service/zo_json.h"

#include <QWidget>

class QLabel;
class QToolButton;
class Zo_IconButton;
class Velnor_API;

class AIFlow_DevInfo : public QWidget {
    Q_OBJECT
public:
    explicit AIFlow_DevInfo(Velnor_API* api, QWidget* parent = nullptr);

    static constexpr int kMaxWidth = 1280;
    // The sum of two numeric members of `info` as ordinary number text (missing members count 0).
    static QString coinSum(const Json& info, const char* a, const char* b);
    // What the secret row shows while hidden.
    static QString masked(const QString& secret);

    bool secretShown() const { return m_secretShown; }
    void setSecretShown(bool shown);

private:
    QWidget* row(const QString& label, QLabel* value, QWidget* action = nullptr, QWidget* extra = nullptr);

    Velnor_API* m_api;
    QString m_appId;
    QString m_secret;
    bool m_secretShown = false;
    QLabel* m_secretValue = nullptr;
    QToolButton* m_revealButton = nullptr;
};
