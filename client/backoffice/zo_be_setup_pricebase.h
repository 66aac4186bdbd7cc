#pragma once
// Velnor_Backend_Setup_PriceBase: the suppliers' prices of products (model, supplier, price,
// pricing unit and quantity); adds and edits entries in the price-base editor. The price base
// belongs to no dealer.

#include "service/zo_json.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>

struct ZoDialogSave;
class QPushButton;
class Velnor_API;
class Velnor_table_display;
class ZoDialog;

class Velnor_Backend_Setup_PriceBase : public QWidget {
    Q_OBJECT
public:
    explicit Velnor_Backend_Setup_PriceBase(Velnor_API* api, QWidget* parent = nullptr);

    static Json columns();
    // "Edit", "Delete" in the interface language.
    static QStringList actionLabels();
    // Table rows from the price-base rows (0 id, 1 model, 2 price, 3 supplier, 4 unit, 5 quantity).
    static Json tableRows(const Json& entries);

    QCoro::Task<Json> getPriceBaseData(int page);
    // The editor dialog; saves under `id` (-1: new).
    ZoDialog* openEditor(int id, const Json& row, bool addMode);
    void onAction(const QString& label, const Json& row);

    QPushButton* addButton() const { return m_add; }
    Velnor_table_display* table() const { return m_table; }

private:
    void save(int id, const Json& result, ZoDialogSave sending);

    Velnor_API* m_api;
    QPushButton* m_add;
    Velnor_table_display* m_table;
};
