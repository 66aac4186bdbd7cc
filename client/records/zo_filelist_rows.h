#pragma once
// The rows of the recordings tree as the recordings tab draws them: a day's heading, or a
// recording's title (the user's title, the transcript's preview or the time), its day and time,
// its pen and tags, a check box in select mode and the upload ring while it is sent.

#include "kit/zo_treeview.h"

#include <QPointer>
#include <memory>

class QWidget;
class Velnor_API;
class Velnor_FileListState;

class Velnor_RecordingRows {
public:
    static constexpr int kRecordingRowHeight = 85;
    static constexpr int kDayRowHeight = 40;

    Velnor_RecordingRows(Velnor_API* api, Velnor_FileListState* state);

    // The recordings' rows carry a check box.
    bool selectMode = false;

    // A new row widget for the node, a child of `parent`; a recording's row asks for its
    // transcript's preview once.
    QWidget* build(QWidget* parent, const TreeNodePtr& node) const;
    static int height(const TreeNodeData& node);
    // Makes `tree` draw its rows with `rows` and at their heights.
    static void drawInto(ZoTreeView* tree, std::shared_ptr<const Velnor_RecordingRows> rows);

private:
    QPointer<Velnor_API> m_api;
    QPointer<Velnor_FileListState> m_state;
};
