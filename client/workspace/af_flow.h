#pragma once
// The flow list of the workspace: the user's own flows and, for back-office users, the flow
// templates, as cards; creating (empty, from a template, by importing a ".flow" file, by copying),
// deleting and opening flows in the designer.

#include "af_list_buttons.h"
#include "service/zo_json.h"

#include <QCoro/QCoroTask>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;
class AfCardList;
class ZoToast;
class Velnor_API;

class AIFlow_Flowmanager : public QWidget {
    Q_OBJECT
public:
    explicit AIFlow_Flowmanager(Velnor_API* api, QWidget* parent = nullptr);

    // The list shown: empty for the own flows, "SHARED" for the templates.
    QString flowType() const { return m_flowType; }
    bool loading() const { return m_loading; }
    // An import is reading its file or storing the flow.
    bool importing() const { return m_importing; }

    // Shows or hides the template list button after the back-office check answered.
    void updateListButtons();
    // Redraws the header, the list buttons and the cards from the client's lists.
    void redraw();

    // A ".flow" file's text when it is UTF-8 (flow document or not); otherwise an error.
    struct ImportedFlow {
        QString content;
        QString error;
    };
    static ImportedFlow readFlowFile(const QByteArray& bytes);

    // Seams: the file chooser (a path, empty when cancelled) and the designer.
    std::function<QCoro::Task<QString>()> pickFile;
    std::function<QCoro::Task<bool>(bool editable, Json route)> openDesigner;

    // The actions of the header and the cards.
    void addFlow();
    void addFromTemplate();
    // `control`, when given, is the button that asked: it turns while the request runs.
    void importFlow(QWidget* control = nullptr);
    void copyFlow(const Json& entry, QWidget* control = nullptr);
    void editFlow(const Json& entry);
    void deleteFlow(const Json& entry, QWidget* control = nullptr);
    // The flow of the current list with this id, or null once it is gone.
    const Json* flowByCallid(const QString& callid) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<> start();
    QCoro::Task<> reload();
    QCoro::Task<> designAndReload(bool editable, Json route);
    QCoro::Task<> storeNewFlow(QString name, QString content);
    QCoro::Task<> importFlowTask(QString name);
    // While an import reads its file and stores the flow: the import button rests, a note shows.
    void setImporting(bool on);
    QCoro::Task<> deleteFlowTask(QString callid);
    // Shows the clash message and yields true when the name exists in the current list.
    bool nameTaken(const QString& name);
    QWidget* buildCard(const Json& entry, int width);
    int cardWidth() const;
    void fetchThumbnail();

    Velnor_API* m_api;
    QString m_flowType;
    bool m_loading = false;
    bool m_importing = false;
    QPointer<ZoToast> m_importNote;
    QPixmap m_thumb;
    int m_lastCardWidth = -1;

    QLabel* m_title;
    QWidget* m_addButtons;
    AfListButtons m_lists;
    AfCardList* m_list;
};
