#pragma once
// Velnor_Backend_ImportFile: uploads CSV files that list a dealer's devices of one type and
// shows the dealer's import history; Zo_Import_DragTarget is its drop zone, which takes files
// dropped from the desktop or picked in a file dialog.

#include "service/zo_json.h"
#include "service/zo_picked_file.h"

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
    static constexpr qint64 kMaxFileBytes = velnor::kPickedListBytes;
    // A name whose extension (after its last ".", any case) is "csv".
    static bool isCsvName(const QString& fileName);

    // Asks for the supplier code, then uploads the files in order under it; a file that is not a
    // CSV file, or no regular readable file of at most kMaxFileBytes (service/zo_picked_file.h),
    // stops the rest with an error dialog naming it. Ignored
    // while the ring shows (until the first file of a drop is done) or a question is open.
    QCoro::Task<> dropFiles(QStringList paths);
    // The file dialog, the supplier code, then the upload of the chosen file; also while the
    // files of a drop are uploading. A click starts it as the zone's work (zo_busy.h): a click
    // while a picked file is asked for or uploading does nothing.
    QCoro::Task<> chooseFile();
    // The file dialog's answer; tests may put their own in its place.
    std::function<QCoro::Task<QString>()> pickFile;

    // The ring shows: a drop's first file, or a picked file, is uploading.
    bool uploading() const { return m_running > 0; }
    // A question of the zone is open (the file dialog or the supplier code) or files are
    // uploading: drops are ignored.
    bool busy() const { return m_asking || uploading(); }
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
    // Why a file's name says it cannot be uploaded, or the empty text.
    static QString refusal(const QString& path);
    QCoro::Task<QString> askCode();
    QCoro::Task<> upload(QStringList paths, QString supplier);
    void endUpload();
    void setHovering(bool on);

    Velnor_API* m_api;
    int m_odmId;
    QString m_devtype;
    std::function<void(QString)> m_onUploaded;
    bool m_asking = false;
    int m_running = 0;  // first files under way: of a drop, and files picked meanwhile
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
