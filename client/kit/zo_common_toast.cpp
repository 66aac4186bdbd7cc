/*
 * Shows short messages as frames laid over a host widget and puts text on the clipboard,
 * confirming with such a message. The constructor builds the row, fits the text to two lines,
 * sizes the frame and then places it through slideIn(), in that order because placement needs the
 * final height. Top-right toasts find their height from the resting places of their visible
 * siblings and then from the controls they would cover; centred ones follow the host's resizes
 * instead. close() is the common end, reached by a timer or by the caller, and the toast deletes
 * itself after it.
 */
#include "zo_common_toast.h"

#include "gen_l10n/app_localizations.h"
#include "zo_common_overlay.h"
#include "service/zo_globalvar.h"
#include "service/zo_reply.h"
#include "zo_theme.h"
#include "kit/zo_progress.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>
#include <vector>

// Wraps the text as the label would, returns it whole if it fits, and otherwise rebuilds the last
// permitted line from all the remaining text. Needs `lines` to be at least 1, since the cut
// indexes piece `lines - 1`.
QString elideToLines(const QString& text, const QFont& font, int width, int lines)
{
    // One wrapped line. The paragraph number and start offset let the cut go back to the unwrapped
    // text and take everything from there on.
    struct Piece {
        int paragraph;
        int start;
        QString text;
    };
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    std::vector<Piece> visual;
    for (int p = 0; p < paragraphs.size(); ++p) {
        QTextLayout layout(paragraphs[p], font);
        QTextOption option;
        // A word longer than the width is broken inside, so an unspaced run still wraps.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        bool any = false;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width must be set before the length is read: setting it is what decides where
            // the line breaks.
            line.setLineWidth(width);
            visual.push_back({p, line.textStart(), paragraphs[p].mid(line.textStart(), line.textLength())});
            any = true;
        }
        layout.endLayout();
        // A paragraph that gave no line still counts as one, so blank lines use up the allowance.
        if (!any)
            visual.push_back({p, 0, QString()});
    }
    QStringList out;
    if (int(visual.size()) <= lines) {
        for (const Piece& v : visual)
            out << v.text.trimmed();
        return out.join(QLatin1Char('\n'));
    }
    for (int i = 0; i < lines - 1; ++i)
        out << visual[size_t(i)].text.trimmed();
    // The last line holds everything that is left, cut with an ellipsis.
    const Piece& cut = visual[size_t(lines - 1)];
    // Later paragraphs are joined on with spaces. With two lines allowed, "a", "b", "c" on
    // separate lines become "a" and "b c…".
    QString rest = paragraphs[cut.paragraph].mid(cut.start);
    for (int p = cut.paragraph + 1; p < paragraphs.size(); ++p)
        rest += QLatin1Char(' ') + paragraphs[p];
    QString last = QFontMetrics(font).elidedText(rest.simplified(), Qt::ElideRight, width);
    // elidedText() adds nothing when the joined rest fits the width, yet line breaks were dropped,
    // so the ellipsis is added here to mark the cut.
    if (!last.endsWith(QChar(0x2026)))
        last += QChar(0x2026);
    out << last;
    return out.join(QLatin1Char('\n'));
}

