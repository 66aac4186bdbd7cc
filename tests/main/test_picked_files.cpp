// ctest-label: screen
// Every screen that reads a file the user picks or drops: a pipe, a link to /dev/zero, a folder and
// a file over the screen's bound end at once in a message that names the file and says why, with
// nothing read, stored or sent; a good file goes through. A recording that holds no sound and a
// pen's drive whose "devid.txt" is no file are told why too, and a name with a line break shows
// and is logged on one line. A large flow is read and stored while the window keeps turning.

#include "dialog_helpers.h"
#include "fixture.h"
#include "../backoffice/office_screen.h"

#include "backoffice/zo_be_importfile.h"
#include "chat/zo_llm_chat_panel.h"
#include "kit/zo_popupwindow.h"
#include "records/zo_filelist.h"
#include "records/zo_filelist_state.h"
#include "records/zo_pen_drive.h"
#include "service/zo_log.h"
#include "service/zo_globalvar.h"
#include "service/zo_picked_file.h"
#include "service/zo_task.h"
#include "workspace/af_bot_design_config.h"
#include "workspace/af_flow.h"
#include "workspace/af_flow_design.h"
#include "workspace/af_qa_detail.h"

#include <condition_variable>
#include <mutex>
#include <dlfcn.h>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <optional>
#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

using namespace testsupport;

