/*
 * Builds a five-line form for one price entry, checks it and hands its texts back as JSON. The
 * Field enum ties the parts together: the table of labels and start texts, the inputs, the message
 * labels and the "please enter" texts are all indexed by it, so a new field needs its place in
 * each of them and a key in result().
 */
#include "zo_pricebase_edit.h"
#include "kit/zo_field_message.h"
#include "service/zo_globalvar.h"

#include "gen_l10n/app_localizations.h"

#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {

// Takes digits with an optional point and decimals, or a point followed by digits. A lone ".", a
// sign, a comma, an exponent or a surrounding space fails: "-1", "1,5" and "1e3" are refused.
const QRegularExpression& priceBaseNumber()
{
    static const QRegularExpression re(QStringLiteral("^(\\d+\\.?\\d*|\\.\\d+)$"));
    return re;
}

}  // namespace

bool Zo_PriceBase_Edit::isNumber(const QString& text)
{
    return priceBaseNumber().match(text).hasMatch();
}

Zo_PriceBase_Edit::Zo_PriceBase_Edit(const QString& model, const QString& price, const QString& manufacturer,
                                     const QString& salesUnit, const QString& quantity, bool addMode, QWidget* parent)
    : Zo_DialogForm(parent)
{
    setObjectName(QStringLiteral("Zo_PriceBase_Edit"));
    struct Spec {
        QString label;
        QString text;
        const char* name;
    };
    // Rows follow the Field order, which differs from the parameter order: price comes before
    // manufacturer in the constructor but after it here. The last column names the input and, with
    // "Error" added, its message label; it matches the key in result().
    const Spec specs[FieldCount] = {
        {zhen(QStringLiteral("商品名称"), QStringLiteral("Product Name")), model, "model"},
        {zhen(QStringLiteral("供应商名称"), QStringLiteral("Supplier Name")), manufacturer, "manufacturer"},
        {zhen(QStringLiteral("价格"), QStringLiteral("Price")), price, "manufacturer_price"},
        {zhen(QStringLiteral("计价单位"), QStringLiteral("Pricing Unit")), salesUnit, "sales_unit"},
        {zhen(QStringLiteral("计价数量"), QStringLiteral("Pricing Quantity")), quantity, "price_quantity"},
    };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    for (int i = 0; i < FieldCount; ++i) {
        if (i > 0)
            column->addSpacing(14);
        column->addWidget(new QLabel(specs[i].label, this));
        m_fields[i] = new QLineEdit(specs[i].text, this);
        m_fields[i]->setObjectName(QString::fromLatin1(specs[i].name));
        m_fields[i]->setMinimumWidth(360);
        column->addWidget(m_fields[i]);
        auto* message = new Zo_FieldMessage(this);
        message->setObjectName(QString::fromLatin1(specs[i].name) + QStringLiteral("Error"));
        message->goesWhenFilled(m_fields[i]);
        m_errors[i] = message;
        column->addWidget(message);
    }
    // Every field takes any text; Confirm tells when the price or the quantity is no number.
    m_fields[Model]->setReadOnly(!addMode);
    column->addSpacing(16);
    addButtons(column);
}

// Goes on after a failure, so the operator sees all the problems at once.
bool Zo_PriceBase_Edit::validate()
{
    const QString empty[FieldCount] = {
        zhen(QStringLiteral("请输入商品名称"), QStringLiteral("Please enter product name")),
        zhen(QStringLiteral("请输入供应商名称"), QStringLiteral("Please enter supplier name")),
        zhen(QStringLiteral("请输入价格"), QStringLiteral("Please enter price")),
        zhen(QStringLiteral("请输入计价单位"), QStringLiteral("Please enter pricing unit")),
        zhen(QStringLiteral("请输入计价数量"), QStringLiteral("Please enter pricing quantity")),
    };
    bool ok = true;
    for (int i = 0; i < FieldCount; ++i) {
        const QString text = m_fields[i]->text();
        QString problem;
        // Emptiness is tested first, so an empty price asks for a price and "abc" asks for a
        // number.
        if (text.isEmpty())
            problem = empty[i];
        else if ((i == Price || i == Quantity) && !isNumber(text))
            problem = zhen(QStringLiteral("请输入数字"), QStringLiteral("Please enter a number"));
        // A field that passes has an empty problem, which clears and hides the message of an
        // earlier attempt.
        m_errors[i]->setText(problem);
        m_errors[i]->setVisible(!problem.isEmpty());
        ok = ok && problem.isEmpty();
    }
    return ok;
}

// Price and quantity go out as strings too, not as JSON numbers: "12." stays "12.".
Json Zo_PriceBase_Edit::result() const
{
    return Json{{"model", toStd(m_fields[Model]->text())},
                {"manufacturer", toStd(m_fields[Manufacturer]->text())},
                {"manufacturer_price", toStd(m_fields[Price]->text())},
                {"sales_unit", toStd(m_fields[SalesUnit]->text())},
                {"price_quantity", toStd(m_fields[Quantity]->text())}};
}
