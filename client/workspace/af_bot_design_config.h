#pragma once
// The bot configuration form, the left side of the bot designer: logo, name, description, role
// setting, opening line, suggested questions, knowledge files, web search, code interpreter,
// tools and publication; it uploads the logo and the files and saves the bot.

#include "af_publication.h"
#include "service/zo_json.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class StringListView;
class StringListViewController;
class ProgressIndicatorWidget;
class ZoAvatar;
class ZoValueNotifier;
class Velnor_API;

class Velnor_BotDesignerConfig : public QWidget {
    Q_OBJECT
public:
    // `bot` is the designer's map (shared with its chat); onCreated runs once, after the first
    // successful save of a new bot, with the map that was sent.
    Velnor_BotDesignerConfig(Velnor_API* api, std::shared_ptr<Json> bot, std::function<void(const Json&)> onCreated,
                             QWidget* parent = nullptr);

    // The request map a save sends now.
    Json buildRequest() const;
    // Starts a save (Save does this); nothing while one is running.
    void save();
    QCoro::Task<> saveBots();
    QCoro::Task<> uploadlogo();
    QCoro::Task<> addKnowledgeFile();
    QCoro::Task<> addTool();

    // The list actions (the rows' icons and add buttons call these).
    void addSuggestion();
    void editSuggestion(const QString& text);
    void deleteSuggestion(const QString& text);
    void deleteKnowledgeFile(const QString& name);
    void deleteTool(const QString& text);
    void setPublished(bool on);
    void setPublic(bool on);

    // Seams: the file chooser (title, extensions; "" when cancelled) and the tool picker (an
    // empty map when nothing is chosen).
    std::function<QCoro::Task<QString>(QString title, QStringList extensions)> pickFile;
    std::function<QCoro::Task<Json>()> pickTool;

    // The state, for the designer's tests.
    bool isNew() const { return m_isNew; }
    bool isSaving() const { return m_saving; }
    bool openingLineOn() const { return m_openingLineOn; }
    bool suggestionsOn() const { return m_suggestionsOn; }
    bool knowledgeOn() const { return m_knowledgeOn; }
    bool toolsOn() const { return m_toolsOn; }
    QString publishType() const { return m_publishType; }
    const QStringList& suggestionTexts() const { return m_suggestionTexts; }
    const Json& knowledgeFiles() const { return m_knowledgeFiles; }
    const QStringList& knowledgeFileNames() const { return m_knowledgeFileNames; }
    const Json& tools() const { return m_tools; }
    const QStringList& toolTexts() const { return m_toolTexts; }
    bool fileUploading() const { return m_fileUploading; }
    bool logoUploading() const { return m_logoUploading; }
    QToolButton* saveButton() const { return m_save; }

    void rebuild();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void readBot();
    QCheckBox* addCheck(const QString& text, const QString& objectName, bool* flag);
    QWidget* listBox(StringListView* rows, int count, bool busy);
    void confirmDelete(const QString& text, std::function<void()> onConfirm);
    void placeSave();
    // Asks for a file of one of `extensions` and uploads it, with `*uploading` set and `progress`
    // moving meanwhile; a stored file goes to `onUploaded`, a failed upload ends in a toast. Only a
    // regular file of at most `bound` bytes goes (service/zo_picked_file.h); another is named in a
    // message. Nothing while an upload of the same kind runs.
    QCoro::Task<> pickAndUpload(QStringList extensions, qint64 bound, bool* uploading, std::shared_ptr<ZoValueNotifier> progress,
                                std::function<void(const Json&)> onUploaded);

    Velnor_API* m_api;
    std::shared_ptr<Json> m_bot;
    std::function<void(const Json&)> m_onCreated;

    bool m_isNew = true;
    bool m_saving = false;
    bool m_openingLineOn = false;
    bool m_suggestionsOn = false;
    bool m_knowledgeOn = false;
    bool m_webSearchOn = false;
    bool m_codeInterpreterOn = false;
    bool m_toolsOn = false;
    QString m_publishType;
    QStringList m_suggestionTexts;
    Json m_knowledgeFiles = Json::array();
    QStringList m_knowledgeFileNames;
    Json m_tools = Json::array();
    QStringList m_toolTexts;
    bool m_logoUploading = false;
    bool m_fileUploading = false;
    std::shared_ptr<ZoValueNotifier> m_logoProgress;
    std::shared_ptr<ZoValueNotifier> m_fileProgress;

    QStackedWidget* m_logo;
    ZoAvatar* m_logoImage;
    QToolButton* m_logoAdd;
    QLineEdit* m_name;
    QLineEdit* m_description;
    QPlainTextEdit* m_instructions;
    QPlainTextEdit* m_openingLine;
    QCheckBox* m_openingCheck;
    QCheckBox* m_suggestionsCheck;
    QCheckBox* m_knowledgeCheck;
    QCheckBox* m_webCheck;
    QCheckBox* m_codeCheck;
    QCheckBox* m_toolsCheck;
    QWidget* m_suggestionsBox;
    QWidget* m_filesBox;
    QStackedWidget* m_filesStack;
    QWidget* m_toolsBox;
    StringListView* m_suggestionRows;
    StringListView* m_fileRows;
    StringListView* m_toolRows;
    AfPublicationSwitches m_switches;
    QToolButton* m_save;
};
