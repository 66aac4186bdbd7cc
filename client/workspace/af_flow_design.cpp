#include "af_flow_design.h"
#include "af_publication.h"

#include "af_flow_design_card.h"
#include "af_flow_design_links.h"
#include "af_flow_design_name.h"
#include "af_flow_design_test.h"
#include "workspace/diagram/ui/flow_chart.h"
#include "service/zo_api.h"
#include "kit/zo_busy.h"
#include "kit/zo_common_controls.h"
#include "kit/zo_common_dialogs.h"
#include "kit/zo_common_overlay.h"
#include "kit/zo_common_toast.h"
#include "kit/zo_picked_file_ui.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "kit/zo_icons.h"
#include "kit/zo_progress.h"
#include "kit/zo_picture_decode.h"
#include "service/zo_log.h"
#include "service/zo_task.h"
#include "gen_l10n/app_localizations.h"
#include "state/root_state.h"

#include <QCheckBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>
#include <QCoro/QCoroFuture>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace {

constexpr double kDesignMaxZoom = 2;
constexpr double kDesignZoomStep = 1.2;
constexpr int kDesignPaletteWidth = 280;
// The picture on a palette tile.
constexpr QSize kFlowDesignTilePicture(24, 24);
const char* const kPaletteMime = "application/x-velnor-palette-entry";

QString designText(const Json& value)
{
    if (value.is_string())
        return toQString(value.get<std::string>());
    if (value.is_null())
        return {};
    return toQString(value.dump());
}

// A style sheet is applied only when it changed: applying one, even the same, restyles the
// widget and everything in it, and the page is rebuilt at every selection and zoom.
void setSheet(QWidget* widget, const QString& sheet)
{
    if (widget->styleSheet() != sheet)
        widget->setStyleSheet(sheet);
}

const Json& designMember(const Json& map, const char* key)
{
    static const Json none;
    if (!map.is_object())
        return none;
    auto it = map.find(key);
    return it == map.end() ? none : *it;
}

// A one-line label that cuts its text with an ellipsis at whatever width it gets. It asks for
// the width of its whole text and makes do with any less.
class DesignElidedLabel : public QLabel {
public:
    explicit DesignElidedLabel(QWidget* parent) : QLabel(parent)
    {
        setMinimumWidth(1);
        setTextFormat(Qt::PlainText);
    }
    QSize sizeHint() const override
    {
        const QMargins m = contentsMargins();
        return QSize(fontMetrics().horizontalAdvance(m_full) + m.left() + m.right() + 2, QLabel::sizeHint().height());
    }
    QSize minimumSizeHint() const override { return QSize(1, QLabel::minimumSizeHint().height()); }
    void setFullText(const QString& text)
    {
        if (text == m_full && !text.isEmpty())
            return;
        m_full = text;
        setToolTip(text);
        elide();
        updateGeometry();
    }
    QString fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QLabel::resizeEvent(e);
        elide();
    }

private:
    void elide() { QLabel::setText(fontMetrics().elidedText(m_full, Qt::ElideRight, std::max(0, contentsRect().width()))); }
    QString m_full;
};

// A palette tile: drags its entry onto the canvas, with the tile itself as the dragged image.
class DesignPaletteTile : public QFrame {
public:
    DesignPaletteTile(Json entry, QWidget* parent) : QFrame(parent), m_entry(std::move(entry))
    {
        setObjectName(QStringLiteral("paletteTile"));
        setCursor(Qt::OpenHandCursor);
    }
    const Json& entry() const { return m_entry; }

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton)
            m_press = e->position().toPoint();
        QFrame::mousePressEvent(e);
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (!(e->buttons() & Qt::LeftButton) || (e->position().toPoint() - m_press).manhattanLength() < 6)
            return;
        auto* drag = new QDrag(this);
        auto* mime = new QMimeData;
        mime->setData(QString::fromLatin1(kPaletteMime), QByteArray::fromStdString(m_entry.dump()));
        drag->setMimeData(mime);
        drag->setPixmap(grab());
        drag->setHotSpot(m_press);
        drag->exec(Qt::CopyAction);
    }

private:
    Json m_entry;
    QPoint m_press;
};

// The floating buttons' icons, white on their coloured rounds.
enum class DesignGlyph { ZoomIn, ZoomOut, Save, Debug };

QIcon designGlyph(DesignGlyph glyph)
{
    static const ZoIcon icons[] = {ZoIcon::ZoomIn, ZoIcon::ZoomOut, ZoIcon::Save, ZoIcon::BugReport};
    return zoIcon(icons[int(glyph)], Qt::white);
}

// Asks in a message dialog with Cancel; true only on Confirm.
QCoro::Task<bool> flowDesignConfirmed(const QString& title, const QString& text, QWidget* context)
{
    std::function<void(int)> none;
    const int result = co_await ShowMessage(title, text, true, std::move(none), context);
    co_return result == MessageResult::Confirm;
}

}  // namespace

