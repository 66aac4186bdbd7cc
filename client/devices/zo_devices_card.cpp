// The pen card of a recording pen: its name, number, battery, status, firmware, recording
// options and quota, under its tile in the popup panel.

#include "zo_devices.h"

#include "shop/zo_benefits_usages.h"

#include "service/zo_api.h"
#include "devices/zo_battery_icon.h"
#include "kit/zo_busy.h"
#include "kit/zo_plain_text.h"
#include "kit/zo_common_dialogs.h"
#include "kit/zo_common_overlay.h"
#include "kit/zo_common_toast.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "kit/zo_popupwindow.h"
#include "service/zo_task.h"
#include "gen_l10n/app_localizations.h"
#include "kit/zo_capacity.h"
#include "kit/zo_page.h"
#include "state/root_state.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// One row of the card: a label at the left and a value at the right in a box 35 high; a tap on
// it runs its action (none: nothing).
class PenCardRow : public QFrame {
public:
    // The style sheet selects by the row's own object name, so the background and rounded corners
    // apply to the row and not to the labels inside it. Each row therefore needs a name that works
    // as a style sheet id.
    PenCardRow(const QString& objectName, std::function<void()> onTap, QWidget* parent)
        : QFrame(parent), m_onTap(std::move(onTap))
    {
        setObjectName(objectName);
        setFixedHeight(35);
        zo_theme::follow(this, [this, objectName] {
            setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: 8px; }").arg(objectName, zo_theme::theme().background.name()));
        });
        // A row without an action keeps the normal cursor, so only rows that do something look
        // tappable.
        if (m_onTap)
            setCursor(Qt::PointingHandCursor);
        m_row = new QHBoxLayout(this);
        m_row->setContentsMargins(10, 0, 10, 0);
        m_row->setSpacing(8);
    }
    QHBoxLayout* row() const { return m_row; }
    // Acts as a tap.
    void tap()
    {
        // The action starts from the event loop, after the mouse handler has returned, because it
        // may close the popup that holds this row. With the row as the timer's context, Qt drops
        // the call if the row is destroyed first.
        if (m_onTap)
            QTimer::singleShot(0, this, m_onTap);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // Only a left button released inside the row counts, so dragging off the row before
        // letting go cancels the tap.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
            tap();
    }

private:
    std::function<void()> m_onTap;
    QHBoxLayout* m_row;
};

// The card: a box of fixed size, which it also gives as its size hint (the popup panel sizes
// itself by the hint).
class PenCardFrame : public QFrame {
public:
    using QFrame::QFrame;
    // setFixedSize also sets the minimum size, so the hint is exactly the size _kavoinfo gave the
    // card.
    QSize sizeHint() const override { return minimumSize(); }
};

QLabel* penCardText(const QString& text, QWidget* parent, const QColor& color = QColor())
{
    auto* l = zoPlain(new QLabel(text, parent));
    QFont f = l->font();
    f.setPixelSize(14);
    l->setFont(f);
    // Without a valid colour the label keeps its inherited palette. The default argument is an
    // invalid QColor for this reason.
    if (color.isValid()) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, color);
        l->setPalette(p);
    }
    return l;
}

// Reads a number that the entry may hold as a number or as text, so 600 and "600" both give 600. A
// missing key, null, another type or text that is no number gives 0, which the callers treat as no
// quota.
double penCardNumber(const Json& entry, const char* key)
{
    const auto it = entry.find(key);
    if (it == entry.end())
        return 0;
    if (it->is_number())
        return it->get<double>();
    if (it->is_string())
        return toQString(it->get<std::string>()).toDouble();
    return 0;
}

