#pragma once
// The flow designer: the page on which a developer draws a flow from the service's node types on
// the flow-chart canvas, each node shown as a card with its property editors, links them with
// their parameter mappings, exports and imports ".flow" files, saves, names and publishes the
// flow and test-runs it.

#include "workspace/af_flow_components.h"
#include "workspace/diagram/elements/dashboard.h"
#include "service/zo_json.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class AIFlowTestWindow;
class FlowChart;
class QCheckBox;
class QLabel;
class QNetworkAccessManager;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class Velnor_API;
class ZoDialog;
template <class T>
class ZoPending;

class AIFlowDesignHomepage : public QWidget {
    Q_OBJECT
public:
    // route: {"isnew", "name", "callid", "content", "flowtype", "flowalias", "description"}.
    AIFlowDesignHomepage(Velnor_API* api, bool editable, Json route, QWidget* parent = nullptr);
    ~AIFlowDesignHomepage() override;

    // ---- state ----
    Velnor_API* api() const { return m_api; }
    bool editable() const { return m_editable; }
    Dashboard& dashboard() { return m_dashboard; }
    const AIFlowComponents& components() const { return m_components; }
    FlowChart* chart() const { return m_chart; }
    double zoom() const { return m_dashboard.zoom(); }
    int selectedIndex() const { return m_selected; }
    QString callId() const { return m_callId; }
    QString flowName() const { return m_flowName; }
    QString alias() const { return m_alias; }
    QString flowType() const { return m_flowType; }
    QString description() const { return m_description; }
    bool changed() const { return m_changed; }
    // Sets the changed mark (a change made while a save runs keeps it after that save), or
    // clears it.
    void setChanged(bool changed);
    // The flow's address on the service.
    QString flowUrl() const;
    // True once the definitions request has ended (whatever its answer).
    bool definitionsLoaded() const { return m_definitionsLoaded; }

    // ---- building ----
    // Takes what it still needs from the route arguments; runs at the start of every rebuild.
    void checkparameter();
    // Logs `why` and tells the user, once, that the flow's stored content could not be read.
    void contentUnreadable(const QString& why);
    // True while a large stored document, or an imported file, is read on a worker thread: the
    // canvas says so, and nothing stores the flow until the read has ended (edits made meanwhile
    // are kept; an import replaces them, as its question said).
    bool isContentLoading() const { return m_contentLoading || m_importReading; }
    // Waits until no document is being read; false when the page closed meanwhile.
    QCoro::Task<bool> contentLoaded();
    bool isContentUnreadable() const { return m_contentUnreadable; }
    // Brings the header, the palette and every node card up to date with the state.
    void rebuild();

    // ---- nodes ----
    // Selects a node: blue border of 2 on it, the theme's border of 1 on every other one.
    void updateElementSelected(FlowElement& element);
    FlowElementPtr selectedElement() const;
    // A palette entry dropped at a point of the page (x below 280 lies over the palette); the
    // node's centre goes to point - (350, 150) on the canvas.
    // Answers whether a node was created.
    bool dropEntry(const Json& entry, const QPointF& point);
    // The canvas's question before it links source to target.
    bool onLinkRequest(FlowElement& source, FlowElement& target);
    // The mapping dialog of link i of source.
    QCoro::Task<> CallLinkEdit(FlowElementPtr source, FlowElementPtr target, int index);

    // The node toolbar's actions on the selected node.
    void deleteSelectedNode();
    void deleteSelectedLinks();
    void resizeSelected();
    void editSelectedMappings();
    // After the choice of a flow in a FLOW node: its call id and parameters follow.
    void applyFlowChoice(FlowElement& element, const QString& flowName);
    // The own flow named name, or null.
    Json getflowcallid(const QString& name) const;

    // ---- zoom ----
    void zoomIn();
    void zoomOut();

    // ---- ".flow" files ----
    bool exportFlowTo(const QString& path);
    // Reads the file on a worker thread, then replaces the flow with it; true once replaced. A
    // file that may not be read (no regular file, larger than a flow file may be) is said in a
    // message naming it, one that is no flow document in a toast; the flow stays then.
    QCoro::Task<bool> importFlowFrom(QString path);
    void exportFlow();
    void importFlow();
    // Seams for the file dialogs: a path, or "" when cancelled.
    std::function<QCoro::Task<QString>(QString suggestedName)> pickSavePath;
    std::function<QCoro::Task<QString>()> pickOpenPath;