AIFlowDesignHomepage::AIFlowDesignHomepage(Velnor_API* api, bool editable, Json route, QWidget* parent)
    : QWidget(parent), m_api(api), m_editable(editable), m_route(std::move(route))
{
    setObjectName(QStringLiteral("AIFlowDesignHomepage"));
    setAcceptDrops(true);
    if (!m_route.is_object())
        m_route = Json::object();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(5);
    buildHeader(column);

    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("designBody"));
    auto* row = new QHBoxLayout(m_body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_palette = new QScrollArea(m_body);
    m_palette->setObjectName(QStringLiteral("palette"));
    m_palette->setFixedWidth(kDesignPaletteWidth);
    m_palette->setWidgetResizable(true);
    m_palette->setFrameShape(QFrame::NoFrame);
    m_palette->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_paletteHost = new QWidget;
    m_paletteColumn = new QVBoxLayout(m_paletteHost);
    m_paletteColumn->setContentsMargins(8, 8, 8, 8);
    m_paletteColumn->setSpacing(8);
    m_paletteColumn->setAlignment(Qt::AlignTop);
    m_palette->setWidget(m_paletteHost);
    row->addWidget(m_palette);

    FlowChartCallbacks callbacks;
    QPointer<AIFlowDesignHomepage> self(this);
    callbacks.buildElementBody = [self](QWidget* context, FlowElement& element, QWidget* current) -> QWidget* {
        return self ? self->buildElementBody(context, element, current) : current;
    };
    callbacks.onLinkRequest = [self](FlowElement& source, FlowElement& target) {
        return self && self->onLinkRequest(source, target);
    };
    callbacks.onElementTap = [self](QWidget*, const QPointF&, FlowElement& element) {
        if (self)
            self->updateElementSelected(element);
    };
    callbacks.onElementLongPress = callbacks.onElementTap;
    callbacks.onCanvasTap = [](QWidget*, const QPointF& pos) {
        velnor::print(QStringLiteral("canvas tap at %1,%2").arg(pos.x()).arg(pos.y()));
    };
    callbacks.onHandleTap = [](QWidget*, const QPointF&, Handler handler, FlowElement& element) {
        velnor::print(QStringLiteral("handle tap ") + enumText(handler) + QLatin1Char(' ') + element.toString());
    };
    callbacks.onHandleLongPress = [](QWidget*, const QPointF&, Handler handler, FlowElement& element) {
        velnor::print(QStringLiteral("handle long press ") + enumText(handler) + QLatin1Char(' ') + element.toString());
    };
    m_chart = new FlowChart(m_dashboard, std::move(callbacks), m_body);
    m_chart->setObjectName(QStringLiteral("flowChart"));
    row->addWidget(m_chart, 1);
    column->addWidget(m_body, 1);

    // The floating buttons at the bottom right.
    m_floating = new QWidget(this);
    m_floating->setObjectName(QStringLiteral("floatingButtons"));
    auto* buttons = new QVBoxLayout(m_floating);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(10);
    auto fab = [&](const QString& name, DesignGlyph glyph, const QString& tip, std::function<void()> action) {
        auto* b = new QToolButton(m_floating);
        b->setObjectName(name);
        b->setIcon(designGlyph(glyph));
        b->setIconSize(QSize(24, 24));
        b->setToolTip(tip);
        b->setFixedSize(48, 48);
        b->setStyleSheet(QStringLiteral("QToolButton { background: #2196F3; border-radius: 14px; }"
                                        "QToolButton:hover { background: #1E88E5; }"
                                        "QToolButton:disabled { background: rgba(33, 150, 243, 90); }"));
        connect(b, &QToolButton::clicked, this, std::move(action));
        buttons->addWidget(b);
        return b;
    };
    fab(QStringLiteral("zoomIn"), DesignGlyph::ZoomIn, zhen(QStringLiteral("放大"), QStringLiteral("Zoom In")), [this] { zoomIn(); });
    fab(QStringLiteral("zoomOut"), DesignGlyph::ZoomOut, zhen(QStringLiteral("缩小"), QStringLiteral("Zoom Out")), [this] { zoomOut(); });
    if (m_editable)
        m_saveButton = fab(QStringLiteral("saveFlow"), DesignGlyph::Save, zhen(QStringLiteral("保存"), QStringLiteral("Save")),
                           [this] { zoRunBusy(m_saveButton, [this] { return saveButtonTask(); }); });
    fab(QStringLiteral("openTestWindow"), DesignGlyph::Debug, zhen(QStringLiteral("调试"), QStringLiteral("Debug")),
        [this] { setTestWindowOpen(true); });
    m_floating->adjustSize();
    m_floating->raise();

    // While a large stored flow is read, the canvas says so (nodes dropped meanwhile show beside).
    m_loadingNote = new QFrame(this);
    m_loadingNote->setObjectName(QStringLiteral("flowContentLoading"));
    m_loadingNote->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* noteRow = new QHBoxLayout(m_loadingNote);
    noteRow->setContentsMargins(16, 8, 16, 8);
    noteRow->setSpacing(10);
    auto* spinner = new ZoCircularProgress(m_loadingNote);
    spinner->setFixedSize(24, 24);
    noteRow->addWidget(spinner);
    auto* noteText = new QLabel(m_loadingNote);
    noteText->setObjectName(QStringLiteral("flowContentLoadingText"));
    noteRow->addWidget(noteText);
    m_loadingNote->hide();

    pickSavePath = [this](QString suggested) -> QCoro::Task<QString> {
        auto* dlg = new QFileDialog(this, zhen(QStringLiteral("选择文件保存位置"), QStringLiteral("Select File Save Location")));
        dlg->setObjectName(QStringLiteral("exportFlowDialog"));
        dlg->setAcceptMode(QFileDialog::AcceptSave);
        dlg->setNameFilter(QStringLiteral("*.flow"));
        dlg->setDefaultSuffix(QStringLiteral("flow"));
        dlg->selectFile(suggested);
        co_return co_await chosenPath(dlg);
    };
    pickOpenPath = [this]() -> QCoro::Task<QString> {
        auto* dlg = new QFileDialog(this, zhen(QStringLiteral("选择文件导入"), QStringLiteral("Select File to Import")));
        dlg->setObjectName(QStringLiteral("importFlowDialog"));
        dlg->setFileMode(QFileDialog::ExistingFile);
        dlg->setNameFilter(QStringLiteral("*.flow"));
        co_return co_await chosenPath(dlg);
    };

    connect(&rootStore(), &RootStore::themeChanged, this, &AIFlowDesignHomepage::rebuild);
    rebuild();
    velnor::startTask(init());
}

AIFlowDesignHomepage::~AIFlowDesignHomepage()
{
    // Saves waiting for the read or for another save end without storing anything.
    for (const ZoPending<bool>& waiter : std::exchange(m_loadWaiters, {}))
        waiter.set(false);
    wakeSaveWaiters(false);
    // The canvas asks this page for bodies while it goes; it goes first.
    delete m_chart;
    m_chart = nullptr;
}

QString AIFlowDesignHomepage::flowUrl() const
{
    return m_api->protocol + QStringLiteral("://") + m_api->host + QStringLiteral("/flow/") + m_callId;
}

FlowNodeSources AIFlowDesignHomepage::sources() const
{
    return AIFlowComponents::sourcesOf(*m_api, m_flowName);
}

// ---- loading ----

QCoro::Task<> AIFlowDesignHomepage::init()
{
    QPointer<AIFlowDesignHomepage> self(this);
    Velnor_API* api = m_api;
    const Json definitions = co_await api->getcomponentdef();
    if (!self)
        co_return;
    m_definitionsLoaded = true;
    if (!definitions.is_array() || definitions.empty())
        co_return;
    m_components.setDefinitions(definitions);
    co_await updatecomponentDef();
    if (!self)
        co_return;
    rebuild();
}

QCoro::Task<> AIFlowDesignHomepage::updatecomponentDef()
{
    QPointer<AIFlowDesignHomepage> self(this);
    Velnor_API* api = m_api;
    const bool loaded = co_await api->getqalist();
    if (!self || !loaded)
        co_return;
    m_components.completeRecords(m_dashboard, sources());
    m_recordsCompleted = true;
    rebuild();
}

void AIFlowDesignHomepage::loadContent(std::string content, bool fromTemplate)
{
    // A document of a few dozen nodes is read at once; a larger one on a worker thread, while
    // the page shows and takes input.
    constexpr qsizetype kReadOnWorkerBytes = 64 * 1024;
    if (m_contentLoading)
        return;
    if (content.size() < std::size_t(kReadOnWorkerBytes)) {
        contentRead(Dashboard::readDocument(QByteArray::fromRawData(content.data(), qsizetype(content.size()))),
                    fromTemplate, false);
        return;
    }
    m_contentLoading = true;
    // The read starts on the next turn of the event loop: however fast the worker is, the page is
    // whole and shows that it loads before the read ends (the page may be in its construction now).
    auto text = std::make_shared<const std::string>(std::move(content));
    QTimer::singleShot(0, this, [this, text, fromTemplate, ticket = ++m_loadTicket] {
        velnor::startTask(readContentOnWorker(text, fromTemplate, ticket));
    });
}

