/*
 * Shows one dealer: picture and contact lines, a row of official accounts and a row of device
 * types, with dialogs and pages to work on them. The constructor fills the dealer box from the
 * record it was given, then loadLists() reads the accounts, the device counts and the choices for
 * the account form. BuildInfo() redraws texts and cards from m_dealer, m_accounts and
 * m_deviceSummaries, so code that changes one of these calls it afterwards. Account saves go out
 * one at a time through a queue. A load number and the picture's URL let late answers be
 * recognised and dropped.
 */
#include "zo_be_odm_detail.h"

#include "backoffice/zo_be_form.h"
#include "backoffice/zo_be_importfile.h"
#include "backoffice/zo_be_page_kit.h"
#include "backoffice/zo_be_productions_import.h"
#include "backoffice/zo_odm_edit.h"
#include "service/zo_api.h"
#include "kit/zo_dialog_save.h"
#include "kit/zo_avatar.h"
#include "kit/zo_common_controls.h"
#include "backoffice/zo_common_mapedit.h"
#include "kit/zo_common_page.h"
#include "kit/zo_common_toast.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "kit/zo_icons.h"
#include "service/zo_log.h"
#include "kit/zo_picture_decode.h"
#include "kit/zo_pictures.h"
#include "gen_l10n/app_localizations.h"
#include "state/root_state.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <memory>

using velnor::print;

namespace {

// The dealer's picture in a circle.
constexpr int kOdmPictureSide = 48;

// A row of cards that scrolls sideways.
QScrollArea* odmDetailCardRow(QWidget* parent, QWidget** row, QHBoxLayout** layout, const QString& objectName)
{
    // The scroll area is returned, while the row and its layout go out through the pointers for
    // BuildInfo() to fill. The closing stretch keeps the cards at the left, and new cards are
    // inserted before it. The height is fixed and the vertical bar is off, so a card taller than
    // the row would be cut.
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(objectName);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFixedHeight(210);
    scroll->setMaximumWidth(1280);
    *row = new QWidget(scroll);
    *layout = new QHBoxLayout(*row);
    (*layout)->setContentsMargins(2, 2, 6, 6);
    (*layout)->setSpacing(16);
    (*layout)->addStretch(1);
    scroll->setWidget(*row);
    return scroll;
}

}  // namespace

// ------------------------------------------------------------------------------------------------
// What the page sends and shows

QStringList Velnor_ODM_Detail::secretKeys()
{
    // accountSchema() marks these keys as secret, matching them by exact name. A new credential
    // field has to be added here as well as to the field table, or it goes to the form without the
    // mark.
    return {QStringLiteral("appsecret"),     QStringLiteral("mch_key"),   QStringLiteral("web_appsecret"),
            QStringLiteral("app_appsecret"), QStringLiteral("mp_secret"), QStringLiteral("token")};
}

