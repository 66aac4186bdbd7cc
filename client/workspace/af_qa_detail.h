#pragma once
// One vector knowledge base: its name, a drop zone that uploads files dragged onto it, and the
// table of its documents as the service reports them.

#include "service/zo_json.h"

#include <QAbstractTableModel>
#include <QCoro/QCoroTask>
#include <QStringList>
#include <QWidget>
#include <optional>
#include <functional>
#include <memory>

class ZoListFailure;
class QLabel;
class QTableView;
class ProgressIndicatorWidget;
class ZoValueNotifier;
class Velnor_API;

// The documents of a knowledge base: "filename", "status", "tokens" (as text), "createtime",
// "updatetime", one row each in the service's order.
class Af_QaDocumentModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void setRows(Json rows);
    const Json& rows() const { return m_rows; }

private:
    Json m_rows = Json::array();
};

class Zo_QADragTarget : public QWidget {
    Q_OBJECT
public:
    using UploadDone = std::function<QCoro::Task<>(int result)>;
    Zo_QADragTarget(const QString& name, Velnor_API* api, UploadDone onDone, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {600, 100}; }
    bool isBusy() const { return m_busy; }
    bool isDragging() const { return m_dragging; }
    double progress() const;
    // Uploads the files one after another; false (and nothing done) while the first file of a
    // drop is uploading.
    bool dropFiles(const QStringList& paths);
    // The name a file is sent under: the part of its path after the last separator.
    static QString uploadName(const QString& path);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<> upload(QStringList paths);
    void setDragging(bool on);

    QString m_name;
    Velnor_API* m_api;
    UploadDone m_onDone;
    bool m_busy = false;
    bool m_dragging = false;
    std::shared_ptr<ZoValueNotifier> m_progress;
    ProgressIndicatorWidget* m_ring;
    QLabel* m_icon;
    QLabel* m_text;
};

class AIFlowQADetailHomepage : public QWidget {
    Q_OBJECT
public:
    // route: {"title", "isnew", "id"} (-1 for a new knowledge base).
    AIFlowQADetailHomepage(Velnor_API* api, Json route, QWidget* parent = nullptr);

    QString title() const { return m_title; }
    int knowledgeBaseId() const { return m_qaId; }
    bool isLoaded() const { return m_loaded; }
    Af_QaDocumentModel* documents() const { return m_model; }
    Zo_QADragTarget* dropZone() const { return m_drop; }

    // The refresh button: the table again for the knowledge base's id; a failure empties it and
    // says so, with Try again.
    QCoro::Task<> refresh();
    // What the drop zone calls after each file.
    QCoro::Task<> uploadDone(int result);

private:
    QCoro::Task<> init();
    // The documents listed, or the note of a failed load (nothing: it failed).
    void showDocuments(std::optional<Json> rows);

    Velnor_API* m_api;
    Json m_route;
    QString m_title;
    int m_qaId = -1;
    bool m_loaded = false;
    Af_QaDocumentModel* m_model;
    QTableView* m_table;
    ZoListFailure* m_failure;
    Zo_QADragTarget* m_drop;
};

// Pushes the detail page titled "知识库-(name)" over the window of context; completes when it closes.
QCoro::Task<> openAIFlowQADetail(QWidget* context, Velnor_API* api, Json route);
