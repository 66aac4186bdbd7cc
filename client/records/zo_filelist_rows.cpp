/*
 * Builds the widgets of the recordings tree on demand: a node without an audio address becomes a
 * day heading, and one with an address becomes a recording row. drawInto gives the tree both the
 * builder and the matching heights. Rows are disposable, so whatever must outlast a rebuild (check
 * mark, device type, preview text) is kept on the node. Building a recording row also starts its
 * preview fetch; when the text arrives, the state sets the roots again and the heading can show
 * it.
 */
#include "zo_filelist_rows.h"

#include "smartchat/zo_chat_rows.h"
#include "devices/zo_devices.h"
#include "zo_filelist_state.h"
#include "zo_recording_names.h"

#include "service/zo_api.h"
#include "service/zo_json.h"
#include "service/zo_task.h"
#include "service/zo_globalvar.h"
#include "kit/zo_plain_text.h"
#include "kit/zo_theme.h"
#include "gen_l10n/app_localizations.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace rec = velnor::recording;

namespace {

struct RecordingOwner {
    QString name;
    QString type;
    bool known = false;  // one of the user's pens
};

// The owner of a recording row: a pen of the user's devices by the path's first piece, else the
// piece itself as a recording pen.
RecordingOwner recordingOwner(const Velnor_API* api, const QString& filePath)
{
    const QString owner = rec::ownerOf(filePath);
    if (owner != QLatin1String("APP") && api && api->userDevices.is_array() && !api->userDevices.empty()) {
        for (const Json& d : api->userDevices)
            if (d.is_object() && jsonValueText(d, "id") == owner)
                return {jsonValueText(d, "name"), jsonValueText(d, "devtype"), true};
    }
    // For "/A7/2025-05-01/12.wav" with no pen "A7" listed, the row shows "#A7" with the Kavo
    // picture; known stays false, so build does not store this assumed type on the node.
    return {owner, QStringLiteral("Kavo")};
}

}  // namespace

Velnor_RecordingRows::Velnor_RecordingRows(Velnor_API* api, Velnor_FileListState* state) : m_api(api), m_state(state) {}

int Velnor_RecordingRows::height(const TreeNodeData& node)
{
    // Must test the same field as build, or a row would get the other kind's height.
    return node.audioUrl.isEmpty() ? kDayRowHeight : kRecordingRowHeight;
}

void Velnor_RecordingRows::drawInto(ZoTreeView* tree, std::shared_ptr<const Velnor_RecordingRows> rows)
{
    // The builder shares ownership of the rows object, so it stays valid as long as the tree keeps
    // the builder; a changed selectMode shows only in rows built afterwards.
    tree->setItemBuilder([rows](QWidget* p, const TreeNodePtr& n) { return rows->build(p, n); });
    tree->setRowHeight(&Velnor_RecordingRows::height);
}

QWidget* Velnor_RecordingRows::build(QWidget* parent, const TreeNodePtr& node) const
{
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    // A day (level 1) is indented 16 pixels, a recording (level 2) 32.
    h->setContentsMargins(16 * node->level, 2, 12, 2);
    h->setSpacing(8);

    if (node->audioUrl.isEmpty()) {
        auto* arrow = new QLabel(node->expanded ? QStringLiteral("▾") : QStringLiteral("▸"), row);
        auto* day = zoPlain(new QLabel(node->label, row));
        day->setObjectName(QStringLiteral("dayLabel"));
        QFont f = day->font();
        f.setBold(true);
        day->setFont(f);
        h->addWidget(arrow);
        h->addWidget(day, 1);
        return row;
    }

    const RecordingOwner owner = recordingOwner(m_api, node->filePath);
    // Done before the preview is asked for: applyPreviewText fills in a type only where none is
    // set, so the pen's own type wins.
    if (owner.known && node->devtype.isEmpty())
        node->devtype = owner.type;
    // Cheap to repeat on every build: getNodeText returns at once for a local file, a text already
    // there or a fetch already tried.
    if (m_state)
        velnor::startTask(m_state->getNodeText(node));

    if (selectMode) {
        auto* box = new QCheckBox(row);
        box->setObjectName(QStringLiteral("rowCheck"));
        box->setChecked(node->checked);
        QObject::connect(box, &QCheckBox::toggled, row, [node](bool on) { node->checked = on; });
        h->addWidget(box);
    }

    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    // The text is tested for null, not for emptiness: null means there is no preview, and the time
    // label stands in.
    const QString heading = !node->title.isEmpty() ? node->title : !node->text.isNull() ? node->text : node->label;
    auto* title = new ZoElidedLabel(QString(heading).replace(QLatin1Char('\n'), QLatin1Char(' ')), row);
    title->setObjectName(QStringLiteral("rowTitle"));
    QFont tf = title->font();
    tf.setPointSize(17);
    title->setFont(tf);
    column->addWidget(title);

    // Two detail lines: the day and the row's label; then the pen's picture and tags.
    const QString dayLabel = node->parent ? node->parent->label : QString();
    auto* when = new ZoElidedLabel(dayLabel + QLatin1Char(' ') + node->label, row);
    when->setObjectName(QStringLiteral("rowTime"));
    QFont sf = when->font();
    sf.setPointSize(10);
    when->setFont(sf);
    column->addWidget(when);
    auto* infoRow = new QHBoxLayout;
    infoRow->setSpacing(4);
    auto* picture = new QLabel(row);
    picture->setFixedSize(14, 14);
    // The owner's type covers nodes whose own type is still empty because the pen is unknown.
    picture->setPixmap(deviceTypePicture(!node->devtype.isEmpty() ? node->devtype : owner.type, 14));
    infoRow->addWidget(picture);
    QString tags = QStringLiteral("#") + owner.name;
    const Json* payload = node->map();
    if (payload && payload->value("localimport", false))
        tags += QStringLiteral("  #") + zhen(QStringLiteral("本地文件"), QStringLiteral("Local file"));
    auto* info = new ZoElidedLabel(tags, row);
    info->setObjectName(QStringLiteral("rowDetail"));
    info->setFont(sf);
    QPalette p = info->palette();
    p.setColor(QPalette::WindowText, zo_theme::accentText());  // the accent in a shade readable on the row
    info->setPalette(p);
    infoRow->addWidget(info, 1);
    column->addLayout(infoRow);
    h->addLayout(column, 1);
    // Each factory makes a fresh widget for this row; an upload ring continues across rebuilds
    // because its notifier is shared, not the widget.
    for (const auto& make : node->trailing)
        if (QWidget* w = make(row))
            h->addWidget(w, 0, Qt::AlignVCenter);
    h->addSpacing(16);
    return row;
}
