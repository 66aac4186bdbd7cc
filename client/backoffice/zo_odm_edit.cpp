/*
 * Shows and edits one dealer's record: six text fields, a knowledge base picked from the shared
 * bots, and a table of device types. The constructor fills the widgets from its copy of the record
 * and starts init, which loads the bot names. Device types live in m_deviceTypes; adding and
 * deleting change that list and then call refreshData. Confirming validates, collects the values
 * through entry, and either finishes with them or hands them to the caller's save. openODMEdit
 * puts the form in a dialog, and editODM makes that awaitable.
 */
#include "zo_odm_edit.h"

#include "backoffice/zo_be_form.h"
#include "service/zo_api.h"
#include "kit/zo_busy.h"
#include "kit/zo_common_dialogs.h"
#include "kit/zo_common_overlay.h"
#include "kit/zo_dialog_save.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "service/zo_log.h"
#include "gen_l10n/app_localizations.h"
#include "kit/zo_be_table.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

using velnor::print;

namespace {

QString textOf(const Json& map, const char* key)
{
    return jsonString(map, key);
}

}  // namespace

QString Velnor_BE_ODMEdit::label(Field field)
{
    switch (field) {
    case CompName:
        return zhen(QStringLiteral("公司名称"), QStringLiteral("Company Name"));
    case ContactName:
        return zhen(QStringLiteral("联系人名称"), QStringLiteral("Contact Name"));
    case ContactPhone:
        return zhen(QStringLiteral("联系人电话"), QStringLiteral("Contact Phone"));
    case ContactAddress:
        return zhen(QStringLiteral("联系人地址"), QStringLiteral("Contact Address"));
    case Homepage:
        return zhen(QStringLiteral("主页地址"), QStringLiteral("Homepage URL"));
    case PrivacyPolicy:
        return zhen(QStringLiteral("隐私条例地址"), QStringLiteral("Pravicy policy URL"));
    case FieldCount:
        break;
    }
    return QString();
}

// Anything but an object counts as an empty dealer. The widgets have to exist before the closing
// calls, since rebuildFaq and init write to m_faq.
Velnor_BE_ODMEdit::Velnor_BE_ODMEdit(Json dealer, Velnor_API* api, QWidget* parent)
    : Zo_BeEditForm(parent), m_api(api), m_dealer(dealer.is_object() ? std::move(dealer) : Json::object())
{
    setObjectName(QStringLiteral("Velnor_BE_ODMEdit"));
    QWidget* content = nullptr;
    QVBoxLayout* column = scrollingColumn(QStringLiteral("odmFormContent"), &content);

    // Each field is named by the dealer map's key it edits.
    static const char* const keys[FieldCount] = {"compname", "contactname", "contactphone", "contactaddress", "homepage",
                                                 "privacypolicy"};
    // Fields, error labels, keys and captions are all indexed by Field, so a new field needs its
    // key at the matching position; a shifted key would load one value under another's caption.
    for (int i = 0; i < FieldCount; ++i) {
        m_fields[i] = zo_be_form::captionedField(label(Field(i)), textOf(m_dealer, keys[i]), QString::fromLatin1(keys[i]), column,
                                                 content, &m_errors[i]);
        column->addSpacing(4);
    }
    // A dealer's phone is its account: once set, it is shown but not changed here.
    if (!textOf(m_dealer, "contactphone").isEmpty()) {
        m_fields[ContactPhone]->setReadOnly(true);
        zo_theme::follow(m_fields[ContactPhone], [w = m_fields[ContactPhone]] { w->setStyleSheet(QStringLiteral("QLineEdit{color:%1;}").arg(zo_theme::mutedText().name())); });
    }

    column->addWidget(new QLabel(zhen(QStringLiteral("问答知识库名称"), QStringLiteral("FAQ library name")), content));
    m_faq = new QComboBox(content);
    m_faq->setObjectName(QStringLiteral("faqname"));
    m_faq->setMinimumHeight(32);
    // The index fits m_faqNames because rebuildFaq fills the box in that order.
    connect(m_faq, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < m_faqNames.size())
            m_faqname = m_faqNames[index];
    });
    column->addWidget(m_faq);

    auto* addRow = new QHBoxLayout();
    addRow->addStretch();
    m_addType = zo_be_form::textButton(zhen(QStringLiteral("添加设备类型描述"), QStringLiteral("Add device type description")),
                           QStringLiteral("addDeviceType"), content);
    connect(m_addType, &QPushButton::clicked, this, [this] { addDeviceType(); });
    addRow->addWidget(m_addType);
    column->addLayout(addRow);

    Json columns = Json::array({
        zo_be_form::tableColumn(QStringLiteral("设备名称"), QStringLiteral("Device Name"), "name", 240),
        zo_be_form::tableColumn(QStringLiteral("设备类型"), QStringLiteral("Device Type"), "devtype"),
        zo_be_form::tableColumn(QString(), QString(), "operator"),
    });
    // Delete identifies a row by its device type, not its position; addDeviceType refuses a type
    // that is already listed.
    m_table = zo_be_edit_kit::rowTable(
        {zhen(QStringLiteral("删除"), QStringLiteral("Delete"))},
        [this](const QString&, const Json& row) { deleteDeviceType(jsonString(row, "devtype")); }, std::move(columns),
        [this](int page, Velnor_table_display*) { return getDevicetypes(page); }, 1, 0, 0, 1280, content);
    m_table->setObjectName(QStringLiteral("deviceTypeTable"));
    m_table->setFixedHeight(180);
    column->addWidget(m_table);

    addButtons(column, content, zhen(QStringLiteral("确认"), QStringLiteral("Confirm")), QStringLiteral("formConfirm"),
               QStringLiteral("formCancel"), [this] { confirm(); });
    column->addStretch();

    // The device types: a text that is not a JSON list counts as no types.
    const Json types = parseJson(textOf(m_dealer, "devtype").toUtf8());
    // Entries are reduced to two keys: [{"devname":"A","devtype":"Kavo","x":1},5] loads as one
    // entry without x. A missing key becomes empty text.
    if (types.is_array())
        for (const Json& t : types)
            if (t.is_object())
                m_deviceTypes.push_back(Json{{"devname", t.value("devname", std::string())}, {"devtype", t.value("devtype", std::string())}});
    rebuildFaq();
    // Not awaited, so the constructor does not wait for the bot list to arrive.
    init();
}

