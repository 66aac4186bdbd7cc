/*
 * Shows recordings as a tree of days under a header with an import button, taking its nodes from
 * the state object's controller. The first time the widget is shown it starts a reload, and
 * refresh() starts another on demand. The tree calls back into buildRow for each row's widget, and
 * a tapped node goes to the player. Reloads and imports run as coroutines that hold guarded
 * pointers, because the widget or state may be destroyed while they wait.
 */
#include "zo_filelist.h"

#include "zo_chat_rows.h"
#include "zo_fileimport.h"
#include "zo_filelist_state.h"
#include "zo_kavo_player.h"

#include "common/zo_api.h"
#include "common/zo_common_toast.h"
#include "common/zo_globalvar.h"
#include "common/zo_json.h"
#include "common/zo_task.h"
#include "gen_l10n/app_localizations.h"
#include "zo_widget/zo_treeview.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The owner of a recording row: a pen's name from the user's devices, else the path's first piece.
QString ownerName(const Velnor_API* api, const QString& filePath)
{
    QString owner = filePath;
    // Leading slashes go first, or the first section would be empty: "/pen7/a/b" becomes
    // "pen7/a/b" and then "pen7".
    while (owner.startsWith(QLatin1Char('/')))
        owner.remove(0, 1);
    owner = owner.section(QLatin1Char('/'), 0, 0);
    // "APP" is never looked up among the devices. A piece that matches no device, or whose device
    // has no name, is shown as it stands.
    if (owner != QLatin1String("APP") && api) {
        const std::string id = toStd(owner);
        for (const Json& d : api->userDevices)
            if (d.is_object() && d.value("id", Json()) == Json(id))
                return jsonString(d, "name", owner);
    }
    return owner;
}

}  // namespace