QCoro::Task<> AIFlowDesignHomepage::readContentOnWorker(std::shared_ptr<const std::string> content, bool fromTemplate,
                                                        quint64 ticket)
{
    QPointer<AIFlowDesignHomepage> self(this);
    // The worker reads the text where it lies.
    QFuture<Dashboard::ReadDocument> work = QtConcurrent::run([content] {
        return Dashboard::readDocument(QByteArray::fromRawData(content->data(), qsizetype(content->size())));
    });
    Dashboard::ReadDocument read = co_await work;
    // A page closed meanwhile, or a flow imported over this one, drops the read.
    if (!self || ticket != m_loadTicket)
        co_return;
    contentRead(std::move(read), fromTemplate, true);
    endContentLoading();
    rebuild();
}

void AIFlowDesignHomepage::endContentLoading()
{
    m_contentLoading = false;
    wakeLoadWaiters();
}

void AIFlowDesignHomepage::endImportReading()
{
    m_importReading = false;
    wakeLoadWaiters();
}

void AIFlowDesignHomepage::wakeLoadWaiters()
{
    if (isContentLoading())
        return;
    for (const ZoPending<bool>& waiter : std::exchange(m_loadWaiters, {}))
        waiter.set(true);
}

QCoro::Task<bool> AIFlowDesignHomepage::contentLoaded()
{
    QPointer<AIFlowDesignHomepage> self(this);
    while (self && isContentLoading()) {
        ZoPending<bool> ended;
        m_loadWaiters.push_back(ended);
        if (!co_await ended)
            co_return false;  // the page closed
    }
    co_return bool(self);
}

void AIFlowDesignHomepage::contentRead(Dashboard::ReadDocument read, bool fromTemplate, bool onWorker)
{
    FlowResult r;
    {
        // The dashboard notifies once per node; the canvas builds once, after the last.
        FlowChart::Batch hold(*m_chart);
        r = m_dashboard.appendRead(std::move(read));
    }
    if (!r)
        contentUnreadable((fromTemplate ? QStringLiteral("template content not loaded: ")
                                        : QStringLiteral("flow content not loaded: ")) + r.error);
    if (fromTemplate) {
        velnor::startTask(updatecomponentDef());
        return;
    }
    // A read on the worker ends after the page took input: what was edited meanwhile stays changed
    // (the flow was unchanged when the read began).
    if (!onWorker)
        m_changed = false;
    // Records that arrived after the definitions are completed now.
    if (r && m_recordsCompleted)
        m_components.completeRecords(m_dashboard, sources());
}

void AIFlowDesignHomepage::checkparameter()
{
    // Name, alias and description are taken from the route once: a user may clear them later.
    if (!m_routeRead) {
        m_routeRead = true;
        m_flowName = designText(designMember(m_route, "name"));
        m_flowType = designText(designMember(m_route, "flowtype"));
        m_alias = designText(designMember(m_route, "flowalias"));
        m_description = designText(designMember(m_route, "description"));
    }
    const bool isNew = designMember(m_route, "isnew") == true;
    // The document is taken out of the route when it is read, once: a large one is megabytes of
    // text, neither copied on this thread nor kept twice.
    const auto takeContent = [this] {
        std::string text;
        const auto it = m_route.find("content");
        if (it != m_route.end() && it->is_string())
            text.swap(it->get_ref<std::string&>());
        else if (it != m_route.end() && !it->is_null())
            text = it->dump();
        return text;
    };
    if (!isNew) {
        m_callId = designText(designMember(m_route, "callid"));
        if (m_dashboard.elements.empty() && !m_contentUnreadable && !m_contentLoading)
            if (std::string text = takeContent(); !text.empty())
                loadContent(std::move(text), false);
        return;
    }
    if (!m_callId.isEmpty() || m_components.components.empty())
        return;
    m_callId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    markChanged();
    std::string text = takeContent();
    if (text.empty()) {
        const Json& list = m_components.components;
        addNode(list[0], QPointF(550, 350));
        if (list.size() > 1)
            addNode(list[1], QPointF(1250, 350));
    } else if (m_dashboard.elements.empty()) {
        loadContent(std::move(text), true);
    }
}

void AIFlowDesignHomepage::contentUnreadable(const QString& why)
{
    // The reader's own words go to the log; the user hears once that the canvas is empty because
    // the stored content is not a flow (a file of another kind imported as a flow, say).
    velnor::print(why);
    if (m_contentUnreadable)
        return;
    m_contentUnreadable = true;
    QPointer<AIFlowDesignHomepage> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                ShowMessage(zhen(QStringLiteral("信息"), QStringLiteral("Information")),
                            zhen(QStringLiteral("无法读取此Flow的内容，它不是有效的Flow文档"),
                                 QStringLiteral("The flow's content could not be read: it is not a valid flow document")),
                            false, {}, self);
        },
        Qt::QueuedConnection);
}

// ---- the header and the palette ----

void AIFlowDesignHomepage::buildHeader(QVBoxLayout* column)
{
    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("designHeader"));
    header->setFixedHeight(110);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 16, 16, 16);
    auto* left = new QVBoxLayout;
    auto* nameRow = new QHBoxLayout;
    // A long name is cut with an ellipsis rather than pushing the address out of the header.
    m_nameLabel = new DesignElidedLabel(header);
    m_nameLabel->setObjectName(QStringLiteral("flowName"));
    QFont big = m_nameLabel->font();
    big.setPixelSize(32);
    big.setBold(true);
    m_nameLabel->setFont(big);
    nameRow->addWidget(m_nameLabel);
    if (m_editable) {
        m_editName = new QToolButton(header);
        m_editName->setObjectName(QStringLiteral("editName"));
        connect(m_editName, &QToolButton::clicked, this, &AIFlowDesignHomepage::editName);
        m_editName->setFixedSize(48, 48);
        m_editName->setIconSize(QSize(24, 24));
        m_editName->setAutoRaise(true);
        nameRow->addWidget(m_editName);
    }
    nameRow->addStretch(1);
    left->addLayout(nameRow);
    m_aliasLabel = new DesignElidedLabel(header);
    m_aliasLabel->setObjectName(QStringLiteral("flowAlias"));
    left->addWidget(m_aliasLabel);
    row->addLayout(left, 1);

    auto* url = new DesignElidedLabel(header);
    url->setObjectName(QStringLiteral("flowUrl"));
    url->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    url->setTextInteractionFlags(Qt::TextSelectableByMouse);
    url->setMinimumWidth(160);
    m_urlLabel = url;
    row->addWidget(url, 1);
    auto* copy = new QToolButton(header);
    copy->setObjectName(QStringLiteral("copyUrl"));
    copy->setFixedSize(24, 24);
    copy->setAutoRaise(true);
    connect(copy, &QToolButton::clicked, this, [this] { copymsg(flowUrl(), this); });
    row->addWidget(copy);

    m_publishBox = new QWidget(header);
    m_publishBox->setObjectName(QStringLiteral("publishBox"));
    auto* publishRow = new QHBoxLayout(m_publishBox);
    publishRow->setContentsMargins(8, 0, 0, 0);
    auto* publishLabel = new QLabel(m_publishBox);
    publishLabel->setObjectName(QStringLiteral("publishLabel"));
    publishRow->addWidget(publishLabel);
    m_publish = new QCheckBox(m_publishBox);
    m_publish->setObjectName(QStringLiteral("publishSwitch"));
    publishRow->addWidget(m_publish);
    auto* publicLabel = new QLabel(m_publishBox);
    publicLabel->setObjectName(QStringLiteral("publicLabel"));
    publishRow->addWidget(publicLabel);
    m_public = new QCheckBox(m_publishBox);
    m_public->setObjectName(QStringLiteral("publicSwitch"));
    connect(m_publish, &QCheckBox::toggled, this, &AIFlowDesignHomepage::setPublished);
    connect(m_public, &QCheckBox::toggled, this, &AIFlowDesignHomepage::setPublic);
    publishRow->addWidget(m_public);
    m_publishBox->setVisible(m_editable);
    row->addWidget(m_publishBox);
    row->addWidget(buildFlowMenu(header));
    column->addWidget(header);
}