// Refills the box and selects m_faqname. For a name not in the list indexOf gives -1, which is
// raised to 0, the blank entry init puts first.
void Velnor_BE_ODMEdit::rebuildFaq()
{
    // Clearing and refilling move the current index, so the box's signals are held back meanwhile.
    const QSignalBlocker block(m_faq);
    m_faq->clear();
    for (const QString& name : m_faqNames)
        m_faq->addItem(name);
    m_faq->setCurrentIndex(std::max<qsizetype>(0, m_faqNames.indexOf(m_faqname)));
}

QCoro::Task<> Velnor_BE_ODMEdit::init()
{
    QPointer<Velnor_BE_ODMEdit> self(this);
    Velnor_API* api = m_api;
    m_faqNames = {QString()};
    rebuildFaq();
    const QString shared = QStringLiteral("SHARED");
    co_await api->getbotlist(shared);
    // The form may have been destroyed during the request, and its members must not be touched
    // after that.
    if (!self)
        co_return;
    for (const Json& bot : api->sharedBotList) {
        const QString name = jsonString(bot, "name");
        // Bots sharing a name appear once, and an empty name matches the blank entry already
        // there.
        if (!m_faqNames.contains(name))
            m_faqNames << name;
    }
    // A name that is no shared bot's (any more) leaves no knowledge base chosen.
    const QString given = textOf(m_dealer, "faqname");
    m_faqname = m_faqNames.contains(given) ? given : QString();
    rebuildFaq();
}

// Feeds the table from memory, so it shows additions and deletions not yet saved. The page number
// has no effect because the whole list goes out as one page.
QCoro::Task<Json> Velnor_BE_ODMEdit::getDevicetypes(int page)
{
    Q_UNUSED(page);
    Json rows = Json::array();
    for (const Json& t : m_deviceTypes)
        rows.push_back(Json{{"name", t.value("devname", std::string())}, {"devtype", t.value("devtype", std::string())}, {"operator", ""}});
    co_return zo_be_edit_kit::wholeListPage(std::move(rows));
}

void Velnor_BE_ODMEdit::refreshData()
{
    print(QStringLiteral("odm edit: %1 device types").arg(m_deviceTypes.size()));
    m_table->setPage(1);
}

