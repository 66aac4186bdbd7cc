/*
 * Wraps a rendered block in a widget and floats a copy button over it. A tap puts the stored code
 * on the clipboard, switches the button to the check mark and starts a timer that switches it
 * back; the button runs its own fade between the two icons. Size questions are passed on to the
 * block, while the button, which is not in the layout, is placed again on each resize.
 */
#include "zo_common_codewrapper.h"

#include "kit/zo_icons.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>
#include <QVBoxLayout>

int CodeWrapperWidget::switchBackMs = 2000;

namespace {

// The corner button: paints the copy or the check icon and cross-fades between them.
class CornerButton : public QAbstractButton {
public:
    explicit CornerButton(QWidget* parent) : QAbstractButton(parent)
    {
        setFixedSize(24, 24);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        m_fade = new QVariantAnimation(this);
        m_fade->setDuration(200);
        m_fade->setStartValue(0.0);
        m_fade->setEndValue(1.0);
        connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_mix = v.toReal();
            update();
        });
    }
    // Hides QWidget::show() for callers that hold a CornerButton. Asking for the icon already
    // shown returns early, so repeated taps don't restart the fade.
    void show(bool check)
    {
        if (check == m_check)
            return;
        m_previous = m_check;
        m_check = check;
        m_mix = 0;
        m_fade->stop();
        m_fade->start();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor c = palette().color(QPalette::Text);
        c.setAlphaF(0.75);
        // At m_mix 0.25 the old icon is painted at opacity 0.75 and the new one at 0.25; at 1 the
        // old one is skipped.
        if (m_mix < 1) {
            p.setOpacity(1 - m_mix);
            paintIcon(p, m_previous, c);
        }
        p.setOpacity(m_mix);
        paintIcon(p, m_check, c);
    }

private:
    static void paintIcon(QPainter& p, bool check, const QColor& c)
    {
        zoIcon(check ? ZoIcon::Check : ZoIcon::Copy, c).paint(&p, QRect(3, 3, 18, 18));
    }

    QVariantAnimation* m_fade;
    // Starts at 1, so the first paint shows the copy icon alone, with no fade.
    qreal m_mix = 1;
    bool m_check = false;
    bool m_previous = false;
};

}  // namespace

CodeWrapperWidget::CodeWrapperWidget(QWidget* block, const QString& code, QWidget* parent)
    : QWidget(parent), m_block(block), m_code(code)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(block);
    auto* button = new CornerButton(this);
    button->setObjectName(QStringLiteral("copy_button"));
    m_button = button;
    connect(button, &QAbstractButton::clicked, this, &CodeWrapperWidget::copy);
    button->raise();
    // Copied once: a later change to the block's policy doesn't reach the wrapper.
    setSizePolicy(block->sizePolicy());
}

void CodeWrapperWidget::copy()
{
    QGuiApplication::clipboard()->setText(m_code);
    setIcon(Icon::Check);
    // Every tap sets its own switch-back; the first one to fire brings the copy icon back.
    QPointer<CodeWrapperWidget> self(this);
    // With 2000 ms, taps at 0 and 1500 bring the copy icon back at 2000; the timer firing at 3500
    // then changes nothing.
    QTimer::singleShot(switchBackMs, this, [self] {
        if (self)
            self->setIcon(Icon::Copy);
    });
}

void CodeWrapperWidget::setIcon(Icon icon)
{
    m_switchWidget = icon;
    // The cast holds because the constructor stores a CornerButton in m_button.
    static_cast<CornerButton*>(m_button)->show(icon == Icon::Check);
}

QSize CodeWrapperWidget::sizeHint() const
{
    return m_block->sizeHint();
}

bool CodeWrapperWidget::hasHeightForWidth() const
{
    return m_block->hasHeightForWidth();
}

int CodeWrapperWidget::heightForWidth(int w) const
{
    return m_block->heightForWidth(w);
}

void CodeWrapperWidget::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    placeButton();
}

void CodeWrapperWidget::placeButton()
{
    // A wrapper 400 wide puts the 24 pixel button at x = 360.
    m_button->move(width() - 16 - m_button->width(), 16);
    m_button->raise();
}
