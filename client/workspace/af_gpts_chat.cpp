/*
 * Shows one bot's chat next to a panel with its description, and opens that pair as a full page.
 * openGPTsChat() builds the widget, pushes it and lends its title bar to the page's app bar, so
 * that bar can end up with a parent other than the chat, which the destructor allows for. The
 * bot's map is held through a shared pointer that the chat panel receives too. Colours come from
 * applyTheme(), run at the end of construction and again on each theme change.
 */
#include "af_gpts_chat.h"

#include "service/zo_api.h"
#include "kit/zo_avatar.h"
#include "kit/zo_common_page.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "state/root_state.h"
#include "chat/zo_llm_chat_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QFont gptsChatFont(int pixelSize, bool bold = false)
{
    QFont f;
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

}  // namespace

QString AIFlow_GPTs_chat::logoUrl(const Velnor_API* api, const Json& bot)
{
    const QString logo = jsonString(bot, "logo", QStringLiteral("img/bot.png"));
    const QString address = api->protocol + QStringLiteral("://") + api->host + QStringLiteral("/") + logo +
                            QStringLiteral("?access_token=") + QString::fromLatin1(QUrl::toPercentEncoding(api->accessToken));
    // The access token goes to the service and nowhere else.
    const QUrl url(address);
    // Parsed by QUrl like the full address, so a port written inside api->host is compared as a
    // port and not as part of the name.
    const QUrl service(api->protocol + QStringLiteral("://") + api->host + QStringLiteral("/"));
    if (!url.isValid() || url.host().isEmpty() || url.host() != service.host() || url.port() != service.port() ||
        url.scheme() != service.scheme() || !url.userInfo().isEmpty())
        return QString();
    return address;
}

AIFlow_GPTs_chat::AIFlow_GPTs_chat(Velnor_API* api, Json bot, QWidget* parent)
    : QWidget(parent), m_bot(std::make_shared<Json>(std::move(bot)))
{
    setObjectName(QStringLiteral("AIFlow_GPTs_chat"));

    // Title bar: the logo in a circle, then the name.
    m_titleBar = new QWidget(this);
    m_titleBar->setObjectName(QStringLiteral("gptsTitleBar"));
    auto* bar = new QHBoxLayout(m_titleBar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(8);
    auto* logo = new ZoAvatar(32, m_titleBar);
    logo->setObjectName(QStringLiteral("botLogo"));
    logo->setUrl(logoUrl(api, *m_bot));
    bar->addWidget(logo);
    auto* name = new QLabel(jsonValueText(*m_bot, "name"), m_titleBar);
    name->setObjectName(QStringLiteral("botName"));
    name->setTextFormat(Qt::PlainText);
    // The Ignored policy stops a long name from demanding its full width; the label takes what the
    // stretch leaves it.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bar->addWidget(name, 1);
    // The bar is in no layout of this widget, so if shown here it would lie over the chat's top
    // left corner.
    m_titleBar->hide();

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_chat = new Velnor_Common_Chat(api, m_bot, true, true, Json::array(), {}, this);
    row->addWidget(m_chat, 1);

    m_side = new QWidget(this);
    m_side->setObjectName(QStringLiteral("gptsSidePanel"));
    m_side->setFixedWidth(kSideWidth);
    m_side->setAutoFillBackground(true);
    auto* side = new QVBoxLayout(m_side);
    side->setContentsMargins(16, 16, 16, 16);
    side->setSpacing(12);
    // The heading reads the same in both languages.
    m_heading = new QLabel(QStringLiteral("介绍"), m_side);
    m_heading->setObjectName(QStringLiteral("introHeading"));
    m_heading->setFont(gptsChatFont(20));
    side->addWidget(m_heading);
    m_description = new QLabel(jsonValueText(*m_bot, "description"), m_side);
    m_description->setObjectName(QStringLiteral("botDescription"));
    m_description->setTextFormat(Qt::PlainText);
    m_description->setWordWrap(true);
    m_description->setFont(gptsChatFont(16));
    m_description->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_description->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    // A hidden label drops out of the layout together with its spacing of 12.
    m_description->setVisible(!m_description->text().isEmpty());
    side->addWidget(m_description);
    side->addStretch();
    row->addWidget(m_side);

    connect(&rootStore(), &RootStore::themeChanged, this, &AIFlow_GPTs_chat::applyTheme);
    applyTheme();
}

// m_titleBar is a QPointer: null when the app bar was destroyed first, which avoids a second
// delete. While the bar is still a child of this widget, QWidget's own destructor removes it.
AIFlow_GPTs_chat::~AIFlow_GPTs_chat()
{
    // The title bar lent to the full page's app bar goes with the page.
    if (m_titleBar && m_titleBar->parent() != this)
        delete m_titleBar;
}

void AIFlow_GPTs_chat::applyTheme()
{
    const zo_theme_color& c = zo_theme::theme();
    QPalette pal = m_side->palette();
    pal.setColor(QPalette::Window, c.sheet);
    pal.setColor(QPalette::WindowText, c.text);
    m_side->setPalette(pal);
    m_heading->setStyleSheet(QStringLiteral("color:%1;").arg(c.text.name()));
    m_description->setStyleSheet(QStringLiteral("color:%1;").arg(c.text.name()));
}

ZoFullPage* openGPTsChat(QWidget* context, Velnor_API* api, const Json& bot, std::function<void()> onClosed)
{
    auto* chat = new AIFlow_GPTs_chat(api, bot);
    ZoFullPage* page = pushPage(context, chat, jsonValueText(bot, "name"));
    // The title widget can only be set once pushPage has returned the page.
    page->setTitleWidget(chat->titleBar());
    page->onClosed = std::move(onClosed);
    return page;
}