// Whole minutes of an option stored in seconds; `fallback` when the pen has no options.
int optionMinutes(const Json& entry, const char* key, int fallback)
{
    const auto opt = entry.find("opt");
    if (opt == entry.end() || !opt->is_object())
        return fallback;
    const auto it = opt->find(key);
    // Here the pen has options but lacks this one, or holds it as something other than a number:
    // the result is 0, not the fallback, which is for pens without any options.
    if (it == opt->end() || !it->is_number())
        return 0;
    // The division drops the remainder: 18000 seconds give 300 minutes, and 150 seconds give 2,
    // not 3.
    return int(std::trunc(it->get<double>() / 60));
}

}  // namespace

int Velnor_Devices::cardHeight(const Json& entry)
{
    // The same "alltime" test decides in _kavoinfo whether the option, quota and usage rows are
    // built, so the two must change together. An entry with "alltime" 600 and "thismonth" 0 gets
    // 550.
    if (penCardNumber(entry, "alltime") > 0)
        return penCardNumber(entry, "thismonth") > 0 ? 570 : 550;
    return 290;
}

void Velnor_Devices::showKavoCard(int index)
{
    // The index must fit both the service's list and the tiles, which are separate lists and need
    // not have the same length at every moment.
    if (index < 0 || index >= deviceCount() || index >= m_tiles.size())
        return;
    // The choices are shared by all pens, so they are set for this pen before its card can open
    // the option dialog.
    setDefaulttime(index);
    showPopupMenu(this, m_tiles[index], _kavoinfo(index), 300);
}

void Velnor_Devices::setDefaulttime(int index)
{
    const Json& entry = device(index);
    const auto opt = entry.find("opt");
    if (opt == entry.end() || !opt->is_object()) {
        // A pen without options gets its defaults by position, the fifth recording time and the
        // second idle time. The lists must be filled before this runs, and reordering them changes
        // these defaults.
        recordTime = recordTimeList[4];
        idleTime = idleTimeList[1];
        return;
    }
    // The lists count in minutes and the pen stores seconds, so an entry with "time" 5 matches a
    // stored 300. The first match ends the search, and a stored value that is missing or no number
    // leaves the choice untouched.
    auto pick = [](const Json& list, const Json& seconds, Json& choice) {
        if (!seconds.is_number())
            return;
        for (const Json& c : list)
            if (c.value("time", 0) * 60.0 == seconds.get<double>()) {
                choice = c;
                return;
            }
    };
    pick(recordTimeList, opt->value("timelimited", Json()), recordTime);
    pick(idleTimeList, opt->value("powerofftime", Json()), idleTime);
}