Json Velnor_ODM_Detail::accountSchema(const QStringList& modelIds, const QStringList& agentNames)
{
    struct Field {
        const char* key;
        const char* type;
        QString zh;
        QString en;
    };
    // The key is the member name in the account record that is sent back to the service, so it
    // must stay as the service spells it; the two titles are for display only.
    const Field fields[] = {
        {"mpname", "string", QStringLiteral("公众号名称"), QStringLiteral("Official Account Name")},
        {"domain", "string", QStringLiteral("公众号授权域名"), QStringLiteral("Official Account Authorized Domain")},
        {"webdomain", "string", QStringLiteral("WEB域名"), QStringLiteral("WEB Domain")},
        {"appid", "string", QStringLiteral("公众号APPID"), QStringLiteral("Official Account APPID")},
        {"appsecret", "string", QStringLiteral("公众号SECRET"), QStringLiteral("Official Account SECRET")},
        {"verifyfilename", "string", QStringLiteral("公众号校验文件名"), QStringLiteral("Official Account Verification File Name")},
        {"mch_id", "string", QStringLiteral("微信商户号"), QStringLiteral("WeChat Merchant ID")},
        {"mch_key", "string", QStringLiteral("微信商户号密钥"), QStringLiteral("WeChat Merchant Key")},
        {"mch_certfile", "string", QStringLiteral("微信支付证书文件名"), QStringLiteral("WeChat Payment Certificate File Name")},
        {"mch_keyfile", "string", QStringLiteral("微信支付密钥文件名"), QStringLiteral("WeChat Payment Key File Name")},
        {"web_appid", "string", QStringLiteral("WEB APPID"), QStringLiteral("WEB APPID")},
        {"web_appsecret", "string", QStringLiteral("WEB SECRET"), QStringLiteral("WEB SECRET")},
        {"app_appid", "string", QStringLiteral("APP APPID"), QStringLiteral("APP APPID")},
        {"app_appsecret", "string", QStringLiteral("APP SECRET"), QStringLiteral("APP SECRET")},
        {"mp_appid", "string", QStringLiteral("小程序APPID"), QStringLiteral("Mini Program APPID")},
        {"mp_secret", "string", QStringLiteral("小程序SECRET"), QStringLiteral("Mini Program SECRET")},
        {"supportpay", "bool", QStringLiteral("支持微信支付"), QStringLiteral("Support WeChat Payment")},
        {"supportweb", "bool", QStringLiteral("支持WEB访问"), QStringLiteral("Support WEB Access")},
        {"supportapp", "bool", QStringLiteral("支持APP"), QStringLiteral("Support APP")},
        {"qalocalurl", "string", QStringLiteral("私有化知识库URL"), QStringLiteral("Private Knowledge Base URL")},
        {"subscribetitle", "string", QStringLiteral("关注公众号后推送文章标题"),
         QStringLiteral("Title of article pushed after following official account")},
        {"subscribeimgurl", "string", QStringLiteral("关注公众号后推送文章图片URL"),
         QStringLiteral("URL of article image pushed after following official account")},
        {"subscribeurl", "string", QStringLiteral("关注公众号后推送文章URL"),
         QStringLiteral("URL of article pushed after following official account")},
        {"menucontent", "wechatmenu", QStringLiteral("公众号菜单"), QStringLiteral("Official Account Menu")},
        {"activate", "bool", QStringLiteral("是否启用"), QStringLiteral("Enabled")},
        {"use_model", "list", QStringLiteral("后台默认模型"), QStringLiteral("Backstage Default Model")},
        {"qalib_include_freemodel", "bool", QStringLiteral("私有化知识库包含大语言模型"),
         QStringLiteral("Private Knowledge Base Includes Large Language Model")},
        {"token", "string", QStringLiteral("通讯密钥"), QStringLiteral("Communication Key")},
        {"use_usertoken", "bool", QStringLiteral("和用户AI豆捆绑"), QStringLiteral("Bundled with User's AI Coins")},
        {"qalib_name", "list", QStringLiteral("使用agent名称"), QStringLiteral("Use Agent Name")},
        {"applebundleid", "string", QStringLiteral("苹果APP Bundle ID"), QStringLiteral("Apple APP Bundle ID")},
    };
    const QStringList secrets = secretKeys();
    auto list = [](const QStringList& items) {
        Json out = Json::array();
        for (const QString& s : items)
            out.push_back(toStd(s));
        return out;
    };
    Json schema = Json::object();
    // The two "list" fields get their choices here by key, so another field of that type needs a
    // branch of its own. Before loadLists() has finished, both lists are still empty.
    for (const Field& f : fields) {
        Json entry{{"type", f.type}, {"title", toStd(zhen(f.zh, f.en))}};
        if (secrets.contains(QLatin1String(f.key)))
            entry["secret"] = true;
        if (std::string(f.key) == "use_model")
            entry["list"] = list(modelIds);
        else if (std::string(f.key) == "qalib_name")
            entry["list"] = list(agentNames);
        schema[f.key] = std::move(entry);
    }
    return schema;
}