QWidget* AIFlowDesignHomepage::buildFlowMenu(QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("flowMenu"));
    button->setAutoRaise(true);
    button->setIconSize(QSize(20, 20));
    button->setPopupMode(QToolButton::InstantPopup);
    button->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    auto* menu = new QMenu(button);
    menu->setObjectName(QStringLiteral("flowMenuEntries"));
    QAction* exportAction = menu->addAction(QString());
    exportAction->setObjectName(QStringLiteral("exportFlow"));
    QAction* importAction = menu->addAction(QString());
    importAction->setObjectName(QStringLiteral("importFlow"));
    connect(exportAction, &QAction::triggered, this, &AIFlowDesignHomepage::exportFlow);
    connect(importAction, &QAction::triggered, this, &AIFlowDesignHomepage::importFlow);
    setMenuRows(menu, 48, 20, 14);
    connect(menu, &QMenu::aboutToShow, this, [exportAction, importAction] {
        exportAction->setText(zhen(QStringLiteral("导出Flow"), QStringLiteral("Export Flow")));
        importAction->setText(zhen(QStringLiteral("导入Flow"), QStringLiteral("Import Flow")));
    });
    button->setMenu(menu);
    return button;
}

void AIFlowDesignHomepage::rebuildHeader()
{
    const zo_theme_color& c = zo_theme::theme();
    setSheet(findChild<QFrame*>(QStringLiteral("designHeader")),
             QStringLiteral("QFrame#designHeader { border-bottom: 1px solid %1; }").arg(c.border.name()));
    // A flow without a name cannot be saved: where its name goes, the header says what is missing.
    const bool nameMissing = m_editable && m_flowName.isEmpty();
    static_cast<DesignElidedLabel*>(m_nameLabel)
        ->setFullText(nameMissing ? zhen(QStringLiteral("请输入名称"), QStringLiteral("Please enter a name")) : m_flowName);
    setSheet(m_nameLabel, nameMissing ? QStringLiteral("QLabel { color: %1; }").arg(zo_theme::errorText().name()) : QString());
    if (m_editName)
        m_editName->setIcon(zoIcon(ZoIcon::Edit, c.text));
    static_cast<DesignElidedLabel*>(m_aliasLabel)->setFullText(m_alias);
    m_publishBox->findChild<QLabel*>(QStringLiteral("publishLabel"))->setText(afPublishLabel(true));
    m_publishBox->findChild<QLabel*>(QStringLiteral("publicLabel"))->setText(afPublicLabel(true));
    static_cast<DesignElidedLabel*>(m_urlLabel)->setFullText(flowUrl());
    findChild<QToolButton*>(QStringLiteral("copyUrl"))->setIcon(zoIcon(ZoIcon::Copy, c.text));
    findChild<QToolButton*>(QStringLiteral("flowMenu"))->setIcon(zoIcon(ZoIcon::More, c.text));
    {
        const QSignalBlocker a(m_publish);
        const QSignalBlocker b(m_public);
        AfPublicationSwitches{m_publish, m_public}.show(m_flowType);
    }
}

void AIFlowDesignHomepage::rebuildPalette()
{
    const zo_theme_color& c = zo_theme::theme();
    setSheet(m_palette, QStringLiteral("QScrollArea#palette, QScrollArea#palette > QWidget > QWidget { background: %1; }")
                            .arg(c.background.name()));
    const int count = int(m_components.components.size());
    const bool themeKey = c.background.rgb() != m_paletteHost->property("builtBackground").toUInt();
    if (count == m_paletteBuiltFor && !themeKey)
        return;
    m_paletteBuiltFor = count;
    m_paletteHost->setProperty("builtBackground", c.background.rgb());
    while (QLayoutItem* item = m_paletteColumn->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    // The first two entries are the flow's input and output nodes; the palette offers the rest.
    for (int i = 2; i < count; ++i) {
        const Json& entry = m_components.components[size_t(i)];
        auto* tile = new DesignPaletteTile(entry, m_paletteHost);
        tile->setFixedHeight(50);
        tile->setStyleSheet(QStringLiteral("QFrame#paletteTile { border: 1px solid %1; border-radius: 10px; }").arg(c.border.name()));
        auto* row = new QHBoxLayout(tile);
        row->setContentsMargins(8, 0, 8, 0);
        row->setSpacing(8);
        auto* picture = new QLabel(tile);
        picture->setObjectName(QStringLiteral("tilePicture"));
        picture->setFixedSize(kFlowDesignTilePicture);
        picture->setScaledContents(true);
        const QString name = designText(designMember(entry, "name"));
        fetchTileImage(name, picture);
        row->addWidget(picture);
        auto* title = new DesignElidedLabel(tile);
        title->setObjectName(QStringLiteral("tileTitle"));
        QFont f = title->font();
        f.setPixelSize(19);
        title->setFont(f);
        title->setFullText(designText(designMember(entry, "title")));
        row->addWidget(title, 1);
        m_paletteColumn->addWidget(tile);
    }
}

void AIFlowDesignHomepage::fetchTileImage(const QString& name, QLabel* target)
{
    if (m_tileImages.contains(name)) {
        target->setPixmap(m_tileImages.value(name));
        return;
    }
    const QUrl url(m_api->protocol + QStringLiteral("://") + m_api->host + QStringLiteral("/img/") + name + QStringLiteral(".png"));
    if (m_api->host.isEmpty() || !url.isValid())
        return;
    if (!m_net)
        m_net = new BoundedNetworkManager(this);
    QNetworkReply* reply = m_net->get(QNetworkRequest(url));
    readReplyBodyInPieces(reply, kMaxPictureBytes);
    endWithAccount(reply);
    endStalledReply(reply);
    QPointer<QLabel> label(target);
    QPointer<AIFlowDesignHomepage> self(this);
    connect(reply, &QNetworkReply::finished, this, [self, reply, label, name] {
        reply->deleteLater();
        if (!self)
            return;
        if (reply->error() != QNetworkReply::NoError || replyBodyTooLarge(reply)) {
            velnor::print(QStringLiteral("palette picture of ") + name + QStringLiteral(" not loaded: ") +
                          (replyBodyTooLarge(reply) ? replyRefusedError(reply, kMaxPictureBytes) : reply->errorString()));
            return;
        }
        // Decoded on the pictures' worker to the tile's size; the tile stays empty until then.
        zoDecodePictureFor(self, takeReplyBody(reply), kFlowDesignTilePicture, Qt::KeepAspectRatio, [self, label, name](const QImage& image) {
            if (image.isNull()) {
                velnor::print(QStringLiteral("palette picture of ") + name + QStringLiteral(" not loaded: not a picture that can be shown"));
                return;
            }
            const QPixmap p = QPixmap::fromImage(image);
            self->m_tileImages.insert(name, p);
            if (label)
                label->setPixmap(p);
        });
    });
}

void AIFlowDesignHomepage::rebuild()
{
    checkparameter();
    setAutoFillBackground(true);
    setPalette(zo_theme::pagePalette(palette()));
    // The canvas under the cards: the page's colour, its dots a faint shade of the text.
    GridBackgroundParams& grid = m_dashboard.gridBackgroundParams;
    const QColor fill = zo_theme::theme().background;
    QColor dots = zo_theme::theme().text;
    dots.setAlpha(31);
    if (grid.fillColor != fill || grid.dotColor != dots) {
        grid.fillColor = fill;
        grid.dotColor = dots;
        grid.notifyListeners();
    }
    rebuildHeader();
    rebuildPalette();
    rebuildLoadingState();
    m_dashboard.notifyListeners();
    placeFloatingButtons();
}

void AIFlowDesignHomepage::rebuildLoadingState()
{
    if (m_saveButton) {
        m_saveButton->setEnabled(canSave());
        m_saveButton->setToolTip(isContentLoading()    ? zhen(QStringLiteral("正在加载Flow…"), QStringLiteral("Loading the flow…"))
                                 : m_flowName.isEmpty() ? zhen(QStringLiteral("请输入名称"), QStringLiteral("Please enter a name"))
                                                        : zhen(QStringLiteral("保存"), QStringLiteral("Save")));
    }
    const zo_theme_color& c = zo_theme::theme();
    setSheet(m_loadingNote, QStringLiteral("QFrame#flowContentLoading { background: %1; border: 1px solid %2; border-radius: 12px; }"
                                           "QLabel { color: %3; }")
                                .arg(c.panel.name(), c.border.name(), c.text.name()));
    m_loadingNote->findChild<QLabel*>(QStringLiteral("flowContentLoadingText"))
        ->setText(zhen(QStringLiteral("正在加载Flow…"), QStringLiteral("Loading the flow…")));
    m_loadingNote->setVisible(isContentLoading());
}

void AIFlowDesignHomepage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeFloatingButtons();
}

