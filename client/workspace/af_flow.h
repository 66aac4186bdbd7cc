#pragma once
// The flow list of the workspace: the user's own flows and, for back-office users, the flow
// templates, as cards; creating (empty, from a template, by importing a ".flow" file, by copying),
// deleting and opening flows in the designer.

#include "af_list_buttons.h"
#include "kit/zo_list_load.h"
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

// The import of a flow under way, whichever flow list started it. It is the import's own, not a
// page's: it runs to its end when its page is left, and a flow list shown meanwhile rests its
// import button and takes the new flow when it is stored. The note "Importing the FLOW…" shows
// from the file's read to the store's answer, however the page was left.
class AfFlowImports : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    static AfFlowImports& instance();
    bool running() const { return m_running; }

    // An import from its start to its end: shows the note over `context`'s window; the note goes,
    // and ended() is told, when the run goes.
    class Run {
    public:
        explicit Run(QWidget* context);
        ~Run();
        Run(const Run&) = delete;
        Run& operator=(const Run&) = delete;
        // The flow was stored: the lists shown take it.
        void stored() { m_stored = true; }

    private:
        bool m_stored = false;
    };

signals:
    void startedOrEnded();
    // An import ended; `stored`: it stored a flow.
    void ended(bool stored);

private:
    bool m_running = false;
    QPointer<ZoToast> m_note;
};

class AIFlow_Flowmanager : public QWidget {
    Q_OBJECT
public:
    explicit AIFlow_Flowmanager(Velnor_API* api, QWidget* parent = nullptr);

    // The list shown: empty for the own flows, "SHARED" for the templates.
    QString flowType() const { return m_flowType; }
    bool loading() const { return m_loads.loading(); }
    // The last load of the list shown failed: the page says so, with Try again.
    bool loadFailed() const { return m_loads.failed(m_flowType); }
    // An import is reading its file or storing the flow.
    bool importing() const { return AfFlowImports::instance().running(); }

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
    // Loads the list of `type`, keeping whether it failed; true when it came. `shown`: the page
    // shows that it loads meanwhile.
    QCoro::Task<bool> load(QString type, bool shown = false);
    QCoro::Task<> reload();
    // Try again on the note of a failed load: the list shown loads again, busy meanwhile.
    QCoro::Task<> loadAgain();
    QCoro::Task<> designAndReload(bool editable, Json route);
    QCoro::Task<> storeNewFlow(QString name, QString content);
    QCoro::Task<> importFlowTask(QString name);
    // While an import reads its file and stores the flow, the import button rests.
    void showImporting();
    QCoro::Task<> deleteFlowTask(QString callid);
    // Shows the clash message and yields true when the name exists in the current list.
    bool nameTaken(const QString& name);
    QWidget* buildCard(const Json& entry, int width);
    int cardWidth() const;
    void fetchThumbnail();

    Velnor_API* m_api;
    QString m_flowType;
    ZoListLoads m_loads;  // by flow type
    QPixmap m_thumb;
    int m_lastCardWidth = -1;

    QLabel* m_title;
    QWidget* m_addButtons;
    AfListButtons m_lists;
    AfCardList* m_list;
};
