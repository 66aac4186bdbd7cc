#pragma once
// The grid of cards of a workspace page: the cards wrapped into rows in a scrolling area and drawn
// again from a list at each redraw, with, where the page loads its list, a busy page that takes
// their place meanwhile, and the note of a failed load (the kit's list rule). Beside it the parts
// every card is made of.

#include "kit/zo_list_load.h"
#include "service/zo_json.h"

#include <QSize>
#include <functional>

class QFrame;
class QIcon;
class QLabel;
class QVBoxLayout;
class Zo_IconButton;
class ZoFlowLayout;

class AfCardList : public ZoListStack {
public:
    // scrollName: object name of the scrolling area; spacing: between cards and between rows.
    AfCardList(const QString& scrollName, int spacing, QWidget* parent);

    // The parent of the cards that a page builds.
    QWidget* cardsHost() const { return m_cardsHost; }

    // A busy page with a progress ring of size by size pixels, placed by `alignment`.
    void setBusyRing(const QString& ringName, int size, Qt::Alignment alignment);

    // Replaces the cards by one card for each entry of `list`, in list order, as `build` makes it.
    // The old cards are hidden now and deleted later: a redraw may run from inside one of their
    // buttons' handlers.
    void fill(const Json& list, const std::function<QWidget*(const Json&)>& build);

private:
    QWidget* m_cardsHost;
    ZoFlowLayout* m_cards;
};

// A card of a fixed size with a border in the palette's border colour and rounded corners; a
// raised card also has the palette's background and a grey shadow. Its column holds the content.
struct AfCard {
    QFrame* frame;
    QVBoxLayout* column;
};
AfCard afCard(QWidget* parent, const QString& objectName, QSize size, bool raised);

// The bold title of a card on one line, cut with an ellipsis to `room` pixels, its whole text as
// tooltip; pixelSize 0 keeps the font's size.
QLabel* afCardTitle(QWidget* card, const QString& objectName, const QString& text, int pixelSize, int room);

// The badge of an own-list card for a publication state ("已公开"/"Public" for "SHARED",
// "已发布"/"Published" for "PUBLISHED"), or none for a private one. Not bilingual: the Chinese texts
// in both interface languages.
QLabel* afPublicationBadge(QWidget* card, const QString& objectName, const QString& type, bool bilingual,
                           const QString& styleSheet);

// Selectable, wrapped text of a card, from its top left; its height is the page's to set.
QLabel* afCardText(QWidget* card, const QString& objectName, const QString& text);

// A divider across a card.
void afCardDivider(QWidget* card, QVBoxLayout* column);

// A 24 by 24 icon button at the foot of a card.
Zo_IconButton* afCardAction(QWidget* card, const QIcon& icon, const QString& objectName, const QString& toolTip,
                            std::function<void()> onTap);

// The integer "id" of a record, or -1 where it has none.
int afRecordId(const Json& record);
