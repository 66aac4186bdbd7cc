/*
 * Draws a list of texts it doesn't own and turns clicks into the owner's callbacks. rebuild()
 * discards the whole layout content and makes it again from the list behind m_values, so that list
 * must still exist whenever rebuild() runs.
 */
#include "af_string_rows.h"

#include "common/zo_common_controls.h"
#include "common/zo_globalvar.h"
#include "common/zo_icons.h"
#include "gen_l10n/app_localizations.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

Af_StringRows::Af_StringRows(const QStringList* values, const QString& title, std::function<void()> onAdd,
                             std::function<void(const QString&)> onEdit, std::function<void(const QString&)> onDelete,
                             QWidget* parent)
    : QWidget(parent), m_values(values), m_title(title), m_onAdd(std::move(onAdd)), m_onEdit(std::move(onEdit)),
      m_onDelete(std::move(onDelete))
{
    m_rows = new QVBoxLayout(this);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(2);
    rebuild();
}

void Af_StringRows::rebuild()
{
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Deletion is put off because rebuild() may run inside a callback started by one of
            // these very buttons. deleteLater() leaves the old row alive until control is back in
            // the event loop, and hide() keeps it from showing beside the new rows meanwhile.
            w->hide();
            w->deleteLater();
        }
        // takeAt() hands over the layout item, which is separate from its widget; the trailing
        // stretch has an item but no widget.
        delete item;
    }
    const zo_theme_color& c = zo_theme::theme();
    for (const QString& text : *m_values) {
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("stringRow"));
        row->setFixedHeight(23);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(2);
        auto* label = new QLabel(row);
        label->setObjectName(QStringLiteral("stringText"));
        label->setText(text);
        label->setToolTip(text);
        label->setMinimumWidth(10);
        label->setStyleSheet(QStringLiteral("border:1px solid %1;padding:0 3px;").arg(c.border.name()));
        h->addWidget(label, 94);
        if (m_onEdit) {
            // The text is captured by value, so the button still reports its own row after the
            // list has changed. Two equal texts report the same string.
            auto* edit = new Zo_IconButton(20, 20, zoIcon(ZoIcon::Edit), 14, [this, text] { m_onEdit(text); }, row);
            edit->setObjectName(QStringLiteral("stringEdit"));
            h->addWidget(edit, 3);
        }
        auto* del = new Zo_IconButton(20, 20, zoIcon(ZoIcon::Delete, c.deleteIcon), 14, [this, text] { m_onDelete(text); }, row);
        del->setObjectName(QStringLiteral("stringDelete"));
        h->addWidget(del, 3);
        m_rows->addWidget(row);
    }
    auto* add = new QPushButton(zhen(QStringLiteral("添加"), QStringLiteral("Add")) + m_title, this);
    add->setObjectName(QStringLiteral("stringAdd"));
    add->setFlat(true);
    add->setCursor(Qt::PointingHandCursor);
    connect(add, &QPushButton::clicked, this, [this] {
        if (m_onAdd)
            m_onAdd();
    });
    m_rows->addWidget(add, 0, Qt::AlignHCenter);
    m_rows->addStretch();
}
