#pragma once
// Velnor_Backend_ImportFile: uploads CSV files that list a dealer's devices of one type and
// shows the dealer's import history; Zo_Import_DragTarget is its drop zone, which takes files
// dropped from the desktop or picked in a file dialog.

#include "common/zo_json.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <QWidget>
#include <functional>

class QLabel;
class Velnor_API;
class Velnor_table_display;
class Zo_IconButton;

class Zo_Import_DragTarget : public QWidget {
    Q_OBJECT
public:
    Zo_Import_DragTarget(Velnor_API* api, int odmId, QString devtype, std::function<void(QString)> onUploaded,
                         QWidget* parent = nullptr);

    // The largest file the zone uploads.
    static constexpr qint64 kMaxFileBytes = 20 * 1024 * 1024;
    // A name whose extension (after its last ".", any case) is "csv".
    static bool isCsvName(const QString& fileName);

    // Uploads the files in order under one supplier code; nothing when a file is refused first.
    QCoro::Task<> dropFiles(QStringList paths);
    // The file dialog, then the upload of the chosen file.
    QCoro::Task<> chooseFile();
    // The file dialog's answer; tests may put their own in its place.
    std::function<QCoro::Task<QString>()> pickFile;

    bool uploading() const { return m_uploading; }
    // Asking for the supplier code or uploading: drops and clicks are ignored.
    bool busy() const { return m_asking || m_uploading; }
    bool hovering() const { return m_hovering; }
    double progress() const { return m_progress; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Why the batch cannot be uploaded, or the empty text.
    static QString refusal(const QStringList& paths);
    QCoro::Task<> upload(QStringList paths);
    void setHovering(bool on);

    Velnor_API* m_api;
    int m_odmId;
    QString m_devtype;
    std::function<void(QString)> m_onUploaded;
    bool m_asking = false;
    bool m_uploading = false;
    bool m_hovering = false;
    double m_progress = 0;
};

class Velnor_Backend_ImportFile : public QWidget {
    Q_OBJECT
public:
    Velnor_Backend_ImportFile(Velnor_API* api, int odmId, QString devtype, QWidget* parent = nullptr);

    static Json columns();
    // Table rows from the history entries; counts show as text whatever their JSON type.
    static Json historyRows(const Json& entries);

    // Loads the import history again.
    void init();
    QCoro::Task<Json> getImportFiles();
    void onUploaded(const QString& path);

    Zo_Import_DragTarget* dropZone() const { return m_zone; }
    Velnor_table_display* table() const { return m_table; }
    const Json& importFiles() const { return m_importFiles; }

private:
    Velnor_API* m_api;
    int m_odmId;
    Json m_importFiles = Json::array();
    Zo_Import_DragTarget* m_zone;
    Velnor_table_display* m_table;
};
