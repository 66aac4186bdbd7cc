/*
 * Lays cards out in wrapping rows inside a scroll area and makes the parts that pages put on them.
 * The constructor gives the scroll area to the base class and sets a host widget with a flow
 * layout into it. A page creates its cards as children of that host in the callback it passes to
 * fill(), which empties the layout and builds it anew on each call. The free functions take
 * colours from the theme while they run, so a card follows a theme change only by being built
 * again.
 */
#include "af_card_list.h"

#include "kit/zo_plain_text.h"
#include "kit/zo_common_controls.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "kit/zo_progress.h"
#include "gen_l10n/app_localizations.h"
#include "kit/zo_page.h"

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
QScrollArea* cardScroll(const QString& name)
{
    auto* scroll = new QScrollArea();
    scroll->setObjectName(name);
    // The host follows the viewport's width, which is what the flow layout wraps its rows to.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    return scroll;
}
}  // namespace

AfCardList::AfCardList(const QString& scrollName, int spacing, QWidget* parent)
    : ZoListStack(cardScroll(scrollName), parent)
{
    // The cast holds because the list passed to the base class above came from cardScroll().
    auto* scroll = static_cast<QScrollArea*>(list());
    m_cardsHost = new QWidget(scroll);
    m_cards = new ZoFlowLayout(m_cardsHost, spacing);
    scroll->setWidget(m_cardsHost);
}

void AfCardList::setBusyRing(const QString& ringName, int size, Qt::Alignment alignment)
{
    auto* host = new QWidget(this);
    auto* layout = new QHBoxLayout(host);
    auto* ring = new ZoCircularProgress(host);
    ring->setObjectName(ringName);
    ring->setFixedSize(size, size);
    layout->addWidget(ring, 0, alignment);
    setBusyFace(host);
}

void AfCardList::fill(const Json& list, const std::function<QWidget*(const Json&)>& build)
{
    // Deleting a layout item does not delete its widget, so the two are released separately.
    // Taking index 0 until nothing comes back empties the layout without an index to keep in step.
    while (QLayoutItem* item = m_cards->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    for (const Json& entry : list) {
        QWidget* card = build(entry);
        m_cards->addWidget(card);
        // A child added to a host that is already on screen stays hidden until it is shown.
        card->show();
    }
}

// The border rule names the frame, as in QFrame#x for objectName "x", because QLabel and the
// divider are QFrames as well and would otherwise each get the border. The text colour rule has no
// name and so reaches the labels inside the card.
AfCard afCard(QWidget* parent, const QString& objectName, QSize size, bool raised)
{
    const zo_theme_color& c = zo_theme::theme();
    auto* card = new QFrame(parent);
    card->setObjectName(objectName);
    card->setFixedSize(size);
    auto* column = new QVBoxLayout(card);
    if (raised) {
        card->setStyleSheet(QStringLiteral("QFrame#%1{background:%2;border:1px solid %3;border-radius:15px;}QLabel{color:%4;}")
                                .arg(objectName, c.background.name(), c.border.name(), c.text.name()));
        auto* shadow = new QGraphicsDropShadowEffect(card);
        shadow->setColor(QColor(128, 128, 128, 110));
        shadow->setOffset(3, 3);
        shadow->setBlurRadius(6);
        card->setGraphicsEffect(shadow);
        column->setContentsMargins(12, 8, 12, 6);
    } else {
        card->setStyleSheet(QStringLiteral("QFrame#%1{border:1px solid %2;border-radius:12px;}QLabel{color:%3;}")
                                .arg(objectName, c.border.name(), c.text.name()));
        column->setContentsMargins(10, 8, 10, 6);
    }
    return {card, column};
}

QLabel* afCardTitle(QWidget* card, const QString& objectName, const QString& text, int pixelSize, int room)
{
    auto* title = zoPlain(new QLabel(card));
    title->setObjectName(objectName);
    QFont f = title->font();
    if (pixelSize > 0)
        f.setPixelSize(pixelSize);
    f.setBold(true);
    title->setFont(f);
    title->setToolTip(text);
    // The cut is measured with the finished font: bold text is wider, so measuring before
    // setBold() could let the title run past its room.
    title->setText(QFontMetrics(f).elidedText(text, Qt::ElideRight, room));
    return title;
}

// Returns null for any type other than the two, so a caller tests the result before adding it to a
// layout.
QLabel* afPublicationBadge(QWidget* card, const QString& objectName, const QString& type, bool bilingual,
                           const QString& styleSheet)
{
    QString text;
    if (type == QLatin1String("SHARED"))
        text = bilingual ? zhen(QStringLiteral("已公开"), QStringLiteral("Public")) : QStringLiteral("已公开");
    else if (type == QLatin1String("PUBLISHED"))
        text = bilingual ? zhen(QStringLiteral("已发布"), QStringLiteral("Published")) : QStringLiteral("已发布");
    else
        return nullptr;
    auto* badge = new QLabel(text, card);
    badge->setObjectName(objectName);
    badge->setStyleSheet(styleSheet);
    return badge;
}

QLabel* afCardText(QWidget* card, const QString& objectName, const QString& text)
{
    auto* label = zoPlain(new QLabel(text, card));
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    return label;
}

void afCardDivider(QWidget* card, QVBoxLayout* column)
{
    auto* line = new QFrame(card);
    line->setFrameShape(QFrame::HLine);
    column->addWidget(line);
}

Zo_IconButton* afCardAction(QWidget* card, const QIcon& icon, const QString& objectName, const QString& toolTip,
                            std::function<void()> onTap)
{
    auto* button = new Zo_IconButton(24, 24, icon, 20, std::move(onTap), card);
    button->setObjectName(objectName);
    button->setToolTip(toolTip);
    return button;
}

// Nothing is converted: an "id" of 7 gives 7, while "7" or 7.0 gives -1, as does a record that is
// not an object. The test against end() comes first because the iterator may not be read there.
int afRecordId(const Json& record)
{
    auto it = record.is_object() ? record.find("id") : record.end();
    return (it != record.end() && it->is_number_integer()) ? it->get<int>() : -1;
}
