/*
 * Leads a first-time user through three pages: service area, default transcription language, and
 * privacy policy with consent. The choices are kept in m_area, m_language and m_agreed, and
 * nothing is stored until _onIntroEnd() writes them to the preferences, switches the region and
 * host and calls onDone. Page changes by dot, swipe, wheel or arrow key go through showPage(),
 * which prepares what the page needs and ends in rebuild(), where the widgets are set from the
 * state. Costly parts wait: the second page's picture until the first frame or page change, the
 * policy view until its page is opened.
 */
#include "zo_startup_wizard.h"

#include "kit/zo_web.h"
#include "service/zo_api.h"
#include "kit/zo_common_dialogs.h"
#include "kit/zo_first_paint.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "service/zo_log.h"
#include "kit/zo_pictures.h"
#include "service/zo_prefs.h"
#include "service/zo_task.h"
#include "gen_l10n/app_localizations.h"
#include "kit/zo_icons.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <utility>

using velnor::print;

// Returns a reference, so the action can be replaced, or emptied, which reject() tests for. The
// default posts the exit to the event loop, so the handler that asked for it can finish first.
std::function<void()>& Velnor_Startup_Wizard::quitApp()
{
    static std::function<void()> quit = [] { QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); }); };
    return quit;
}

Velnor_Startup_Wizard::Velnor_Startup_Wizard(Velnor_API* api, QWidget* parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("Velnor_Startup_Wizard"));
    // Without a focus policy the wizard could not take the keyboard focus that keyPressEvent()
    // needs for the arrow keys.
    setFocusPolicy(Qt::StrongFocus);
    m_areas = areaList();
    // A first guess from the interface language: Chinese selects entry 0 of areaList(), another
    // language entry 1.
    m_area = g_uiLanguage == QLatin1String("zh") ? m_areas.at(0) : m_areas.at(1);
    const int row = findLanguageRow(g_uiLanguage);
    // A negative row means the interface language is not in the table; the Chinese entry is then
    // the preselection.
    m_language = row >= 0 ? languageTable().at(row) : languageOrChinese(QStringLiteral("zh"));
    const zo_theme_color& c = zo_theme::theme();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    column->addWidget(m_pages, 1);

    // Page 1: the service area.
    m_areaBox = new QComboBox(this);
    m_areaBox->setObjectName(QStringLiteral("wizardArea"));
    m_areaBox->setMinimumWidth(220);
    for (const AreaEntry& a : m_areas)
        m_areaBox->addItem(a.name, a.code);
    // Only m_area is updated. The box already shows the choice, so no rebuild() is needed.
    connect(m_areaBox, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < m_areas.size())
            m_area = m_areas.at(index);
    });
    // This picture is drawn at once because its page is the one visible at the start; the next
    // page leaves its picture pending.
    m_pages->addWidget(page(zhen(QStringLiteral("使用区域"), QStringLiteral("Usage area")), _buildImage(QStringLiteral("local.png"), true),
                            m_areaBox));

    // Page 2: the default transcription language.
    m_languageButton = new QPushButton(this);
    m_languageButton->setObjectName(QStringLiteral("wizardLanguage"));
    m_languageButton->setFlat(true);
    m_languageButton->setCursor(Qt::PointingHandCursor);
    QFont lf = m_languageButton->font();
    lf.setPointSize(14);
    m_languageButton->setFont(lf);
    zo_theme::follow(m_languageButton, [w = m_languageButton] { w->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:none;padding:6px 12px;}").arg(zo_theme::accentText().name())); });
    connect(m_languageButton, &QPushButton::clicked, this, [this] { velnor::startTask(chooseLanguage()); });
    m_pages->addWidget(page(zhen(QStringLiteral("默认音频转写语言"), QStringLiteral("default transcription language")),
                            _buildImage(QStringLiteral("defaultlanguage.png"), false), m_languageButton));

    // Page 3: the privacy policy and the consent.
    auto* consent = new QWidget(this);
    auto* consentColumn = new QVBoxLayout(consent);
    consentColumn->setContentsMargins(0, 0, 0, 0);
    // The privacy page's web view is made when its page first shows: a web engine is started
    // only where a screen needs it.
    m_privacySlot = new QWidget(consent);
    auto* slotLayout = new QVBoxLayout(m_privacySlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    consentColumn->addWidget(m_privacySlot, 1);
    auto* agreeRow = new QHBoxLayout();
    m_agree = new QCheckBox(zhen(QStringLiteral("同意"), QStringLiteral("Agree")) +
                                zhen(QStringLiteral("用户隐私协议"), QStringLiteral("User Privacy Policy")),
                            consent);
    m_agree->setObjectName(QStringLiteral("wizardAgree"));
    // The consent is to the document the user can read: the box takes a tick once the policy
    // shows, not while it loads; where it could not be shown (which offers to load it again),
    // once it was given to the user outside (the system's browser, or its address).
    m_agree->setEnabled(false);
    // m_agreed is what _onIntroEnd() checks. rebuild() writes it back into the box with signals
    // blocked.
    connect(m_agree, &QCheckBox::toggled, this, [this](bool on) { m_agreed = on; });
    agreeRow->addWidget(m_agree);
    agreeRow->addStretch();
    m_reject = new QPushButton(zhen(QStringLiteral("拒绝"), QStringLiteral("Reject")), consent);
    m_reject->setObjectName(QStringLiteral("wizardReject"));
    m_reject->setFlat(true);
    m_reject->setCursor(Qt::PointingHandCursor);
    zo_theme::follow(m_reject, [w = m_reject] { w->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:none;padding:4px 8px;}").arg(zo_theme::accentText().name())); });
    connect(m_reject, &QPushButton::clicked, this, &Velnor_Startup_Wizard::reject);
    agreeRow->addWidget(m_reject);
    consentColumn->addLayout(agreeRow);
    m_start = new QPushButton(zhen(QStringLiteral("开始使用"), QStringLiteral("Start")), consent);
    m_start->setObjectName(QStringLiteral("wizardStart"));
    m_start->setFlat(true);
    m_start->setCursor(Qt::PointingHandCursor);
    QFont sf = m_start->font();
    sf.setPointSize(16);
    m_start->setFont(sf);
    zo_theme::follow(m_start, [w = m_start] { w->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:none;padding:6px 16px;}").arg(zo_theme::accentText().name())); });
    // _onIntroEnd() raises m_ending against a second start, and the callback handed over here
    // lowers it again.
    connect(m_start, &QPushButton::clicked, this, [this] {
        velnor::startTask(_onIntroEnd(), this, [this] { m_ending = false; });
    });
    consentColumn->addWidget(m_start, 0, Qt::AlignHCenter);
    auto* third = new QWidget(this);
    auto* thirdColumn = new QVBoxLayout(third);
    // The bottom margin keeps the content clear of the floating dots. Their bar is 24 high (dots
    // of 10 plus 7 above and below) and ends 70 above the lower edge, so it starts 94 above it,
    // while the content stops at 130.
    thirdColumn->setContentsMargins(40, 24, 40, 130);
    auto* thirdTitle = new QLabel(zhen(QStringLiteral("用户隐私协议"), QStringLiteral("User Privacy Policy")), third);
    QFont tf = thirdTitle->font();
    tf.setPointSize(18);
    tf.setBold(true);
    thirdTitle->setFont(tf);
    thirdTitle->setAlignment(Qt::AlignCenter);
    thirdColumn->addWidget(thirdTitle);
    thirdColumn->addWidget(consent, 1);
    m_pages->addWidget(third);

    // The dots under the pages.
    m_dots = new QWidget(this);
    m_dots->setObjectName(QStringLiteral("wizardDots"));
    m_dots->setStyleSheet(QStringLiteral("#wizardDots{background:white;border-radius:12px;}"));
    auto* dotRow = new QHBoxLayout(m_dots);
    dotRow->setContentsMargins(12, 7, 12, 7);
    dotRow->setSpacing(6);
    // One dot for each page, so the pages have to be added before this loop. The index is captured
    // by value, as i is gone when a dot is clicked.
    for (int i = 0; i < m_pages->count(); ++i) {
        auto* dot = new QToolButton(m_dots);
        dot->setObjectName(QStringLiteral("wizardDot%1").arg(i));
        dot->setCursor(Qt::PointingHandCursor);
        connect(dot, &QToolButton::clicked, this, [this, i] { showPage(i); });
        dotRow->addWidget(dot);
        m_dotButtons << dot;
    }

    // The logo and the dots belong to no layout of the wizard; rebuild() places them over the
    // pages by hand.
    m_logo = new QLabel(this);
    m_logo->setObjectName(QStringLiteral("wizardLogo"));
    m_logo->setPixmap(zoPictureToWidth(QStringLiteral("assets/images/logo.png"), 100));
    m_logo->adjustSize();

    for (QWidget* w : {static_cast<QWidget*>(m_pages)})
        w->installEventFilter(this);
    rebuild();
}

// Makes the label for a page's picture. Path and width are stored as properties on the label, so
// drawPendingPictures() can load the picture later from the label alone.
QWidget* Velnor_Startup_Wizard::_buildImage(const QString& name, bool drawNow, int width)
{
    auto* label = new QLabel(this);
    const QString image = QStringLiteral("assets/images/") + name;
    label->setProperty("image", image);
    label->setProperty("imageWidth", width);
    label->setAlignment(Qt::AlignCenter);
    if (drawNow) {
        label->setPixmap(zoPictureToWidth(image, width));
    } else {
        // Holds the picture's place, so the page's layout is the same before and after.
        label->setMinimumSize(zoPictureSizeToWidth(image, width));
        m_pendingPictures << label;
    }
    return label;
}

// Loads the pictures that were put off. The list is emptied before the loop, so a second call,
// from the first paint or from showPage(), finds nothing left to do. Labels deleted meanwhile are
// skipped.
void Velnor_Startup_Wizard::drawPendingPictures()
{
    const QList<QPointer<QLabel>> pending = std::exchange(m_pendingPictures, {});
    for (const QPointer<QLabel>& label : pending)
        if (label)
            label->setPixmap(zoPictureToWidth(label->property("image").toString(), label->property("imageWidth").toInt()));
}

void Velnor_Startup_Wizard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Shown on screen: once that frame is drawn, the other pages' pictures are drawn too. (A
    // frame rendered before the window shows does not count.)
    if (!m_shownOnce) {
        m_shownOnce = true;
        new FirstPaintAction(this, [this] { drawPendingPictures(); }, true);
    }
}

// Builds a page with its title, picture and control centred between two stretches. Image and
// content become children of the page, so they are hidden, shown and deleted with it.
QWidget* Velnor_Startup_Wizard::page(const QString& title, QWidget* image, QWidget* content)
{
    auto* p = new QWidget(this);
    auto* column = new QVBoxLayout(p);
    column->setContentsMargins(40, 40, 40, 130);
    column->addStretch();
    auto* t = new QLabel(title, p);
    QFont f = t->font();
    f.setPointSize(20);
    f.setBold(true);
    t->setFont(f);
    t->setAlignment(Qt::AlignCenter);
    t->setWordWrap(true);
    column->addWidget(t);
    column->addSpacing(24);
    image->setParent(p);
    column->addWidget(image, 0, Qt::AlignHCenter);
    column->addSpacing(32);
    content->setParent(p);
    column->addWidget(content, 0, Qt::AlignHCenter);
    column->addStretch();
    return p;
}

int Velnor_Startup_Wizard::currentPage() const
{
    return m_pages->currentIndex();
}

int Velnor_Startup_Wizard::pageCount() const
{
    return m_pages->count();
}

// The way to a page for the dots, swipes, wheel and keys. An index outside the range is ignored,
// so callers can pass the current page plus or minus one at either end without a test of their
// own.
void Velnor_Startup_Wizard::showPage(int index)
{
    if (index < 0 || index >= m_pages->count())
        return;
    // Done before the switch, so a page reached before the first paint does not appear with an
    // empty picture.
    drawPendingPictures();
    m_pages->setCurrentIndex(index);
    // The policy belongs to the last page, index 2 of three. Once made, m_privacy is kept, so
    // coming back to the page does not load the document again.
    if (index == m_pages->count() - 1 && !m_privacy) {
        auto* privacy = new Zo_ChatPrivacy(m_api, false, m_privacySlot);
        m_privacy = privacy;
        m_privacySlot->layout()->addWidget(privacy);
        const auto followPolicy = [this, privacy] { m_agree->setEnabled(privacy->policyReadable()); };
        connect(privacy, &Zo_ChatPrivacy::readableChanged, m_agree, followPolicy);
        // The signal reports later changes; this call takes over the state the view already has.
        followPolicy();
    }
    rebuild();
}

// Sets the widgets from the state and places the floating parts. It runs after a page change, a
// language choice and a resize, and has to give the same result however often it is called.
void Velnor_Startup_Wizard::rebuild()
{
    {
        const QSignalBlocker block(m_areaBox);
        m_areaBox->setCurrentIndex(m_areaBox->findData(m_area.code));
    }
    m_languageButton->setText(languageName(m_language));
    // Setting the box is not an answer by the user, so toggled must not fire from here.
    const QSignalBlocker block(m_agree);
    m_agree->setChecked(m_agreed);
    for (int i = 0; i < m_dotButtons.size(); ++i) {
        // The current page's dot is a wider bar, 22 instead of 10, in the accent colour.
        const bool current = i == m_pages->currentIndex();
        m_dotButtons[i]->setFixedSize(current ? 22 : 10, 10);
        m_dotButtons[i]->setStyleSheet(QStringLiteral("QToolButton{background:%1;border:none;border-radius:5px;}")
                                           .arg(current ? QStringLiteral("#2196F3") : QStringLiteral("#BDBDBD")));
    }
    // The bar's size has to be settled before it is centred. Three dots take 22 + 10 + 10, two
    // gaps of 6 and two margins of 12, together 78 by 24; in a wizard of 800 by 600 that puts it
    // at x = 361, y = 506.
    m_dots->adjustSize();
    m_dots->move((width() - m_dots->width()) / 2, height() - 70 - m_dots->height());
    // Raised because the pages are siblings that cover the same area.
    m_dots->raise();
    m_logo->move(width() - m_logo->width() - 24, 16);
    m_logo->raise();
}

// No layout moves the dots and the logo, so a new size means placing them again. This also
// corrects the positions from the constructor, where the final size was not known yet.
void Velnor_Startup_Wizard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    rebuild();
}

// Sees the mouse and wheel events that reach the page stack. Controls that handle the mouse
// themselves, such as the buttons, keep their events, so pressing one does not begin a swipe.
bool Velnor_Startup_Wizard::eventFilter(QObject* watched, QEvent* event)
{
    // The pages follow a swipe or the wheel.
    if (watched == m_pages) {
        if (event->type() == QEvent::MouseButtonPress) {
            m_pressAt = static_cast<QMouseEvent*>(event)->position().toPoint();
        } else if (event->type() == QEvent::MouseButtonRelease) {
            // Only the horizontal distance from press to release counts. From x = 300 to 230 gives
            // -70 and the next page; to 250 gives -50, which is under the threshold of 60, and the
            // page stays.
            const int dx = static_cast<QMouseEvent*>(event)->position().toPoint().x() - m_pressAt.x();
            if (dx <= -60)
                showPage(currentPage() + 1);
            else if (dx >= 60)
                showPage(currentPage() - 1);
        } else if (event->type() == QEvent::Wheel) {
            const QPoint d = static_cast<QWheelEvent*>(event)->angleDelta();
            // A horizontal movement takes precedence over a vertical one. An ordinary wheel step
            // down, (0, -120), gives -120 and so the next page.
            const int delta = d.x() != 0 ? d.x() : d.y();
            if (delta < 0)
                showPage(currentPage() + 1);
            else if (delta > 0)
                showPage(currentPage() - 1);
            // Consumed here, so the event does not travel on to the widgets around the stack.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The arrow keys turn the pages; other keys go to the base class, which leaves them to the parent
// widget.
void Velnor_Startup_Wizard::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Right)
        showPage(currentPage() + 1);
    else if (event->key() == Qt::Key_Left)
        showPage(currentPage() - 1);
    else
        QWidget::keyPressEvent(event);
}

// Changes m_language and the button text; the preferences are written in _onIntroEnd(). The wizard
// can be gone when the selection returns, and an empty entry means that none was picked, so both
// leave the language as it was.
QCoro::Task<> Velnor_Startup_Wizard::chooseLanguage()
{
    QPointer<Velnor_Startup_Wizard> self(this);
    const QString button = zhen(QStringLiteral("选择"), QStringLiteral("Choose"));
    const QString title = zhen(QStringLiteral("默认音频转写语言"), QStringLiteral("default transcription language"));
    QCoro::Task<LanguageEntry> pick = showSelectLanguage(this, button, m_language.value(QStringLiteral("language")), title);
    const LanguageEntry row = co_await std::move(pick);
    if (!self || row.isEmpty())
        co_return;
    m_language = row;
    rebuild();
}

// Rejecting does not quit at once. The exit runs when the message is confirmed; otherwise the
// wizard stays open and the user can still agree.
void Velnor_Startup_Wizard::reject()
{
    ShowMessage(zhen(QStringLiteral("信息"), QStringLiteral("Information")),
                zhen(QStringLiteral("您拒绝了隐私条例，应用将退出！"), QStringLiteral("You rejected the privacy terms, the application will exit!")),
                false,
                [](int result) {
                    // quitApp() returns the stored function; the second pair of parentheses runs
                    // it.
                    if (result == MessageResult::Confirm && quitApp())
                        quitApp()();
                },
                this);
}

// Ends the wizard: without consent it shows a message and stays, with consent it stores the
// choices, applies them to the running program and reports through onDone.
QCoro::Task<> Velnor_Startup_Wizard::_onIntroEnd()
{
    if (m_ending)
        co_return;
    if (!m_agreed) {
        ShowMessage(zhen(QStringLiteral("信息"), QStringLiteral("Information")),
                    zhen(QStringLiteral("请同意用户隐私协议"), QStringLiteral("Please agree to the user privacy Agreement")), false, {}, this);
        co_return;
    }
    // Raised after the consent check, so a refused start leaves the wizard ready for the next
    // press.
    m_ending = true;
    const QString title = g_uiLanguage == QLatin1String("en") ? QStringLiteral("Pendrel Cloud") : QStringLiteral("品卓云");
    auto& prefs = velnor::Preferences::instance();
    prefs.setBool(QStringLiteral("firstrun"), false);
    // On this page the language goes to the local preferences, whereas the settings page keeps it
    // in the service's userOptions under the same key.
    prefs.setString(QStringLiteral("defaulttranscribelanguage"), m_language.value(QStringLiteral("language")));
    // Not a choice from the pages: a fixed default is stored along with them.
    prefs.setInt(QStringLiteral("splitpackage"), kSplitMinutes);
    prefs.setString(QStringLiteral("uselocal"), m_area.code);
    prefs.setBool(QStringLiteral("firstrunsetoption"), true);
    // The globals are changed in place, so the chosen area takes effect without the restart that
    // the settings page uses.
    g_region = m_area.code;
    // In debug mode g_host and the api's host keep the values they already have, whichever area
    // was chosen.
    if (!g_debugMode) {
        // The login page takes its host from g_host, so the chosen area's host goes there too.
        g_host = velnor::chooseHost(false, m_area.code);
        // The api object holds a host of its own, so setting g_host alone would leave its requests
        // at the previous one.
        m_api->host = g_host;
        print(QStringLiteral("---------------------------- uselocal:%1   domain:%2").arg(m_area.code, m_api->host));
    }
    // Comes last, when preferences, region and host are in place, so the receiver can go straight
    // on with them. No member is used after it in this coroutine.
    if (onDone)
        onDone(title);
    co_return;
}
