/*
 * Shows the current service area, interface language and transcription language and applies a
 * change to one of them. The widgets are views of m_currentArea, g_uiLanguage and m_language, and
 * rebuild() copies those values into them. Area and interface language are written to the
 * preferences and followed by a restart, the area after a confirmation and a sign-out. The
 * transcription language is set at once in the service's userOptions, saved, and corrected from
 * the service when the save reports a failure. Busy marks on the widgets keep a second change of
 * the same setting from overlapping the first.
 */
#include "zo_settings.h"

#include "kit/zo_busy.h"
#include "kit/zo_plain_text.h"
#include "kit/restartwidget.h"
#include "service/zo_api.h"
#include "kit/zo_common_dialogs.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "service/zo_log.h"
#include "service/zo_prefs.h"
#include "service/zo_task.h"
#include "gen_l10n/app_localizations.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using velnor::print;

QList<AreaEntry> areaList()
{
    // The order counts: the settings page falls back to the first entry, and the startup wizard
    // picks entry 0 or 1 by interface language. The names are made on each call, the codes are
    // what gets stored.
    return {{zhen(QStringLiteral("中国大陆"), QStringLiteral("Chinese mainland")), QStringLiteral("zh")},
            {zhen(QStringLiteral("北美"), QStringLiteral("North America")), QStringLiteral("en")}};
}

namespace {
QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    // The colour is read inside the callback, so a later run picks up the theme of that moment.
    zo_theme::follow(line, [w = line] { w->setStyleSheet(QStringLiteral("color:%1;").arg(zo_theme::theme().border.name())); });
    return line;
}

QLabel* rowLabel(const QString& text, QWidget* parent)
{
    auto* l = zoPlain(new QLabel(text, parent));
    QFont f = l->font();
    f.setPointSize(12);
    l->setFont(f);
    return l;
}
}  // namespace

