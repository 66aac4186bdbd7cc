/*
 * Implements the small input widgets and the menu helpers. SpinEdit joins two Zo_IconButton arrows
 * and a text field: arrows and typing both work on the field's text and report a number to the
 * owner, who hands the accepted value back through setValue. Each menu helper changes a single
 * QMenu, through a style or an event filter whose lifetime is tied to the menu or its button, so
 * the caller has nothing to release.
 */
#include "zo_common_controls.h"

#include "service/zo_globalvar.h"
#include "zo_theme.h"
#include "kit/zo_icons.h"
#include "kit/zo_theme_style.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleOptionMenuItem>
#include <QToolButton>
#include <cmath>

Zo_IconButton::Zo_IconButton(qreal width, qreal height, const QIcon& icon, qreal iconSize, std::function<void()> onTap,
                             QWidget* parent)
    : QToolButton(parent), m_onTap(std::move(onTap))
{
    setFixedSize(qRound(width), qRound(height));
    setIcon(icon);
    setIconSize(QSize(qRound(iconSize), qRound(iconSize)));
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    // m_onTap is looked up at each click, so an action given later through setAction takes effect
    // without a new connection.
    connect(this, &QToolButton::clicked, this, [this] {
        if (m_onTap)
            m_onTap();
    });
}

Zo_CheckBox::Zo_CheckBox(QColor fill, QWidget* parent) : QCheckBox(parent), m_fill(std::move(fill))
{
    setCursor(Qt::PointingHandCursor);
}

void Zo_CheckBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // At the 24 pixel size hint the 18 pixel box leaves 3 pixels on each side, enough for the
    // focus ring drawn 2 pixels outside it.
    const QRectF box(3, (height() - 18) / 2.0, 18, 18);
    if (isChecked()) {
        p.setPen(Qt::NoPen);
        p.setBrush(m_fill);
        p.drawRoundedRect(box, 2, 2);
        QPen tick(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(tick);
        p.setBrush(Qt::NoBrush);
        const QPointF o = box.topLeft();
        p.drawPolyline(QPolygonF{o + QPointF(4, 9.5), o + QPointF(7.5, 13), o + QPointF(14, 5.5)});
    } else {
        QColor edge = zo_theme::theme().text;
        edge.setAlphaF(0.6f);
        p.setPen(QPen(edge, 2));
        p.setBrush(Qt::NoBrush);
        // The 2 pixel pen is centred on its path, so the path goes in by 1 to keep the outline's
        // outer edge on the box.
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 2, 2);
    }
    if (hasFocus()) {
        QColor ring = m_fill;
        ring.setAlphaF(0.4f);
        p.setPen(QPen(ring, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(-2, -2, 2, 2), 4, 4);
    }
}

SpinEdit::SpinEdit(double value, double minimum, double maximum, int decimals, std::function<void(double)> onChanged,
                   double scale, QWidget* parent)
    : QWidget(parent),
      m_value(value),
      m_min(minimum),
      m_max(maximum),
      m_decimals(qBound(0, decimals, 20)),
      m_onChanged(std::move(onChanged))
{
    const int s24 = qRound(24 * scale);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_left = new Zo_IconButton(s24, s24, zoIcon(ZoIcon::ArrowLeft), s24, [this] { stepBy(-1); }, this);
    m_left->setObjectName(QStringLiteral("spinLeft"));
    m_right = new Zo_IconButton(s24, s24, zoIcon(ZoIcon::ArrowRight), s24, [this] { stepBy(1); }, this);
    m_right->setObjectName(QStringLiteral("spinRight"));
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("spinField"));
    m_field->setFrame(false);
    m_field->setAlignment(Qt::AlignCenter);
    m_field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    QFont f = m_field->font();
    f.setPointSizeF(12 * scale);
    m_field->setFont(f);
    m_field->setFixedSize(qRound(80 * scale), s24);
    m_field->setText(format(value));
    auto* box = new QWidget(this);
    auto* boxLayout = new QHBoxLayout(box);
    const int m8 = qRound(8 * scale);
    boxLayout->setContentsMargins(m8, m8, m8, m8);
    boxLayout->addWidget(m_field);
    row->addWidget(m_left);
    row->addWidget(box);
    row->addWidget(m_right);
    connect(m_field, &QLineEdit::textEdited, this, &SpinEdit::onTextEdited);
}

QString SpinEdit::format(double v) const
{
    return QString::number(v, 'f', m_decimals);
}

// One unit of the last decimal shown: 1 for no decimals, 0.01 for two.
double SpinEdit::step() const
{
    return 1.0 / std::pow(10.0, m_decimals);
}

QString SpinEdit::text() const
{
    return m_field->text();
}

void SpinEdit::setValue(double value)
{
    m_value = value;
    m_field->setText(format(value));
}

