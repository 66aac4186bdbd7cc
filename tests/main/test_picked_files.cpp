// ctest-label: screen
// Every screen that reads a file the user picks or drops: a pipe, a link to /dev/zero, a folder and
// a file over the screen's bound end at once in a message that names the file and says why, with
// nothing read, stored or sent; a good file goes through. A large flow is read and stored while
// the window keeps turning.

#include "dialog_helpers.h"
#include "fixture.h"
#include "../backoffice/office_screen.h"

#include "backoffice/zo_be_importfile.h"
#include "chat/zo_llm_chat_panel.h"
#include "records/zo_filelist.h"
#include "records/zo_filelist_state.h"
#include "service/zo_globalvar.h"
#include "service/zo_picked_file.h"
#include "workspace/af_bot_design_config.h"
#include "workspace/af_flow.h"
#include "workspace/af_flow_design.h"
#include "workspace/af_qa_detail.h"

#include <condition_variable>
#include <mutex>
#include <dlfcn.h>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

using namespace testsupport;

namespace {

enum class Picker { FlowList, FlowDesigner, AudioImport, KnowledgeBase, DeviceList, BotLogo, BotDocument, ChatAttachment };
enum class Kind { Pipe, LinkToZero, OverBound, Folder, Good };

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
    case Picker::AudioImport: {
        api->beginnerTips = Json{{"adddevice", true}, {"selectaudio", true}, {"enterplayaudio", true}};
        auto* page = new Velnor_FileList(api, QStringLiteral("APP"), QStringLiteral("APP"), window);
        page->resize(window->size());
        window->show();
        QTRY_VERIFY(!page->isLoading());
        s.extension = QStringLiteral("mp3");
        s.good = twoFrameMp3();
        auto imported = std::make_shared<std::optional<bool>>();
        s.pick = [page, imported](const QString& path) {
            velnor::startTask([](QPointer<Velnor_FileList> tab, QString file, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
                QCoro::Task<bool> importing = tab->importAudioFiles({file});
                const bool done = co_await std::move(importing);
                *out = done;
            }(page, path, imported));
        };
        s.taken = [imported] { return imported->value_or(false); };
        s.untouched = [imported] {
            const QDir app(Velnor_FileListState::recordDirectory() + QStringLiteral("/APP"));
            return imported->has_value() && !**imported && app.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).isEmpty();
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
    const QString path = dir.filePath(QStringLiteral("picked.") + s.extension);
    switch (Kind(kind)) {
    case Kind::Pipe:
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        break;
    case Kind::LinkToZero:
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        break;
    case Kind::Folder:
        QVERIFY(QDir().mkdir(path));
        break;
    case Kind::OverBound: {
        // One byte over, taking no room on the disk.
        QFile sparse(path);
        QVERIFY(sparse.open(QIODevice::WriteOnly) && sparse.resize(s.bound + 1));
        break;
    }
    case Kind::Good: {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(s.good) == s.good.size());
        break;
    }
    }
    const PipeWatch watch(path, std::chrono::seconds(20));
    s.pick(path);
    if (Kind(kind) == Kind::Good) {
        QTRY_VERIFY_WITH_TIMEOUT(s.taken(), 20000);
        QVERIFY2(!topDialog(s.window.get()), qPrintable(dialogText(topDialog(s.window.get()))));
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(topDialog(s.window.get()), 20000);
    QVERIFY2(!watch.released(), "the screen waited for a writer of the pipe");
    const QString shown = dialogText(topDialog(s.window.get()));
    QVERIFY2(shown.contains(message) && shown.contains(QStringLiteral("picked.") + s.extension), qPrintable(shown));
    QTRY_VERIFY_WITH_TIMEOUT(s.untouched(), 20000);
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
    s.f->standin.hold("/updateflow");
    const LongestTurn turns;
    s.pick(path);
    // While the file is read and stored, the import button rests: a second import cannot start.
    QTRY_VERIFY(page->importing());
    QVERIFY(!page->findChild<QPushButton*>(QStringLiteral("importFlow"))->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(s.f->standin.held("/updateflow"), 1, 20000);
    QVERIFY(page->importing());
    s.f->standin.release("/updateflow");
    QTRY_VERIFY_WITH_TIMEOUT(s.taken(), 20000);
    QTRY_VERIFY(!page->importing());
    QVERIFY(page->findChild<QPushButton*>(QStringLiteral("importFlow"))->isEnabled());
    // The sanitized libraries run some three times slower: there a turn has twice as long, which
    // still catches the import that held the window for most of a second (several seconds there).
    const double bound = dlsym(RTLD_DEFAULT, "__asan_init") ? 500 : 250;
    QVERIFY2(turns.ms() < bound, qPrintable(QStringLiteral("longest turn %1 ms").arg(turns.ms())));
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
