/*
 * Builds a modal sheet that covers its host widget: the sheet itself paints the dimmed backdrop,
 * and a panel along its bottom edge holds an optional header and the content. The close button, a
 * press outside the panel and the layer's callback lead to finish(), which hides the sheet,
 * schedules its deletion and reports through onClosed. The destructor shares the m_finished flag
 * with finish(), so the callback is not run twice. An event filter on the host refits the sheet
 * when the host is resized.
 */
#include "zo_bottom_sheet.h"

#include "zo_common_overlay.h"
#include "zo_layers.h"
#include "service/zo_globalvar.h"
#include "zo_theme.h"
#include "kit/zo_icons.h"

#include "zo_plain_text.h"
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

ZoBottomSheet::ZoBottomSheet(QWidget* context, double heightFactor)
    : QWidget(ZoDialog::hostFor(context)), m_host(ZoDialog::hostFor(context)), m_heightFactor(heightFactor)
{
    setObjectName(QStringLiteral("zo_bottom_sheet"));
    setFocusPolicy(Qt::StrongFocus);
    m_panel = new QFrame(this);
    m_panel->setObjectName(QStringLiteral("zo_sheet_panel"));
    // Opaque: a translucent panel does not compose over a web view's surface on every platform.
    // In the theme's colours, set again when the theme changes with the sheet open.
    zo_theme::follow(m_panel, [panel = m_panel] {
        const zo_theme_color& c = zo_theme::theme();
        panel->setStyleSheet(QStringLiteral("#zo_sheet_panel{background:%1;border:1px solid %2;border-bottom:none;"
                                            "border-top-left-radius:16px;border-top-right-radius:16px;}"
                                            "#zo_sheet_panel QLabel{color:%3;}")
                                 .arg(c.sheet.name(), c.border.name(), c.text.name()));
    });
    auto* column = new QVBoxLayout(m_panel);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    m_header = new QWidget(m_panel);
    auto* header = new QHBoxLayout(m_header);
    header->setContentsMargins(0, 0, 0, 0);
    m_title = zoPlain(new QLabel(m_header));
    m_title->setObjectName(QStringLiteral("sheetTitle"));
    QFont f = m_title->font();
    f.setPointSize(15);
    f.setBold(true);
    m_title->setFont(f);
    header->addWidget(m_title, 1);
    auto* close = new QToolButton(m_header);
    close->setObjectName(QStringLiteral("sheetClose"));
    close->setIcon(zoIcon(ZoIcon::Close));
    close->setAutoRaise(true);
    header->addWidget(close);
    m_header->hide();
    column->addWidget(m_header);
    m_body = new QVBoxLayout();
    m_body->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_body, 1);
    connect(close, &QToolButton::clicked, this, &ZoBottomSheet::finish);
    if (m_host)
        m_host->installEventFilter(this);
    // The second callback turns false as soon as finish() runs, although the object lives on until
    // its deferred deletion.
    zoAddLayer(this, [this] { finish(); }, [this] { return !m_finished; });
    // An explicit hide keeps Qt from showing the sheet together with its host before open() is
    // called.
    hide();
}

ZoBottomSheet::~ZoBottomSheet()
{
    if (m_host)
        m_host->removeEventFilter(this);
    // Reached unfinished when the sheet is deleted directly, for instance along with its parent.
    // The flag is set first, so a finish() called from the callback returns at once.
    if (!m_finished) {
        m_finished = true;
        if (onClosed)
            onClosed();
    }
}

void ZoBottomSheet::setTitle(const QString& title)
{
    m_title->setText(title);
    m_header->show();
}

void ZoBottomSheet::setContent(QWidget* content)
{
    content->setParent(m_panel);
    m_body->addWidget(content);
}

void ZoBottomSheet::fitHost()
{
    if (!m_host)
        return;
    setGeometry(m_host->rect());
    // The fraction is cut off: a host 801 high with a factor of 0.5 gives a panel 400 high that
    // starts at y = 401 and still ends at the bottom edge.
    const int h = int(height() * m_heightFactor);
    m_panel->setGeometry(0, height() - h, width(), h);
}

void ZoBottomSheet::open()
{
    fitHost();
    show();
    raise();
    // The keyboard comes into the sheet, unless its content took it as it showed.
    QWidget* focused = window()->focusWidget();
    if (!focused || !isAncestorOf(focused))
        setFocus();
}

void ZoBottomSheet::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    hide();
    // The callback is moved to a local and called last, so it may even delete the sheet: nothing
    // here touches a member afterwards.
    auto done = std::move(onClosed);
    onClosed = nullptr;
    deleteLater();
    if (done)
        done();
}

bool ZoBottomSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_host && event->type() == QEvent::Resize)
        fitHost();
    return QWidget::eventFilter(watched, event);
}

void ZoBottomSheet::mousePressEvent(QMouseEvent* event)
{
    // Presses that the panel's widgets leave unhandled travel up to here too, hence the test
    // against the panel's area.
    if (!m_panel->geometry().contains(event->position().toPoint()))
        finish();
}

void ZoBottomSheet::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 90));
}
