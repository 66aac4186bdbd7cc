#pragma once
// The first-run wizard: three pages (service area, default transcription language, privacy
// consent) that end in storing the choices and handing over to the home page.

#include "account/zo_settings.h"
#include "kit/zo_select_language.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;
class Velnor_API;

class Velnor_Startup_Wizard : public QWidget {
    Q_OBJECT
public:
    explicit Velnor_Startup_Wizard(Velnor_API* api, QWidget* parent = nullptr);

    // Runs with the home page's title once the choices are stored; the app root opens the home page.
    std::function<void(const QString& title)> onDone;
    // Ends the program after the privacy policy was rejected: through the event loop, so that
    // everything pending (the log among it) is written first. Tests replace it.
    static std::function<void()>& quitApp();

    QCoro::Task<> _onIntroEnd();
    QCoro::Task<> chooseLanguage();
    void reject();
    void showPage(int index);

    int currentPage() const;
    int pageCount() const;
    AreaEntry chosenArea() const { return m_area; }
    LanguageEntry chosenLanguage() const { return m_language; }
    bool privacyAgreed() const { return m_agreed; }
    static constexpr int kSplitMinutes = 30;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* page(const QString& title, QWidget* image, QWidget* content);
    QWidget* _buildImage(const QString& name, bool drawNow, int width = 350);
    void drawPendingPictures();
    void rebuild();

    Velnor_API* m_api;
    QList<AreaEntry> m_areas;
    AreaEntry m_area;
    LanguageEntry m_language;
    bool m_agreed = false;
    bool m_ending = false;
    QStackedWidget* m_pages;
    QWidget* m_dots;
    QList<QToolButton*> m_dotButtons;
    QComboBox* m_areaBox;
    QPushButton* m_languageButton;
    QCheckBox* m_agree;
    QPushButton* m_reject;
    QPushButton* m_start;
    QLabel* m_logo;
    QWidget* m_privacySlot;
    QWidget* m_privacy = nullptr;
    QPoint m_pressAt;
    // Pictures of the pages not shown first: drawn after the first frame (one draws text with a
    // CJK font, whose loading would hold the first frame up), or when their page shows sooner.
    QList<QPointer<QLabel>> m_pendingPictures;
    bool m_shownOnce = false;
};
