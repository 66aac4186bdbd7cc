/*
 * Hosts one child, which the builder makes with this widget as parent and a marginless layout
 * fills.
 */
#include "zo_showcase.h"

#include <QVBoxLayout>

ShowCaseWidget::ShowCaseWidget(std::function<QWidget*(QWidget*)> builder, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_child = builder(this);
    layout->addWidget(m_child);
}
