#pragma once
// The summary-template picker: the service's templates of the recording pen by category and the
// user's own templates as tiles, the default segment duration, and a view of one template in
// which the user copies, edits, creates and deletes templates of their own.

#include "service/zo_json.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QVBoxLayout;
class Velnor_API;

class Velnor_Select_Flow : public QWidget {
    Q_OBJECT
public:
    explicit Velnor_Select_Flow(Velnor_API* api, QWidget* parent = nullptr);

    // Gets the chosen template when the "Summary" button is pressed with a template selected.
    std::function<void(const Json& flow)> onChosen;

    // --- state (read by tests) ---
    int categoryIndex() const { return m_categoryIndex; }
    int flowIndex() const { return m_flowIndex; }
    int tabIndex() const { return m_tabIndex; }
    int templateIndex() const { return m_templateIndex; }
    bool editing() const { return m_editing; }
    bool editable() const { return m_editable; }
    QString fromFlow() const { return m_fromFlow; }
    QString flowAlias() const { return m_flowAlias; }
    const Json& userTemplates() const { return m_userTemplates; }
    const Json& durations() const { return m_durations; }
    const Json& selectedDuration() const { return m_selectedDuration; }
    bool loaded() const { return m_loaded; }

    // --- actions, as the controls run them ---
    QCoro::Task<> init();
    QCoro::Task<> refreshuserdata();
    void updateSplitTime();
    void selectFlow(int category, int flow);
    void selectTemplate(int index);
    void selectTab(int tab);
    void chooseDuration(int index);
    // The "Summary" button: the chosen template, or nothing when none is selected.
    Json selectedResult() const;
    void confirmSummary();
    void viewFlow();         // the eye icon of the selected device flow
    void editTemplate();     // the edit icon of the selected custom template
    void addTemplate();      // the add tile
    void copyFlow();         // "Copy"
    void cancelEdit();       // "Cancel"
    QCoro::Task<> confirmEdit();  // "Confirm"
    void deleteTemplate();   // "Delete": asks first

    QTabBar* tabBar() const { return m_tabs; }
    QComboBox* durationBox() const { return m_duration; }
    QPushButton* summaryButton() const { return m_summaryButton; }
    QLineEdit* titleField() const { return m_titleController; }
    QPlainTextEdit* contentField() const { return m_contentController; }
    QPushButton* copyButton() const { return m_copyButton; }
    QPushButton* deleteButton() const { return m_deleteButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QPushButton* confirmButton() const { return m_confirmButton; }
    // The tiles shown: device flows as "category/flow", custom ones as "custom/i", then "add".
    QStringList tileKeys() const;
    QWidget* tile(const QString& key) const;
    // Tile pictures asked of the service that have neither shown nor failed yet.
    bool picturesLoading() const { return !m_picturesLoading.isEmpty(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    const Json* categoryAt(int i) const;
    const Json* flowAt(int category, int flow) const;
    int categoryCount() const;
    void rebuild();
    void rebuildTabs();
    QWidget* BuildFlowItems(int category, QWidget* parent);
    QWidget* BuildUserCustomizeFlowItems(QWidget* parent);
    QWidget* makeTile(const QString& key, const QString& title, bool selected, const QString& picture,
                      std::function<void()> onTap, std::function<void()> onIcon, bool editIcon, QWidget* parent);
    QWidget* buildEditFlow();
    void showEditor();
    void loadPicture(const QString& flow);

    QPointer<Velnor_API> m_api;
    int m_categoryIndex = 0;
    int m_flowIndex = 0;
    int m_tabIndex = 0;
    int m_templateIndex = -1;
    bool m_editing = false;
    QString m_fromFlow;
    QString m_flowAlias;
    bool m_editable = false;
    Json m_userTemplates = Json::array();
    Json m_durations = Json::array();
    Json m_selectedDuration = Json{{"name", ""}, {"time", 5}};
    bool m_loaded = false;

    QStackedWidget* m_stack = nullptr;
    QTabBar* m_tabs = nullptr;
    QComboBox* m_duration = nullptr;
    QWidget* m_sections = nullptr;
    QVBoxLayout* m_sectionsLayout = nullptr;
    QPushButton* m_summaryButton = nullptr;
    QLineEdit* m_titleController = nullptr;
    QPlainTextEdit* m_contentController = nullptr;
    QPushButton* m_copyButton = nullptr;
    QPushButton* m_deleteButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_confirmButton = nullptr;
    QHash<QString, QWidget*> m_tiles;
    QHash<QString, QPixmap> m_pictures;  // by flow id; a null pixmap: could not be loaded
    QSet<QString> m_picturesLoading;
    bool m_updatingTabs = false;
};
