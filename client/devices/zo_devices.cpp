/*
 * Shows the strip of the user's pens and runs the actions on them. The list itself lives in the
 * api's userDevices: loadOnce and readStatuses fill it, and rebuild() makes the tiles from it.
 * Adding, renaming or deleting a pen does not touch the tiles but starts init() again after
 * success. The actions are coroutines, and the panel, the api or the list may be gone or replaced
 * after any wait, so they hold guarded pointers, check again after waiting, and readStatuses
 * compares m_generation to notice a newer list.
 */
#include "zo_devices.h"
#include "zo_spotting_pen.h"

#include "records/zo_recording_names.h"

#include "service/zo_api.h"
#include "kit/zo_busy.h"
#include "kit/zo_plain_text.h"
#include "kit/zo_common_dialogs.h"
#include "kit/zo_common_overlay.h"
#include "kit/zo_common_toast.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "kit/zo_icons.h"
#include "kit/zo_list_load.h"
#include "service/zo_log.h"
#include "kit/zo_pictures.h"
#include "kit/zo_popupwindow.h"
#include "kit/zo_progress.h"
#include "service/zo_task.h"
#include "kit/zo_tour.h"
#include "gen_l10n/app_localizations.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using velnor::print;

namespace {

// A pen's name in at most two lines of `width` pixels, broken between words where it can, the
// second line cut with an ellipsis when the name goes on.
QString tileNameLines(const QString& name, const QFont& font, int width)
{
    QTextLayout layout(name, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    int restFrom = 0;
    while (lines.size() < 2) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // The second line is laid out only to learn where it starts. Its text is then taken from
        // there to the end of the name, so the ellipsis stands for everything that does not fit. A
        // name that fits on one line leaves restFrom at 0 and gets no second line.
        if (lines.size() == 1) {
            restFrom = line.textStart();
            break;
        }
        lines << name.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    if (lines.size() == 1 && restFrom > 0)
        lines << QFontMetrics(font).elidedText(name.mid(restFrom).trimmed(), Qt::ElideRight, width);
    return lines.join(QLatin1Char('\n'));
}

// One pen's tile: its type's picture beside its name, two lines at most.
class DeviceTile : public QFrame {
public:
    DeviceTile(const Json& entry, std::function<void()> onTap, QWidget* parent) : QFrame(parent), m_onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("deviceTile"));
        setFixedSize(80, 40);
        setCursor(Qt::PointingHandCursor);
        setFrameShape(QFrame::StyledPanel);
        auto* h = new QHBoxLayout(this);
        h->setContentsMargins(3, 2, 3, 2);
        h->setSpacing(3);
        auto* picture = new QLabel(this);
        picture->setFixedSize(24, 24);
        picture->setPixmap(deviceTypePicture(jsonString(entry, "devtype"), 24));
        h->addWidget(picture);
        const QString name = jsonValueText(entry, "name");
        auto* text = zoPlain(new QLabel(this));
        text->setObjectName(QStringLiteral("deviceName"));
        QFont f = text->font();
        // Three quarters of the normal size but not under 6.5 points: 12 becomes 9, while 8 would
        // become 6 and is held at 6.5. A font sized in pixels reports -1 and also gets 6.5.
        f.setPointSizeF(std::max(6.5, f.pointSizeF() * 0.75));
        text->setFont(f);
        // Of the tile's 80 pixels, the margins take 6, the picture 24 and the gap 3, which leaves
        // at most 47 for the text.
        text->setText(tileNameLines(name, f, 46));
        text->setToolTip(name);
        h->addWidget(text, 1);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // The tap counts on release and only inside the tile, so a press can be taken back by
        // dragging off it.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && m_onTap) {
            // The action may rebuild the strip, and this tile with it.
            QTimer::singleShot(0, this, m_onTap);
        }
    }

private:
    std::function<void()> m_onTap;
};

