#pragma once
// One study recording's summary by one template, with its translation into one of seven
// languages. Summaries go paragraph by paragraph, translations in pieces of 1000 characters.

#include "kit/zo_treeview.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
class Velnor_API;
class Zo_MarkdownView;
class ZoCircularProgress;
class ZoToast;
class ZoDialog;

class Velnor_Summary : public QWidget {
    Q_OBJECT
public:
    // flowArgs: an unused first value, the template's title and its id.
    Velnor_Summary(TreeNodePtr node, Velnor_API* api, QStringList flowArgs, QWidget* parent = nullptr);
    ~Velnor_Summary() override;

protected:
    void resizeEvent(QResizeEvent* e) override;

public:

    // The seven languages of the menu, as shown.
    static QStringList languages();

    QCoro::Task<> getsummary();
    QCoro::Task<> summary_text(QString text);
    QCoro::Task<> translate_text(QString text, QString language);
    // Asks first when a translation is shown.
    void chooseLanguage(const QString& language);
    void requestStop();

    bool generating() const { return m_generating; }
    bool translating() const { return m_translating; }
    bool stopRequested() const { return m_stopRequested; }
    QString summary() const { return m_summary; }
    QString translation() const { return m_translation; }
    QPushButton* restartButton() const { return m_restart; }
    QToolButton* translateButton() const { return m_translateButton; }
    QPushButton* stopButton() const { return m_stopSummary; }
    Zo_MarkdownView* translationView() const { return m_translationView; }
    ZoToast* stopNotice() const { return m_stoptoast; }

private:
    enum class End { Next, Failed, Broken };
    // When a refusal ("code" -1) ends the run: once its message is closed, or at once.
    enum class Refusal { EndsWithMessage, EndsAtOnce };
    QCoro::Task<End> oneRequest(QString text, QString recover, bool translate, QString language,
                                Refusal refusal = Refusal::EndsWithMessage);
    bool takeStop();
    // At a run's end: takes a stop only when the other run is not running.
    void takeStopAtEnd(bool otherRunning);
    void closeStopNotice();
    void rebuild();
    QString flow() const { return m_flowArgs.value(2); }
    QString title() const { return m_flowArgs.value(1); }

    TreeNodePtr m_node;
    Velnor_API* m_api;
    QStringList m_flowArgs;
    bool m_generating = false;
    QString m_summary;
    bool m_translating = false;
    QString m_translation;
    bool m_stopRequested = false;
    QPointer<ZoToast> m_stoptoast;
    QPointer<ZoDialog> m_stopQuestion;

    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QPushButton* m_restart = nullptr;
    QPushButton* m_stopSummary = nullptr;
    QToolButton* m_translateButton = nullptr;
    QMenu* m_languageMenu = nullptr;
    ZoCircularProgress* m_translateBusy = nullptr;
    Zo_MarkdownView* m_summaryView = nullptr;
    Zo_MarkdownView* m_translationView = nullptr;
    QWidget* m_translationBox = nullptr;
};