// The number in the field, which may be ahead of m_value, since a step or typing changes the field
// alone. Text that is no number, such as an empty field, falls back to the owner's last value.
double SpinEdit::current() const
{
    bool ok = false;
    const double v = m_field->text().toDouble(&ok);
    return ok ? v : m_value;
}

// Steps from the number shown, not from m_value, so repeated presses move on even before the owner
// calls setValue. At a bound nothing changes and nothing is reported. With a step of 0.1 and a
// maximum of 2, a field at 1.95 goes to 2, not 2.05.
void SpinEdit::stepBy(int direction)
{
    const double now = current();
    if (direction < 0 ? !(now > m_min) : !(now < m_max))
        return;
    // A step never carries the number past a bound.
    const double next = qBound(m_min, now + direction * step(), m_max);
    m_field->setText(format(next));
    if (m_onChanged)
        m_onChanged(next);
}

// textEdited comes from the user's edits and not from setText, so putting a bound into the field
// does not call this again. The number reported is read back afterwards: with a maximum of 2, a
// typed 25 is reported as 2, and text that is no number as m_value.
void SpinEdit::onTextEdited(const QString& text)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (ok && v < m_min)
        m_field->setText(format(m_min));
    else if (ok && v > m_max)
        m_field->setText(format(m_max));
    if (m_onChanged)
        m_onChanged(current());
}

namespace {
// Row height and icon size of one menu, on top of the application's style.
class MenuRowStyle : public ZoThemeStyle {
public:
    MenuRowStyle(int rowHeight, int iconSize) : m_row(rowHeight), m_icon(iconSize) {}
    void setRows(int rowHeight, int iconSize)
    {
        m_row = rowHeight;
        m_icon = iconSize;
    }

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        if (metric == PM_SmallIconSize)
            return m_icon;
        return ZoThemeStyle::pixelMetric(metric, option, widget);
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size, const QWidget* widget) const override
    {
        QSize s = ZoThemeStyle::sizeFromContents(type, option, size, widget);
        if (type == CT_MenuItem) {
            const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
            // rowHeight is a least height, so an entry that needs more keeps it; separators stay
            // as thin as the base style makes them.
            if (item && item->menuItemType != QStyleOptionMenuItem::Separator)
                s.setHeight(std::max(s.height(), m_row));
            s.setWidth(s.width() + 16);  // room at the end of the longest text
        }
        return s;
    }

private:
    int m_row;
    int m_icon;
};
}  // namespace

QString ZoElidedLabel::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

// Takes the place of QLabel's own painting, which would cut a long text without an ellipsis. No
// mnemonic flag is passed, so an '&' is drawn as itself.
void ZoElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(contentsRect(), int(alignment()), shownText());
}

namespace {
// Moves a button's menu, as it shows, so that its right edge meets the button's.
class MenuTowardsStart : public QObject {
public:
    explicit MenuTowardsStart(QToolButton* button) : QObject(button), m_button(button) {}
    // Acts on Show, when the menu already has its size and position, and changes only its x. For a
    // button ending at 500 a menu 180 wide goes to 320, or to the left edge of the screen's usable
    // area if that lies further right. Returning false lets the menu handle the event too.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* menu = qobject_cast<QMenu*>(watched);
        if (event->type() != QEvent::Show || !menu || !m_button)
            return false;
        const QPoint corner = m_button->mapToGlobal(QPoint(m_button->width(), m_button->height()));
        QPoint at(corner.x() - menu->width(), menu->y());
        if (const QScreen* screen = m_button->screen())
            at.setX(std::max(at.x(), screen->availableGeometry().left()));
        menu->move(at);
        return false;
    }

private:
    QPointer<QToolButton> m_button;
};
}  // namespace

// The menu has to be set first: without one this returns and leaves no mark, so a later call can
// still install the filter.
void openMenuTowardsStart(QToolButton* button)
{
    // Once per button: the filter holds no meta-object of its own, so the button keeps a mark.
    static const char* const kMark = "velnorMenuTowardsStart";
    if (!button || !button->menu() || button->property(kMark).toBool())
        return;
    button->setProperty(kMark, true);
    button->menu()->installEventFilter(new MenuTowardsStart(button));
}

void setMenuRows(QMenu* menu, int rowHeight, int iconSize, int textPixelSize)
{
    // A menu keeps the one style it was given, however often its rows are set.
    if (auto* style = dynamic_cast<MenuRowStyle*>(menu->style()); style && style->parent() == menu) {
        style->setRows(rowHeight, iconSize);
    } else {
        style = new MenuRowStyle(rowHeight, iconSize);
        // setStyle does not take ownership, so the menu becomes the parent and deletes the style
        // with itself. The parent also tells a later call that this style belongs to this menu and
        // is not one it shares.
        style->setParent(menu);
        menu->setStyle(style);
    }
    // Starts from the application's font each time, so a call without textPixelSize undoes the
    // text size of an earlier one.
    QFont font = QApplication::font();
    if (textPixelSize > 0)
        font.setPixelSize(textPixelSize);
    menu->setFont(font);
}