QWidget* Velnor_Devices::_kavoinfo(int index)
{
    // A copy, so the whole card is built from one state of the pen. The row actions do not use it;
    // most take the index and read the list again when they run.
    const Json entry = device(index);
    const QString unit = zhen(QStringLiteral("分钟"), QStringLiteral("min"));
    auto* card = new PenCardFrame;
    card->setObjectName(QStringLiteral("penCard"));
    // The height is fixed, so a new row needs room in cardHeight. Without a quota, six rows of 35,
    // five gaps of 8 and two margins of 8 need 266 of the 290 before the border.
    card->setFixedSize(300, cardHeight(entry));
    // The card's colours are the theme's, set again when the theme changes with the card open.
    zo_theme::follow(card, [card] {
        const zo_theme_color& pal = zo_theme::theme();
        QColor back = pal.panel;
        back.setAlpha(253);
        card->setStyleSheet(QStringLiteral("#penCard { background: rgba(%1,%2,%3,%4); border: 1px solid %5; "
                                           "border-top-left-radius: 16px; border-top-right-radius: 16px; }")
                                .arg(back.red())
                                .arg(back.green())
                                .arg(back.blue())
                                .arg(back.alpha())
                                .arg(pal.border.name()));
    });
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(8);
    QPointer<Velnor_Devices> self(this);
    // Wraps a row's action so that it checks for the panel when it runs, not when the card is
    // built: the tap is delivered later, and the panel may be gone by then.
    auto act = [self](std::function<void(Velnor_Devices*)> f) {
        return [self, f] {
            if (self)
                f(self);
        };
    };
    // Puts the label first and a stretch after it, so whatever the caller adds to the returned row
    // ends up at the right edge. An empty onTap makes a row that only shows a value.
    auto addRow = [&](const QString& name, const QString& label, std::function<void()> onTap) {
        auto* row = new PenCardRow(name, std::move(onTap), card);
        row->row()->addWidget(penCardText(label, row));
        row->row()->addStretch(1);
        column->addWidget(row);
        return row;
    };

    PenCardRow* nameRow = addRow(QStringLiteral("cardName"), zhen(QStringLiteral("设备名称"), QStringLiteral("Device Name")),
                                 act([index](Velnor_Devices* d) { velnor::startTask(d->renameDevice(index)); }));
    // The label is created empty so that the name can be measured with the label's own 14 pixel
    // font before it is cut to 170 pixels.
    auto* name = penCardText(QString(), nameRow);
    name->setObjectName(QStringLiteral("cardNameValue"));
    name->setText(name->fontMetrics().elidedText(jsonValueText(entry, "name") + QStringLiteral(" >"), Qt::ElideRight, 170));
    nameRow->row()->addWidget(name);

    PenCardRow* idRow = addRow(QStringLiteral("cardId"), zhen(QStringLiteral("设备号"), QStringLiteral("Device No.")), {});
    auto* id = penCardText(jsonValueText(entry, "id"), idRow);
    // The number can be selected with the mouse for copying; its row has no tap action that could
    // get in the way.
    id->setTextInteractionFlags(Qt::TextSelectableByMouse);
    idRow->row()->addWidget(id);

    PenCardRow* batteryRow = addRow(QStringLiteral("cardBattery"), zhen(QStringLiteral("电池电量"), QStringLiteral("Battery")), {});
    batteryRow->row()->addWidget(new Velnor_BatteryIcon(Velnor_BatteryIcon::levelOf(jsonValueText(entry, "battery")), batteryRow));

    // Only the exact text "online" counts as online; any other status shows as offline.
    const bool online = jsonValueText(entry, "status") == QLatin1String("online");
    PenCardRow* statusRow = addRow(QStringLiteral("cardStatus"), zhen(QStringLiteral("设备状态"), QStringLiteral("Status")), {});
    auto* status = penCardText(online ? zhen(QStringLiteral("(在线)"), QStringLiteral("(Online)")) : zhen(QStringLiteral("(离线)"), QStringLiteral("(Offline)")),
                               statusRow);
    status->setObjectName(QStringLiteral("cardStatusValue"));
    statusRow->row()->addWidget(status);
    // Green online, red offline, in shades readable on the card in either theme.
    zo_theme::follow(statusRow, [statusRow, online] {
        const bool dark = rootStore().state().theme.brightness == Brightness::Dark;
        const QColor colour = online ? (dark ? zo_theme::dark().menuIcon : QColor(0x2E, 0x7D, 0x32))
                                     : (dark ? zo_theme::errorText() : QColor(0xD3, 0x2F, 0x2F));
        // Every label in the row is coloured, the caption as well as the value.
        for (QLabel* text : statusRow->findChildren<QLabel*>()) {
            QPalette p = text->palette();
            p.setColor(QPalette::WindowText, colour);
            text->setPalette(p);
        }
    });

    PenCardRow* fwRow = addRow(QStringLiteral("cardFirmware"), zhen(QStringLiteral("固件版本"), QStringLiteral("Fireware Version")),
                               act([index](Velnor_Devices* d) { velnor::startTask(d->checkFirmware(index)); }));
    const auto opt = entry.find("opt");
    const bool hasOpt = opt != entry.end() && opt->is_object();
    // The version shown for a pen without options is the same one changeOption writes when it
    // creates them.
    auto* version = penCardText(hasOpt ? jsonValueText(*opt, "version") : QStringLiteral("1.0.0.2"), fwRow);
    version->setObjectName(QStringLiteral("cardFirmwareValue"));
    fwRow->row()->addWidget(version);

    if (penCardNumber(entry, "alltime") > 0) {
        PenCardRow* rec = addRow(QStringLiteral("cardRecordTime"), zhen(QStringLiteral("最长录音时间"), QStringLiteral("Maximum Recording Time")),
                                 act([index](Velnor_Devices* d) { velnor::startTask(d->changeOption(index, 0)); }));
        // The fallbacks of 300 and 2 minutes equal the 18000 and 120 seconds that changeOption
        // stores for a pen without options, so the card reads the same before and after they are
        // created.
        auto* recValue = penCardText(QString::number(optionMinutes(entry, "timelimited", 300)) + unit + QStringLiteral(" >"), rec);
        recValue->setObjectName(QStringLiteral("cardRecordTimeValue"));
        rec->row()->addWidget(recValue);
        PenCardRow* idle = addRow(QStringLiteral("cardIdleTime"), zhen(QStringLiteral("空闲关机时间"), QStringLiteral("Idle Shutdown Time")),
                                  act([index](Velnor_Devices* d) { velnor::startTask(d->changeOption(index, 1)); }));
        auto* idleValue = penCardText(QString::number(optionMinutes(entry, "powerofftime", 2)) + unit + QStringLiteral(" >"), idle);
        idleValue->setObjectName(QStringLiteral("cardIdleTimeValue"));
        idle->row()->addWidget(idleValue);

        auto* quota = new QWidget(card);
        quota->setObjectName(QStringLiteral("cardQuota"));
        auto* q = new QVBoxLayout(quota);
        q->setContentsMargins(0, 0, 0, 0);
        q->setSpacing(8);
        auto* heading = penCardText(zhen(QStringLiteral("转写权益"), QStringLiteral("Transcription Quota")), quota);
        QFont hf = heading->font();
        hf.setBold(true);
        heading->setFont(hf);
        q->addWidget(heading);
        // The four quota figures are passed multiplied by 60, so an "alltime" of 600 goes in as
        // 36000. A figure the entry lacks goes in as 0.
        q->addWidget(new Velnor_CapacityWidget(penCardNumber(entry, "alltime") * 60, penCardNumber(entry, "areadyuse") * 60,
                                               penCardNumber(entry, "thismonth") * 60, penCardNumber(entry, "thismonthusage") * 60,
                                               unit, quota));
        column->addWidget(quota);

        // The usage page gets the pen's id, not its index, so it opens for the pen this card shows
        // even if the list has changed by the time of the tap.
        const QString penId = jsonValueText(entry, "id");
        PenCardRow* usage = addRow(QStringLiteral("cardUsage"), zhen(QStringLiteral("权益使用记录"), QStringLiteral("Quota Usage Record")),
                                   act([penId](Velnor_Devices* d) {
                                       hidePopupMenu();
                                       zoPushPage(new Velnor_Benefits_usages(d->m_api, penId), d);
                                   }));
        usage->row()->addWidget(penCardText(QStringLiteral(">"), usage));
    }
    // Takes up the spare height, which keeps the delete row at the bottom of the card.
    column->addStretch(1);

    // Built without addRow, since its one label is centred between two stretches instead of
    // standing at the left.
    auto* del = new PenCardRow(QStringLiteral("cardDelete"), act([index](Velnor_Devices* d) { velnor::startTask(d->deleteDevice(index)); }),
                               card);
    del->setStyleSheet(QStringLiteral("#cardDelete { background: #C62828; border-radius: 8px; }"));
    del->row()->addStretch(1);
    del->row()->addWidget(penCardText(zhen(QStringLiteral("删除设备"), QStringLiteral("Delete device")), del, Qt::white));
    del->row()->addStretch(1);
    column->addWidget(del);
    return card;
}