void AIFlowDesignHomepage::placeFloatingButtons()
{
    if (!m_floating)
        return;
    if (m_loadingNote && !m_loadingNote->isHidden()) {
        // Centred at the top of the canvas: the body right of the palette (the body's own layout
        // may not have placed the canvas yet).
        m_loadingNote->adjustSize();
        const QRect canvas = m_body->geometry().adjusted(kDesignPaletteWidth, 0, 0, 0);
        m_loadingNote->move(canvas.center().x() - m_loadingNote->width() / 2, canvas.top() + 24);
        m_loadingNote->raise();
    }
    m_floating->adjustSize();
    m_floating->move(width() - m_floating->width() - 26, height() - m_floating->height() - 26);
    m_floating->raise();
    // The floating buttons give way to the open test window.
    m_floating->setVisible(!m_testOpen);
    placeTestWindow();
}

void AIFlowDesignHomepage::placeTestWindow()
{
    if (!m_testWindow)
        return;
    if (!m_testOpen) {
        m_testWindow->hide();
        return;
    }
    // 600 wide at the right edge, from 105 below the top to 16 above the bottom; placed before it
    // shows, so that it takes the keyboard only from a widget it covers.
    const int w = std::min(600, std::max(0, width() - 32));
    m_testWindow->setGeometry(width() - 16 - w, 105, w, std::max(0, height() - 105 - 16));
    m_testWindow->show();
    m_testWindow->rebuild();
    m_testWindow->raise();
}

void AIFlowDesignHomepage::setTestWindowOpen(bool open)
{
    if (open && !m_testWindow)
        m_testWindow = new AIFlowTestWindow(this, this);
    m_testOpen = open;
    placeFloatingButtons();
}

// ---- nodes ----

QWidget* AIFlowDesignHomepage::buildElementBody(QWidget*, FlowElement& element, QWidget* current)
{
    if (auto* card = qobject_cast<AIFlowNodeCard*>(current); card && card->elementId() == element.id) {
        card->refresh(element);
        return card;
    }
    return new AIFlowNodeCard(this, element);
}

FlowElementPtr AIFlowDesignHomepage::selectedElement() const
{
    if (m_selected < 0 || m_selected >= int(m_dashboard.elements.size()))
        return nullptr;
    return m_dashboard.elements[size_t(m_selected)];
}

void AIFlowDesignHomepage::updateElementSelected(FlowElement& element)
{
    m_selected = m_dashboard.findElementIndexById(element.id);
    const zo_theme_color& c = zo_theme::theme();
    FlowChart::Batch hold(*m_chart);  // every node notifies; the canvas follows once
    for (const FlowElementPtr& e : m_dashboard.elements) {
        if (e.get() == &element || e->id == element.id) {
            e->borderThickness = 2;
            e->setBorderColor(flowcolors::blue());
        } else {
            e->borderThickness = 1;
            e->setBorderColor(c.border);
        }
    }
    rebuild();
}

FlowElementPtr AIFlowDesignHomepage::addNode(const Json& entry, const QPointF& point)
{
    FlowElementPtr element =
        AIFlowComponents::addElement(m_dashboard, entry, point, sources(), zo_theme::theme().background);
    updateElementSelected(*element);
    return element;
}

bool AIFlowDesignHomepage::dropEntry(const Json& entry, const QPointF& point)
{
    if (!entry.is_object() || !entry.contains("title"))
        return false;
    if (!m_editable) {
        ShowMessage(zhen(QStringLiteral("信息"), QStringLiteral("Information")),
                                      zhen(QStringLiteral("不能修改flow"), QStringLiteral("Cannot modify flow")), false, {}, this);
        return false;
    }
    if (point.x() < kDesignPaletteWidth)
        return false;  // over the palette
    addNode(entry, point);
    markChanged();
    return true;
}

void AIFlowDesignHomepage::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasFormat(QString::fromLatin1(kPaletteMime)))
        event->acceptProposedAction();
}

void AIFlowDesignHomepage::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasFormat(QString::fromLatin1(kPaletteMime)))
        event->acceptProposedAction();
}

void AIFlowDesignHomepage::dropEvent(QDropEvent* event)
{
    const QByteArray bytes = event->mimeData()->data(QString::fromLatin1(kPaletteMime));
    const Json entry = parseJson(bytes);
    if (entry.is_discarded())
        return;
    event->acceptProposedAction();
    dropEntry(entry, event->position());
}

// ---- links ----

