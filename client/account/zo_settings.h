#pragma once
// The settings page: service area and interface language (each stored and followed by a restart
// of the whole interface) and the default transcription language (a user option on the service).

#include "service/zo_json.h"
#include "kit/zo_select_language.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

class QComboBox;
class QPushButton;
class Velnor_API;

struct AreaEntry {
    QString name;
    QString code;
};
// "zh" and "en", named in the interface language.
QList<AreaEntry> areaList();

class Zo_ChatSettings : public QWidget {
    Q_OBJECT
public:
    explicit Zo_ChatSettings(Velnor_API* api, QWidget* parent = nullptr);

    QString title() const { return m_title; }
    AreaEntry currentArea() const { return m_currentArea; }
    LanguageEntry currentLanguage() const { return m_language; }
    QComboBox* areaBox() const { return m_area; }
    QComboBox* uiLanguageBox() const { return m_uiLanguage; }
    QPushButton* languageButton() const { return m_languageButton; }

    QCoro::Task<> changeArea(int index);
    void changeUiLanguage(int index);
    QCoro::Task<> changeTranscriptionLanguage();

private:
    void rebuild();

    Velnor_API* m_api;
    QString m_title;
    QList<AreaEntry> m_areas;
    AreaEntry m_currentArea;
    LanguageEntry m_language;
    QComboBox* m_area;
    QComboBox* m_uiLanguage;
    QPushButton* m_languageButton;
};
