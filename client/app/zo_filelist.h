#pragma once
// The recordings tab: one tree of the user's cloud and local recordings by day, newest first.

#include <QWidget>

class Velnor_API;
class Velnor_FileListState;
class ZoTreeView;

class Velnor_FileList : public QWidget {
public:
    Velnor_FileList(Velnor_API* api, const QString& deviceId, const QString& deviceType, QWidget* parent = nullptr);

    Velnor_FileListState* state() const { return m_state; }
    ZoTreeView* treeView() const { return m_tree; }
    // Builds the tree anew from the service and the local record folder.
    void refresh();
    // Asks for a pen's drive and imports its new recordings.
    void importFromPen();

protected:
    void showEvent(QShowEvent* e) override;

private:
    QWidget* buildRow(QWidget* parent, const std::shared_ptr<struct TreeNodeData>& node);

    Velnor_API* m_api;
    Velnor_FileListState* m_state;
    ZoTreeView* m_tree;
    bool m_loaded = false;
};
