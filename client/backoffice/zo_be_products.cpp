/*
 * Stacks the product section and the device preset section in one scrolling page and keeps them in
 * step with the chosen dealer. The API object's dealer signal reaches onODMChange(), which lets
 * each section reload and then calls rebuild() on both. The sections are held through QPointers,
 * so a call to one that has been deleted is skipped.
 */
#include "zo_be_products.h"

#include "backoffice/zo_be_device_type_preset.h"
#include "backoffice/zo_be_form.h"
#include "backoffice/zo_be_product_manager.h"
#include "service/zo_api.h"
#include "service/zo_globalvar.h"
#include "service/zo_log.h"
#include "gen_l10n/app_localizations.h"

#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

using velnor::print;

Velnor_Backend_Products::Velnor_Backend_Products(Velnor_API* api, QWidget* parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("Velnor_Backend_Products"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("productsScroll"));
    // Lets the content follow the width of the view; without it the content widget would keep its
    // own size.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("productsContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    scroll->setWidget(content);

    QLabel* title = zo_be_form::pageTitle(zhen(QStringLiteral("商品设置"), QStringLiteral("Product Settings")), column, content);
    // A narrow window cuts the title rather than widening the page.
    title->setMinimumWidth(40);
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    // Both sections live as long as the page: its rebuilds never reset their tables.
    m_prdmanager = new Velnor_Backend_Product_Manager(api, content);
    // The two fixed heights, 500 and 300, already need 800 pixels before title, margins and
    // spacing, so a lower window scrolls the page instead of squeezing the tables.
    m_prdmanager->setFixedHeight(kManagerHeight);
    column->addWidget(m_prdmanager);
    m_devpreset = new Velnor_Backend_Device_Type_Preset(api, content);
    m_devpreset->setFixedHeight(kPresetHeight);
    column->addWidget(m_devpreset);
    // In a taller window the stretch takes the spare height and the sections stay at the top.
    column->addStretch();

    // Every dealer change reloads both sections while this page lives.
    connect(m_api, &Velnor_API::odmChanged, this, &Velnor_Backend_Products::onODMChange);
}

// Gives null once the section has been deleted, so callers have to check the result.
Velnor_Backend_Product_Manager* Velnor_Backend_Products::productManager() const
{
    return m_prdmanager;
}

Velnor_Backend_Device_Type_Preset* Velnor_Backend_Products::devicePreset() const
{
    return m_devpreset;
}

// The product manager's own onODMChange() already calls its rebuild(), and the call at the end
// here repeats it. A section's rebuild() must therefore bear being run twice for one dealer
// change.
void Velnor_Backend_Products::onODMChange()
{
    print(QStringLiteral("products page: dealer %1").arg(m_api->odmId));
    if (m_prdmanager)
        m_prdmanager->onODMChange();
    if (m_devpreset)
        m_devpreset->onODMChange();
    rebuild();
}

void Velnor_Backend_Products::rebuild()
{
    if (m_prdmanager)
        m_prdmanager->rebuild();
    if (m_devpreset)
        m_devpreset->rebuild();
}
