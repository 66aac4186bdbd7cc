/*
 * Builds the frame that workspace pages share and hands its parts back. It puts a centred content
 * widget on the page, gives that a column, and fills the column with the title row and the rule.
 * The texts and the click handler are left to the caller, who goes on adding to the returned
 * column.
 */
#include "af_page_header.h"

#include "kit/zo_plain_text.h"
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

AfPageHeader afPageHeader(QWidget* page, const QString& titleName, const QString& addName)
{
    auto* outer = new QHBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget(page);
    content->setMaximumWidth(1280);
    outer->addWidget(content);
    auto* column = new QVBoxLayout(content);

    auto* header = new QHBoxLayout();
    auto* title = zoPlain(new QLabel(content));
    title->setObjectName(titleName);
    QFont big = title->font();
    big.setPixelSize(32);
    big.setBold(true);
    title->setFont(big);
    title->setWordWrap(true);  // a narrow window takes a long title on two lines
    header->addWidget(title, 1);
    QPushButton* add = nullptr;
    // An empty name makes no button, so the caller must expect a null `add` in the result, as the
    // knowledge base detail page gets.
    if (!addName.isEmpty()) {
        add = new QPushButton(content);
        add->setObjectName(addName);
        add->setFlat(true);
        add->setCursor(Qt::PointingHandCursor);
        add->setProperty("textAction", true);
        header->addWidget(add);
    }
    column->addLayout(header);
    auto* line = new QFrame(content);
    line->setFrameShape(QFrame::HLine);
    column->addWidget(line);
    return {content, column, header, title, add};
}
