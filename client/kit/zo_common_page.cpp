#include "zo_common_page.h"

#include "zo_common_overlay.h"
#include "zo_common_toast.h"
#include "zo_layers.h"
#include "service/zo_globalvar.h"
#include "service/zo_memory.h"
#include "zo_theme.h"
#include "kit/zo_icons.h"
#include "state/root_state.h"

#include "zo_plain_text.h"
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmapCache>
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
    if (!title.isNull()) {
        auto* bar = new QWidget(this);
        bar->setObjectName(QStringLiteral("appBar"));
        bar->setFixedHeight(48);
        bar->setAutoFillBackground(true);
        auto* row = new QHBoxLayout(bar);
        row->setContentsMargins(8, 0, 8, 0);
        m_back = new QToolButton(bar);
        m_back->setObjectName(QStringLiteral("back"));
        m_back->setIcon(zoIcon(ZoIcon::Back));
        m_back->setAutoRaise(true);
        row->addWidget(m_back);
        m_title = zoPlain(new QLabel(title, bar));
        m_title->setObjectName(QStringLiteral("pageTitle"));
        QFont f = m_title->font();
        f.setPointSize(14);
        m_title->setFont(f);
        row->addWidget(m_title, 1);
        column->addWidget(bar);
    }
    page->setParent(this);
    column->addWidget(page, 1);
    if (m_back)
        connect(m_back, &QToolButton::clicked, this, &ZoFullPage::leave);
    if (m_host) {
        m_host->installEventFilter(this);
        setGeometry(m_host->rect());
    } else {
        resize(900, 700);
    }
    // The system back reaches the page when nothing lies over it: a sheet, a popup or a dialog
    // opened on it takes it first.
    zoAddLayer(this, [this] { goBack(); }, [this] { return !m_closed; });
}

void ZoFullPage::takeKeyboard()
{
    QWidget* focused = window()->focusWidget();
    if (focused && isAncestorOf(focused)) {
        // Taken as the page showed over it.
        if (!m_focusBefore)
            m_focusBefore = zoKeyboardBefore(this);
        return;
    }
    if (focused && focused != this)
        m_focusBefore = focused;
    setFocus(Qt::OtherFocusReason);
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
    // The pieces the style drew for the page's controls are kept under keys made of the page's
    // palettes, which go with it: nothing draws them again. What else the page left in caches
    // (pictures, formulas) goes once the user has settled on the page below.
    QPixmapCache::clear();
    // What the style drew meanwhile for the screens shown since (a tab, the page below) goes with
    // the other caches: a screen shown again draws its pieces anew.
    static const bool registered = [] {
        zoAddCacheRelease([] { QPixmapCache::clear(); });
        return true;
    }();
    Q_UNUSED(registered);
    zoReleaseCachesSoon();
    if (!m_closed) {
        m_closed = true;
        if (onClosed)
            onClosed();
    }
}

void ZoFullPage::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    const bool first = !m_closed;
    m_closed = true;
    // The keyboard goes back to the page below (where it was before this one came), not to
    // whatever comes next in the window's focus chain.
    QWidget* focused = window()->focusWidget();
    if (!focused || focused == this || isAncestorOf(focused)) {
        if (m_focusBefore && m_focusBefore->isVisible() && m_focusBefore->isEnabled() && !isAncestorOf(m_focusBefore))
            m_focusBefore->setFocus(Qt::OtherFocusReason);
        else if (ZoFullPage* below = top(m_host))
            below->setFocus(Qt::OtherFocusReason);
    }
    if (first) {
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

QAbstractButton* ZoFullPage::backButton() const
{
    if (m_back && m_back->isVisibleTo(this))
        return m_back;
    // A page with a bar of its own (several, when it holds pages of its own: the topmost).
    QAbstractButton* best = nullptr;
    int bestY = 0;
    for (QToolButton* b : findChildren<QToolButton*>(QStringLiteral("pageBack"))) {
        if (!b->isVisibleTo(this))
            continue;
        const int y = b->mapTo(this, QPoint(0, 0)).y();
        if (!best || y < bestY) {
            best = b;
            bestY = y;
        }
    }
    return best;
}

void ZoFullPage::holdBack(const QString& reason)
{
    m_heldFor = reason;
}

bool ZoFullPage::saysWhyHeld()
{
    if (m_heldFor.isEmpty())
        return false;
    // Asked again while it still shows, the toast is not shown twice.
    for (ZoToast* toast : window()->findChildren<ZoToast*>())
        if (!toast->isHidden() && toast->text() == m_heldFor)
            return true;
    ShowToast(m_heldFor, this);
    return true;
}

ZoFullPage* ZoFullPage::of(QWidget* widget)
{
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (auto* page = qobject_cast<ZoFullPage*>(w))
            return page;
    return nullptr;
}

void ZoFullPage::goBack()
{
    if (saysWhyHeld())
        return;
    QAbstractButton* back = backButton();
    if (back && back != m_back && back->isEnabled())
        back->click();
    else
        leave();
}

void ZoFullPage::leave()
{
    if (m_closed || saysWhyHeld())
        return;
    if (mayClose && !mayClose())
        return;
    close();
}

ZoFullPage* ZoFullPage::top(QWidget* context)
{
    QWidget* host = context ? ZoDialog::hostFor(context) : nullptr;
    if (!host)
        return nullptr;
    // Children are kept in stacking order, the one in front last.
    const QObjectList& children = host->children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        auto* page = qobject_cast<ZoFullPage*>(*it);
        if (page && page->isVisible() && !page->m_closed)
            return page;
    }
    return nullptr;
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
    full->takeKeyboard();
    return full;
}
