/*
 * Runs a page's list loads and shows their outcome: the list, a busy face or a failure note.
 * ZoListLoads::load keeps the number of shown loads and the names of the failed lists; a page
 * hands these answers to ZoListStack::showState, and zoShowWhenLoaded calls the page's show
 * function once a load has ended. Both coroutines hold the owner in a QPointer, since it can be
 * deleted while they are suspended.
 */
#include "zo_list_load.h"

#include "gen_l10n/app_localizations.h"
#include "kit/zo_busy.h"
#include "kit/zo_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

ZoListFailure::ZoListFailure(QWidget* parent, bool inRow) : QWidget(parent)
{
    setObjectName(QStringLiteral("listFailure"));
    m_message = new QLabel(zhen(QStringLiteral("列表未能加载"), QStringLiteral("The list could not be loaded")), this);
    m_message->setObjectName(QStringLiteral("listFailureMessage"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_tryAgain = new QPushButton(zhen(QStringLiteral("重试"), QStringLiteral("Try again")), this);
    m_tryAgain->setObjectName(QStringLiteral("listTryAgain"));
    m_tryAgain->setAutoDefault(false);
    if (inRow) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(m_message);
        row->addWidget(m_tryAgain, 0, Qt::AlignVCenter);
    } else {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(12);
        column->addStretch();
        m_message->setAlignment(Qt::AlignCenter);
        column->addWidget(m_message);
        column->addWidget(m_tryAgain, 0, Qt::AlignHCenter);
        column->addStretch();
    }
    // The signal goes out first, whether or not a reload was set, so an owner can use either of
    // the two.
    connect(m_tryAgain, &QPushButton::clicked, this, [this] {
        emit tryAgain();
        if (m_reload)
            zoRunBusy(m_tryAgain, m_reload);
    });
}

void ZoListFailure::setMessage(const QString& text)
{
    m_message->setText(text);
}

QString ZoListFailure::message() const
{
    return m_message->text();
}

void ZoListFailure::onTryAgain(std::function<QCoro::Task<>()> reload)
{
    m_reload = std::move(reload);
}

void ZoListFailure::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Filled to the edges, so that a list lying under the note does not show through.
    painter.fillRect(rect(), zo_theme::theme().background);
}

ZoListStack::ZoListStack(QWidget* list, QWidget* parent) : QStackedWidget(parent), m_list(list)
{
    addWidget(list);
    m_failure = new ZoListFailure(this);
    addWidget(m_failure);
    setCurrentWidget(list);
}

void ZoListStack::setBusyFace(QWidget* face)
{
    m_busy = face;
    addWidget(face);
}

void ZoListStack::showState(bool loading, bool failed)
{
    if (failed)
        setCurrentWidget(m_failure);
    else if (loading && m_busy)
        setCurrentWidget(m_busy);
    else
        setCurrentWidget(m_list);
}

ZoListStack::Face ZoListStack::face() const
{
    if (currentWidget() == m_failure)
        return Face::Failed;
    if (m_busy && currentWidget() == m_busy)
        return Face::Busy;
    return Face::List;
}

QCoro::Task<bool> ZoListLoads::load(QObject* owner, QString list, std::function<QCoro::Task<bool>()> load, bool shown)
{
    QPointer<QObject> alive(owner);
    // A load that is not shown leaves an earlier failure standing until it succeeds, so the note
    // does not flicker away meanwhile.
    if (shown) {
        m_failed.remove(list);
        // A count and not a flag: with two lists loading it is 2, and when the first ends it is 1,
        // so loading() stays true for the other.
        ++m_loading;
    }
    // The callable is held by value in this coroutine's frame, so what it captured lives until the
    // load has ended.
    QCoro::Task<bool> loading = load();
    const bool ok = co_await std::move(loading);
    // This object went with its owner, so neither the count nor the set may be touched; the caller
    // still gets the result.
    if (!alive)
        co_return ok;
    if (shown)
        --m_loading;
    if (ok)
        m_failed.remove(list);
    else
        m_failed.insert(list);
    co_return ok;
}

QCoro::Task<> zoShowWhenLoaded(QObject* owner, QCoro::Task<bool> loading, std::function<void()> show, bool now)
{
    QPointer<QObject> alive(owner);
    // A QCoro task starts when it is made, so the load has already been counted by the time this
    // shows the page's state.
    if (now)
        show();
    co_await std::move(loading);
    if (alive)
        show();
}

namespace {
// Keeps a note the size of the list it covers.
class ZoFailureCover : public QObject {
public:
    // The filter is a child of the note and goes with it; the note's geometry is in the list's own
    // coordinates.
    ZoFailureCover(QWidget* list, ZoListFailure* note) : QObject(note), m_note(note)
    {
        list->installEventFilter(this);
        note->setGeometry(list->rect());
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            m_note->setGeometry(static_cast<QWidget*>(watched)->rect());
        return false;
    }

private:
    ZoListFailure* m_note;
};
}  // namespace

ZoListFailure* zoCoverWithFailure(QWidget* list)
{
    auto* note = new ZoListFailure(list);
    new ZoFailureCover(list, note);
    // Hidden explicitly, or showing the list would bring up its child note as well.
    note->hide();
    return note;
}
