/*
 * Shows a list of strings as rows with a text cell and icons, followed by an add button. The view
 * does not change the list itself: a click calls the owner's callback, with the row's text for
 * edit and delete. The constructor draws the rows once from the controller, and later changes to
 * the list appear at the next redraw().
 */
#include "zo_strings_list.h"

#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "kit/zo_icons.h"
#include "gen_l10n/app_localizations.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A one-line text cut with an ellipsis at whatever width the row gives it.
class StringListCell : public QLabel {
public:
    StringListCell(const QString& text, QWidget* parent) : QLabel(parent), m_full(text)
    {
        // Lets the row shrink the cell below the width of its text.
        setMinimumWidth(1);
        setTextFormat(Qt::PlainText);
        setToolTip(text);
        QLabel::setText(text);
    }

protected:
    // Shortens from the full text each time, so a cell that grows again regains what was cut.
    void resizeEvent(QResizeEvent* e) override
    {
        QLabel::resizeEvent(e);
        QLabel::setText(fontMetrics().elidedText(m_full, Qt::ElideRight, std::max(0, contentsRect().width())));
    }

private:
    QString m_full;
};

}  // namespace

StringListView::StringListView(StringListViewController* controller, QString title, std::function<void()> onAdd,
                               std::function<void(const QString&)> onEdit, std::function<void(const QString&)> onDelete,
                               QWidget* parent)
    : QWidget(parent), m_controller(controller), m_title(std::move(title)), m_onAdd(std::move(onAdd)),
      m_onEdit(std::move(onEdit)), m_onDelete(std::move(onDelete))
{
    setObjectName(QStringLiteral("stringListView"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(4);
    redraw();
}

// Takes a copy of the controller's strings; without a controller just the add button is drawn.
void StringListView::redraw()
{
    while (QLayoutItem* item = m_column->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            // Deletion is deferred because a row's own click may lead here through the owner's
            // callback.
            w->deleteLater();
        }
        delete item;
    }
    const QStringList texts = m_controller ? m_controller->value : QStringList();
    const QString border = zo_theme::theme().border.name();
    for (const QString& text : texts) {
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("stringRow"));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(0);
        auto* cell = new StringListCell(text, row);
        cell->setObjectName(QStringLiteral("stringText"));
        cell->setStyleSheet(QStringLiteral("QLabel { border: 1px solid %1; padding: 2px 4px; }").arg(border));
        h->addWidget(cell, 94);
        auto icon = [&](ZoIcon which, const QString& name, std::function<void(const QString&)> action) {
            auto* b = new QToolButton(row);
            b->setObjectName(name);
            b->setAutoRaise(true);
            b->setIcon(zoIcon(which));
            b->setIconSize(QSize(14, 14));
            b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            // The text and the callback are captured by value, as the loop's variables are gone by
            // the time of a click. Rows with equal texts look the same to the callback, which gets
            // no index.
            connect(b, &QToolButton::clicked, this, [action, text] {
                if (action)
                    action(text);
            });
            h->addWidget(b, 3);
        };
        // Without an edit callback the icon is left out, whereas the delete icon is drawn
        // regardless and does nothing when its callback is empty.
        if (m_onEdit)
            icon(ZoIcon::Edit, QStringLiteral("stringEdit"), m_onEdit);
        icon(ZoIcon::Delete, QStringLiteral("stringDelete"), m_onDelete);
        m_column->addWidget(row);
    }
    auto* add = new QPushButton(zhen(QStringLiteral("添加"), QStringLiteral("Add")) + m_title, this);
    add->setObjectName(QStringLiteral("stringAdd"));
    add->setFlat(true);
    connect(add, &QPushButton::clicked, this, [this] {
        if (m_onAdd)
            m_onAdd();
    });
    m_column->addWidget(add);
}
