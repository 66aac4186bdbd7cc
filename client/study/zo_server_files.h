#pragma once
// The study history of a dictionary pen: its study records and recordings by day, read from the
// service a hundred at a time, each record shown with its text and translation once loaded.

#include "zo_study_logic.h"
#include "kit/zo_treeview.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <vector>

class QPushButton;
class QStackedWidget;
class ZoListFailure;
class Zo_PageBar;
class Velnor_API;

class Velnor_ServerFile : public QWidget {
    Q_OBJECT
public:
    Velnor_ServerFile(Velnor_API* api, QString devid, QString devtype, QString devname, QWidget* parent = nullptr);

    // Opens a file row's page (by default the study record page).
    std::function<void(const TreeNodePtr& node)> openFile;

    void init();
    QCoro::Task<> loadaudiodata();
    QCoro::Task<> getlastdata();
    void getNodeText(const TreeNodePtr& node);
    // `control`, when given, is the row's menu button: it turns while the deletion runs.
    QCoro::Task<> deleteFile(TreeNodePtr node, QPointer<QWidget> control = {});
    QCoro::Task<> batchdelfile();

    // For the screen's own tests.
    bool loading() const { return m_loading; }
    // The last load of the history failed: the page says so, with Try again, in the tree's place.
    bool loadFailed() const { return m_loadFailed; }
    bool selectMode() const { return m_selectMode; }
    bool morePages() const { return m_morePages; }
    int textFetchesInFlight() const { return int(m_textInFlight.size()); }
    const std::vector<TreeNodePtr>& roots() const { return m_roots; }
    ZoTreeView* tree() const { return m_tree; }
    ZoTreeViewController* controller() const { return m_controller; }
    QPushButton* fetchMoreButton() const { return m_fetchMore; }
    QPushButton* refreshButton() const { return m_refresh; }
    QPushButton* selectButton() const { return m_select; }
    QPushButton* deleteButton() const { return m_delete; }
    QPushButton* cancelButton() const { return m_cancel; }
    Zo_PageBar* titleBar() const { return m_titleBar; }

signals:
    // The title bar's back arrow: the pen page closes.
    void backRequested();

private:
    void rebuild();
    QWidget* buildaudioitem(QWidget* parent, const TreeNodePtr& node);
    QWidget* getaudiomenu(QWidget* parent, const std::weak_ptr<TreeNodeData>& node);
    QCoro::Task<> fetchText(TreeNodePtr node);
    QCoro::Task<> scrollToLast();

    Velnor_API* m_api;
    Zo_PageBar* m_titleBar = nullptr;
    QString m_devid;
    QString m_devtype;
    QString m_devname;
    ZoTreeViewController* m_controller;
    std::vector<TreeNodePtr> m_roots;
    bool m_loading = true;
    bool m_loadFailed = false;
    ZoListFailure* m_failure = nullptr;
    bool m_selectMode = false;
    bool m_morePages = false;
    study::StudyTree m_builder;
    QSet<int> m_textInFlight;   // node ids whose record text is being fetched
    QSet<QString> m_textFailed;  // record URLs that gave nothing usable
    QStackedWidget* m_stack = nullptr;
    ZoTreeView* m_tree = nullptr;
    QPushButton* m_fetchMore = nullptr;
    QPushButton* m_refresh = nullptr;
    QPushButton* m_select = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_cancel = nullptr;
};