QToolButton* stripButton(const QString& objectName, ZoIcon icon, const QString& tip, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(objectName);
    b->setFixedSize(40, 40);
    b->setIcon(zoIcon(icon));
    b->setIconSize(QSize(24, 24));
    b->setAutoRaise(true);
    b->setToolTip(tip);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QString informationTitle()
{
    return zhen(QStringLiteral("信息"), QStringLiteral("Information"));
}

// The default description of a new pen of the type with display name `devname`.
QString defaultDeviceDesc(const QString& devname)
{
    return zhen(QStringLiteral("我的"), QStringLiteral("My ")) + devname;
}

// A quota number of a status reply: a number as it is, a text read as a decimal number.
Json quotaNumber(const Json& v)
{
    // The text " 12.5 " becomes 12.5; a text that is no number, null or any other kind becomes 0,
    // so the quota fields always hold numbers.
    if (v.is_number())
        return v;
    if (v.is_string()) {
        bool ok = false;
        const double d = toQString(v.get<std::string>()).trimmed().toDouble(&ok);
        return ok ? Json(d) : Json(0);
    }
    return Json(0);
}

}  // namespace

QPixmap deviceTypePicture(const QString& devtype, int size)
{
    // The type becomes part of a file path, so only one that passes isPlainName is looked up. One
    // that does not pass, or has no picture, falls through to the glyph.
    if (velnor::recording::isPlainName(devtype)) {
        const QPixmap pm = zoPicture(QStringLiteral("assets/images/") + devtype + QStringLiteral(".png"), size);
        if (!pm.isNull())
            return pm;
    }
    // A type the program has no picture for yet (a new one of the service): a pen glyph.
    return zoIcon(ZoIcon::Edit, zo_theme::theme().accent).pixmap(size, size);
}

bool isDeviceNumber(const QString& text)
{
    if (text.size() != 15)
        return false;
    // Compared with '0' to '9' directly, because QChar::isDigit() would also take the digits of
    // other scripts.
    for (const QChar c : text)
        if (c.unicode() < '0' || c.unicode() > '9')
            return false;
    return true;
}

// ------------------------------------------------------------------------------------------------
// Device information dialog