namespace {

enum class Picker { FlowList, FlowDesigner, AudioImport, KnowledgeBase, DeviceList, BotLogo, BotDocument, ChatAttachment, PenDrive };
// NoSound: 300 MB of zeros; Text: a few words; LineBreak: a pipe with a line break in its name.
enum class Kind { Pipe, LinkToZero, OverBound, Folder, Good, NoSound, Text, LineBreak };

// A screen with one file picker, driven as a user does: `pick` chooses or drops the file;
// `taken` says that a good file went through; `untouched` that nothing of the file was stored or
// sent.
struct PickerScreen {
    // Shared, so that the back office's fixture (a ServiceFixture with a window of its own) goes
    // whole: the fixture has no virtual destructor.
    std::shared_ptr<ServiceFixture> f;
    std::unique_ptr<QWidget> window;
    std::function<void(const QString& path)> pick;
    std::function<bool()> taken;
    std::function<bool()> untouched;
    QString extension;
    qint64 bound = velnor::kNoPickedBound;
    QByteArray good;
    // The name of the file made for a case, when it is not "picked.<extension>"; and what the
    // folder it is made in needs besides it.
    QString fileName;
    std::function<void(const QString& folder)> prepare;
};

// The file a picker is handed, and what the stand-in ends up with.
// Two MPEG-1 layer III frames of 417 bytes in a row, each a header and filler.
QByteArray twoFrameMp3()
{
    QByteArray frame("\xFF\xFB\x90\x64", 4);
    frame.append(QByteArray(417 - frame.size(), 'a'));
    return frame.repeated(2);
}

QByteArray smallPng()
{
    return QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==");
}

// Presses Confirm in the one-line dialog on top after typing `text`.
bool answerTopDialog(QWidget* window, const QString& text)
{
    QLineEdit* input = nullptr;
    if (!QTest::qWaitFor([&] { return (input = inTopDialog<QLineEdit>(window, QStringLiteral("input"))) != nullptr; }))
        return false;
    input->setText(text);
    return pressInDialog(window, QStringLiteral("confirm"));
}

// Chooses `path` in the file dialog named `name` once it shows over `window`, as the user does.
void chooseInDialog(QWidget* window, const QString& name, const QString& path)
{
    QFileDialog* chooser = nullptr;
    QTRY_VERIFY((chooser = window->findChild<QFileDialog*>(name)) && chooser->isVisible());
    chooser->selectFile(path);
    QMetaObject::invokeMethod(chooser, "accept");
}

// Presses the entry `name` of the recordings tab's operations.
void pressOperation(Velnor_FileList* page, const QString& name)
{
    QVERIFY(page && page->operationButton());
    page->operationButton()->click();
    QToolButton* entry = nullptr;
    QTRY_VERIFY(currentPopupMenu() && (entry = currentPopupMenu()->findChild<QToolButton*>(name)));
    entry->click();
}

// Drops the file at `path` on `target`, as the desktop does when the user lets go of it there.
void dropOn(QWidget* target, const QString& path)
{
    QVERIFY(target);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    QVERIFY(drop.isAccepted());
}

// Opens the screen of `picker` in `s` (QTRY's checks need a function without a value).
void openPicker(Picker picker, PickerScreen& s)
{
    if (picker == Picker::DeviceList) {
        s.f = std::make_shared<OfficeScreen>();
    } else {
        s.f = std::make_shared<ServiceFixture>();
        s.f->signInDemo();
    }
    ServiceFixture* f = s.f.get();
    Velnor_API* api = f->api.get();
    s.window = std::make_unique<QWidget>();
    QWidget* window = s.window.get();
    window->resize(1280, 900);
    g_navigatorKey = window;
    switch (picker) {
    case Picker::FlowList: {
        auto* page = new AIFlow_Flowmanager(api, window);
        page->resize(window->size());
        window->show();
        QTRY_VERIFY(!page->loading());
        s.extension = QStringLiteral("flow");
        s.bound = velnor::kPickedFlowBytes;
        s.good = R"({"elements":[],"arrowStyle":0})";
        s.pick = [page, window](const QString& path) {
            page->pickFile = [path]() -> QCoro::Task<QString> {
                const QString chosen = path;
                co_return chosen;
            };
            page->findChild<QPushButton*>(QStringLiteral("importFlow"))->click();
            QVERIFY(answerTopDialog(window, QStringLiteral("Imported")));
        };
        s.taken = [api] {
            for (const Json& flow : api->flowList)
                if (flow["name"] == "Imported")
                    return true;
            return false;
        };
        s.untouched = [f] { return f->standin.count("/updateflow") == 0; };
        break;
    }
    case Picker::FlowDesigner: {
        const Json route{{"isnew", true}, {"name", "New one"}, {"callid", ""}, {"content", ""},
                         {"flowtype", ""}, {"flowalias", ""}, {"description", ""}};
        auto* page = new AIFlowDesignHomepage(api, true, route, window);
        page->resize(window->size());
        window->show();
        QTRY_VERIFY(page->definitionsLoaded());
        QTRY_COMPARE(page->dashboard().elements.size(), size_t(2));  // a new flow's input and output
        if (!QCoro::waitFor(api->getflowlist(QString())))
            qWarning("no flow list");
        s.extension = QStringLiteral("flow");
        s.bound = velnor::kPickedFlowBytes;
        s.good = QByteArray::fromStdString(api->flowList[0]["content"].get<std::string>());
        const size_t inFile = Dashboard::readFileBytes(s.good).elements.size();
        s.pick = [page, window](const QString& path) {
            page->pickOpenPath = [path]() -> QCoro::Task<QString> {
                const QString chosen = path;
                co_return chosen;
            };
            page->importFlow();
            QVERIFY(pressInDialog(window, QStringLiteral("confirm")));  // the question whether to overwrite
        };
        s.taken = [page, inFile] { return !page->isContentLoading() && page->dashboard().elements.size() == inFile; };
        s.untouched = [page] { return !page->isContentLoading() && page->dashboard().elements.size() == 2; };
        break;
    }
    case Picker::AudioImport:
    case Picker::PenDrive: {
        api->beginnerTips = Json{{"adddevice", true}, {"selectaudio", true}, {"enterplayaudio", true}};
        auto* page = new Velnor_FileList(api, QStringLiteral("APP"), QStringLiteral("APP"), window);
        page->resize(window->size());
        window->show();
        QTRY_VERIFY(!page->isLoading());
        const QDir records(Velnor_FileListState::recordDirectory());
        if (picker == Picker::PenDrive) {
            // The drive's root is the folder the case's file is made in; "devid.txt" is that file.
            s.extension = QStringLiteral("txt");
            s.fileName = QStringLiteral("devid.txt");
            s.bound = velnor::pendrive::kMaxDeviceIdBytes;
            s.prepare = [](const QString& folder) { QDir(folder).mkdir(QStringLiteral("record")); };
            s.pick = [page, window](const QString& path) {
                pressOperation(page, QStringLiteral("opImportPen"));
                chooseInDialog(window, QStringLiteral("penDriveFolderDialog"), QFileInfo(path).path());
            };
            s.untouched = [window] { return !window->findChild<QWidget*>(QStringLiteral("importProgress")); };
            break;
        }
        s.extension = QStringLiteral("mp3");
        s.good = twoFrameMp3();
        // Chosen in the tab's file dialog; a folder, which that dialog opens instead, and a name
        // with a line break, which its one-line field cannot hold, are dropped on the tab.
        s.pick = [page, window](const QString& path) {
            if (QFileInfo(path).isDir() || path.contains(QLatin1Char('\n'))) {
                dropOn(page, path);
                return;
            }
            pressOperation(page, QStringLiteral("opImportFile"));
            chooseInDialog(window, QStringLiteral("importFileDialog"), path);
        };
        s.taken = [page, records] {
            return !page->importingAudio() && QDir(records.filePath(QStringLiteral("APP"))).exists() &&
                   !QDir(records.filePath(QStringLiteral("APP"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty();
        };
        s.untouched = [page, records] {
            const QDir app(records.filePath(QStringLiteral("APP")));
            return !page->importingAudio() && app.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).isEmpty();
        };
        break;
    }
    case Picker::KnowledgeBase: {
        auto* page = new AIFlowQADetailHomepage(api, Json{{"title", "Fresh"}, {"isnew", true}, {"id", -1}}, window);
        page->resize(window->size());
        window->show();
        s.extension = QStringLiteral("txt");
        s.good = "knowledge";
        s.pick = [page](const QString& path) { QVERIFY(page->dropZone()->dropFiles({path})); };
        s.taken = [f] { return f->standin.count("/newcreateqa") == 1; };
        s.untouched = [f, page] { return !page->dropZone()->isBusy() && f->standin.count("/newcreateqa") == 0; };
        break;
    }
    case Picker::DeviceList: {
        auto* zone = new Zo_Import_DragTarget(api, 1, QStringLiteral("Kavo"), {}, window);
        window->show();
        s.extension = QStringLiteral("csv");
        s.bound = Zo_Import_DragTarget::kMaxFileBytes;
        s.good = "ZO1,8986\n";
        s.pick = [zone, window](const QString& path) {
            zone->pickFile = [path]() -> QCoro::Task<QString> {
                const QString chosen = path;
                co_return chosen;
            };
            velnor::startTask(zone->chooseFile());
            QVERIFY(answerTopDialog(window, QStringLiteral("SUP-1")));  // the supplier code
        };
        s.taken = [f] { return f->standin.count("/backend/importuploadfile") == 1; };
        s.untouched = [f, zone] { return !zone->busy() && f->standin.count("/backend/importuploadfile") == 0; };
        break;
    }
    case Picker::BotLogo:
    case Picker::BotDocument: {
        auto bot = std::make_shared<Json>(Json::object());
        auto* form = new Velnor_BotDesignerConfig(api, bot, {}, window);
        form->resize(500, 800);
        window->show();
        const bool logo = picker == Picker::BotLogo;
        s.extension = logo ? QStringLiteral("png") : QStringLiteral("pdf");
        s.bound = logo ? velnor::kPickedPictureBytes : velnor::kNoPickedBound;
        s.good = logo ? smallPng() : QByteArray("%PDF-1.4\n%%EOF\n");
        s.pick = [form, logo](const QString& path) {
            form->pickFile = [path](QString, QStringList) -> QCoro::Task<QString> {
                const QString chosen = path;
                co_return chosen;
            };
            velnor::startTask(logo ? form->uploadlogo() : form->addKnowledgeFile());
        };
        s.taken = [f, form, bot, logo] {
            return f->standin.count("/botuploadfile") == 1 && (logo ? bot->contains("logo") : form->knowledgeFileNames().size() == 1);
        };
        s.untouched = [f, form, logo] {
            return !(logo ? form->logoUploading() : form->fileUploading()) && f->standin.count("/botuploadfile") == 0;
        };
        break;
    }
    case Picker::ChatAttachment: {
        auto* chat = new Velnor_Common_Chat(api, std::make_shared<Json>(Json{{"id", 1}}), true, false, Json::array(), {}, window);
        chat->resize(window->size());
        window->show();
        s.extension = QStringLiteral("png");
        s.bound = chat->maxAttachBytes;
        s.good = smallPng();
        s.pick = [chat](const QString& path) {
            chat->pickFile = [path]() -> QCoro::Task<QString> {
                const QString chosen = path;
                co_return chosen;
            };
            chat->findChild<QToolButton*>(QStringLiteral("attachFile"))->click();
        };
        s.taken = [chat] {
            const Json a = chat->attachments();
            return a.size() == 1 && a[0]["uploading"] == false && !a[0]["url"].get<std::string>().empty();
        };
        s.untouched = [f, chat] { return chat->attachments().empty() && f->standin.count("/botuploadfile") == 0; };
        break;
    }
    }
}

// Lets go of a reader that waits on the pipe at `path` for a writer, once `limit` has passed
// without `done`: a picker that blocks on the pipe ends its wait (reading nothing) and the test
// fails on what it shows, instead of hanging.
class PipeWatch {
public:
    PipeWatch(QString path, std::chrono::seconds limit) : m_path(QFile::encodeName(path)), m_limit(limit)
    {
        m_thread = std::thread([this] {
            std::unique_lock lock(m_mutex);
            const auto done = [this] { return m_done; };
            if (m_ended.wait_for(lock, m_limit, done))
                return;
            // Past the limit: a writer opens the pipe until the test ends, which lets go of any
            // reader that waits on it.
            do {
                const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    m_released = true;
                    ::close(fd);
                }
            } while (!m_ended.wait_for(lock, std::chrono::milliseconds(20), done));
        });
    }
    ~PipeWatch()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_ended.notify_all();
        m_thread.join();
    }
    // A reader had to be let go.
    bool released() const { return m_released; }

private:
    QByteArray m_path;
    std::chrono::seconds m_limit;
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_done = false;  // under m_mutex
    std::atomic<bool> m_released{false};
    std::thread m_thread;
};

// The longest the user-interface thread worked without turning its event loop, counted in its
// own processor time, so a busy machine does not lengthen it: a timer notes the thread's time at
// each turn.
class LongestTurn {
public:
    LongestTurn()
    {
        m_last = cpuMs();
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            const double now = cpuMs();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        // Due at every pass of the event loop: what runs between two firings is one turn.
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.start(1);
    }
    double ms() const { return m_longest; }

private:
    static double cpuMs()
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
    }
    QTimer m_timer;
    double m_last = 0;
    double m_longest = 0;
};