QUrl Velnor_ODM_Detail::pictureUrl(const QString& protocol, const QString& host, const QString& path)
{
    // Only a path of the service host: "//elsewhere/x.png" or "http://..." would name another one.
    if (!path.startsWith(QLatin1Char('/')) || path.startsWith(QStringLiteral("//")) || host.isEmpty())
        return QUrl();
    // The URL is put together from its parts, so a "?" or "#" in the path stays part of the path
    // instead of starting a query or fragment.
    QUrl url;
    url.setScheme(protocol);
    url.setAuthority(host);
    url.setPath(path);
    // The authority is read back and compared, because Qt parses what it is given. "svc:8443"
    // comes back unchanged and passes; a host that Qt rewrites, for instance from capitals to
    // lower case, does not. The empty URL makes loadPicture() fall back to the logo.
    if (!url.isValid() || url.authority() != host)
        return QUrl();
    return url;
}

Json Velnor_ODM_Detail::dealerEntry(const Json& dealer)
{
    // Only a JSON text is taken over: a missing member, null or a number gives the fallback, so
    // the form receives texts throughout.
    auto text = [&](const char* key, const char* fallback = "") {
        auto it = dealer.find(key);
        return it != dealer.end() && it->is_string() ? it->get<std::string>() : std::string(fallback);
    };
    // The form calls the dealer's name compname where the dealer record has odmname; editDealer()
    // maps it back after a save. devtype falls back to "[]", the JSON text of an empty list, and
    // not to an empty text.
    return Json{{"compname", text("odmname")},        {"contactname", text("contactname")},
                {"contactphone", text("contactphone")}, {"contactaddress", text("contactaddress")},
                {"homepage", text("homepage")},       {"privacypolicy", text("privacypolicy")},
                {"faqname", text("faqname")},         {"devtype", text("devtype", "[]")}};
}

// ------------------------------------------------------------------------------------------------
// Page