QCoro::Task<bool> Velnor_Devices::SelectTime(int kind)
{
    auto* dialog = new ZoDialog(this, true);
    dialog->setObjectName(QStringLiteral("selectTime"));
    dialog->setTitle(kind == 0 ? zhen(QStringLiteral("最长录音时间"), QStringLiteral("Maximum Recording Time"))
                               : zhen(QStringLiteral("空闲关机时间"), QStringLiteral("Idle Shutdown Time")));
    auto* box = new QComboBox;
    box->setObjectName(QStringLiteral("timeChoice"));
    box->setFixedSize(300, 40);
    const Json& list = kind == 0 ? recordTimeList : idleTimeList;
    const Json& current = kind == 0 ? recordTime : idleTime;
    for (const Json& c : list)
        box->addItem(jsonValueText(c, "name"));
    // The defaults differ on purpose: an entry without a time counts as 0 and a choice without one
    // as -1, so the two never match. This runs before the signal is connected, so preselecting
    // does not write the choice back.
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].value("time", 0) == current.value("time", -1))
            box->setCurrentIndex(int(i));
    QPointer<Velnor_Devices> self(this);
    // Writes the choice straight to the panel, and Cancel does not take it back. That sends
    // nothing to the pen, because changeOption stops unless the dialog was confirmed.
    connect(box, &QComboBox::currentIndexChanged, box, [self, kind](int i) {
        if (!self || i < 0)
            return;
        Json& list = kind == 0 ? self->recordTimeList : self->idleTimeList;
        if (size_t(i) < list.size())
            (kind == 0 ? self->recordTime : self->idleTime) = list[size_t(i)];
    });
    dialog->setContent(box);
    ZoPending<bool> answer;
    dialog->addButton(zhen(QStringLiteral("取消"), QStringLiteral("Cancel")), QStringLiteral("cancel"),
                      [dialog, answer] { dialog->finish([answer] { answer.set(false); }); });
    dialog->addButton(zhen(QStringLiteral("确认"), QStringLiteral("Confirm")), QStringLiteral("confirm"),
                      [dialog, answer] { dialog->finish([answer] { answer.set(true); }); });
    dialog->onDismiss = [answer] { answer.set(false); };
    // If the dialog is destroyed without a button or dismissal, for example together with its
    // parent, the wait below still gets an answer instead of never ending.
    connect(dialog, &QObject::destroyed, [answer] { answer.set(false); });
    // Enter in a one-line field presses it.
    dialog->setDefaultButton(dialog->findChild<QPushButton*>(QStringLiteral("confirm")));
    dialog->open();
    // Nothing of the panel is touched after this wait, so the check that the panel still exists is
    // left to the caller.
    const bool ok = co_await answer;
    co_return ok;
}