Velnor_FileList::Velnor_FileList(Velnor_API* api, const QString&, const QString&, QWidget* parent)
    : QWidget(parent), m_api(api), m_state(new Velnor_FileListState(api, this))
{
    setObjectName(QStringLiteral("Velnor_FileList"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = new QLabel(zhen(QStringLiteral("我的文件"), QStringLiteral("Files")), this);
    header->setObjectName(QStringLiteral("fileListHeader"));
    QFont f = header->font();
    f.setPointSize(14);
    f.setBold(true);
    header->setFont(f);
    header->setContentsMargins(16, 8, 16, 8);
    auto* headerRow = new QHBoxLayout;
    headerRow->addWidget(header, 1);
    auto* importButton = new QPushButton(zhen(QStringLiteral("导入录音笔文件"), QStringLiteral("Import Recorder Files")), this);
    importButton->setObjectName(QStringLiteral("importPenDrive"));
    connect(importButton, &QPushButton::clicked, this, [this] { importFromPen(); });
    headerRow->addWidget(importButton);
    headerRow->addSpacing(12);
    layout->addLayout(headerRow);
    // The state must exist before this line, since the tree is built on its controller.
    m_tree = new ZoTreeView([this](QWidget* p, const TreeNodePtr& n) { return buildRow(p, n); }, m_state->controller(), {},
                            this);
    m_tree->setObjectName(QStringLiteral("fileTree"));
    // A recording opens in the player; what the player changed shows when it closes.
    connect(m_tree, &ZoTreeView::nodeTapped, this, [this](const TreeNodePtr& node) {
        // The player calls back when it closes, which may be after the state is gone, so the
        // callback holds a guarded pointer.
        QPointer<Velnor_FileListState> state(m_state);
        openRecordingPlayer(m_api, node, this, [state] {
            if (state)
                state->rebuild();
        });
    });
    layout->addWidget(m_tree, 1);

    QPointer<Velnor_FileList> self(this);
    connect(m_state, &Velnor_FileListState::uploadFailed, this, [self](const QString& name) {
        if (self)
            ShowToast(zhen(QStringLiteral("上传失败：%1"), QStringLiteral("Upload failed: %1")).arg(name), self);
    });
}

void Velnor_FileList::refresh()
{
    // The pointer is a parameter and not a capture: a coroutine copies its parameters into its own
    // frame, while captures would die with this temporary lambda at the first suspension.
    velnor::startTask([](QPointer<Velnor_FileListState> state) -> QCoro::Task<> {
        if (!state)
            co_return;
        QCoro::Task<bool> reload = state->reload();
        co_await std::move(reload);
    }(QPointer<Velnor_FileListState>(m_state)));
}

void Velnor_FileList::importFromPen()
{
    velnor::startTask([](QPointer<Velnor_FileList> self) -> QCoro::Task<> {
        if (!self)
            co_return;
        QCoro::Task<QString> pick = pickPenDriveFolder(self);
        const QString root = co_await std::move(pick);
        // The list may have been destroyed while the folder was being picked, so the pointer is
        // tested again before its members are used.
        if (!self)
            co_return;
        QCoro::Task<> import = importPenDrive(self->m_api, self->m_state, self, root);
        co_await std::move(import);
    }(QPointer<Velnor_FileList>(this)));
}

void Velnor_FileList::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (!m_loaded) {
        // Set before the reload starts, so hiding and showing the widget again does not load a
        // second time.
        m_loaded = true;
        refresh();
    }
}

QWidget* Velnor_FileList::buildRow(QWidget* parent, const TreeNodePtr& node)
{
    const zo_theme_color& pal = zo_theme::theme();
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    // The indent follows the depth: level 1 starts at 16 pixels, level 2 at 32.
    h->setContentsMargins(16 * node->level, 2, 12, 2);
    h->setSpacing(8);

    // A node without an audio address is a day heading. It returns early, with an arrow for its
    // open state and no trailing widgets.
    if (node->audioUrl.isEmpty()) {
        auto* arrow = new QLabel(node->expanded ? QStringLiteral("▾") : QStringLiteral("▸"), row);
        auto* day = new QLabel(node->label, row);
        day->setObjectName(QStringLiteral("dayLabel"));
        QFont f = day->font();
        f.setBold(true);
        day->setFont(f);
        h->addWidget(arrow);
        h->addWidget(day, 1);
        return row;
    }

    // Not awaited: the row is built at once from whatever text the node holds now.
    velnor::startTask(m_state->getNodeText(node));
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    // A title wins if it is not empty, then the text unless it is null, then the label. An empty
    // text that is not null therefore still hides the label.
    const QString heading = !node->title.isEmpty() ? node->title : !node->text.isNull() ? node->text : node->label;
    // Line breaks become spaces so that the heading stays on one line.
    auto* title = new ZoElidedLabel(QString(heading).replace(QLatin1Char('\n'), QLatin1Char(' ')), row);
    title->setObjectName(QStringLiteral("rowTitle"));
    QFont tf = title->font();
    tf.setPointSize(12);
    title->setFont(tf);
    column->addWidget(title);

    const QString dayLabel = node->parent ? node->parent->label : QString();
    // With day "2025-01-02", label "10:20" and path "APP/x" this reads "2025-01-02 10:20  #APP".
    QString detail = dayLabel + QLatin1Char(' ') + node->label + QStringLiteral("  #") + ownerName(m_api, node->filePath);
    const Json* payload = node->map();
    if (payload && payload->value("localimport", false))
        detail += QStringLiteral("  #") + zhen(QStringLiteral("本地文件"), QStringLiteral("Local file"));
    auto* info = new ZoElidedLabel(detail, row);
    info->setObjectName(QStringLiteral("rowDetail"));
    QFont sf = info->font();
    sf.setPointSize(8);
    info->setFont(sf);
    QPalette p = info->palette();
    p.setColor(QPalette::WindowText, pal.accent);
    info->setPalette(p);
    column->addWidget(info);
    h->addLayout(column, 1);
    // Each factory gets the row as parent and may return null to add nothing.
    for (const auto& make : node->trailing)
        if (QWidget* w = make(row))
            h->addWidget(w, 0, Qt::AlignVCenter);
    return row;
}