    // ---- saving, naming, publishing ----
    // Saves the flow as at zoom 1; true when the service took it. A failed save keeps the
    // changed mark, and so does a change made while the save runs. A save asked for while the
    // stored document is still being read waits for it; a flow without a name is not sent.
    // Saves are made one after the other: one asked for while another runs is made once that has
    // answered, from what the page holds then (nothing is sent when that one stored it all).
    QCoro::Task<bool> saveflow();
    bool isSaving() const { return m_saving; }
    // Whether the Save button is offered: a name is needed, and the stored document read.
    bool canSave() const { return m_editable && !m_flowName.isEmpty() && !isContentLoading(); }
    // The header's edit button: the name dialog, then a save (after the one running, if any).
    void editName();
    // The publication switches.
    void setPublished(bool on);
    void setPublic(bool on);

    // ---- the test window ----
    bool testWindowOpen() const { return m_testOpen; }
    void setTestWindowOpen(bool open);
    AIFlowTestWindow* testWindow() const { return m_testWindow; }

    // Closes the page with its result (true: the flow list reloads); set by the opener.
    std::function<void(bool)> onFinished;
    // Asked when the user leaves the page: true when nothing is left unsaved, so the page may
    // close at once (and the list reloads). Otherwise the user is asked whether to save, and
    // onFinished closes the page once answered; Cancel keeps it.
    bool mayClose();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QCoro::Task<> init();
    QCoro::Task<> updatecomponentDef();
    // Reads the route's document (a large one on a worker thread) and appends its nodes.
    void loadContent(std::string content, bool fromTemplate);
    QCoro::Task<> readContentOnWorker(std::shared_ptr<const std::string> content, bool fromTemplate, quint64 ticket);
    void contentRead(Dashboard::ReadDocument read, bool fromTemplate, bool onWorker);
    // The worker's read has ended (read, or dropped for an imported flow): waiting saves go on
    // once no import reads either.
    void endContentLoading();
    // An import's read of its file has ended: the same.
    void endImportReading();
    void wakeLoadWaiters();
    void rebuildLoadingState();
    void buildHeader(QVBoxLayout* column);
    void rebuildHeader();
    void rebuildPalette();
    void placeFloatingButtons();
    QWidget* buildFlowMenu(QWidget* parent);
    FlowElementPtr addNode(const Json& entry, const QPointF& point);
    FlowNodeSources sources() const;
    QCoro::Task<> exportTask();
    QCoro::Task<> backTask();
    void markChanged();
    void wakeSaveWaiters(bool open);
    QCoro::Task<> saveButtonTask();
    QCoro::Task<bool> saveOnce();
    void placeTestWindow();
    QCoro::Task<> importTask();
    QWidget* buildElementBody(QWidget* context, FlowElement& element, QWidget* current);
    QCoro::Task<> deleteNodeTask();
    QCoro::Task<> deleteLinksTask();
    void fetchTileImage(const QString& name, QLabel* target);

    Velnor_API* m_api;
    bool m_editable;
    Json m_route;

    AIFlowComponents m_components;
    bool m_definitionsLoaded = false;
    int m_selected = -1;
    QString m_callId;
    QString m_flowName;
    QString m_alias;
    QString m_flowType;
    QString m_description;
    bool m_routeRead = false;
    // The stored content could not be read as a flow document (said once, not loaded again).
    bool m_contentUnreadable = false;
    bool m_contentLoading = false;
    bool m_importReading = false;  // an imported file is read on a worker
    std::vector<ZoPending<bool>> m_loadWaiters;  // saves waiting for the read
    quint64 m_loadTicket = 0;  // a read that ends under an older ticket is dropped
    quint64 m_importTicket = 0;  // so is an import's
    bool m_recordsCompleted = false;
    bool m_changed = false;
    quint64 m_changeCount = 0;  // changes marked so far: a save clears the mark only of those it sent
    bool m_saving = false;
    std::vector<ZoPending<bool>> m_saveWaiters;  // saves waiting for the one running
    Dashboard m_dashboard;

    QLabel* m_nameLabel = nullptr;
    QToolButton* m_editName = nullptr;
    QLabel* m_aliasLabel = nullptr;
    QLabel* m_urlLabel = nullptr;
    QWidget* m_publishBox = nullptr;
    QCheckBox* m_publish = nullptr;
    QCheckBox* m_public = nullptr;
    QWidget* m_body = nullptr;
    QScrollArea* m_palette = nullptr;
    QWidget* m_paletteHost = nullptr;
    QVBoxLayout* m_paletteColumn = nullptr;
    int m_paletteBuiltFor = -1;
    FlowChart* m_chart = nullptr;
    QWidget* m_floating = nullptr;
    QToolButton* m_saveButton = nullptr;
    QWidget* m_loadingNote = nullptr;  // over the canvas while the stored document is read
    AIFlowTestWindow* m_testWindow = nullptr;
    bool m_testOpen = false;
    QPointer<ZoDialog> m_leaveQuestion;  // "Flow has changed, save it?", while it shows
    bool m_leaving = false;  // Yes was answered: the flow is being saved before the page closes
    QNetworkAccessManager* m_net = nullptr;
    QMap<QString, QPixmap> m_tileImages;
};