bool AIFlowDesignHomepage::onLinkRequest(FlowElement& source, FlowElement& target)
{
    const FlowLinkCheck check = checkFlowLink(source, target);
    if (check == FlowLinkCheck::AlreadyLinked)
        return false;
    if (check != FlowLinkCheck::Accepted) {
        ShowMessage(zhen(QStringLiteral("信息"), QStringLiteral("Information")), flowLinkMessage(check), false, {}, this);
        return false;
    }
    if (!source.data.is_object())
        source.data = Json::object();
    Json& mappings = source.data["OutputMapValue"];
    if (!mappings.is_array())
        mappings = Json::array();
    // Mapping i belongs to link i: a stored record that lacks mappings of its earlier links gets
    // empty ones first, so the new mapping lands beside the new link.
    while (mappings.size() < source.next.size())
        mappings.push_back(Json::object());
    mappings.push_back(Json::object());
    const int index = int(mappings.size()) - 1;
    const FlowElementPtr s = m_dashboard.findElementById(source.id);
    const FlowElementPtr t = m_dashboard.findElementById(target.id);
    if (s && t)
        velnor::startTask(CallLinkEdit(s, t, index));
    markChanged();
    return true;
}

QCoro::Task<> AIFlowDesignHomepage::CallLinkEdit(FlowElementPtr source, FlowElementPtr target, int index)
{
    QPointer<AIFlowDesignHomepage> self(this);
    auto mapping = std::make_shared<LinkMapping>(flowMappingAt(source->data, index));
    QStringList sourceKeys = flowParameterKeys(source->data, designText(designMember(source->data, "MapOutput")));
    QStringList targetKeys = flowParameterKeys(target->data, designText(designMember(target->data, "MapInput")));
    if (sourceKeys.isEmpty() || targetKeys.isEmpty()) {
        const QString title = zhen(QStringLiteral("信息"), QStringLiteral("Information"));
        const QString text = zhen(QStringLiteral("没有可以编辑的参数映射"), QStringLiteral("No editable parameter mapping"));
        std::function<void(int)> none;
        co_await ShowMessage(title, text, false, std::move(none), this);
        co_return;
    }
    std::function<void(const LinkMapping&)> onDone = [self, source, index](const LinkMapping& edited) {
        if (!self || edited.empty())
            return;
        if (setFlowMappingAt(source->data, index, edited))
            self->markChanged();
    };
    co_await ShowLinkEdit(std::move(sourceKeys), std::move(targetKeys), std::move(mapping), std::move(onDone), this);
}

// ---- the node toolbar ----

void AIFlowDesignHomepage::deleteSelectedNode()
{
    velnor::startTask(deleteNodeTask());
}

QCoro::Task<> AIFlowDesignHomepage::deleteNodeTask()
{
    QPointer<AIFlowDesignHomepage> self(this);
    const QString title = zhen(QStringLiteral("确认"), QStringLiteral("Confirm"));
    const QString text = zhen(QStringLiteral("是否删除选中组件？"), QStringLiteral("Do you want to delete the selected component?"));
    const bool confirmed = co_await flowDesignConfirmed(title, text, this);
    if (!self || !confirmed)
        co_return;
    const FlowElementPtr node = selectedElement();
    if (!node)
        co_return;
    // Every node that links to this one loses the mapping of that link (the first such link).
    for (const FlowElementPtr& e : m_dashboard.elements) {
        for (size_t j = 0; j < e->next.size(); ++j) {
            if (e->next[j]->elementId != node->id)
                continue;
            if (e->data.is_object() && e->data.contains("OutputMapValue")) {
                Json& mappings = e->data["OutputMapValue"];
                if (mappings.is_array() && j < mappings.size())
                    mappings.erase(mappings.begin() + qsizetype(j));
            }
            break;
        }
    }
    m_dashboard.removeElement(*node);
    markChanged();
    if (!m_dashboard.elements.empty()) {
        updateElementSelected(*m_dashboard.elements.front());
    } else {
        m_selected = -1;
        rebuild();
    }
}

void AIFlowDesignHomepage::deleteSelectedLinks()
{
    velnor::startTask(deleteLinksTask());
}

QCoro::Task<> AIFlowDesignHomepage::deleteLinksTask()
{
    QPointer<AIFlowDesignHomepage> self(this);
    const QString title = zhen(QStringLiteral("确认"), QStringLiteral("Confirm"));
    const QString text = zhen(QStringLiteral("是否删除选中组件和下一个组件的链接？"),
                              QStringLiteral("Do you want to delete the selected component and the link to the next component?"));
    const bool confirmed = co_await flowDesignConfirmed(title, text, this);
    if (!self || !confirmed)
        co_return;
    const FlowElementPtr node = selectedElement();
    if (!node)
        co_return;
    m_dashboard.removeElementConnections(*node);
    if (node->data.is_object())
        node->data["OutputMapValue"] = Json::array();
    markChanged();
    rebuild();
}

void AIFlowDesignHomepage::resizeSelected()
{
    const FlowElementPtr node = selectedElement();
    if (!node)
        return;
    m_dashboard.setElementResizable(*node, true);
    rebuild();
}

void AIFlowDesignHomepage::editSelectedMappings()
{
    const FlowElementPtr node = selectedElement();
    if (!node)
        return;
    const auto targetOf = [this](const ConnectionPtr& link) { return m_dashboard.findElementById(link->elementId); };
    if (node->next.empty()) {
        ShowMessage(zhen(QStringLiteral("信息"), QStringLiteral("Information")),
                                      zhen(QStringLiteral("组件没有链接其他组件，不能编辑参数映射表"),
                                           QStringLiteral("The component is not linked to other components and cannot edit the "
                                                          "parameter mapping table")),
                                      false, {}, this);
        return;
    }
    if (node->next.size() == 1) {
        if (const FlowElementPtr target = targetOf(node->next.front()))
            velnor::startTask(CallLinkEdit(node, target, 0));
        return;
    }
    QStringList options;
    const QString title = designText(designMember(node->data, "title"));
    for (const ConnectionPtr& link : node->next) {
        const FlowElementPtr target = targetOf(link);
        options << title + QStringLiteral(" ----> ") + (target ? designText(designMember(target->data, "title")) : QString());
    }
    QPointer<AIFlowDesignHomepage> self(this);
    const QString nodeId = node->id;
    showOptionsDialog(zhen(QStringLiteral("选择链接编辑"), QStringLiteral("Select Link to Edit")), options,
                      [self, nodeId](int i) {
                          if (!self)
                              return;
                          const FlowElementPtr n = self->m_dashboard.findElementById(nodeId);
                          if (!n || i < 0 || i >= int(n->next.size()))
                              return;
                          if (const FlowElementPtr target = self->m_dashboard.findElementById(n->next[size_t(i)]->elementId))
                              velnor::startTask(self->CallLinkEdit(n, target, i));
                      },
                      this);
}

Json AIFlowDesignHomepage::getflowcallid(const QString& name) const
{
    const std::string wanted = toStd(name);
    for (const Json& entry : m_api->flowList)
        if (designMember(entry, "name") == wanted)
            return entry;
    return Json();
}

