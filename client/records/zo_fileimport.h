#pragma once
// Files that come into the program from outside: the checks of names taken from folders, and the
// import of a recording pen's drive into the cache and the local record folder.

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include "kit/zo_common_overlay.h"
#include "service/zo_picked_file.h"

class QLabel;
class QProgressBar;
class Velnor_API;
class Velnor_FileListState;

// True for a real calendar date written "yyyy-MM-dd" (so 2025-02-30 is false).
bool isValidDateFormat(const QString& text);

// Why importAudioFile took no copy of a file.
struct AudioImportRefusal {
    enum class Reason {
        None,
        NotAudioName,  // its name has no extension of the audio list
        NotRead,       // no regular file, or not readable: `check` says which
        NotAudio,      // what it holds is no recording of the audio list's formats
        NoAccount,     // no account to import it for
        NotCopied,     // the copy (or its title or owner file) could not be written: `error`
    };
    Reason reason = Reason::None;
    velnor::PickedFileCheck check;
    QString error;  // the system's own words, for NotCopied
};

// Copies one audio file into today's folder of the program's own recordings ("record/APP/<day>")
// as <N>.<extension in lower case>, N the reversed timestamp of `now`, with the title file
// <N>.title holding the source's name up to its first "." and the owner file <N>.owner naming
// the account `ownerKey` (zo_recording_owner.h). A number already taken in that folder moves on to
// the next second. Returns the new file's path; empty when no account is named, the source is no
// audio file of the audio list, no regular file (service/zo_picked_file.h), its content is not
// audio (looksLikeAudio, zo_audio_sniff.h), or it could not be copied (nothing is left behind
// then): `why` says which when given. Reads and copies the whole file: called off the UI thread.
QString importAudioFile(const QString& source, const QDateTime& now, const QString& ownerKey,
                        AudioImportRefusal* why = nullptr);

// "PendrelCloud/tmp" in the Documents folder: downloaded recordings and converted pen files.
QString importCacheDirectory();

// Converts the pen files (paths relative to the pen's "record" folder) that have no whole copy in
// the cache yet, after the user confirmed; true when the import ran to its end, false when there was
// nothing to import or the user cancelled.
QCoro::Task<bool> importFiles(QWidget* context, QStringList paths, QString penRecordFolder, QString keyText,
                              QString devid);

// The progress of an import: converts each file into the local record folder, with its cache copy
// made from it, off the user-interface thread, and closes itself once every file is in place.
// Not dismissible.
class ImportProgressDialog : public ZoDialog {
    Q_OBJECT
public:
    ImportProgressDialog(QStringList paths, QString penRecordFolder, QString cacheFolder, QString keyText, QString devid,
                         QWidget* context);
    // Runs the import; the task ends with the dialog closed.
    QCoro::Task<bool> run();
    double progress() const { return m_progress; }
    // The relative paths that could not be converted.
    const QStringList& failures() const { return m_failures; }

private:
    QStringList m_paths;
    QString m_penRecordFolder;
    QString m_cacheFolder;
    QString m_keyText;
    QString m_devid;
    double m_progress = 0;
    QStringList m_failures;
    QProgressBar* m_bar;
};

// The tab's import of a pen's drive whose root folder the user chose (empty: nothing chosen):
// checks the drive and its owner, imports, then merges the new files into the tree.
QCoro::Task<> importPenDrive(Velnor_API* api, Velnor_FileListState* state, QWidget* context, QString root);
// Asks for the drive's root folder; empty when cancelled.
QCoro::Task<QString> pickPenDriveFolder(QWidget* context);
