#pragma once
// The devices panel: the strip at the top of the recordings tab that loads the user's pens into
// the service client, completes them with status, battery, quota and options, shows one tile per
// pen and adds pens by their 15-digit number.

#include "service/zo_json.h"

#include <QCoro/QCoroTask>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <functional>

class QHBoxLayout;
class QLabel;
class QStackedLayout;
class QToolButton;
class Velnor_API;
class ZoListFailure;

// The picture of a device type ("Kavo", "SPOTTING", "APP"): the asset "assets/images/<type>.png",
// or a pen glyph for a type the program has no picture for.
QPixmap deviceTypePicture(const QString& devtype, int size);

// True for a pen's device number: exactly 15 characters, each a digit from 0 to 9.
bool isDeviceNumber(const QString& text);

// The device information dialog. `devid` empty: a new pen, with the number field and the type
// drop-down; else the number is shown as it is. `devname` is a type's display name or code.
// Yields {"devid", "devtype", "devdesc"}, or an empty object when cancelled.
QCoro::Task<Json> DeviceInput(QWidget* context, QString devid, QString devname, Json deviceTypes, QString devdesc = {});

class Velnor_Devices : public QWidget {
    Q_OBJECT
public:
    explicit Velnor_Devices(Velnor_API* api, QWidget* parent = nullptr);
    ~Velnor_Devices() override;

    static constexpr int kHeight = 100;

    // Loads the pens, their status, the device types and the option lists. A load asked for
    // while one runs follows it, so the tiles are always those of one list.
    QCoro::Task<> init();
    // Reads the status of every pen again.
    QCoro::Task<> refresh_device_status();
    // Asks for a new pen's number, type and description and adds it.
    QCoro::Task<> AddDevice();
    // The pen card's actions on the pen at `index` of the list.
    QCoro::Task<> renameDevice(int index);
    QCoro::Task<> deleteDevice(int index);
    // The tile of the pen at `index`, or null: it turns while a request of the pen card runs,
    // the card having closed as the action began.
    QWidget* tileOf(int index) const;
    // What a tap on the tile at `index` does.
    void tapTile(int index);
    // The pen card of a recording pen, under its tile.
    void showKavoCard(int index);

    // The pens shown: the service client's list once a load brought it.
    int deviceCount() const;
    const Json& device(int index) const;
    bool isLoading() const { return m_loading; }
    bool isBusy() const { return m_loadRunning; }
    // The last load of the pens failed: the strip says so, with Try again, in place of the tiles.
    bool loadFailed() const { return m_loadFailed; }
    const Json& deviceTypes() const { return m_deviceTypes; }
    QList<QWidget*> tiles() const { return m_tiles; }
    QToolButton* addButton() const { return m_add; }
    QToolButton* refreshButton() const { return m_refresh; }

    // The two recording options' lists ({"name", "time" in minutes}) and current choices.
    Json idleTimeList = Json::array();
    Json recordTimeList = Json::array();
    Json idleTime = Json{{"name", ""}, {"time", 5}};
    Json recordTime = Json{{"name", ""}, {"time", 5}};

    // Opens a dictionary pen's page; the task yields true when the pen was deleted there.
    std::function<QCoro::Task<bool>(QWidget* context, Velnor_API* api, QString id, QString name)> openSpottingPen;

    // The pen card of the recording pen at `index`: name, number, battery, status, firmware and,
    // for a pen with a transcription quota, its recording options, quota and usage record.
    QWidget* _kavoinfo(int index);
    // The card's height for a pen: 570 with a quota and a monthly quota, 550 with a quota only,
    // else 290.
    static int cardHeight(const Json& entry);
    // Preselects the option choices from the pen's stored options (kept when none matches).
    void setDefaulttime(int index);
    // The choice dialog of an option (0 maximum recording time, 1 idle shutdown time); true when
    // confirmed. A choice made in it is the current choice at once.
    QCoro::Task<bool> SelectTime(int kind);
    // Lets the user change an option of the pen at `index` and sends it.
    QCoro::Task<> changeOption(int index, int kind);
    // Looks for a firmware update of the pen at `index` and requests it when the user agrees.
    QCoro::Task<> checkFirmware(int index);

    // Copies a status reply into a pen entry: "status" and "battery" always, the quota numbers
    // when the reply has "alltime", "opt" when it has one; other keys keep their value.
    static void copyStatus(Json& entry, const Json& status);

signals:
    // A load or refresh ended and the tiles show its result.
    void loaded();

private:
    QCoro::Task<> loadOnce();
    QCoro::Task<> readStatuses(quint64 generation);
    void rebuild();
    void buildOptionLists();
    void startAddDeviceTour();

    QPointer<Velnor_API> m_api;
    bool m_haveList = false;
    bool m_loading = false;
    bool m_loadRunning = false;
    bool m_loadFailed = false;
    ZoListFailure* m_failure = nullptr;
    bool m_loadPending = false;
    quint64 m_generation = 0;  // counts the pen lists taken from the service
    Json m_deviceTypes = Json::array();
    QStackedLayout* m_stack;
    QWidget* m_spinnerPage;
    QWidget* m_stripPage;
    QHBoxLayout* m_row;
    QList<QWidget*> m_tiles;
    QToolButton* m_refresh;
    QToolButton* m_add;
};