void AIFlowDesignHomepage::applyFlowChoice(FlowElement& element, const QString& flowName)
{
    const Json entry = getflowcallid(flowName);
    if (entry.is_null() || !element.data.is_object())
        return;
    Json& props = element.data["properties"];
    if (!props.is_object())
        return;
    auto setValue = [&props](const char* key, Json value) {
        auto it = props.find(key);
        if (it != props.end() && it->is_object())
            (*it)["value"] = std::move(value);
    };
    setValue("callid", designMember(entry, "callid"));
    // The called flow's input and output nodes are its first two elements; a document with
    // fewer gives empty parameters for the missing ones.
    Json parameters[2] = {Json::object(), Json::object()};
    const Json doc = parseJson(designText(designMember(entry, "content")).toUtf8());
    const Json& elements = designMember(doc, "elements");
    if (elements.is_array()) {
        for (size_t i = 0; i < 2 && i < elements.size(); ++i) {
            try {
                Json map = elements[i];
                const FlowElementPtr e = FlowElement::fromMap(map);
                const Json& v = designMember(designMember(designMember(e->data, "properties"), "Parameter"), "value");
                if (!v.is_null())
                    parameters[i] = v;
            } catch (const std::exception& error) {
                velnor::print(QStringLiteral("called flow not readable: ") + QString::fromUtf8(error.what()));
            }
        }
    }
    setValue("parameterin", parameters[0]);
    setValue("parameterout", parameters[1]);
}

// ---- zoom ----

void AIFlowDesignHomepage::zoomIn()
{
    const double current = zoom();
    const double next = std::min(current * kDesignZoomStep, kDesignMaxZoom);
    // Above the cap (a gesture may have gone there) zooming in never zooms out.
    if (next <= current)
        return;
    FlowChart::Batch hold(*m_chart);  // every node notifies; the canvas follows once
    m_dashboard.setZoomFactor(next);
    rebuild();
}

void AIFlowDesignHomepage::zoomOut()
{
    FlowChart::Batch hold(*m_chart);
    m_dashboard.setZoomFactor(zoom() / kDesignZoomStep);
    rebuild();
}

// ---- ".flow" files ----

bool AIFlowDesignHomepage::exportFlowTo(const QString& path)
{
    FlowResult r;
    try {
        r = m_dashboard.saveDashboard(path);
    } catch (const std::exception& error) {
        r = FlowResult::failure(QString::fromUtf8(error.what()));
    }
    if (!r) {
        // The reason is for the log; the user reads a sentence of ours.
        velnor::print(QStringLiteral("export failed: ") + r.error);
        ShowToast(zhen(QStringLiteral("导出Flow失败"), QStringLiteral("Failed to export the Flow")), this);
    }
    return r.ok;
}

QCoro::Task<bool> AIFlowDesignHomepage::importFlowFrom(QString path)
{
    QPointer<AIFlowDesignHomepage> self(this);
    // A file of thousands of nodes takes a while to read and check: a worker thread does it,
    // while the page shows that it reads and takes input; nothing saves meanwhile.
    const quint64 ticket = ++m_importTicket;
    m_importReading = true;
    rebuildLoadingState();
    struct Imported {
        velnor::PickedFileCheck file;
        Dashboard::ReadDocument read;
    };
    // Named before the co_await: temporaries inside its expression are not safe with GCC 12.
    QFuture<Imported> work = QtConcurrent::run([path] {
        Imported done;
        velnor::PickedFileRead file = velnor::readPickedFile(path, velnor::kPickedFlowBytes);
        done.file = file.check;
        if (file.check)
            done.read = Dashboard::readFileBytes(file.bytes);
        return done;
    });
    Imported imported = co_await work;
    // A page closed meanwhile, or a later import, drops the read.
    if (!self || ticket != m_importTicket)
        co_return false;
    endImportReading();
    rebuildLoadingState();
    if (!imported.file) {
        velnor::print(QStringLiteral("import failed: cannot read ") + velnor::visibleFileText(path) + QStringLiteral(" ") + imported.file.error);
        zoShowPickedFileRefusal(this, zoPickedFileRefusal(path, imported.file));
        co_return false;
    }
    FlowChart::Batch hold(*m_chart);  // the canvas builds once, for the imported flow as shown
    const FlowResult r = m_dashboard.replaceWithRead(std::move(imported.read));
    if (r && m_contentLoading) {
        // The imported flow replaces the stored one, also while that is still being read.
        ++m_loadTicket;
        endContentLoading();
    }
    if (!r) {
        // The reader's own words (a JSON parser's, say) go to the log only.
        velnor::print(QStringLiteral("import failed: ") + velnor::visibleFileText(path) + QStringLiteral(": ") + r.error);
        ShowToast(zhen(QStringLiteral("文件不是有效的FLOW文件：%1"), QStringLiteral("The file is not a valid FLOW file: %1")).arg(zoPickedFileName(path)), this);
        co_return false;
    }
    // The file holds the flow at zoom 1: bring it to the canvas's zoom, as a load from text does.
    const double z = zoom();
    if (z != 1)
        for (const FlowElementPtr& e : m_dashboard.elements)
            e->setScale(1, z);
    // The document's own place on the canvas may lie anywhere (the load put its first node at the
    // canvas centre, which sends the rest of a wide flow out of sight): the whole flow shows.
    m_dashboard.centreDrawing();
    m_selected = -1;
    // The imported design replaces the one on the service only once saved: leaving asks first.
    markChanged();
    rebuild();
    co_return true;
}

void AIFlowDesignHomepage::exportFlow()
{
    velnor::startTask(exportTask());
}

QCoro::Task<> AIFlowDesignHomepage::exportTask()
{
    QPointer<AIFlowDesignHomepage> self(this);
    const QString suggested = m_flowName + QStringLiteral(".flow");
    QString suggestedName = suggested;
    const QString path = co_await pickSavePath(std::move(suggestedName));
    if (self && !path.isEmpty())
        exportFlowTo(path);
}

void AIFlowDesignHomepage::importFlow()
{
    velnor::startTask(importTask());
}

QCoro::Task<> AIFlowDesignHomepage::importTask()
{
    QPointer<AIFlowDesignHomepage> self(this);
    const QString title = zhen(QStringLiteral("信息"), QStringLiteral("Information"));
    const QString text = zhen(QStringLiteral("导入flow将会覆盖当前的所有设计，是否继续？"),
                              QStringLiteral("Importing the flow will overwrite the current design, continue?"));
    const bool confirmed = co_await flowDesignConfirmed(title, text, this);
    if (!self || !confirmed)
        co_return;
    QCoro::Task<QString> picking = pickOpenPath();
    const QString path = co_await std::move(picking);
    if (!self || path.isEmpty())
        co_return;
    QCoro::Task<bool> importing = importFlowFrom(path);
    co_await std::move(importing);
}

// ---- saving, naming, publishing ----

void AIFlowDesignHomepage::setChanged(bool changed)
{
    if (changed)
        markChanged();
    else
        m_changed = false;
}

void AIFlowDesignHomepage::markChanged()
{
    m_changed = true;
    ++m_changeCount;
}