const char* pickerName(Picker p)
{
    switch (p) {
    case Picker::FlowList:
        return "flow list";
    case Picker::FlowDesigner:
        return "flow designer";
    case Picker::AudioImport:
        return "audio import";
    case Picker::KnowledgeBase:
        return "knowledge base";
    case Picker::DeviceList:
        return "device list";
    case Picker::BotLogo:
        return "bot logo";
    case Picker::BotDocument:
        return "bot document";
    case Picker::ChatAttachment:
        return "chat attachment";
    case Picker::PenDrive:
        return "pen drive";
    }
    return "?";
}

}  // namespace

class TestPickedFiles : public QObject {
    Q_OBJECT
private slots:
    void init() { g_uiLanguage = QStringLiteral("en"); }
    void pickers_data();
    void pickers();
    void largeFlowKeepsTheWindowTurning();
    void refusalInChinese();
};

void TestPickedFiles::pickers_data()
{
    QTest::addColumn<int>("picker");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    const QList<Picker> pickers{Picker::FlowList,   Picker::FlowDesigner, Picker::AudioImport, Picker::KnowledgeBase,
                                Picker::DeviceList, Picker::BotLogo,      Picker::BotDocument, Picker::ChatAttachment};
    // Only pickers with a bound get a file over it: the others send or copy a file in pieces.
    const QList<Picker> bounded{Picker::FlowList, Picker::FlowDesigner, Picker::DeviceList, Picker::BotLogo, Picker::ChatAttachment};
    for (Picker p : pickers) {
        const QByteArray name(pickerName(p));
        QTest::newRow(name + ": pipe") << int(p) << int(Kind::Pipe) << "is not a regular file";
        QTest::newRow(name + ": link to /dev/zero") << int(p) << int(Kind::LinkToZero) << "is not a regular file";
        QTest::newRow(name + ": folder") << int(p) << int(Kind::Folder) << "is a folder";
        if (bounded.contains(p))
            QTest::newRow(name + ": over the bound") << int(p) << int(Kind::OverBound) << "The file is too large";
        QTest::newRow(name + ": good file") << int(p) << int(Kind::Good) << QString();
    }
    for (Picker p : {Picker::AudioImport, Picker::FlowList, Picker::ChatAttachment})
        QTest::newRow(QByteArray(pickerName(p)) + ": a line break in the name") << int(p) << int(Kind::LineBreak) << "is not a regular file";
    const QString noAudio = QStringLiteral("is not an audio file: what it holds is no mp3");
    QTest::newRow("audio import: 300 MB of zeros") << int(Picker::AudioImport) << int(Kind::NoSound) << noAudio;
    QTest::newRow("audio import: a text") << int(Picker::AudioImport) << int(Kind::Text) << noAudio;
    // The path message, then what is wrong with the drive's id file.
    const QString path = QStringLiteral("The path is wrong, please select the root directory in the recorder U disk mode! ");
    QTest::newRow("pen drive: devid.txt a pipe") << int(Picker::PenDrive) << int(Kind::Pipe) << path + "\"devid.txt\" is not a regular file";
    QTest::newRow("pen drive: devid.txt a link") << int(Picker::PenDrive) << int(Kind::LinkToZero) << path + "\"devid.txt\" is a link";
    QTest::newRow("pen drive: devid.txt a folder") << int(Picker::PenDrive) << int(Kind::Folder) << path + "\"devid.txt\" is a folder, not a file";
    QTest::newRow("pen drive: devid.txt over the bound") << int(Picker::PenDrive) << int(Kind::OverBound) << path + "The file is too large (at most 256 bytes): devid.txt";
}