QCoro::Task<Json> DeviceInput(QWidget* context, QString devid, QString devname, Json deviceTypes, QString devdesc)
{
    // The dialog has two modes: with an empty devid it asks for number and type of a new pen,
    // otherwise it shows the number as fixed text and lets only the description change. The answer
    // holds devid, devtype and devdesc, or is an empty object when the user did not confirm. Types
    // that are no array count as none.
    if (!deviceTypes.is_array())
        deviceTypes = Json::array();
    // A type code stands for its display name.
    for (const Json& t : deviceTypes)
        if (jsonString(t, "devtype") == devname && !devname.isEmpty()) {
            // The loop has to end here: devname now holds the display name, and going on would
            // compare the remaining codes with that.
            devname = jsonValueText(t, "devname");
            break;
        }

    auto* dialog = new ZoDialog(context, false);
    dialog->setObjectName(QStringLiteral("deviceInput"));
    dialog->setTitle(zhen(QStringLiteral("请输入设备信息"), QStringLiteral("Please enter device information")));
    auto* content = new QWidget;
    content->setMinimumWidth(320);
    auto* form = new QFormLayout(content);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // These stay null for an existing pen; the code below tests them to tell the two modes apart.
    QLineEdit* number = nullptr;
    QLabel* numberError = nullptr;
    QComboBox* types = nullptr;
    auto* desc = new QLineEdit(content);
    desc->setObjectName(QStringLiteral("deviceDesc"));
    desc->setText(!devdesc.isEmpty() ? devdesc : defaultDeviceDesc(devname));

    if (devid.isEmpty()) {
        number = new QLineEdit(content);
        number->setObjectName(QStringLiteral("deviceNumber"));
        number->setInputMethodHints(Qt::ImhDigitsOnly);
        form->addRow(zhen(QStringLiteral("设备号码"), QStringLiteral("Device Number")), number);
        numberError = new QLabel(zhen(QStringLiteral("请输入15位数字的设备号码"), QStringLiteral("Please enter a 15-digit device number")),
                                 content);
        numberError->setObjectName(QStringLiteral("deviceNumberError"));
        QPalette p = numberError->palette();
        p.setColor(QPalette::WindowText, QColor(0xD3, 0x2F, 0x2F));
        numberError->setPalette(p);
        numberError->setWordWrap(true);
        // Its room is kept while it is hidden (in a box of its own: the form gives a hidden row
        // no room), so the dialog does not grow under the pointer when it shows.
        QSizePolicy keep = numberError->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        numberError->setSizePolicy(keep);
        numberError->hide();
        auto* errorBox = new QWidget(content);
        auto* errorLayout = new QVBoxLayout(errorBox);
        errorLayout->setContentsMargins(0, 0, 0, 0);
        errorLayout->addWidget(numberError);
        form->addRow(QString(), errorBox);
        types = new QComboBox(content);
        types->setObjectName(QStringLiteral("deviceType"));
        for (const Json& t : deviceTypes)
            types->addItem(jsonValueText(t, "devname"));
        // An unknown name gives -1 and leaves the first type selected.
        const int at = types->findText(devname);
        if (at >= 0)
            types->setCurrentIndex(at);
        // Without types the pen is added as a recording pen; the drop-down would offer nothing.
        types->setVisible(types->count() > 0);
        if (types->count() > 0)
            form->addRow(zhen(QStringLiteral("设备类型"), QStringLiteral("Device Type")), types);
        // A description the caller passed in is kept when the type changes; otherwise each change
        // of type writes the default for the new type. The signal is connected after the box was
        // filled, so filling it does not run this.
        const bool keepDesc = !devdesc.isEmpty();
        QObject::connect(types, &QComboBox::currentTextChanged, desc, [desc, keepDesc](const QString& name) {
            if (!keepDesc)
                desc->setText(defaultDeviceDesc(name));
        });
    } else {
        auto* shown = zoPlain(new QLabel(devid, content));
        shown->setObjectName(QStringLiteral("deviceNumberText"));
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(zhen(QStringLiteral("设备号码"), QStringLiteral("Device Number")), shown);
    }
    form->addRow(zhen(QStringLiteral("设备描述"), QStringLiteral("Device Description")), desc);
    dialog->setContent(content);

    ZoPending<Json> answer;
    dialog->addButton(zhen(QStringLiteral("取消"), QStringLiteral("Cancel")), QStringLiteral("cancel"),
                      [dialog, answer] { dialog->finish([answer] { answer.set(Json::object()); }); });
    dialog->addButton(zhen(QStringLiteral("确认"), QStringLiteral("Confirm")), QStringLiteral("confirm"),
                      [=] {
                          // A wrong number keeps the dialog open: the error shows and the focus
                          // goes back to the field.
                          if (number && !isDeviceNumber(number->text())) {
                              numberError->show();
                              number->setFocus();
                              return;
                          }
                          const QString name = types ? types->currentText() : devname;
                          // Used when no type has the chosen name, as with an empty type list. A
                          // rename passes no type name and does not use this field of the answer.
                          QString type = QStringLiteral("Kavo");
                          for (const Json& t : deviceTypes)
                              if (jsonValueText(t, "devname") == name) {
                                  type = jsonValueText(t, "devtype");
                                  break;
                              }
                          Json result{{"devid", toStd(number ? number->text() : devid)},
                                      {"devtype", toStd(type)},
                                      {"devdesc", toStd(desc->text())}};
                          dialog->finish([answer, result] { answer.set(result); });
                      });
    // textEdited is sent for the user's typing only, so the error goes away with the first
    // correction.
    if (number)
        QObject::connect(number, &QLineEdit::textEdited, numberError, [numberError] { numberError->hide(); });
    dialog->onDismiss = [answer] { answer.set(Json::object()); };
    // Covers a dialog that is deleted without an answer, for example together with its parent;
    // without this the coroutine would wait for ever.
    QObject::connect(dialog, &QObject::destroyed, [answer] { answer.set(Json::object()); });
    // Enter in a one-line field presses it.
    dialog->setDefaultButton(dialog->findChild<QPushButton*>(QStringLiteral("confirm")));
    dialog->open();
    if (number)
        number->setFocus();
    const Json result = co_await answer;
    co_return result;
}

