#include "zo_common_overlay.h"

#include "service/zo_globalvar.h"
#include "zo_theme.h"
#include "zo_icons.h"
#include "zo_layers.h"

#include <QApplication>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

QPointer<QWidget> g_navigatorKey;

void zoResumeLater(std::coroutine_handle<> h)
{
    QTimer::singleShot(0, qApp, [h] { h.resume(); });
}

QWidget* ZoDialog::hostFor(QWidget* context)
{
    if (context)
        return context->window();
    return g_navigatorKey.data();
}

ZoDialog::ZoDialog(QWidget* context, bool dismissible)
    : QWidget(hostFor(context)), m_host(hostFor(context)), m_dismissible(dismissible)
{
    setObjectName(QStringLiteral("zo_dialog"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    // The dialog holds the keyboard when none of its fields does, but a click on it (on a link
    // or a label of its form) leaves the keyboard in the field that has it.
    setFocusPolicy(Qt::TabFocus);
    if (!m_host) {
        // Nothing to cover: the dialog is a window of its own.
        setWindowFlag(Qt::Dialog);
        resize(480, 320);
    }

    m_card = new QFrame(this);
    m_card->setObjectName(QStringLiteral("zo_dialog_card"));
    zo_theme::follow(m_card, [card = m_card] {
        const zo_theme_color& c = zo_theme::theme();
        card->setStyleSheet(QStringLiteral("#zo_dialog_card { background: %1; border-radius: 8px; } "
                                           "#zo_dialog_card QLabel { color: %2; }")
                                .arg(c.background.name(), c.text.name()));
    });
    auto* outer = new QGridLayout(this);
    outer->addWidget(m_card, 0, 0, Qt::AlignCenter);

    auto* cardLayout = new QVBoxLayout(m_card);
    cardLayout->setContentsMargins(24, 20, 24, 16);
    cardLayout->setSpacing(16);

    m_titleRow = new QWidget(m_card);
    m_titleRow->setObjectName(QStringLiteral("titleRow"));
    auto* titleLayout = new QHBoxLayout(m_titleRow);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->setSpacing(16);
    m_titleIcon = new QLabel(m_titleRow);
    m_titleIcon->setObjectName(QStringLiteral("titleIcon"));
    m_title = new QLabel(m_titleRow);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setTextFormat(Qt::PlainText);
    QFont f = m_title->font();
    f.setPointSizeF(f.pointSizeF() * 1.2);
    f.setBold(true);
    m_title->setFont(f);
    titleLayout->addWidget(m_titleIcon);
    titleLayout->addWidget(m_title, 1);
    m_titleRow->hide();
    cardLayout->addWidget(m_titleRow);

    m_body = new QVBoxLayout();
    m_body->setContentsMargins(0, 0, 0, 0);
    cardLayout->addLayout(m_body, 1);

    m_buttons = new QHBoxLayout();
    m_buttons->addStretch(1);
    cardLayout->addLayout(m_buttons);

    if (m_host)
        m_host->installEventFilter(this);
    // The system back presses the cancel button, or dismisses; a dialog that has neither keeps it
    // from the layers beneath all the same.
    zoAddLayer(this, [this] {
        if (!pressIfEnabled(cancelButton()))
            dismiss();
    }, [this] { return !m_finished; });
    hide();
}

ZoDialog::~ZoDialog()
{
    qApp->removeEventFilter(this);
    if (m_host)
        m_host->removeEventFilter(this);
    // Whoever waits for the result hears of a window that closed under the dialog.
    if (!m_finished && onDismiss) {
        m_finished = true;
        onDismiss();
    }
}

void ZoDialog::setTitle(const QString& title, TitleIcon icon)
{
    m_title->setText(title);
    if (icon == TitleIcon::None) {
        m_titleIcon->hide();
    } else {
        // Two speech bubbles for a question, the information sign otherwise.
        const ZoIcon glyph = icon == TitleIcon::Question ? ZoIcon::QuestionAnswer : ZoIcon::Info;
        zoShowIcon(m_titleIcon, glyph, 24, &zo_theme_color::accent);
        m_titleIcon->setProperty("kind", icon == TitleIcon::Question ? "question" : "information");
        m_titleIcon->show();
    }
    m_titleRow->setVisible(!title.isEmpty() || icon != TitleIcon::None);
}

void ZoDialog::setContent(QWidget* content)
{
    content->setParent(m_card);
    m_body->addWidget(content);
}

QPushButton* ZoDialog::addButton(const QString& text, const QString& objectName, std::function<void()> onPress)
{
    auto* b = new QPushButton(text, m_card);
    b->setObjectName(objectName);
    b->setAutoDefault(false);
    m_buttons->addWidget(b);
    connect(b, &QPushButton::clicked, this, [this, onPress = std::move(onPress)] {
        if (!m_finished && onPress)
            onPress();
    });
    return b;
}

void ZoDialog::setDefaultButton(QPushButton* button)
{
    m_defaultButton = button;
}

void ZoDialog::setCancelButton(QPushButton* button)
{
    m_cancelButton = button;
}

namespace {
// "Cancel" in either language, however it is cased and whatever shortcut mark it carries.
bool zoReadsCancel(const QString& text)
{
    QString shown = text;
    shown.remove(QLatin1Char('&'));
    shown = shown.trimmed();
    return shown.compare(QLatin1String("Cancel"), Qt::CaseInsensitive) == 0 || shown == QStringLiteral("取消");
}
}  // namespace

QPushButton* ZoDialog::cancelButton() const
{
    auto usable = [this](QPushButton* b) { return b && b->isEnabled() && b->isVisibleTo(this); };
    if (usable(m_cancelButton))
        return m_cancelButton;
    if (m_cancelButton)
        return nullptr;  // the one set is off for now: no other stands in for it
    for (QPushButton* b : m_card->findChildren<QPushButton*>())
        if (usable(b) && zoReadsCancel(b->text()))
            return b;
    return nullptr;
}

bool ZoDialog::pressIfEnabled(QPushButton* button)
{
    if (!button || !button->isEnabled() || !button->isVisible())
        return false;
    button->click();
    return true;
}

void ZoDialog::fitHost()
{
    if (m_host)
        setGeometry(m_host->rect());
}

void ZoDialog::open()
{
    QWidget* focused = QApplication::focusWidget();
    if (focused && focused != this && !isAncestorOf(focused))
        m_focusBefore = focused;
    fitHost();
    show();
    raise();
    activateWindow();
    // The pointer input of the window's widgets beneath goes through this dialog's filter.
    if (m_host)
        qApp->installEventFilter(this);
    // The first field on show, else the dialog itself, takes the keyboard (not one on a hidden
    // page of a stack, whose pages come in any order).
    QWidget* first = nullptr;
    for (QWidget* w : m_card->findChildren<QWidget*>())
        if (w->focusPolicy() & Qt::TabFocus && !qobject_cast<QPushButton*>(w) && w->isVisibleTo(m_card) && w->isEnabled()) {
            first = w;
            break;
        }
    (first ? first : static_cast<QWidget*>(this))->setFocus(Qt::OtherFocusReason);
}

void ZoDialog::finish(const std::function<void()>& after)
{
    if (m_finished)
        return;
    m_finished = true;
    qApp->removeEventFilter(this);
    const bool hadKeyboard = hasFocus() || isAncestorOf(QApplication::focusWidget());
    hide();
    deleteLater();
    // The keyboard goes back to where it was (the field being typed in), not to whatever widget
    // comes next in the window's focus chain. The follow-up may open another dialog after this.
    if (hadKeyboard && m_focusBefore && m_focusBefore->isVisible() && m_focusBefore->isEnabled())
        m_focusBefore->setFocus(Qt::OtherFocusReason);
    if (after)
        after();
}

void ZoDialog::dismiss()
{
    if (!m_dismissible || m_finished)
        return;
    auto run = onDismiss;
    finish(run);
}

// Whether `widget` (of the covered window) lies beneath this dialog: the window itself, or under
// one of its children stacked below the dialog. A dialog, sheet or toast opened over this one
// lies above it.
bool ZoDialog::liesBeneath(QWidget* widget) const
{
    if (!m_host || widget->window() != m_host || widget == this || isAncestorOf(widget))
        return false;
    if (widget == m_host)
        return true;
    QWidget* branch = widget;
    while (branch->parentWidget() && branch->parentWidget() != m_host)
        branch = branch->parentWidget();
    const QObjectList& stack = m_host->children();
    return stack.indexOf(branch) < stack.indexOf(this);
}

bool ZoDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_host && event->type() == QEvent::Resize)
        fitHost();
    // The pointer over the dialog belongs to it. A native window stacked by the system out of the
    // program's order (one a web view made) may still be handed the pointer where the dialog
    // shows: what it would bring to the widgets beneath goes nowhere.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ToolTip:
    case QEvent::Enter:
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        if (watched->isWidgetType() && isVisible() && !m_finished && liesBeneath(static_cast<QWidget*>(watched)))
            return true;
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void ZoDialog::mousePressEvent(QMouseEvent* event)
{
    if (!m_card->geometry().contains(event->position().toPoint()))
        dismiss();
    event->accept();
}

void ZoDialog::wheelEvent(QWheelEvent* event)
{
    // Not handed on to the window beneath.
    event->accept();
}

void ZoDialog::keyPressEvent(QKeyEvent* event)
{
    // Keys that a field inside the card leaves alone arrive here (Escape goes as every layer's
    // does: zo_layers.h).
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !(event->modifiers() & ~Qt::KeypadModifier)) {
        auto* onButton = qobject_cast<QPushButton*>(QApplication::focusWidget());
        if (onButton && m_card->isAncestorOf(onButton) ? pressIfEnabled(onButton) : pressIfEnabled(m_defaultButton)) {
            event->accept();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void ZoDialog::paintEvent(QPaintEvent*)
{
    if (!m_host)
        return;
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 110));
}

bool ZoDialog::focusNextPrevChild(bool next)
{
    // Tab stays inside the dialog.
    QList<QWidget*> chain;
    for (QWidget* w : m_card->findChildren<QWidget*>())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(this) && w->isEnabled())
            chain << w;
    if (chain.isEmpty())
        return false;
    int i = chain.indexOf(QApplication::focusWidget());
    i = (i < 0) ? 0 : (i + (next ? 1 : chain.size() - 1)) % chain.size();
    chain[i]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

QCoro::Task<QString> chosenPath(QFileDialog* dialog)
{
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    ZoPending<QString> chosen;
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, chosen](int result) {
        const QStringList files = dialog->selectedFiles();
        chosen.set(result == QDialog::Accepted && !files.isEmpty() ? files.constFirst() : QString());
    });
    QObject::connect(dialog, &QObject::destroyed, [chosen] { chosen.set(QString()); });
    dialog->open();
    const QString path = co_await chosen;
    co_return path;
}
