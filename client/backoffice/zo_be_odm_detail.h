#pragma once
// Velnor_ODM_Detail: one dealer over the back office: picture, name and contact data (changed
// through the dealer form), its WeChat official accounts (added and edited in the schema
// dialog), and its device types with their counts, each leading to the production-test devices
// and to the device-list import.

#include "backoffice/zo_be_page_kit.h"
#include "service/zo_json.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <deque>

class QHBoxLayout;
class QLabel;
class QNetworkAccessManager;
class QPushButton;
class QScrollArea;
class Velnor_API;
class ZoFullPage;

class Velnor_ODM_Detail : public QWidget {
    Q_OBJECT
public:
    // `dealer`: the route's arguments, as the dealer page builds them from a dealer row.
    Velnor_ODM_Detail(Velnor_API* api, Json dealer, QWidget* parent = nullptr);

    static constexpr int kCardWidth = zo_be_page_kit::kCardWidth;
    static constexpr int kCardHeight = zo_be_page_kit::kCardHeight;
    static constexpr int kCardLines = zo_be_page_kit::kCardLines;

    // The account editor's schema in the interface language, with the two drop-down lists.
    static Json accountSchema(const QStringList& modelIds, const QStringList& agentNames);
    // The keys whose values are credentials: shown hidden in the editor, never printed.
    static QStringList secretKeys();
    // The dealer's picture on the service host; empty (the built-in logo) unless `path` is an
    // absolute path of that host.
    static QUrl pictureUrl(const QString& protocol, const QString& host, const QString& path);
    // The dealer form's content for `dealer`.
    static Json dealerEntry(const Json& dealer);

    // Loads the device types, the official accounts, the models and the shared bots, then
    // rebuilds; the route's dealer is taken over once.
    QCoro::Task<> init();
    QCoro::Task<> loadLists();
    void BuildInfo();

    void addAccount();
    void editAccount(int index);
    // Sends an account (the whole edited copy; `original` null for a new one). A save confirmed
    // while another runs waits for it.
    QCoro::Task<> saveAccount(Json original, Json edited, int index);
    bool saving() const { return m_saving; }
    QCoro::Task<> editDealer();
    ZoFullPage* openProductionTest(const QString& devtype);
    ZoFullPage* openImport(const QString& devtype);

    const Json& dealer() const { return m_dealer; }
    const Json& accounts() const { return m_accounts; }
    const Json& deviceSummaries() const { return m_deviceSummaries; }
    QStringList modelIds() const { return m_modelIds; }
    QStringList agentNames() const { return m_agentNames; }
    // The dealer's id, -1 when it cannot be read (then nothing that names the dealer is sent).
    int odmId() const;
    QLabel* picture() const { return m_picture; }
    bool showsLogo() const { return m_showsLogo; }
    QLabel* nameLabel() const { return m_name; }
    QLabel* contactLabel() const { return m_contact; }
    QPushButton* addAccountButton() const { return m_addAccount; }
    QList<QWidget*> accountCards() const;
    QList<QWidget*> deviceCards() const;

private:
    QWidget* accountCard(const Json& account, int index);
    QWidget* deviceCard(const Json& summary);
    void loadPicture();
    void showLogo();

    Velnor_API* m_api;
    Json m_route;
    bool m_loaded = false;
    bool m_saving = false;
    struct WaitingSave {
        Json original;
        Json edited;
        int index;
    };
    std::deque<WaitingSave> m_waitingSaves;
    void startWaitingSave();
    Json m_dealer = Json::object();
    Json m_deviceSummaries = Json::array();
    Json m_accounts = Json::array();
    QStringList m_modelIds;
    QStringList m_agentNames;
    quint64 m_loadSerial = 0;

    QLabel* m_picture;
    bool m_showsLogo = true;
    QString m_pictureFor;
    QNetworkAccessManager* m_http = nullptr;
    QLabel* m_name;
    QLabel* m_contact;
    QPushButton* m_addAccount;
    QWidget* m_accountRow;
    QHBoxLayout* m_accountLayout;
    QWidget* m_deviceRow;
    QHBoxLayout* m_deviceLayout;
};