QCoro::Task<> Velnor_Devices::changeOption(int index, int kind)
{
    hidePopupMenu();
    QPointer<Velnor_Devices> self(this);
    // A pen with a request already running takes no second one, so the dialog is not even opened.
    if (zoIsBusy(tileOf(index)))
        co_return;
    QCoro::Task<bool> ask = SelectTime(kind);
    const bool confirmed = co_await std::move(ask);
    // The dialog can stay open for long, so everything is tested again: the panel, the client, the
    // index against the present list, and whether another request has started on this tile.
    if (!self || !m_api || !confirmed || index < 0 || index >= deviceCount() || zoIsBusy(tileOf(index)))
        co_return;
    // Lives until the coroutine ends, so the mark covers the whole request on every way out.
    const ZoBusyMark busy(tileOf(index));
    // This reference points into the service's list and is used only before the next wait, as the
    // list may be replaced during it. Afterwards the entry is looked up again by index, and its id
    // is compared before the old options are put back.
    Json& entry = m_api->userDevices[size_t(index)];
    const QString id = jsonValueText(entry, "id");
    if (!entry.contains("opt") || !entry["opt"].is_object())
        entry["opt"] = Json{{"powerofftime", 120}, {"timelimited", 18000}, {"version", "1.0.0.2"}};
    // Taken after the defaults were filled in, so a failed request on a pen without options leaves
    // it with those defaults, not with the new value.
    const Json before = entry["opt"];
    const char* key = kind == 0 ? "timelimited" : "powerofftime";
    // The new value goes into the list before the request is sent, in seconds: a choice of 5
    // minutes is stored as 300.
    entry["opt"][key] = (kind == 0 ? recordTime : idleTime).value("time", 0) * 60;
    // Both options are sent together, so the one the user did not change is read back from the
    // entry. A value that is no number is sent as 0.
    const int timelimited = entry["opt"].value("timelimited", Json(0)).is_number() ? int(entry["opt"]["timelimited"].get<double>()) : 0;
    const int powerofftime = entry["opt"].value("powerofftime", Json(0)).is_number() ? int(entry["opt"]["powerofftime"].get<double>()) : 0;
    QCoro::Task<bool> send = m_api->setdevopt(id, timelimited, powerofftime);
    const bool ok = co_await std::move(send);
    if (!self || ok)
        co_return;
    // The pen keeps its old setting: so does the card the next time it opens.
    if (m_api && index < deviceCount() && jsonValueText(m_api->userDevices[size_t(index)], "id") == id)
        m_api->userDevices[size_t(index)]["opt"] = before;
    // Reached only when the request failed and the panel still exists, whether or not the old
    // options could be put back.
    ShowToast(zhen(QStringLiteral("设置设备参数失败"), QStringLiteral("Failed to set device parameters")), this);
}