// Returns whether the user confirmed. The input itself goes to m_devname and m_devtype as it is
// entered, so it outlasts a Cancel and the typed name is there again at the next opening.
QCoro::Task<bool> Velnor_BE_ODMEdit::setDeviceType()
{
    QPointer<ZoDialog> dialog = new ZoDialog(this);
    dialog->setObjectName(QStringLiteral("deviceTypeDialog"));
    dialog->setTitle(zhen(QStringLiteral("添加设备类型描述"), QStringLiteral("Add device type description")));
    auto* box = new QWidget();
    box->setFixedSize(300, 120);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* name = new QLineEdit(m_devname, box);
    name->setObjectName(QStringLiteral("devname"));
    name->setMinimumHeight(32);
    column->addWidget(name);
    auto* type = new QComboBox(box);
    type->setObjectName(QStringLiteral("devtype"));
    type->setFixedWidth(300);
    type->addItems({QStringLiteral("Kavo"), QStringLiteral("SPOTTING")});
    type->setCurrentText(m_devtype);
    column->addWidget(type);
    column->addStretch();
    QPointer<Velnor_BE_ODMEdit> self(this);
    connect(name, &QLineEdit::textChanged, this, [this](const QString& text) { m_devname = text; });
    connect(type, &QComboBox::textActivated, this, [this](const QString& text) {
        m_devtype = text;
        print(QStringLiteral("device type: %1").arg(text));
    });
    dialog->setContent(box);
    ZoPending<bool> answer;
    // A dismissal has to answer too, or the coroutine would stay suspended at its co_await.
    dialog->onDismiss = [answer] { answer.set(false); };
    dialog->addButton(zhen(QStringLiteral("取消"), QStringLiteral("Cancel")), QStringLiteral("cancel"), [dialog, answer] {
        // The answer is set first; dialog is a QPointer tested afterwards, so finish is skipped if
        // the dialog has gone by then.
        answer.set(false);
        if (dialog)
            dialog->finish();
    });
    dialog->addButton(zhen(QStringLiteral("确认"), QStringLiteral("Confirm")), QStringLiteral("confirm"), [dialog, answer] {
        answer.set(true);
        if (dialog)
            dialog->finish();
    });
    // Enter in a one-line field presses it.
    dialog->setDefaultButton(dialog->findChild<QPushButton*>(QStringLiteral("confirm")));
    dialog->open();
    name->setFocus();
    const bool ok = co_await answer;
    co_return ok;
}

QCoro::Task<> Velnor_BE_ODMEdit::addDeviceType()
{
    QPointer<Velnor_BE_ODMEdit> self(this);
    const bool ok = co_await setDeviceType();
    if (!self || !ok)
        co_return;
    const std::string wanted = toStd(m_devtype);
    // The type alone decides: with Kavo in the list, a second Kavo under another name is refused
    // and the list stays as it is.
    const bool taken = std::any_of(m_deviceTypes.begin(), m_deviceTypes.end(),
                                   [&](const Json& t) { return t.value("devtype", std::string()) == wanted; });
    if (taken) {
        ShowMessage(zhen(QStringLiteral("信息"), QStringLiteral("Information")),
                    zhen(QStringLiteral("一种设备类型只能添加一次"), QStringLiteral("A device type can only be added once")), false, {},
                    this);
        co_return;
    }
    m_deviceTypes.push_back(Json{{"devname", toStd(m_devname)}, {"devtype", wanted}});
    refreshData();
}

// Removes all entries of the type, since a stored record may hold duplicates. Going backwards
// keeps an erase from shifting the indices still to visit: Kavo, SPOTTING, Kavo loses index 2,
// then index 0.
void Velnor_BE_ODMEdit::deleteDeviceType(const QString& devtype)
{
    const std::string gone = toStd(devtype);
    for (size_t i = m_deviceTypes.size(); i-- > 0;)
        if (m_deviceTypes[i].value("devtype", std::string()) == gone)
            m_deviceTypes.erase(m_deviceTypes.begin() + std::ptrdiff_t(i));
    refreshData();
}

// Returns the field's message, or empty text when it passes. Nothing is trimmed, so a single space
// passes.
QString Velnor_BE_ODMEdit::check(Field f) const
{
    const QString text = m_fields[f]->text();
    switch (f) {
    case CompName:
        return text.isEmpty() ? zhen(QStringLiteral("请输入公司名称"), QStringLiteral("Please enter company name")) : QString();
    case ContactName:
        return text.isEmpty() ? zhen(QStringLiteral("请输入联系人名称"), QStringLiteral("Please enter contact name")) : QString();
    case ContactPhone:
        return text.isEmpty() ? zhen(QStringLiteral("请输入联系人电话"), QStringLiteral("Please enter contact phone")) : QString();
    case ContactAddress:
        return text.isEmpty() ? zhen(QStringLiteral("请输入联系人地址"), QStringLiteral("Please enter contact address")) : QString();
    case Homepage:
    case PrivacyPolicy:
        // Any text is taken as the address: a stored "www.example.com" can be saved again.
        return text.isEmpty() ? zhen(QStringLiteral("请输入"), QStringLiteral("Please input ")) + label(f) : QString();
    case FieldCount:
        break;
    }
    return QString();
}

