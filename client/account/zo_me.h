#pragma once
// The profile tab: the user's card (picture, name, AI coins), the rows that lead to settings,
// the shop, help, privacy, account cancellation, the version check and the back office, the
// hidden debug switch and logging out.

#include "service/zo_json.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;
class ZoAvatar;
class Velnor_API;

class Velnor_MeContainer : public QWidget {
    Q_OBJECT
public:
    explicit Velnor_MeContainer(Velnor_API* api, QWidget* parent = nullptr);

    static constexpr const char* kAppVersion = "1.3.0";
    // The developer-console entry: a non-empty "appid" and "all_charge_token" above 0.
    static bool showsDeveloperConsole(const Json& userInfo);
    // "all_charge_token" + "all_free_token", and "free_token_usage" + "charge_token_usage"; a
    // missing number counts as 0.
    static QString availableCoins(const Json& userInfo);
    static QString usedCoins(const Json& userInfo);
    // -1, 0 or 1 when `version` is a semantic version below, equal to or above `base`; nothing
    // when it is not one.
    static std::optional<int> compareVersion(const QString& version, const QString& base);

    QCoro::Task<> versionCheck();
    QCoro::Task<> enterBackOffice();
    QCoro::Task<> checkOperator();
    void setDebugMode(bool on);
    QCoro::Task<> logOut();
    void toggleDebugSwitch();
    void rebuild();

    bool showDebugSwitch() const { return m_showDebugSwitch; }
    bool isBusy() const { return m_isBusy; }

private:
    QPushButton* addRow(const QString& objectName, const QString& icon, const QString& label, const QString& right);

    Velnor_API* m_api;
    bool m_showDebugSwitch = false;
    bool m_isBusy = false;
    ZoAvatar* m_avatar;
    QLabel* m_name;
    QPushButton* m_console;
    QLabel* m_coins;
    QPushButton* m_backOffice;
    QWidget* m_debugRow;
    QCheckBox* m_debug;
    QPushButton* m_logout;
    QLabel* m_footer;
    QWidget* m_busy;
    QWidget* m_rows;
};
