#include "zo_page.h"

#include "kit/zo_common_page.h"
#include "service/zo_globalvar.h"
#include "zo_theme.h"
#include "zo_icons.h"

#include "zo_plain_text.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QToolButton>

void zoPushPage(QWidget* page, QWidget* context)
{
    page->setAttribute(Qt::WA_StyledBackground, true);
    // Every widget on the page stands on the page's colour, but scroll bars and menus: a background
    // from a style sheet would have scroll bars drawn the old way, with a hatched track, and menus
    // without their frame, instead of in the theme.
    if (page->styleSheet().isEmpty())
        zo_theme::follow(page, [page] {
            page->setStyleSheet(QStringLiteral("* { background: %1; } QScrollBar, QMenu { background: none; }")
                                    .arg(zo_theme::theme().background.name()));
        });
    // The page brings its own bar; it stacks with every other pushed page, so going back to the
    // root (or a restart) closes it too.
    pushPage(context, page, QString());
    page->setFocus();
}

void zoPopPage(QWidget* page)
{
    if (!page)
        return;
    if (auto* full = qobject_cast<ZoFullPage*>(page->parentWidget())) {
        full->close();
        return;
    }
    page->hide();
    page->deleteLater();
}

Zo_PageBar::Zo_PageBar(const QString& title, QWidget* page, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pageBar"));
    setFixedHeight(56);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(8, 0, 16, 0);
    m_back = new QToolButton(this);
    m_back->setObjectName(QStringLiteral("pageBack"));
    m_back->setIcon(zoIcon(ZoIcon::Back));
    m_back->setIconSize(QSize(24, 24));
    m_back->setAutoRaise(true);
    m_back->setCursor(Qt::PointingHandCursor);
    QPointer<QWidget> target(page);
    // Pressed by the user: the page is left as every pushed page is, asking its content first.
    connect(m_back, &QToolButton::clicked, this, [target] {
        if (auto* full = target ? qobject_cast<ZoFullPage*>(target->parentWidget()) : nullptr)
            full->leave();
        else
            zoPopPage(target);
    });
    m_back->setVisible(page != nullptr);
    m_title = zoPlain(new QLabel(title, this));
    m_title->setObjectName(QStringLiteral("pageTitle"));
    zo_theme::follow(m_title, [title = m_title] {
        title->setStyleSheet(QStringLiteral("color: %1; background: transparent; font-size: 20px;").arg(zo_theme::theme().text.name()));
    });
    m_row->addWidget(m_back);
    m_row->addWidget(m_title, 1);
}

void Zo_PageBar::addAction(QWidget* action)
{
    action->setParent(this);
    m_row->addWidget(action);
}

ZoFlowLayout::ZoFlowLayout(QWidget* parent, int spacing) : QLayout(parent), m_gap(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

ZoFlowLayout::~ZoFlowLayout()
{
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void ZoFlowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

QLayoutItem* ZoFlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

void ZoFlowLayout::clear()
{
    while (QLayoutItem* item = takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

void ZoFlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

QSize ZoFlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem* item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

int ZoFlowLayout::arrange(const QRect& rect, bool apply) const
{
    const QMargins m = contentsMargins();
    const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        QSize hint = item->sizeHint();
        if (item->hasHeightForWidth())
            hint.setHeight(item->heightForWidth(hint.width()));
        if (x + hint.width() > area.right() + 1 && lineHeight > 0) {
            x = area.x();
            y += lineHeight + m_gap;
            lineHeight = 0;
        }
        if (apply)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + m_gap;
        lineHeight = std::max(lineHeight, hint.height());
    }
    return y + lineHeight - rect.y() + m.bottom();
}