// The requested placement counts only for the lasting kind; a timed toast goes to the top right
// whatever was passed.
ZoToast::ZoToast(QWidget* host, const QString& text, Kind kind, const QIcon& icon, bool spinner, Placement placement)
    : QFrame(host), m_placement(kind == Kind::Lasting ? placement : Placement::TopRight)
{
    setObjectName(QStringLiteral("zo_toast"));
    // A timed toast lets clicks through to whatever lies beneath it; a lasting one takes them.
    setAttribute(Qt::WA_TransparentForMouseEvents, kind == Kind::Timed);
    const zo_theme_color& c = zo_theme::theme();
    // The colours are read once, here, so a toast already showing keeps them if the theme changes.
    setStyleSheet(QStringLiteral("#zo_toast { background: %1; border: 1px solid %3; border-radius: 8px; } "
                                 "#zo_toast QLabel { color: %2; }")
                      .arg(c.background.name(), c.text.name(), c.border.name()));
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 6);
    column->setSpacing(6);
    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    if (!icon.isNull()) {
        auto* iconLabel = new QLabel(this);
        iconLabel->setObjectName(QStringLiteral("toastIcon"));
        iconLabel->setPixmap(icon.pixmap(20, 20));
        row->addWidget(iconLabel);
    }
    if (spinner) {
        auto* spin = new ZoCircularProgress(this);
        spin->setObjectName(QStringLiteral("toastSpinner"));
        spin->setFixedSize(20, 20);
        row->addWidget(spin);
        // The spacer adds to the row's own spacing of 10: 22 + 10 gives a gap of 32. setText()
        // counts on this sum.
        if (m_placement == Placement::Centre)
            row->addSpacing(32 - row->spacing());
    }
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("toastText"));
    m_label->setTextFormat(Qt::PlainText);  // a server's message is text, never markup
    row->addWidget(m_label, 1);
    column->addLayout(row);
    if (kind == Kind::Timed) {
        m_progress = new QProgressBar(this);
        m_progress->setObjectName(QStringLiteral("toastProgress"));
        m_progress->setTextVisible(false);
        m_progress->setFixedHeight(3);
        m_progress->setRange(0, kShowMs);
        m_progress->setValue(kShowMs);
        column->addWidget(m_progress);
    }
    // Must come after the icon and spinner are made, as setText() looks for them by object name to
    // work out the label's width, and before adjustSize(), which takes the height from the text.
    setText(text);
    adjustSize();
    slideIn();
    if (kind == Kind::Timed) {
        auto* countdown = new QPropertyAnimation(m_progress, "value", this);
        countdown->setDuration(kShowMs);
        countdown->setStartValue(kShowMs);
        countdown->setEndValue(0);
        countdown->start(QAbstractAnimation::DeleteWhenStopped);
        // The 2000 ms run from construction and so include the 600 ms slide in, leaving about 1400
        // ms at rest.
        QTimer::singleShot(kShowMs, this, [this] { close(); });
    }
}

QString ZoToast::shownText() const
{
    return m_label->text();
}

void ZoToast::setText(const QString& text)
{
    m_text = text;
    // Spinner 20 plus its gap: 52 with the centred gap of 32, 30 with the usual 10. A top-right
    // toast with a spinner and no icon has 320 - 24 - 30 = 266 pixels for text. Keep these in step
    // with the constructor's margins and sizes.
    const int spinnerWidth = m_placement == Placement::Centre ? 52 : 30;
    const int width = kWidth - 24 - (findChild<QLabel*>(QStringLiteral("toastIcon")) ? 30 : 0) -
                      (findChild<QWidget*>(QStringLiteral("toastSpinner")) ? spinnerWidth : 0);
    m_label->setText(elideToLines(text, m_label->font(), width, 2));
    m_label->setToolTip(text);
}

// Uses each sibling's resting place, not its current position, which may still be moving. Below a
// toast resting at 16 and 60 high, the next starts at 16 + 60 + 8 = 84. Closing toasts are passed
// over, so their place is free at once.
int ZoToast::stackOffset() const
{
    int y = 16;
    if (!parentWidget())
        return y;
    for (auto* other : parentWidget()->findChildren<ZoToast*>(Qt::FindDirectChildrenOnly))
        if (other != this && !other->m_closing && other->isVisible() && other->m_placement == Placement::TopRight)
            y = qMax(y, other->m_restingY + other->height() + 8);
    return clearOfControls(y);
}

int ZoToast::clearOfControls(int y) const
{
    QWidget* host = parentWidget();
    if (!host)
        return y;
    // The toast stays off the controls at the top right (a toolbar, a selector): it moves down
    // past each one it would cover, but never lower than a third of the window.
    const int x = host->width() - width() - 16;
    const int lowest = std::max(16, host->height() / 3);
    QList<QWidget*> controls;
    for (QWidget* w : host->findChildren<QWidget*>()) {
        if (!w->isVisible() || !(qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w)))
            continue;
        // Controls inside a toast are ignored here; stackOffset() already deals with the other
        // toasts.
        bool inToast = false;
        for (QWidget* p = w->parentWidget(); p && p != host && !inToast; p = p->parentWidget())
            inToast = qobject_cast<ZoToast*>(p) != nullptr;
        if (inToast)
            continue;
        // A control can count as visible and still be wholly covered or clipped; such a one need
        // not be avoided.
        if (w->visibleRegion().isEmpty())
            continue;
        controls << w;
    }
    // Moving past one control may land on another already checked, so passes repeat until nothing
    // moves. Each move increases y, so the loop ends. A control from 10 to 41 pushes a toast at 16
    // down to 49.
    for (bool moved = true; moved && y < lowest;) {
        moved = false;
        const QRect place(x, y, width(), height());
        for (QWidget* w : controls) {
            const QRect r(w->mapTo(host, QPoint(0, 0)), w->size());
            if (r.intersects(place) && r.bottom() + 8 > y) {
                y = r.bottom() + 8;
                moved = true;
            }
        }
    }
    // The limit also holds for the stacked height: in a window 600 high, 220 comes back as 200.
    return std::min(y, lowest);
}

