#pragma once
// Zo_ChatOrders: the shop of benefit packages. A user buys for themself (WeChat Pay by QR code
// in the China area, the platform store elsewhere); an operator, in give mode, picks a package
// and a pen for another user and the page closes with that choice.

#include "service/zo_json.h"

#include "kit/zo_common_overlay.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class Zo_DeviceChoice;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class Velnor_API;
class ZoFlowLayout;

// What the give mode closes with.
struct GiveResult {
    bool confirm = false;
    int productid = 0;
    QString devid;
};

class Zo_ChatOrders : public QWidget {
    Q_OBJECT
public:
    // `user` is the receiving user's name in give mode; "null" for none.
    Zo_ChatOrders(Velnor_API* api, bool giveMode = false, QString user = QStringLiteral("null"), QWidget* parent = nullptr);
    ~Zo_ChatOrders() override;

    // The shop as a page of its own over the window of `context`.
    static Zo_ChatOrders* open(Velnor_API* api, QWidget* context);
    // The give mode in a dialog: the operator's choice, or none when the dialog was left.
    static QCoro::Task<std::optional<GiveResult>> give(Velnor_API* api, QString user, QWidget* context);

    QCoro::Task<> init();
    QCoro::Task<> updatedevicelist();
    QCoro::Task<> Pay(int productId);
    std::optional<Json> _getProductDetails(const QString& productIdentifier) const;
    void orderHistory();
    // The bottom bar's button: give, or confirm and buy; ends when the purchase has.
    QCoro::Task<> buyOrGive();
    void selectPackage(int index);

    // In give mode, run with the choice when the operator gives.
    std::function<void(const GiveResult&)> onGive;
    // Time between order checks; tests shorten it.
    int checkPeriodMs = 3000;
    static constexpr int maxUnpaidChecks = 21;

    const Json& packages() const { return m_packages; }
    int selectedPackage() const { return m_selected; }
    const Json& devices() const { return m_devices; }
    QString chosenDeviceId() const { return m_deviceId; }
    bool isLoading() const { return m_loading; }
    bool isBusy() const { return m_busy; }
    QPushButton* buyButton() const { return m_buy; }
    Zo_DeviceChoice* deviceChoice() const { return m_deviceChoice; }
    QList<QWidget*> cards() const;
    GiveResult giveResult() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void rebuildCards();
    void updateCardStyles();
    void updateBottomBar();
    void updateDeviceChoice();
    void setBusy(bool busy);
    void storePurchase();
    bool wide() const;
    QWidget* packageCard(int index);
    void showInfo(const QString& zh, const QString& en, bool error = false);
    const Json* selected() const;

    Velnor_API* m_api;
    bool m_giveMode;
    QString m_user;
    Json m_packages = Json::array();
    int m_selected = 0;
    Json m_devices = Json::array();
    QString m_deviceId;
    Json m_status = Json::object();
    QString m_embeddedPage;
    bool m_loading = false;
    bool m_busy = false;
    bool m_freeMember = true;
    int m_embeddedHeight = 650;
    Json m_storeProducts = Json::array();
    quint64 m_deviceSerial = 0;
    bool m_builtWide = true;

    QVBoxLayout* m_column;
    QWidget* m_memberBox = nullptr;
    QWidget* m_web = nullptr;
    QWidget* m_cardsBox;
    ZoFlowLayout* m_cardsFlow;
    QScrollArea* m_scroll;
    Zo_DeviceChoice* m_deviceChoice;
    QWidget* m_bottom;
    QWidget* m_progress;
    QLabel* m_noPackages;
    QLabel* m_packageName;
    QPushButton* m_buy;
    QWidget* m_veil;
};

// The payment dialog: the payment link as a QR code, checked every period until paid, the 21st
// unpaid check or Cancel. Yields 1 paid, 2 timed out, 0 cancelled.
class Zo_PayDialog : public QObject {
    Q_OBJECT
public:
    Zo_PayDialog(Velnor_API* api, QString codeUrl, QString orderNumber, int periodMs, QWidget* context);
    QCoro::Task<int> run();
    ZoDialog* dialog() const { return m_dialog; }
    int checks() const { return m_checks; }

private:
    QCoro::Task<> tick();
    void close(int result);

    Velnor_API* m_api;
    QString m_orderNumber;
    QPointer<ZoDialog> m_dialog;
    class QTimer* m_timer;
    int m_unpaid = 0;
    int m_checks = 0;
    bool m_done = false;
    ZoPending<int> m_result;
};