Velnor_ODM_Detail::Velnor_ODM_Detail(Velnor_API* api, Json dealer, QWidget* parent)
    : QWidget(parent), m_api(api), m_route(std::move(dealer))
{
    setObjectName(QStringLiteral("Velnor_ODM_Detail"));
    const zo_theme_color& c = zo_theme::theme();
    QWidget* body = zo_be_page_kit::scrolledBody(this);
    body->setObjectName(QStringLiteral("detailBody"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);

    // The dealer box: picture, name and the edit button over the contact lines.
    auto* box = new QWidget(body);
    box->setObjectName(QStringLiteral("dealerBox"));
    box->setMaximumWidth(1280);
    box->setAttribute(Qt::WA_StyledBackground);
    // The selector names the box, so the line under it is not drawn under the labels inside as
    // well.
    box->setStyleSheet(QStringLiteral("#dealerBox{border-bottom:1px solid %1;}").arg(c.border.name()));
    auto* boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(0, 0, 0, 8);
    auto* line = new QHBoxLayout();
    line->setSpacing(12);
    m_picture = new QLabel(box);
    m_picture->setObjectName(QStringLiteral("dealerPicture"));
    m_picture->setFixedSize(kOdmPictureSide, kOdmPictureSide);
    line->addWidget(m_picture);
    m_name = zo_be_page_kit::boldLabel(QString(), 32, box);
    m_name->setObjectName(QStringLiteral("dealerName"));
    // With an ignored width the name may become narrower than its text. Otherwise a long name in
    // 32-pixel type would force the whole page wider; BuildInfo() puts the full name in the
    // tooltip.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_name->setMinimumWidth(60);
    line->addWidget(m_name, 1);
    QPointer<Velnor_ODM_Detail> self(this);
    auto* edit = new Zo_IconButton(48, 48, zoIcon(ZoIcon::Edit), 28,
                                   [self] {
                                       if (self)
                                           self->editDealer();
                                   },
                                   box);
    edit->setObjectName(QStringLiteral("editDealer"));
    edit->setToolTip(zhen(QStringLiteral("编辑经销商"), QStringLiteral("Edit dealer")));
    line->addWidget(edit);
    boxColumn->addLayout(line);
    m_contact = new QLabel(box);
    m_contact->setObjectName(QStringLiteral("dealerContact"));
    // The contact details are data from the service. As plain text, a name containing "<b>" shows
    // as typed instead of being taken for markup.
    m_contact->setTextFormat(Qt::PlainText);
    m_contact->setWordWrap(true);
    m_contact->setTextInteractionFlags(Qt::TextSelectableByMouse);
    boxColumn->addWidget(m_contact);
    column->addWidget(box);

    // Official accounts.
    auto* accountsTitle = new QWidget(body);
    accountsTitle->setMaximumWidth(1280);
    auto* at = new QHBoxLayout(accountsTitle);
    at->setContentsMargins(0, 8, 0, 0);
    auto* accountsLabel =
        zo_be_page_kit::boldLabel(zhen(QStringLiteral("公众号管理"), QStringLiteral("Wechat Public Group management")), 22, accountsTitle);
    accountsLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    accountsLabel->setMinimumWidth(60);
    at->addWidget(accountsLabel, 1);
    m_addAccount = new QPushButton(QStringLiteral("添加公众号"), accountsTitle);
    m_addAccount->setObjectName(QStringLiteral("addAccount"));
    m_addAccount->setFlat(true);
    m_addAccount->setCursor(Qt::PointingHandCursor);
    zo_theme::follow(m_addAccount, [w = m_addAccount] { w->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:none;font-size:16px;padding:4px 8px;}").arg(zo_theme::accentText().name())); });
    connect(m_addAccount, &QPushButton::clicked, this, &Velnor_ODM_Detail::addAccount);
    at->addWidget(m_addAccount);
    column->addWidget(accountsTitle);
    column->addWidget(odmDetailCardRow(body, &m_accountRow, &m_accountLayout, QStringLiteral("accountCards")));

    // Device types.
    auto* devicesLabel = zo_be_page_kit::boldLabel(zhen(QStringLiteral("设备管理"), QStringLiteral("Device Management")), 22, body);
    devicesLabel->setContentsMargins(0, 8, 0, 0);
    column->addWidget(devicesLabel);
    column->addWidget(odmDetailCardRow(body, &m_deviceRow, &m_deviceLayout, QStringLiteral("deviceCards")));
    column->addStretch(1);

    // The style of the box holds the colour that was current when it was set, so it has to be set
    // again. The cards take theme colours while they are built, which is why they are rebuilt too.
    connect(&rootStore(), &RootStore::themeChanged, this, [this] {
        const zo_theme_color& t = zo_theme::theme();
        if (auto* b = findChild<QWidget*>(QStringLiteral("dealerBox")))
            b->setStyleSheet(QStringLiteral("#dealerBox{border-bottom:1px solid %1;}").arg(t.border.name()));
        BuildInfo();
    });
    // The logo fills the circle until a picture has been decoded. init() then runs up to its first
    // network wait before the constructor returns, so the name and contact lines are there from
    // the start.
    showLogo();
    init();
}

int Velnor_ODM_Detail::odmId() const
{
    // Gives -1 when the id cannot be read. The methods that open a page test for that, while those
    // that write a record call recordId() themselves and stop when it gives nothing.
    return zo_be_form::recordId(m_dealer, "odm_id").value_or(-1);
}

QCoro::Task<> Velnor_ODM_Detail::init()
{
    // Later calls only redraw. After an edit m_dealer is newer than m_route, so copying again
    // would bring the old values back.
    if (!m_loaded) {
        // The dealer is taken over once; it holds contact data, so it is not printed.
        for (const char* key : {"id", "odm_id", "odmname", "odmimg", "contactname", "contactphone", "contactaddress",
                                "homepage", "privacypolicy", "faqname", "devtype"})
            m_dealer[key] = m_route.is_object() && m_route.contains(key) ? m_route[key] : Json(nullptr);
        // Set before the first wait, so that a second call during the load does not start another
        // one.
        m_loaded = true;
        print(QStringLiteral("dealer detail: dealer %1").arg(odmId()));
        BuildInfo();
        loadPicture();
        co_await loadLists();
        co_return;
    }
    BuildInfo();
}

QCoro::Task<> Velnor_ODM_Detail::loadLists()
{
    QPointer<Velnor_ODM_Detail> self(this);
    Velnor_API* api = m_api;
    const int odm = odmId();
    // Numbers this load. If a save starts load 2 while load 1 is still waiting, load 1 finds 1
    // against 2 at the end and drops what it read, so an older list cannot replace a newer one.
    const quint64 serial = ++m_loadSerial;
    const Json summaries = co_await api->getodmdevicesummary(odm);
    if (!self)
        co_return;
    const Json accounts = co_await api->getmpdata(odm);
    if (!self)
        co_return;
    // The models, like the bots after them, are read from lists the API object holds; the awaited
    // results themselves are not used.
    co_await api->getmodels();
    if (!self)
        co_return;
    const QString shared = QStringLiteral("SHARED");
    QCoro::Task<bool> bots = api->getbotlist(shared);
    co_await std::move(bots);
    // A later load (after a save) shows its own lists.
    if (!self || serial != m_loadSerial)
        co_return;
    // There is no wait between here and BuildInfo(), so the lists and the cards change together
    // and no card can be clicked while its index refers to the previous list.
    m_deviceSummaries = summaries;
    m_accounts = accounts;
    m_modelIds.clear();
    for (const Json& m : api->modelList)
        if (m.is_object())
            m_modelIds << jsonValueText(m, "id");
    m_agentNames.clear();
    for (const Json& b : api->sharedBotList)
        if (b.is_object())
            m_agentNames << jsonValueText(b, "name");
    BuildInfo();
}

void Velnor_ODM_Detail::showLogo()
{
    m_showsLogo = true;
    m_picture->setPixmap(zoRoundPicture(QStringLiteral("assets/images/logo.png"), kOdmPictureSide));
}

void Velnor_ODM_Detail::loadPicture()
{
    const QUrl url = pictureUrl(m_api->protocol, m_api->host, jsonValueText(m_dealer, "odmimg"));
    const QString key = url.toString();
    // The same picture is already shown or on its way, so nothing is requested a second time.
    if (key == m_pictureFor)
        return;
    // Set before the request goes out, because the answer and the decoded image are both compared
    // with it. For an unusable path the key is empty, which also makes any earlier request's
    // answer stale.
    m_pictureFor = key;
    if (url.isEmpty()) {
        showLogo();
        return;
    }
    // Created with the first picture that needs a request, then reused; the page owns it as its
    // parent.
    if (!m_http)
        m_http = new BoundedNetworkManager(this);
    QNetworkRequest request(url);
    // Qt aborts the request when no data has moved for 20 seconds; it then finishes with an error
    // and the logo is shown.
    request.setTransferTimeout(20000);
    QNetworkReply* reply = m_http->get(request);
    // Set up before any data can arrive. From here on the body is taken with takeReplyBody() and
    // its size judged with replyBodyTooLarge(), not read from the reply directly.
    readReplyBodyInPieces(reply, kMaxPictureBytes);
    endWithAccount(reply);
    QPointer<Velnor_ODM_Detail> self(this);
    connect(reply, &QNetworkReply::finished, this, [self, reply, key] {
        // Comes first so that every return below frees the reply. The deletion waits for the event
        // loop, so the reply can still be read in this handler.
        reply->deleteLater();
        if (!self || self->m_pictureFor != key)
            return;
        // The division keeps the hundreds: 200 and 206 give 2 and pass, 404 gives 4. A reply
        // without a status gives 0 and is refused as well.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || replyBodyTooLarge(reply) || status / 100 != 2) {
            self->showLogo();
            return;
        }
        // Decoded on the pictures' worker to the circle's size; a picture of another dealer that
        // ends later is dropped.
        zoDecodePictureFor(self, takeReplyBody(reply), QSize(kOdmPictureSide, kOdmPictureSide), Qt::KeepAspectRatioByExpanding,
                           [self, key](const QImage& image) {
                               if (self->m_pictureFor != key)
                                   return;
                               // Data that arrived in full but is no readable picture ends here,
                               // and the circle goes back to the logo.
                               if (image.isNull()) {
                                   self->showLogo();
                                   return;
                               }
                               self->m_showsLogo = false;
                               self->m_picture->setPixmap(ZoAvatar::circled(QPixmap::fromImage(image), kOdmPictureSide));
                           });
    });
}

QList<QWidget*> Velnor_ODM_Detail::accountCards() const
{
    return zo_be_page_kit::layoutWidgets(m_accountLayout, true);
}

QList<QWidget*> Velnor_ODM_Detail::deviceCards() const
{
    return zo_be_page_kit::layoutWidgets(m_deviceLayout, true);
}

void Velnor_ODM_Detail::BuildInfo()
{
    const QString name = jsonValueText(m_dealer, "odmname");
    m_name->setText(name);
    m_name->setToolTip(name);
    // These three labels are Chinese in both interface languages.
    m_contact->setText(QStringLiteral("联系人：") + jsonValueText(m_dealer, "contactname") + QStringLiteral("\n联系电话：") +
                       jsonValueText(m_dealer, "contactphone") + QStringLiteral("\n地址：") +
                       jsonValueText(m_dealer, "contactaddress"));
    // Each row keeps its closing stretch.
    zo_be_page_kit::dropWidgets(m_accountLayout, 1);
    // The cards are made anew on each call, so a list from accountCards() or deviceCards() must be
    // fetched again afterwards.
    zo_be_page_kit::dropWidgets(m_deviceLayout, 1);
    int at = 0;
    // Positions 0, 1, 2 put the cards before the stretch in list order. A card keeps its index for
    // the edit button, so a change to m_accounts has to be followed by this rebuild.
    for (size_t i = 0; i < m_accounts.size(); ++i)
        m_accountLayout->insertWidget(at++, accountCard(m_accounts[i], int(i)));
    at = 0;
    for (const Json& s : m_deviceSummaries)
        m_deviceLayout->insertWidget(at++, deviceCard(s));
}

QWidget* Velnor_ODM_Detail::accountCard(const Json& account, int index)
{
    QHBoxLayout* icons = nullptr;
    QFrame* card = zo_be_page_kit::card({QStringLiteral("accountCard"), QStringLiteral("cardTitle"), QStringLiteral("cardText")},
                                        jsonValueText(account, "mpname"), jsonValueText(account, "domain"), &icons);
    // The service offers no request that deletes an official account: the icon shows, greyed.
    Zo_IconButton* del = zo_be_page_kit::cardButton(
        icons, zoIcon(ZoIcon::Delete, zo_theme::theme().deleteIcon), QStringLiteral("deleteAccount"),
        zhen(QStringLiteral("暂不可用：服务尚未提供删除公众号的接口"),
             QStringLiteral("Not available: the service offers no way to delete an official account yet")),
        {}, card);
    del->setEnabled(false);
    QPointer<Velnor_ODM_Detail> self(this);
    // The button remembers the position and not the account, so editAccount() reads the account as
    // it is at the time of the click.
    zo_be_page_kit::cardButton(icons, zoIcon(ZoIcon::Edit), QStringLiteral("editAccount"), zhen(QStringLiteral("编辑"), QStringLiteral("Edit")),
                               [self, index] {
                                   if (self)
                                       self->editAccount(index);
                               },
                               card);
    return card;
}

QWidget* Velnor_ODM_Detail::deviceCard(const Json& summary)
{
    // Two lines in one text: with a count of 12 and a bindingcount of 5, the first ends in ":12"
    // and the second in ":5".
    const QString text = zhen(QStringLiteral("绑定设备数量"), QStringLiteral("Number of Bound Devices")) + QStringLiteral(":") +
                         jsonValueText(summary, "count") + QLatin1Char('\n') +
                         zhen(QStringLiteral("已绑定设备"), QStringLiteral("Bound device")) + QStringLiteral(":") +
                         jsonValueText(summary, "bindingcount");
    QHBoxLayout* icons = nullptr;
    QFrame* card = zo_be_page_kit::card({QStringLiteral("deviceCard"), QStringLiteral("cardTitle"), QStringLiteral("cardText")},
                                        jsonValueText(summary, "type_name"), text, &icons);
    // Copied for the two buttons, since the summary is a reference into a list that the next load
    // replaces.
    const QString devtype = jsonValueText(summary, "device_type");
    QPointer<Velnor_ODM_Detail> self(this);
    zo_be_page_kit::cardButton(icons, zoIcon(ZoIcon::ImportExport), QStringLiteral("productionTest"),
                               zhen(QStringLiteral("生产设备导入管理"), QStringLiteral("Production Device Import Management")),
                               [self, devtype] {
                                   if (self)
                                       self->openProductionTest(devtype);
                               },
                               card);
    zo_be_page_kit::cardButton(icons, zoIcon(ZoIcon::FileCopy), QStringLiteral("importFile"),
                               zhen(QStringLiteral("导入设备列表文件"), QStringLiteral("Import Device List File")),
                               [self, devtype] {
                                   if (self)
                                       self->openImport(devtype);
                               },
                               card);
    return card;
}

// ------------------------------------------------------------------------------------------------
// Official accounts

void Velnor_ODM_Detail::addAccount()
{
    // The new account has to name its dealer. Without a readable id the dialog does not open at
    // all, so the operator types nothing that could not be saved.
    const std::optional<int> odm = zo_be_form::recordId(m_dealer, "odm_id");
    if (!odm) {
        zo_be_form::refuseUnreadableId(this);
        return;
    }
    // Held by a shared pointer because the dialog works on the record after this method has
    // returned, and the callback then reads the edited values from the same object.
    auto record = std::make_shared<Json>(Json{{"odm_id", *odm}});
    QPointer<Velnor_ODM_Detail> self(this);
    // The null original and the index -1 mark a new account: saveAccount() then has no place to
    // update and loads the lists again.
    editMapList(record, accountSchema(m_modelIds, m_agentNames), this, [self, record] {
        if (self)
            self->saveAccount(Json(nullptr), *record, -1);
    });
}

void Velnor_ODM_Detail::editAccount(int index)
{
    // The index was fixed when the card was built, so it is checked against the list as it is now.
    if (index < 0 || size_t(index) >= m_accounts.size())
        return;
    // The unedited account travels along to saveAccount(), which compares it with the list to
    // learn whether the index still means the same account.
    const Json original = m_accounts[size_t(index)];
    // A copy of its own: the dialog never changes the shown account.
    auto copy = std::make_shared<Json>(Json::parse(original.dump()));
    QPointer<Velnor_ODM_Detail> self(this);
    editMapList(copy, accountSchema(m_modelIds, m_agentNames), this, [self, original, copy, index] {
        if (self)
            self->saveAccount(original, *copy, index);
    });
}

QCoro::Task<> Velnor_ODM_Detail::saveAccount(Json original, Json edited, int index)
{
    // One save at a time: one confirmed meanwhile goes out after it, in the order confirmed.
    if (m_saving) {
        // Both records were passed by value, so they can wait here after the dialog has closed.
        // startWaitingSave() takes them out again from the front.
        m_waitingSaves.push_back({std::move(original), std::move(edited), index});
        co_return;
    }
    QPointer<Velnor_ODM_Detail> self(this);
    Velnor_API* api = m_api;
    // Set before the request starts. Nothing is awaited between the test above and this line, so
    // two saves cannot both get through.
    m_saving = true;
    // The whole account goes back, credentials included: the service stores what it is sent.
    // The request body is never printed.
    QCoro::Task<bool> sending = api->setmpdata(edited);
    const bool ok = co_await std::move(sending);
    if (!self)
        co_return;
    // Cleared after a failure as well as a success. Left set, it would make startWaitingSave()
    // return at once and the queue would never move again.
    m_saving = false;
    // Both toasts are Chinese in both interface languages.
    ShowToast(ok ? QStringLiteral("保存公众号信息成功") : QStringLiteral("保存公众号信息失败"), this);
    // What the service took is shown: in place for an edit, a fresh list for a new account.
    const bool inPlace = ok && index >= 0 && size_t(index) < m_accounts.size() && m_accounts[size_t(index)] == original;
    // The comparison with the original covers changes made during the save. If two edits of one
    // account were opened before either was saved, the first replaces the entry in place; the
    // second then finds an entry that differs from its original, so the lists are loaded instead
    // of overwriting by position. A new account fails the test on its index of -1.
    if (inPlace) {
        m_accounts[size_t(index)] = edited;
        BuildInfo();
    }
    // Runs whatever the result was, so a failed save does not hold back those waiting. It comes
    // before the reload below; if the next save loads the lists too, the load number lets the
    // later one win.
    startWaitingSave();
    // After a failure nothing is fetched, and the account stays on screen as it was before the
    // edit.
    if (ok && !inPlace)
        co_await loadLists();
}

void Velnor_ODM_Detail::startWaitingSave()
{
    if (m_saving || m_waitingSaves.empty())
        return;
    // Taken out of the queue before saveAccount() is called, because that runs at once up to its
    // request. Left in place, the entry would be sent a second time.
    WaitingSave next = std::move(m_waitingSaves.front());
    m_waitingSaves.pop_front();
    saveAccount(std::move(next.original), std::move(next.edited), next.index);
}

// ------------------------------------------------------------------------------------------------
// The dealer itself

QCoro::Task<> Velnor_ODM_Detail::editDealer()
{
    QPointer<Velnor_ODM_Detail> self(this);
    Velnor_API* api = m_api;
    // The change goes out under the record's "id", which is a different member from the "odm_id"
    // that the lists, the accounts and the two device pages use.
    const std::optional<int> id = zo_be_form::recordId(m_dealer, "id");
    if (!id) {
        zo_be_form::refuseUnreadableId(this);
        co_return;
    }
    // The form stays open until the service has taken the change; once sent, the answer is told
    // and the dealer box shows what was taken, whatever closed the form.
    Velnor_BE_ODMEdit::Save save = [self, api, id = *id](ZoDialogSave& sending, const Json& entry) {
        // A copy that both lambdas below take over, so what is sent and what is shown afterwards
        // are the same values, even if the form has closed.
        Json dealer = entry;
        // dealerEntry() gives the form no id, so it is added here, replacing any the entry might
        // carry.
        dealer["id"] = id;
        sending.page = self;
        // Captures the API object and the data but not the page, so the request does not depend on
        // the page still being there. The rebuild step does touch the page and therefore tests
        // self.
        sending.send = [api, dealer] { return api->updateodm(dealer); };
        sending.rebuild = [self, dealer] {
            if (!self)
                return;
            // Maps compname back to odmname, the reverse of dealerEntry(). A member absent from
            // the entry becomes an empty text. The picture is not part of the form, so it is not
            // loaded again.
            self->m_dealer["odmname"] = dealer.value("compname", Json(""));
            for (const char* key : {"contactname", "contactphone", "contactaddress", "homepage", "privacypolicy", "faqname", "devtype"})
                self->m_dealer[key] = dealer.value(key, Json(""));
            self->BuildInfo();
        };
        sending.saved = zhen(QStringLiteral("操作经销商成功"), QStringLiteral("Dealer operate successfully"));
        sending.failed = zhen(QStringLiteral("操作经销商失败"), QStringLiteral("Failed to operate dealer"));
    };
    const Json entry = dealerEntry(m_dealer);
    QCoro::Task<Json> editing = editODM(entry, api, this, save);
    // The returned entry is not needed, since the save step has already put the accepted values
    // into m_dealer.
    co_await std::move(editing);
}

ZoFullPage* Velnor_ODM_Detail::openProductionTest(const QString& devtype)
{
    print(QStringLiteral("%1 %2").arg(devtype).arg(odmId()));
    // Tests for below 0 and not for 0, because 0 is a valid id and -1 means it could not be read.
    // Callers get a null pointer in that case, with the dialog already shown.
    if (odmId() < 0) {
        zo_be_form::refuseUnreadableId(this);
        return nullptr;
    }
    return pushPage(this, new Velnor_Backend_ProductionTest_Devices(m_api, odmId(), devtype),
                    zhen(QStringLiteral("生产设备导入管理"), QStringLiteral("Production Device Import Management")));
}

ZoFullPage* Velnor_ODM_Detail::openImport(const QString& devtype)
{
    print(QStringLiteral("%1 %2").arg(devtype).arg(odmId()));
    if (odmId() < 0) {
        zo_be_form::refuseUnreadableId(this);
        return nullptr;
    }
    // The dealer's id and the device type are fixed when the page is created, and files sent from
    // it go out under that pair. As in openProductionTest(), an unreadable id never gets this far.
    return pushPage(this, new Velnor_Backend_ImportFile(m_api, odmId(), devtype),
                    zhen(QStringLiteral("导入设备列表文件"), QStringLiteral("Import Device List File")));
}
