#pragma once
// The recordings tab: the user's pens at the top, then the tab's header and one tree of the
// user's cloud and local recordings by day, newest first; refresh, select mode with merge and
// delete, import of a pen's drive or of single audio files, and the first-use tour.

#include "kit/zo_treeview.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

class QStackedWidget;
class QToolButton;
class Velnor_API;
class Velnor_Devices;
class Velnor_FileListState;
class Velnor_RecordingRows;
class ZoToast;
class ZoTreeView;
class ZoListFailure;

class Velnor_FileList : public QWidget {
    Q_OBJECT
public:
    Velnor_FileList(Velnor_API* api, const QString& deviceId, const QString& deviceType, QWidget* parent = nullptr);

    Velnor_FileListState* state() const { return m_state; }
    ZoTreeView* treeView() const { return m_tree; }
    Velnor_Devices* devicesPanel() const { return m_devices; }
    QToolButton* operationButton() const { return m_opButton; }
    QToolButton* helpButton() const { return m_helpButton; }
    QWidget* selectButtons() const { return m_selectButtons; }

    // A visible reload, and the first-use tour while its flags are false.
    void init();
    // Builds the tree anew from the service and the local record folder; a visible reload shows
    // the spinner meanwhile.
    QCoro::Task<> loadaudiodata(bool silent);
    // A visible reload.
    void refresh();
    bool isLoading() const { return m_loading; }

    // The operations panel under the operation button.
    void showOperations();
    bool selectMode() const { return m_selectMode; }
    void setSelectMode(bool on);

    // The checked recordings, last day and last row first: those only on this computer and those
    // on the service.
    void checkedLists(QStringList& local, QStringList& service) const;
    // Asks, then merges the checked recordings on the service.
    QCoro::Task<> mergeSelected();
    // Asks, then deletes the checked recordings on the service and their copies here.
    QCoro::Task<> deleteSelected();

    // Asks for a pen's drive and imports its new recordings.
    void importFromPen();
    // Asks for one audio file and imports it.
    void importFile();
    // Imports audio files (a file picker's choice or files dropped on the tab) on a worker, with a
    // note showing meanwhile; a file that is no regular file is refused with a message naming it.
    // True when at least one was taken.
    QCoro::Task<bool> importAudioFiles(QStringList paths);
    // Imports are copying files.
    bool importingAudio() const { return m_audioImports > 0; }

    // The help button's tour: the operation button, then the first recording when there is one.
    void showHelp();

    // Makes the page a recording pen's or the program's recording opens in; unset, the recording
    // player opens.
    std::function<QWidget*(Velnor_API* api, const QString& deviceId, const TreeNodePtr& node)> makeKavoPlayer;

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // The service's list could not be had: says so, and checks whether the sign-in still holds.
    QCoro::Task<> listFailed();
    void onTap(const TreeNodePtr& node);
    void rebuild();
    void startTour(bool withRecording);
    QWidget* firstRecordingRow() const;
    void placeSelectButtons();

    Velnor_API* m_api;
    QString m_deviceType;
    Velnor_FileListState* m_state;
    std::shared_ptr<Velnor_RecordingRows> m_rows;
    Velnor_Devices* m_devices;
    QToolButton* m_opButton;
    QToolButton* m_helpButton;
    QStackedWidget* m_body;
    QWidget* m_spinner;
    ZoListFailure* m_cloudFailure;
    ZoTreeView* m_tree;
    QWidget* m_selectButtons;
    bool m_loaded = false;
    bool m_loading = true;
    bool m_selectMode = false;
    int m_audioImports = 0;  // imports copying their files
    QPointer<ZoToast> m_audioImportNote;
    int m_pull = 0;  // upward wheel turns at the top of the tree, for the pull-down refresh
};