void AIFlowDesignHomepage::wakeSaveWaiters(bool open)
{
    for (const ZoPending<bool>& waiter : std::exchange(m_saveWaiters, {}))
        waiter.set(open);
}

QCoro::Task<bool> AIFlowDesignHomepage::saveflow()
{
    QPointer<AIFlowDesignHomepage> self(this);
    if (m_saving) {
        // One save at a time, so the service ends with what the page holds last: this one goes
        // once the running one has answered, unless that one stored everything there is.
        while (self && m_saving) {
            ZoPending<bool> turn;
            m_saveWaiters.push_back(turn);
            if (!co_await turn)
                co_return false;  // the page closed
        }
        if (!self)
            co_return false;
        if (!m_changed)
            co_return true;
    }
    m_saving = true;
    // Save shows that a save runs (and takes no press) until the last one has answered.
    ZoBusyMark busy(m_saveButton);
    QCoro::Task<bool> saving = saveOnce();
    const bool ok = co_await std::move(saving);
    if (!self)
        co_return ok;
    m_saving = false;
    wakeSaveWaiters(true);
    co_return ok;
}

QCoro::Task<bool> AIFlowDesignHomepage::saveOnce()
{
    QPointer<AIFlowDesignHomepage> self(this);
    // The stored flow is never overwritten with what is shown before it has been read whole.
    if (isContentLoading() && !co_await contentLoaded())
        co_return false;
    if (m_flowName.isEmpty()) {
        // The service takes no flow without a name: the user hears what is missing.
        ShowToast(zhen(QStringLiteral("请输入名称"), QStringLiteral("Please enter a name")), this);
        co_return false;
    }
    // A flow is never stored without its call id (a new flow gets one with the definitions; when
    // they never came, it gets one now).
    if (m_callId.isEmpty())
        m_callId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // What is sent now: a change marked after this keeps the mark when the save has answered.
    const quint64 sent = m_changeCount;
    // The stored document holds positions and sizes at zoom 1; the canvas goes back to its zoom
    // before the request is sent.
    const double z = zoom();
    m_dashboard.setZoomFactor(1);
    QString content;
    bool written = true;
    try {
        content = m_dashboard.prettyJson();
    } catch (const std::exception& error) {
        velnor::print(QStringLiteral("flow document not written: ") + QString::fromUtf8(error.what()));
        written = false;
    }
    m_dashboard.setZoomFactor(z);
    Velnor_API* api = m_api;
    bool ok = false;
    if (written) {
        QString callid = m_callId, name = m_flowName, alias = m_alias, description = m_description, type = m_flowType;
        ok = co_await api->updateflow(std::move(callid), std::move(name), std::move(content), std::move(alias),
                                      std::move(description), std::move(type));
    }
    if (ok) {
        QString own;
        co_await api->getflowlist(std::move(own));
    }
    if (!self)
        co_return ok;
    if (ok) {
        ShowToast(zhen(QStringLiteral("保存Flow成功"), QStringLiteral("Flow saved successfully")), this);
        if (m_changeCount == sent)
            m_changed = false;
    } else {
        // The changes are still only here: the mark stays, so leaving asks again.
        ShowToast(zhen(QStringLiteral("保存Flow失败"), QStringLiteral("Failed to save Flow")), this);
    }
    rebuild();
    co_return ok;
}

QCoro::Task<> AIFlowDesignHomepage::saveButtonTask()
{
    QPointer<AIFlowDesignHomepage> self(this);
    co_await saveflow();
    if (self)
        rebuild();
}

void AIFlowDesignHomepage::editName()
{
    QPointer<AIFlowDesignHomepage> self(this);
    const Json values{{"name", toStd(m_flowName)}, {"alias", toStd(m_alias)}, {"description", toStd(m_description)}};
    editFlowNameandAlias(m_api, values, [self](const Json& done) {
        if (!self)
            return;
        self->m_flowName = designText(designMember(done, "name"));
        self->m_alias = designText(designMember(done, "alias"));
        self->m_description = designText(designMember(done, "description"));
        // Unsaved until the service has it: leaving asks meanwhile. A save that runs now goes on,
        // and this one follows it.
        self->markChanged();
        velnor::startTask(self->saveButtonTask());
        self->rebuild();
    }, this);
}

void AIFlowDesignHomepage::setPublished(bool on)
{
    m_flowType = afStateAfterPublish(on);
    markChanged();
    velnor::print(QStringLiteral("发布onchange"));
    rebuild();
}

void AIFlowDesignHomepage::setPublic(bool on)
{
    if (m_flowType.isEmpty())
        return;  // only a published flow is made public
    m_flowType = afStateAfterPublic(m_flowType, on);
    markChanged();
    velnor::print(QStringLiteral("公开onchange"));
    rebuild();
}

bool AIFlowDesignHomepage::mayClose()
{
    if (!m_changed || !m_editable)
        return true;
    // Asked once: while the question shows, or Yes's save runs, leaving again adds nothing.
    const bool asking = m_leaveQuestion && !m_leaveQuestion->isFinished();
    if (!asking && !m_leaving)
        velnor::startTask(backTask());
    return false;
}

QCoro::Task<> AIFlowDesignHomepage::backTask()
{
    QPointer<AIFlowDesignHomepage> self(this);
    const QString title = zhen(QStringLiteral("信息"), QStringLiteral("Information"));
    const QString text = zhen(QStringLiteral("Flow已经改变，是否保存"), QStringLiteral("Flow has changed, save it?"));
    std::function<void(int)> none;
    QWidget* host = ZoDialog::hostFor(this);
    const QList<ZoDialog*> open = host ? host->findChildren<ZoDialog*>(Qt::FindDirectChildrenOnly) : QList<ZoDialog*>();
    QCoro::Task<int> asking = ShowMessage(title, text, true, std::move(none), this, true);
    for (ZoDialog* dialog : host ? host->findChildren<ZoDialog*>(Qt::FindDirectChildrenOnly) : QList<ZoDialog*>())
        if (!open.contains(dialog))
            m_leaveQuestion = dialog;
    if (m_flowName.isEmpty() && m_leaveQuestion) {
        // A flow without a name is not offered to be saved: No leaves, Cancel stays to name it.
        if (auto* yes = m_leaveQuestion->findChild<QPushButton*>(QStringLiteral("yes"))) {
            yes->setEnabled(false);
            yes->setToolTip(zhen(QStringLiteral("请输入名称"), QStringLiteral("Please enter a name")));
        }
    }
    const int answer = co_await std::move(asking);
    if (!self)
        co_return;
    if (answer == MessageResult::Yes) {
        m_leaving = true;
        // Closes only once the flow is stored, with what was changed while it was saved too;
        // after a failed save the page stays.
        bool saved = true;
        do {
            QCoro::Task<bool> saving = saveflow();
            saved = co_await std::move(saving);
            if (!self)
                co_return;
        } while (saved && m_changed);
        m_leaving = false;
        if (saved && onFinished)
            onFinished(true);
        co_return;
    }
    if (answer == MessageResult::No && onFinished)
        onFinished(false);
}