QCoro::Task<> Velnor_Devices::checkFirmware(int index)
{
    hidePopupMenu();
    if (!m_api || index < 0 || index >= deviceCount() || zoIsBusy(tileOf(index)))
        co_return;
    QPointer<Velnor_Devices> self(this);
    // The mark stays through the check, the question to the user and the update request, so
    // changeOption and another firmware check are turned away meanwhile.
    const ZoBusyMark busy(tileOf(index));
    // A copy, because the list may change during the waits below. The id taken from it keeps the
    // update request on the pen that was checked.
    const Json entry = device(index);
    const QString id = jsonValueText(entry, "id");
    QCoro::Task<std::optional<QString>> check = m_api->checkFotaPath(id, jsonValueText(entry, "devtype"), jsonValueText(entry, "model"));
    const std::optional<QString> path = co_await std::move(check);
    if (!self)
        co_return;
    // The result has three cases: no value means the check failed, an empty path means there is no
    // update, and any other path is the firmware to request.
    if (!path) {
        ShowToast(zhen(QStringLiteral("检查固件更新失败"), QStringLiteral("Failed to check for firmware updates")), this);
        co_return;
    }
    if (path->isEmpty()) {
        ShowToast(zhen(QStringLiteral("没有可更新的固件"), QStringLiteral("No firmware update available")), this);
        co_return;
    }
    QCoro::Task<int> ask = ShowMessage(zhen(QStringLiteral("信息"), QStringLiteral("Information")),
                                       zhen(QStringLiteral("有新固件，是否确认更新？"), QStringLiteral("New firmware available, confirm update?")),
                                       true, {}, this);
    const int answer = co_await std::move(ask);
    // The client is tested again as well as the panel, since either may have gone while the
    // question was open.
    if (!self || !m_api || answer != MessageResult::Confirm)
        co_return;
    QCoro::Task<bool> request = m_api->requestFota(id, *path);
    const bool ok = co_await std::move(request);
    if (!self)
        co_return;
    // A refused or failed request shows nothing: the pen keeps its firmware.
    if (ok)
        ShowToast(zhen(QStringLiteral("请求固件更新成功，设备下次开机自动更新固件"),
                       QStringLiteral("Firmware update request successful, device will automatically update firmware on next boot")),
                  this);
}