Zo_ChatSettings::Zo_ChatSettings(Velnor_API* api, QWidget* parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("Zo_ChatSettings"));
    m_title = zhen(QStringLiteral("设置"), QStringLiteral("Settings"));
    m_areas = areaList();
    // The first area stands in when g_region matches no entry. With g_region "en" the loop
    // replaces it with the second one.
    m_currentArea = m_areas.front();
    for (const AreaEntry& a : m_areas)
        if (a.code == g_region)
            m_currentArea = a;
    // The api is dereferenced here, so it must not be null.
    const Json& options = m_api->userOptions;
    m_language = languageOrChinese(jsonString(options, "defaulttranscribelanguage"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 16, 24, 16);
    auto* grid = new QGridLayout();
    grid->setVerticalSpacing(12);
    grid->setColumnStretch(0, 1);
    m_area = new QComboBox(this);
    m_area->setObjectName(QStringLiteral("usageArea"));
    // The code travels as item data, which lets rebuild() find the entry by code instead of by its
    // translated name.
    for (const AreaEntry& a : m_areas)
        m_area->addItem(a.name, a.code);
    m_uiLanguage = new QComboBox(this);
    m_uiLanguage->setObjectName(QStringLiteral("uiLanguage"));
    // English must stay at index 0 and Chinese at 1: rebuild() and changeUiLanguage() work with
    // these positions.
    m_uiLanguage->addItem(zhen(QStringLiteral("英语"), QStringLiteral("English")), QStringLiteral("en"));
    m_uiLanguage->addItem(zhen(QStringLiteral("中文"), QStringLiteral("Chinese")), QStringLiteral("zh"));
    m_languageButton = new QPushButton(this);
    m_languageButton->setObjectName(QStringLiteral("transcriptionLanguage"));
    m_languageButton->setFlat(true);
    m_languageButton->setCursor(Qt::PointingHandCursor);
    zo_theme::follow(m_languageButton, [w = m_languageButton] { w->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:none;padding:4px 8px;}").arg(zo_theme::accentText().name())); });
    for (QWidget* w : {static_cast<QWidget*>(m_area), static_cast<QWidget*>(m_uiLanguage)})
        w->setMinimumWidth(180);

    grid->addWidget(rowLabel(zhen(QStringLiteral("使用区域"), QStringLiteral("Usage area")), this), 0, 0);
    grid->addWidget(m_area, 0, 1);
    grid->addWidget(divider(this), 1, 0, 1, 2);
    grid->addWidget(rowLabel(zhen(QStringLiteral("界面语言"), QStringLiteral("UI Language")), this), 2, 0);
    grid->addWidget(m_uiLanguage, 2, 1);
    grid->addWidget(divider(this), 3, 0, 1, 2);
    grid->addWidget(rowLabel(zhen(QStringLiteral("默认音频转写语言"), QStringLiteral("default transcription language")), this), 4, 0);
    grid->addWidget(m_languageButton, 4, 1, Qt::AlignRight);
    grid->addWidget(divider(this), 5, 0, 1, 2);
    column->addLayout(grid);
    column->addStretch();

    // activated is emitted for a choice by the user and not for setCurrentIndex(), so rebuild()
    // cannot start an area change or a restart.
    connect(m_area, &QComboBox::activated, this, [this](int index) { velnor::startTask(changeArea(index)); });
    connect(m_uiLanguage, &QComboBox::activated, this, [this](int index) { changeUiLanguage(index); });
    connect(m_languageButton, &QPushButton::clicked, this, [this] { velnor::startTask(changeTranscriptionLanguage()); });
    rebuild();
}

// Sets the three controls from the stored state, which also discards a selection the user made but
// that was not taken over. The blockers keep the boxes silent until the function returns.
void Zo_ChatSettings::rebuild()
{
    const QSignalBlocker b1(m_area);
    const QSignalBlocker b2(m_uiLanguage);
    m_area->setCurrentIndex(m_area->findData(m_currentArea.code));
    // A value other than "en" shows as Chinese.
    m_uiLanguage->setCurrentIndex(g_uiLanguage == QLatin1String("en") ? 0 : 1);
    m_languageButton->setText(languageName(m_language));
}

// Asks first, then signs out, stores the new area and restarts the interface. Up to the
// confirmation nothing but the drop-down is touched, so cancelling needs no undoing.
QCoro::Task<> Zo_ChatSettings::changeArea(int index)
{
    if (index < 0 || index >= m_areas.size() || zoIsBusy(m_area))
        co_return;
    // A copy, because it is still needed after the awaits, when the page and its m_areas may no
    // longer exist.
    const AreaEntry chosen = m_areas.at(index);
    rebuild();  // the drop-down keeps showing the current area until the change is confirmed
    QPointer<Zo_ChatSettings> self(this);
    const QString title = zhen(QStringLiteral("确认"), QStringLiteral("Confirm"));
    const QString text = zhen(QStringLiteral("是否确认切换使用区域？确认后将会退出当前用户，重新在新区域登录"),
                              QStringLiteral("Are you sure you want to switch the area? After confirmation, you will be logged "
                                             "out of the current user and log in again in the new area."));
    QCoro::Task<int> question = ShowMessage(title, text, true, {}, this);
    const int answer = co_await std::move(question);
    // The page is tested first: m_area may be read only while it lives. The busy state is asked
    // again because it can have changed while the question was open.
    if (!self || answer != MessageResult::Confirm || zoIsBusy(m_area))
        co_return;
    // The drop-down turns while the account signs out for the new area.
    const ZoBusyMark busy(m_area);
    // Signed out first, so the interface of the new area starts without the old token.
    const QPointer<QWidget> window = this->window();
    if (m_api->onLogout)
        co_await m_api->onLogout(false, nullptr);
    // g_region keeps the old area until the sign-out has returned.
    g_region = chosen.code;
    auto& prefs = velnor::Preferences::instance();
    prefs.setString(QStringLiteral("uselocal"), chosen.code);
    print(QStringLiteral("set uselocal ----- %1").arg(prefs.getString(QStringLiteral("uselocal")) == chosen.code ? "true" : "false"));
    // Stored before the restart call, so the flag is already in place when the interface is built
    // again.
    prefs.setBool(QStringLiteral("restartapp"), true);
    RestartWidget::restartApp(self ? static_cast<QWidget*>(self) : window.data());
}

// Stores the language and restarts without a question or a sign-out, as the account is not
// affected. The key here is "local"; the area is kept under "uselocal".
void Zo_ChatSettings::changeUiLanguage(int index)
{
    // Index 1 is the Chinese entry.
    auto& prefs = velnor::Preferences::instance();
    prefs.setString(QStringLiteral("local"), index == 1 ? QStringLiteral("zh") : QStringLiteral("en"));
    prefs.setBool(QStringLiteral("restartapp"), true);
    RestartWidget::restartApp(this);
}

// Takes over the picked language at once and saves it afterwards. When the save fails, the service
// is asked what it holds, and an error is shown only if that differs from the choice.
QCoro::Task<> Zo_ChatSettings::changeTranscriptionLanguage()
{
    if (zoIsBusy(m_languageButton))
        co_return;  // the language chosen last is still on its way
    QPointer<Zo_ChatSettings> self(this);
    const QString title = zhen(QStringLiteral("默认音频转写语言"), QStringLiteral("default transcription language"));
    const QString button = zhen(QStringLiteral("选择"), QStringLiteral("Choose"));
    QCoro::Task<LanguageEntry> pick = showSelectLanguage(this, button, m_language.value(QStringLiteral("language")), title);
    const LanguageEntry row = co_await std::move(pick);
    // An empty entry means that no language was picked.
    if (!self || row.isEmpty() || zoIsBusy(m_languageButton))
        co_return;
    // Kept for the way back, since the next lines overwrite both the member and the option.
    const LanguageEntry before = m_language;
    m_language = row;
    // setuseroption() takes no arguments, so the choice has to be in userOptions before the call.
    m_api->userOptions["defaulttranscribelanguage"] = toStd(row.value(QStringLiteral("language")));
    rebuild();
    // The button turns until the service has the choice.
    const ZoBusyMark busy(m_languageButton);
    const bool saved = co_await m_api->setuseroption();
    if (!self || saved)
        co_return;
    // The update reported a failure, which may lie in mirroring the options locally after the
    // service took them: the service's own copy decides. When it cannot be read, the earlier
    // language stands.
    const QString picked = row.value(QStringLiteral("language"));
    // The earlier value goes back in before the read. Say it was "zh" and "en" was picked: if the
    // service answers "en", the save did take effect and no error appears; if "zh" remains, the
    // button returns to it and the error is shown.
    m_api->userOptions["defaulttranscribelanguage"] = toStd(before.value(QStringLiteral("language")));
    co_await m_api->getuseroption();
    if (!self)
        co_return;
    const QString kept = jsonString(m_api->userOptions, "defaulttranscribelanguage");
    m_language = languageOrChinese(kept);
    rebuild();
    if (kept == picked)
        co_return;
    ShowMessage(zhen(QStringLiteral("错误"), QStringLiteral("Error")),
                zhen(QStringLiteral("保存默认音频转写语言失败"), QStringLiteral("Failed to save the default transcription language")),
                false, {}, this);
}