// ------------------------------------------------------------------------------------------------
// Panel

Velnor_Devices::Velnor_Devices(Velnor_API* api, QWidget* parent) : QWidget(parent), m_api(api)
{
    // A dictionary pen's tile opens its page; the page says when the pen was deleted there, and
    // leaving it in any other way ends the wait with false.
    openSpottingPen = [](QWidget* context, Velnor_API* api, QString id, QString name) -> QCoro::Task<bool> {
        ZoPending<bool> deleted;
        // The leading :: picks the free function; the plain name would mean the member that is
        // being assigned here.
        Velnor_Spotting_Pen* page = ::openSpottingPen(context, api, id, name, [deleted] { deleted.set(true); });
        // Without a page no destroyed signal would ever end the wait, so the answer is given at
        // once.
        if (!page)
            co_return false;
        QObject::connect(page, &QObject::destroyed, [deleted] { deleted.set(false); });
        co_return co_await deleted;
    };
    setObjectName(QStringLiteral("Velnor_Devices"));
    setFixedHeight(kHeight);
    m_stack = new QStackedLayout(this);

    m_spinnerPage = new QWidget(this);
    auto* sp = new QVBoxLayout(m_spinnerPage);
    auto* spinner = new ZoCircularProgress(m_spinnerPage);
    spinner->setFixedSize(40, 40);
    sp->addWidget(spinner, 0, Qt::AlignCenter);
    m_stack->addWidget(m_spinnerPage);

    m_stripPage = new QWidget(this);
    auto* column = new QVBoxLayout(m_stripPage);
    column->setContentsMargins(16, 6, 16, 4);
    column->setSpacing(4);
    auto* title = new QLabel(zhen(QStringLiteral("智能设备"), QStringLiteral("Smart Device")), m_stripPage);
    title->setObjectName(QStringLiteral("devicesTitle"));
    QFont tf = title->font();
    tf.setBold(true);
    title->setFont(tf);
    column->addWidget(title);
    auto* scroll = new QScrollArea(m_stripPage);
    scroll->setObjectName(QStringLiteral("devicesScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* rowWidget = new QWidget(scroll);
    m_row = new QHBoxLayout(rowWidget);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(8);
    m_refresh = stripButton(QStringLiteral("refreshDevices"), ZoIcon::Refresh, zhen(QStringLiteral("刷新"), QStringLiteral("Refresh")),
                            rowWidget);
    m_add = stripButton(QStringLiteral("addDevice"), ZoIcon::Add, zhen(QStringLiteral("添加设备"), QStringLiteral("Add Device")),
                        rowWidget);
    // The row's fixed order is tiles, refresh, add, stretch. rebuild() inserts tile i at position
    // i, which keeps the tiles in list order in front of the buttons.
    m_row->addWidget(m_refresh);
    m_row->addWidget(m_add);
    m_row->addStretch(1);
    // Where the tiles stand, once a load of the pens failed.
    m_failure = new ZoListFailure(rowWidget, true);
    m_failure->setMessage(zhen(QStringLiteral("设备未能加载"), QStringLiteral("The devices could not be loaded")));
    m_failure->onTryAgain([this] { return init(); });
    m_failure->hide();
    // Tiles are inserted in front of it, so it stands first only after a failed load, when there
    // are no tiles; otherwise it is hidden.
    m_row->insertWidget(0, m_failure);
    scroll->setWidget(rowWidget);
    column->addWidget(scroll, 1);
    m_stack->addWidget(m_stripPage);
    m_stack->setCurrentWidget(m_stripPage);

    zoOnPress(m_refresh, [this] { return refresh_device_status(); });
    connect(m_add, &QToolButton::clicked, this, [this] { velnor::startTask(AddDevice()); });

    buildOptionLists();
    // Has to come last: a QCoro task starts running at once, up to its first wait, and rebuild()
    // needs the widgets and the stack made above.
    velnor::startTask(init());
}

Velnor_Devices::~Velnor_Devices() = default;

int Velnor_Devices::deviceCount() const
{
    // Counts 0 until this panel has loaded the list once, even if the api already holds pens.
    return m_haveList && m_api && m_api->userDevices.is_array() ? int(m_api->userDevices.size()) : 0;
}

const Json& Velnor_Devices::device(int index) const
{
    // Gives a bad index something to refer to. For a good index the reference points into the
    // api's list and is lost when that list is replaced, so a caller that waits has to copy the
    // entry first.
    static const Json none = Json::object();
    if (index < 0 || index >= deviceCount())
        return none;
    return m_api->userDevices[size_t(index)];
}

void Velnor_Devices::copyStatus(Json& entry, const Json& status)
{
    // A status that is no object, as after a failed request, leaves the entry as it was.
    if (!entry.is_object() || !status.is_object())
        return;
    const Json s = status.value("status", Json());
    const Json b = status.value("battery", Json());
    // Missing and null are treated alike: "offline" for the status and "unknown" for the battery.
    entry["status"] = s.is_null() ? Json("offline") : s;
    entry["battery"] = b.is_null() ? Json("unknown") : b;
    // The four quota fields go together: without "alltime" the entry keeps what it had, with it a
    // missing one of the others becomes 0.
    if (status.contains("alltime")) {
        entry["alltime"] = quotaNumber(status.value("alltime", Json()));
        entry["areadyuse"] = quotaNumber(status.value("areadyuse", Json()));
        entry["thismonth"] = quotaNumber(status.value("thismonth", Json()));
        entry["thismonthusage"] = quotaNumber(status.value("thismonthusage", Json()));
    }
    auto opt = status.find("opt");
    if (opt != status.end() && opt->is_object())
        entry["opt"] = *opt;
}

void Velnor_Devices::buildOptionLists()
{
    const QString unit = zhen(QStringLiteral("分钟"), QStringLiteral("min"));
    idleTimeList = Json::array();
    for (int n = 1; n <= 10; ++n)
        idleTimeList.push_back(Json{{"name", toStd(QString::number(n) + unit)}, {"time", n}});
    recordTimeList = Json::array();
    for (int n : {60, 120, 180, 240, 300})
        recordTimeList.push_back(Json{{"name", toStd(QString::number(n) + unit)}, {"time", n}});
    // Index 1 is 2 minutes in a list that starts at 1; index 4 is the last record time, 300
    // minutes.
    idleTime = idleTimeList[1];
    recordTime = recordTimeList[4];
}

QCoro::Task<> Velnor_Devices::init()
{
    if (m_loadRunning) {
        // The running load's list may be older than what this one would bring: load again after.
        m_loadPending = true;
        co_return;
    }
    QPointer<Velnor_Devices> self(this);
    m_loadRunning = true;
    do {
        // Cleared before the pass, so only requests made during it ask for another. Three calls of
        // init() during one pass lead to one more pass, not three.
        m_loadPending = false;
        QCoro::Task<> once = loadOnce();
        co_await std::move(once);
        if (!self)
            co_return;
    } while (m_loadPending);
    // Cleared before loaded() is sent, so a listener that calls init() starts a new run. The
    // signal comes once after the last pass, also when the load failed.
    m_loadRunning = false;
    emit loaded();
}

QCoro::Task<> Velnor_Devices::loadOnce()
{
    QPointer<Velnor_Devices> self(this);
    QPointer<Velnor_API> api(m_api);
    if (!api)
        co_return;
    QCoro::Task<bool> list = api->getdevices();
    const bool ok = co_await std::move(list);
    if (!self || !api)
        co_return;
    // Only a change between failed and working needs a redraw here; a second failure in a row
    // would show the same.
    if (m_loadFailed != !ok) {
        m_loadFailed = !ok;
        rebuild();
    }
    quint64 generation = m_generation;
    if (ok) {
        // The new number makes a readStatuses() still at work on the old list stop at its next
        // check, so it does not write into the new entries.
        generation = ++m_generation;
        m_haveList = true;
        for (Json& d : api->userDevices) {
            // Until a pen's own status has been read it counts as offline and empty, so the two
            // fields exist from the start.
            d["status"] = "offline";
            d["battery"] = "0";
        }
        // The tiles appear now, before the statuses, which are asked for one pen after the other
        // and may take a while.
        rebuild();
        QCoro::Task<> statuses = readStatuses(generation);
        co_await std::move(statuses);
        if (!self || !api)
            co_return;
    }
    // Asked for even when the pens could not be loaded, since adding a pen needs the types.
    QCoro::Task<Json> typesTask = api->getDevicetypes();
    Json types = co_await std::move(typesTask);
    if (!self)
        co_return;
    // AddDevice() and the dialog can rely on an array; any other reply becomes an empty one.
    m_deviceTypes = types.is_array() ? std::move(types) : Json::array();
    if (ok) {
        rebuild();
        if (api && !api->beginnerTips.value("adddevice", false) && deviceCount() == 0) {
            // Noted and saved before the tour starts, so a tour that is broken off is not shown
            // again.
            api->beginnerTips["adddevice"] = true;
            // The tour is started from the event loop, after this method's redraw, and is dropped
            // if the panel is gone by then.
            api->savebeginner();
            QTimer::singleShot(0, this, [this] { startAddDeviceTour(); });
        }
    }
    buildOptionLists();
}

QCoro::Task<> Velnor_Devices::readStatuses(quint64 generation)
{
    QPointer<Velnor_Devices> self(this);
    for (int i = 0;; ++i) {
        // The loop's only end: the count is read afresh in each round because the list may shrink
        // during a wait.
        if (!self || !m_api || generation != m_generation || i >= deviceCount())
            co_return;
        const QString id = jsonValueText(device(i), "id");
        QCoro::Task<Json> info = m_api->getdevinfo(id);
        const Json status = co_await std::move(info);
        // A newer list replaced the entries meanwhile: its own load reads their status.
        if (!self || !m_api || generation != m_generation || i >= deviceCount())
            co_return;
        // Fetched after the wait; a reference taken before it could point into a list that has
        // been replaced.
        Json& entry = m_api->userDevices[size_t(i)];
        // The same position need not hold the same pen after the wait, so the status is copied
        // only if the id still matches.
        if (jsonValueText(entry, "id") == id)
            copyStatus(entry, status);
    }
}

QCoro::Task<> Velnor_Devices::refresh_device_status()
{
    // A second refresh while one runs is ignored, unlike init(), which notes that it has to run
    // again.
    if (m_loading)
        co_return;
    QPointer<Velnor_Devices> self(this);
    // rebuild() shows the spinner page as long as this is set, so it has to be cleared before the
    // rebuild() at the end brings the strip back.
    m_loading = true;
    rebuild();
    // Only the statuses are read again, not the list. If a load replaces the list meanwhile, the
    // reading stops early and the rebuild below shows the new list.
    QCoro::Task<> statuses = readStatuses(m_generation);
    co_await std::move(statuses);
    if (!self)
        co_return;
    m_loading = false;
    rebuild();
    emit loaded();
}

void Velnor_Devices::rebuild()
{
    m_stack->setCurrentWidget(m_loading ? m_spinnerPage : m_stripPage);
    for (QWidget* t : std::as_const(m_tiles)) {
        // Hidden at once, because deleteLater() acts only when the event loop runs again and the
        // old tiles would stand beside the new ones until then.
        t->hide();
        t->deleteLater();
    }
    m_tiles.clear();
    m_failure->setVisible(m_loadFailed);
    if (m_loadFailed)
        return;  // the pens shown before are no longer known to be right
    QWidget* rowWidget = m_add->parentWidget();
    for (int i = 0; i < deviceCount(); ++i) {
        // The tile remembers its position, not its pen. That holds because the tiles are made anew
        // when a new list arrives, and tapTile() checks the range.
        auto* tile = new DeviceTile(device(i), [this, i] { tapTile(i); }, rowWidget);
        m_row->insertWidget(i, tile);
        m_tiles << tile;
    }
}

void Velnor_Devices::startAddDeviceTour()
{
    startShowCase(this, {ZoTourStep{m_add, {}, zhen(QStringLiteral("扫码添加设备"), QStringLiteral("Scan Code to Add Device")),
                                    zhen(QStringLiteral("通过摄像头扫码设备背部的二维码来添加设备"),
                                         QStringLiteral("Add a device by scanning the QR code on the back of the device with the camera")),
                                    true}});
}

QWidget* Velnor_Devices::tileOf(int index) const
{
    // Null when the strip has no such tile, as after a failed load.
    return index >= 0 && index < m_tiles.size() ? m_tiles[index] : nullptr;
}

void Velnor_Devices::tapTile(int index)
{
    if (index < 0 || index >= deviceCount())
        return;
    const Json& entry = device(index);
    // A tile of any type but the two below does nothing when tapped.
    const QString type = jsonString(entry, "devtype");
    if (type == QLatin1String("SPOTTING")) {
        if (!openSpottingPen)
            return;
        // The lambda captures nothing and gets its values as parameters, which are copied into the
        // coroutine. Captures would belong to the temporary lambda, which is gone after this
        // statement while the coroutine still waits for the page.
        velnor::startTask([](QPointer<Velnor_Devices> self, QString id, QString name) -> QCoro::Task<> {
            if (!self || !self->openSpottingPen)
                co_return;
            QCoro::Task<bool> page = self->openSpottingPen(self, self->m_api, id, name);
            const bool deleted = co_await std::move(page);
            // Leaving the page without deleting the pen keeps the list as it is.
            if (deleted && self)
                velnor::startTask(self->init());
        }(QPointer<Velnor_Devices>(this), jsonValueText(entry, "id"), jsonValueText(entry, "name")));
    } else if (type == QLatin1String("Kavo")) {
        showKavoCard(index);
    }
}

QCoro::Task<> Velnor_Devices::AddDevice()
{
    QPointer<Velnor_Devices> self(this);
    // The first type is the one preselected in the dialog; with no types the name stays empty.
    const QString firstName = m_deviceTypes.empty() ? QString() : jsonValueText(m_deviceTypes[0], "devname");
    if (zoIsBusy(m_add))
        co_return;  // a pen is being added
    QCoro::Task<Json> ask = DeviceInput(this, QString(), firstName, m_deviceTypes);
    const Json input = co_await std::move(ask);
    // Checked a second time, because another adding may have started while the dialog was open. An
    // empty answer means the dialog was not confirmed.
    if (!self || !m_api || input.empty() || zoIsBusy(m_add))
        co_return;
    // The button turns until the service has answered.
    const ZoBusyMark busy(m_add);
    QCoro::Task<Json> add = m_api->addDevice(jsonString(input, "devid"), jsonString(input, "devdesc"), jsonString(input, "devtype"), false);
    const Json reply = co_await std::move(add);
    if (!self)
        co_return;
    // Only the number 0 is success; a missing code reads as null and a text "0" does not match
    // either.
    if (reply.value("code", Json()) == Json(0)) {
        ShowToast(zhen(QStringLiteral("添加设备成功"), QStringLiteral("Device added successfully")), this);
        // Not awaited, so the button stops turning when this method ends and not only after the
        // whole reload.
        velnor::startTask(init());
    } else {
        ShowMessage(informationTitle(), zhen(QStringLiteral("添加设备失败:"), QStringLiteral("Failed to add device:")) + jsonValueText(reply, "msg"),
                    false, {}, this);
    }
}

QCoro::Task<> Velnor_Devices::renameDevice(int index)
{
    hidePopupMenu();
    if (index < 0 || index >= deviceCount())
        co_return;
    QPointer<Velnor_Devices> self(this);
    // A copy, because the list may be replaced while the dialog is open or the request runs.
    const Json entry = device(index);
    if (zoIsBusy(tileOf(index)))
        co_return;
    // The pen's id puts the dialog in its fixed-number mode, and the present name is the text to
    // edit.
    QCoro::Task<Json> ask = DeviceInput(this, jsonValueText(entry, "id"), QString(), m_deviceTypes, jsonValueText(entry, "name"));
    const Json input = co_await std::move(ask);
    if (!self || !m_api || input.empty() || zoIsBusy(tileOf(index)))
        co_return;
    // The tile is looked up again after the wait, since a rebuild may have put a new one in its
    // place.
    const ZoBusyMark busy(tileOf(index));
    // A rename is sent as an addDevice() with the pen's own number. The type comes from the entry,
    // because the dialog was given no type name and answers with its default.
    QCoro::Task<Json> add = m_api->addDevice(jsonString(input, "devid"), jsonString(input, "devdesc"), jsonValueText(entry, "devtype"), false);
    const Json reply = co_await std::move(add);
    if (!self)
        co_return;
    if (reply.value("code", Json()) == Json(0)) {
        ShowToast(zhen(QStringLiteral("修改设备成功"), QStringLiteral("Device modified successfully")), this);
        velnor::startTask(init());
    } else {
        ShowMessage(informationTitle(),
                    zhen(QStringLiteral("修改设备失败:"), QStringLiteral("Failed to modify device:")) + jsonValueText(reply, "msg"), false, {},
                    this);
    }
}

QCoro::Task<> Velnor_Devices::deleteDevice(int index)
{
    hidePopupMenu();
    if (index < 0 || index >= deviceCount())
        co_return;
    QPointer<Velnor_Devices> self(this);
    // Copied before the question, so the name in the text and the id sent later belong to the same
    // pen.
    const Json entry = device(index);
    const QString name = jsonValueText(entry, "name");
    const QString text = isZh() ? QStringLiteral("确认删除设备-") + name : QStringLiteral("ConfirmDelete device-") + name;
    if (zoIsBusy(tileOf(index)))
        co_return;
    QCoro::Task<int> ask = ShowMessage(zhen(QStringLiteral("确认"), QStringLiteral("Confirm")), text, true, {}, this);
    const int answer = co_await std::move(ask);
    // Anything but a clear confirmation ends here without a request, as does a tile that became
    // busy while the question was open.
    if (!self || !m_api || answer != MessageResult::Confirm || zoIsBusy(tileOf(index)))
        co_return;
    const ZoBusyMark busy(tileOf(index));
    // The id comes from the copy, not from the index, so the pen the user agreed to delete is the
    // one named, even if the list has changed since.
    QCoro::Task<Json> del = m_api->delDevice(jsonValueText(entry, "id"));
    const Json reply = co_await std::move(del);
    if (!self)
        co_return;
    if (reply.value("code", Json()) == Json(0)) {
        ShowToast(zhen(QStringLiteral("删除设备成功"), QStringLiteral("Device deleted successfully")), this);
        velnor::startTask(init());
    } else {
        ShowMessage(informationTitle(),
                    zhen(QStringLiteral("删除设备失败:"), QStringLiteral("Failed to delete device:")) + jsonValueText(reply, "msg"), false, {},
                    this);
    }
}