bool Velnor_BE_ODMEdit::validate()
{
    bool ok = true;
    // showError stands before "&& ok" so that it runs for each field; with the operands swapped,
    // messages after the first error would not be updated.
    for (int i = 0; i < FieldCount; ++i)
        ok = zo_be_form::showError(m_errors[i], check(Field(i))) && ok;
    return ok;
}

// "devtype" goes out as text holding a JSON list, the form the constructor parses. Dealer keys
// that the form does not edit are not included.
Json Velnor_BE_ODMEdit::entry() const
{
    return Json{{"compname", toStd(m_fields[CompName]->text())},
                {"contactname", toStd(m_fields[ContactName]->text())},
                {"contactphone", toStd(m_fields[ContactPhone]->text())},
                {"contactaddress", toStd(m_fields[ContactAddress]->text())},
                {"homepage", toStd(m_fields[Homepage]->text())},
                {"privacypolicy", toStd(m_fields[PrivacyPolicy]->text())},
                {"faqname", toStd(m_faqname)},
                {"devtype", m_deviceTypes.dump()}};
}

QCoro::Task<> Velnor_BE_ODMEdit::confirm()
{
    // A press while a save is running, or after the form is done, ends here before the fields are
    // checked.
    if (isDone() || zoIsBusy(confirmButton()) || !validate())
        co_return;
    Json result = entry();
    if (!save) {
        finish(std::move(result));
        co_return;
    }
    // Sent from the open dialog: once on its way, the caller's save tells its answer and rebuilds
    // its page whatever closes the dialog meanwhile; taken, the form closes with the entry.
    QPointer<Velnor_BE_ODMEdit> self(this);
    ZoDialog* dialog = nullptr;
    // Climbs to the nearest enclosing ZoDialog; dialog stays null when no parent is one.
    for (QWidget* w = parentWidget(); w && !dialog; w = w->parentWidget())
        dialog = qobject_cast<ZoDialog*>(w);
    ZoDialogSave sending = zoDialogSave(dialog, confirmButton(), nullptr);
    if (!dialog)
        sending.off = {this};
    sending.isOpen = [self] { return self && !self->isDone(); };
    // Holds the entry by value and the form by weak pointer, so a late call after the form is
    // destroyed does nothing.
    sending.close = [self, result] {
        if (self)
            self->finish(result);
    };
    // The callback has to get sending before it is moved into zoSave.
    save(sending, result);
    QCoro::Task<bool> saving = zoSave(std::move(sending));
    co_await std::move(saving);
}

ZoDialog* openODMEdit(Json dealer, Velnor_API* api, QWidget* context, Velnor_BE_ODMEdit::Save save,
                      std::function<void(Json)> done)
{
    auto* box = new QWidget();
    QWidget* host = ZoDialog::hostFor(context);
    // Leaves 48 of the host's width and 120 of its height free, within limits: a 1000 by 700 host
    // gives 600 by 580, and a width of 300 gives 252, raised to 280.
    const int w = host ? std::max(280, std::min(600, host->width() - 48)) : 600;
    const int h = host ? std::max(240, std::min(660, host->height() - 120)) : 660;
    box->setFixedSize(w, h);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* form = new Velnor_BE_ODMEdit(std::move(dealer), api, box);
    layout->addWidget(form);
    // Set before the form is shown, because confirm looks at save to choose between sending and
    // finishing.
    form->save = std::move(save);
    return zo_be_edit_kit::showEditForm(context, QStringLiteral("odmEditDialog"),
                                        zhen(QStringLiteral("经销商管理"), QStringLiteral("Dealer Management")), form, std::move(done),
                                        box);
}

// The done callback sets the pending result, and the coroutine resumes with that value.
QCoro::Task<Json> editODM(Json dealer, Velnor_API* api, QWidget* context, Velnor_BE_ODMEdit::Save save)
{
    ZoPending<Json> result;
    openODMEdit(std::move(dealer), api, context, std::move(save), [result](Json r) { result.set(std::move(r)); });
    Json value = co_await result;
    co_return value;
}
