#include "zo_common_page.h"

#include "zo_common_overlay.h"
#include "service/zo_globalvar.h"
#include "zo_theme.h"
#include "kit/zo_icons.h"
#include "state/root_state.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

ZoFullPage::ZoFullPage(QWidget* context, QWidget* page, const QString& title)
    : QWidget(ZoDialog::hostFor(context)), m_host(ZoDialog::hostFor(context)), m_page(page)
{
    setObjectName(QStringLiteral("zo_full_page"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAutoFillBackground(true);
    applyTheme();
    // A light/dark switch made on the page itself redraws it at once.
    connect(&rootStore(), &RootStore::themeChanged, this, &ZoFullPage::applyTheme);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // A page that brings its own bar is pushed with a null title.
    m_title = nullptr;
    QToolButton* back = nullptr;
    if (!title.isNull()) {
        auto* bar = new QWidget(this);
        bar->setObjectName(QStringLiteral("appBar"));
        bar->setFixedHeight(48);
        bar->setAutoFillBackground(true);
        auto* row = new QHBoxLayout(bar);
        row->setContentsMargins(8, 0, 8, 0);
        back = new QToolButton(bar);
        back->setObjectName(QStringLiteral("back"));
        back->setIcon(zoIcon(ZoIcon::Back));
        back->setAutoRaise(true);
        row->addWidget(back);
        m_title = new QLabel(title, bar);
        m_title->setObjectName(QStringLiteral("pageTitle"));
        QFont f = m_title->font();
        f.setPointSize(14);
        m_title->setFont(f);
        row->addWidget(m_title, 1);
        column->addWidget(bar);
    }
    page->setParent(this);
    column->addWidget(page, 1);
    if (back)
        connect(back, &QToolButton::clicked, this, &QWidget::close);
    if (m_host) {
        m_host->installEventFilter(this);
        setGeometry(m_host->rect());
    } else {
        resize(900, 700);
    }
}

void ZoFullPage::applyTheme()
{
    setPalette(zo_theme::pagePalette(palette()));
}

void ZoFullPage::setTitleWidget(QWidget* bar)
{
    auto* row = static_cast<QHBoxLayout*>(m_title->parentWidget()->layout());
    m_title->hide();
    bar->setParent(m_title->parentWidget());
    row->addWidget(bar, 1);
    bar->show();
}

ZoFullPage::~ZoFullPage()
{
    if (m_host)
        m_host->removeEventFilter(this);
    if (!m_closed) {
        m_closed = true;
        if (onClosed)
            onClosed();
    }
}

void ZoFullPage::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (!m_closed) {
        m_closed = true;
        if (auto done = std::move(onClosed))
            done();
    }
}

bool ZoFullPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_host && event->type() == QEvent::Resize)
        setGeometry(m_host->rect());
    return QWidget::eventFilter(watched, event);
}

void ZoFullPage::popToRoot(QWidget* context)
{
    QWidget* host = ZoDialog::hostFor(context);
    if (!host)
        return;
    const auto pages = host->findChildren<ZoFullPage*>(Qt::FindDirectChildrenOnly);
    for (ZoFullPage* p : pages)
        p->close();
}

ZoFullPage* pushPage(QWidget* context, QWidget* page, const QString& title)
{
    auto* full = new ZoFullPage(context, page, title);
    full->show();
    full->raise();
    return full;
}
