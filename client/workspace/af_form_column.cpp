/*
 * Stretches one scroll area over the form, without margins, and returns the inner host and its
 * column. The host follows the area's width, so fields resize sideways and scroll only vertically.
 */
#include "af_form_column.h"

#include <QFrame>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

AfFormColumn afFormColumn(QWidget* form)
{
    auto* outer = new QVBoxLayout(form);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(form);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* host = new QWidget(scroll);
    auto* column = new QVBoxLayout(host);
    scroll->setWidget(host);
    outer->addWidget(scroll);
    return {host, column};
}