void ZoToast::centreInHost()
{
    if (QWidget* host = parentWidget())
        move((host->width() - width()) / 2, (host->height() - height()) / 2);
}

bool ZoToast::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && !m_closing)
        centreInHost();
    return QFrame::eventFilter(watched, event);
}

void ZoToast::slideIn()
{
    if (m_placement == Placement::Centre) {
        // Stays in the middle of the window, also when the window is resized under it.
        centreInHost();
        if (parentWidget())
            parentWidget()->installEventFilter(this);
        show();
        raise();
        return;
    }
    const int hostWidth = parentWidget() ? parentWidget()->width() : kWidth + 32;
    // Stored before the slide begins, so a toast created meanwhile stacks below the final place.
    m_restingY = stackOffset();
    const QPoint end(hostWidth - width() - 16, m_restingY);
    const QPoint start(end.x(), -height());
    move(start);
    show();
    raise();
    auto* anim = new QPropertyAnimation(this, "pos", this);
    anim->setDuration(kSlideMs);
    anim->setStartValue(start);
    anim->setEndValue(end);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

// QWidget::close() is not virtual, so a call through a QWidget pointer does not run this one.
void ZoToast::close()
{
    // A second call does nothing, so the timer may fire after an earlier close.
    if (m_closing)
        return;
    m_closing = true;
    if (m_placement == Placement::Centre) {
        hide();
        deleteLater();
        return;
    }
    auto* anim = new QPropertyAnimation(this, "pos", this);
    anim->setDuration(kSlideMs);
    // Starts from the current position, so closing during the slide in causes no jump.
    anim->setStartValue(pos());
    anim->setEndValue(QPoint(x(), -height()));
    anim->setEasingCurve(QEasingCurve::InCubic);
    connect(anim, &QPropertyAnimation::finished, this, &QObject::deleteLater);
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void ShowToast(const QString& text, QWidget* context)
{
    if (droppingAccountWork())
        return;  // said by the work of an account that has just signed out, as it is dropped
    new ZoToast(ZoDialog::hostFor(context), text, ZoToast::Kind::Timed);
}

// The caller must close the toast. It is deleted after close() or together with its host, so a
// pointer kept for long belongs in a QPointer.
ZoToast* ShowCustomToast(const QString& text, QWidget* context, const QIcon& icon, bool spinner, ZoToast::Placement placement)
{
    return new ZoToast(ZoDialog::hostFor(context), text, ZoToast::Kind::Lasting, icon, spinner, placement);
}

void copymsg(const QString& text, QWidget* context)
{
    if (auto* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
    ShowToast(zhen(QStringLiteral("复制成功"), QStringLiteral("Copy successful")), context);
}

QString markdownBodyHtml(const QString& markdown)
{
    QTextDocument doc;
    doc.setMarkdown(markdown);
    QString html = doc.toHtml();
    const qsizetype open = html.indexOf(QLatin1String("<body"));
    // The opening tag may carry attributes, so the content starts after its '>'. If either tag is
    // not found, the whole HTML is returned.
    const qsizetype from = open < 0 ? -1 : html.indexOf(QLatin1Char('>'), open);
    const qsizetype to = html.lastIndexOf(QLatin1String("</body>"));
    if (from >= 0 && to > from)
        html = html.mid(from + 1, to - from - 1);
    return html;
}

QCoro::Task<bool> copyhtmlmsg(QString plainText, QString html, QWidget* context)
{
    QPointer<QWidget> guard(context);
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        co_return false;
    auto* item = new QMimeData;
    item->setHtml(html);
    item->setText(plainText);
    // The clipboard takes ownership of the item, which must not be deleted here.
    clipboard->setMimeData(item);
    // Setting reports no result, so the content is read back and compared to learn whether it was
    // taken.
    const QMimeData* now = clipboard->mimeData();
    if (!now || !now->hasHtml() || now->text() != plainText)
        co_return false;
    // A context that was null from the start goes on to the toast; only one destroyed since ends
    // here, still as a success.
    if (context && !guard)
        co_return true;  // the page closed meanwhile: nothing to show the toast on
    ShowToast(zhen(QStringLiteral("复制成功"), QStringLiteral("Copy successful")), guard);
    co_return true;
}
