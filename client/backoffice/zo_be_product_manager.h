#pragma once
// Velnor_Backend_Product_Manager: the upper section of the products page. It lists the selected
// dealer's sale products in the paged table, adds and edits them through the product editor and
// deletes them after a question. On start it loads the product types that the benefit line form
// offers.

#include "backoffice/zo_be_edit_kit.h"
#include "service/zo_json.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <QWidget>

class QPushButton;
class Velnor_API;
class Velnor_table_display;
class ZoDialog;
struct Zo_BenefitsEditInput;

class Velnor_Backend_Product_Manager : public QWidget {
    Q_OBJECT
public:
    explicit Velnor_Backend_Product_Manager(Velnor_API* api, QWidget* parent = nullptr);

    // Column definitions in the interface language; the field "operator" holds the actions.
    static Json columns();
    // "Edit" and "Delete" in the interface language.
    static QStringList actionLabels();
    // Table rows from the service's product rows, in the order received.
    static Json tableRows(const Json& products);

    QCoro::Task<> init();
    // The table's fetch: the whole list whatever the page (the service sends it whole).
    QCoro::Task<Json> getProductData(int page);
    // Reloads the list and shows page 1 (after a dealer change, an add, an edit, a deletion).
    void onODMChange();
    // Offers adding and the row actions only while a dealer is chosen.
    void rebuild();

    ZoDialog* addProduct();
    ZoDialog* editProduct(const Json& row);
    QCoro::Task<> deleteProduct(Json row);
    void onAction(const QString& label, const Json& row);

    QPushButton* addButton() const { return m_add; }
    Velnor_table_display* table() const { return m_table; }
    int page() const { return m_count.page; }
    int total() const { return m_count.total; }
    int totalPage() const { return m_count.totalPage; }

private:
    ZoDialog* openEditor(Zo_BenefitsEditInput input);
    QCoro::Task<> save(Json product, bool edit);

    Velnor_API* m_api;
    Zo_BePageCount m_count;
    QPushButton* m_add;
    Velnor_table_display* m_table;
};