void TestPickedFiles::pickers()
{
    QFETCH(int, picker);
    QFETCH(int, kind);
    QFETCH(QString, message);
    PickerScreen s;
    openPicker(Picker(picker), s);
    QVERIFY(s.pick && !QTest::currentTestFailed());
    QTemporaryDir dir;
    if (s.prepare)
        s.prepare(dir.path());
    QString name = s.fileName.isEmpty() ? QStringLiteral("picked.") + s.extension : s.fileName;
    if (Kind(kind) == Kind::LineBreak)
        name = QStringLiteral("picked\nline.") + s.extension;
    const QString path = dir.filePath(name);
    switch (Kind(kind)) {
    case Kind::Pipe:
    case Kind::LineBreak:
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        break;
    case Kind::LinkToZero:
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        break;
    case Kind::Folder:
        QVERIFY(QDir().mkdir(path));
        break;
    case Kind::OverBound:
    case Kind::NoSound: {
        // One byte over, or 300 MB, taking no room on the disk.
        QFile sparse(path);
        QVERIFY(sparse.open(QIODevice::WriteOnly) && sparse.resize(Kind(kind) == Kind::NoSound ? 300LL << 20 : s.bound + 1));
        break;
    }
    case Kind::Good:
    case Kind::Text: {
        const QByteArray bytes = Kind(kind) == Kind::Good ? s.good : QByteArray("Minutes of the meeting, not a recording of it.\n");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        break;
    }
    }
    // The log of a name with a line break is read back: the day's log file is written meanwhile.
    QTemporaryDir logs;
    struct LogWriter {
        explicit LogWriter(const QString& folder)
        {
            PrintRedirect::setLogDirectory(folder);
            PrintRedirect::start();
        }
        ~LogWriter() { PrintRedirect::reset(); }
    };
    std::optional<LogWriter> logging;
    if (Kind(kind) == Kind::LineBreak)
        logging.emplace(logs.path());
    const PipeWatch watch(path, std::chrono::seconds(20));
    s.pick(path);
    QVERIFY(!QTest::currentTestFailed());
    if (Kind(kind) == Kind::Good) {
        QTRY_VERIFY_WITH_TIMEOUT(s.taken(), 20000);
        QVERIFY2(!topDialog(s.window.get()), qPrintable(dialogText(topDialog(s.window.get()))));
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(topDialog(s.window.get()), 20000);
    QVERIFY2(!watch.released(), "the screen waited for a writer of the pipe");
    // The message names the file, on one line, and says why.
    const QString shown = messageText(topDialog(s.window.get()));
    const QString named = QString(name).replace(QLatin1Char('\n'), QChar(0x240A));
    QVERIFY2(shown.contains(message) && shown.contains(named) && !shown.contains(QLatin1Char('\n')), qPrintable(shown));
    QTRY_VERIFY_WITH_TIMEOUT(s.untouched(), 20000);
    if (Kind(kind) == Kind::LineBreak) {
        // Logged on one line as well: every line that names the file names it whole.
        PrintRedirect::flush();
        QFile log(PrintRedirect::currentLogPath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'));
        const QString tail = QStringLiteral("line.") + s.extension;
        QVERIFY(std::any_of(lines.cbegin(), lines.cend(), [&](const QString& l) { return l.contains(named); }));
        for (const QString& l : lines)
            QVERIFY2(!l.contains(tail) || l.contains(named), qPrintable(l));
    }
    QVERIFY(pressInDialog(s.window.get(), QStringLiteral("confirm")));
}

// A flow of 20,000 nodes (about 10 MB) goes from the file to the service while no turn of the
// window's event loop takes long; the import shows that it runs meanwhile.
void TestPickedFiles::largeFlowKeepsTheWindowTurning()
{
    PickerScreen s;
    openPicker(Picker::FlowList, s);
    QVERIFY(s.pick && !QTest::currentTestFailed());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.flow"));
    {
        // Each node's text is a few sentences long, as a prompt is.
        std::string words;
        for (int i = 0; i < 7; ++i)
            words += "a node of a large flow, ";
        Json elements = Json::array();
        for (int i = 0; i < 20000; ++i)
            elements.push_back(Json{{"id", "node-" + std::to_string(i)},
                                    {"kind", 1},
                                    {"text", words},
                                    {"position", {{"dx", i % 200 * 300.0}, {"dy", i / 200 * 200.0}}},
                                    {"size", {{"width", 250.0}, {"height", 350.0}}},
                                    {"data", {{"type", "LLM"}, {"name", "step " + std::to_string(i)}}}});
        const std::string text = Json{{"elements", elements}, {"arrowStyle", 0}}.dump(2);
        QVERIFY2(text.size() > 8 * 1024 * 1024 && qint64(text.size()) < velnor::kPickedFlowBytes, qPrintable(QString::number(text.size())));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(text.data(), qint64(text.size())) == qint64(text.size()));
    }
    auto* page = s.window->findChild<AIFlow_Flowmanager*>();
    QVERIFY(page);
    auto* importButton = page->findChild<QPushButton*>(QStringLiteral("importFlow"));
    QVERIFY(importButton);
    s.f->standin.hold("/updateflow");
    // Picking goes as far as the name's confirmation: the import starts there, and its turns are
    // counted from there until the new flow shows in the list (the name dialog is no part of it).
    s.pick(path);
    const LongestTurn turns;
    // While the file is read and stored, the import button rests: a second import cannot start.
    QTRY_VERIFY_WITH_TIMEOUT(page->importing(), 20000);
    QVERIFY(!importButton->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(s.f->standin.held("/updateflow"), 1, 60000);
    QVERIFY(page->importing());
    QVERIFY(!importButton->isEnabled());
    s.f->standin.release("/updateflow");
    // The list read again after the import (megabytes, which a loaded machine reads for long)
    // shows the new flow.
    auto shown = [page] {
        for (QLabel* name : page->findChildren<QLabel*>(QStringLiteral("flowName")))
            if (name->isVisible() && name->toolTip() == QStringLiteral("Imported"))
                return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(shown(), 60000);
    QVERIFY(s.taken());
    QVERIFY(!page->importing());
    QVERIFY(importButton->isEnabled());
    const double longest = turns.ms();
    // The sanitized libraries run some three times slower: there a turn has twice as long, which
    // still catches the import that held the window for most of a second (several seconds there).
    const double bound = dlsym(RTLD_DEFAULT, "__asan_init") ? 500 : 250;
    QVERIFY2(longest < bound, qPrintable(QStringLiteral("longest turn %1 ms").arg(longest)));
}

// The message names the file in the interface's language.
void TestPickedFiles::refusalInChinese()
{
    g_uiLanguage = QStringLiteral("zh");
    PickerScreen s;
    openPicker(Picker::FlowList, s);
    QVERIFY(s.pick && !QTest::currentTestFailed());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("流程.flow"));
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    s.pick(path);
    QTRY_VERIFY_WITH_TIMEOUT(topDialog(s.window.get()), 20000);
    const QString shown = dialogText(topDialog(s.window.get()));
    QVERIFY2(shown.contains(QStringLiteral("“流程.flow”不是普通文件")) && shown.contains(QStringLiteral("错误")), qPrintable(shown));
    QVERIFY(s.untouched());
}

QTEST_MAIN(TestPickedFiles)
#include "test_picked_files.moc"
