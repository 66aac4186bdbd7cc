/*
 * A fixed table of languages is turned once into maps, and a list model, a row painter and a
 * picker widget work on top of it. The model holds the selected row; clicks and arrow keys both
 * reach it through setSelectedRow, which has the affected rows redrawn. The button, or Enter,
 * emits the selected entry, and the coroutine at the end waits for that or for the sheet to close.
 * Model rows are table positions, so the order of the table is the order on screen.
 */
#include "zo_select_language.h"

#include "zo_bottom_sheet.h"
#include "zo_common_overlay.h"
#include "service/zo_globalvar.h"
#include "zo_theme.h"
#include "gen_l10n/app_localizations.h"
#include "kit/zo_icons.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// One language: its code, then its name in Chinese, in English and in the language itself. The
// strings are read as UTF-8 when the table is built.
struct Row {
    const char* code;
    const char* zh;
    const char* en;
    const char* native;
};

// Tamil and Welsh stand twice, with the same texts each time.
const Row kRows[] = {
    {"en", "英语", "English", "English"},
    {"zh", "中文", "Chinese", "中文"},
    {"de", "德语", "German", "Deutsch"},
    {"es", "西班牙语", "Spanish", "Español"},
    {"ru", "俄语", "Russian", "Русский"},
    {"ko", "韩语", "Korean", "한국어"},
    {"fr", "法语", "French", "Français"},
    {"ja", "日语", "Japanese", "日本語"},
    {"pt", "葡萄牙语", "Portuguese", "Português"},
    {"tr", "土耳其语", "Turkish", "Türkçe"},
    {"pl", "波兰语", "Polish", "Polski"},
    {"ca", "加泰罗尼亚语", "Catalan", "Català"},
    {"nl", "荷兰语", "Dutch", "Nederlands"},
    {"ar", "阿拉伯语", "Arabic", "العربية"},
    {"sv", "瑞典语", "Swedish", "Svenska"},
    {"it", "意大利语", "Italian", "Italiano"},
    {"id", "印度尼西亚语", "Indonesian", "Bahasa Indonesia"},
    {"hi", "印地语", "Hindi", "हिन्दी"},
    {"fi", "芬兰语", "Finnish", "Suomi"},
    {"vi", "越南语", "Vietnamese", "Tiếng Việt"},
    {"he", "希伯来语", "Hebrew", "עברית"},
    {"uk", "乌克兰语", "Ukrainian", "Українська"},
    {"el", "希腊语", "Greek", "Ελληνικά"},
    {"ms", "马来语", "Malay", "Bahasa Melayu"},
    {"cs", "捷克语", "Czech", "Čeština"},
    {"ro", "罗马尼亚语", "Romanian", "Română"},
    {"da", "丹麦语", "Danish", "Dansk"},
    {"hu", "匈牙利语", "Hungarian", "Magyar"},
    {"ta", "泰米尔语", "Tamil", "தமிழ்"},
    {"no", "挪威语", "Norwegian", "Norsk"},
    {"th", "泰语", "Thai", "ไทย"},
    {"ur", "乌尔都语", "Urdu", "اردو"},
    {"hr", "克罗地亚语", "Croatian", "Hrvatski"},
    {"bg", "保加利亚语", "Bulgarian", "Български"},
    {"lt", "立陶宛语", "Lithuanian", "Lietuvių"},
    {"la", "拉丁语", "Latin", "Latine"},
    {"mi", "毛利语", "Maori", "Te Reo Māori"},
    {"ml", "马拉雅拉姆语", "Malayalam", "മലയാളം"},
    {"cy", "威尔士语", "Welsh", "Cymraeg"},
    {"sk", "斯洛伐克语", "Slovak", "Slovenčina"},
    {"te", "泰卢固语", "Telugu", "తెలుగు"},
    {"fa", "波斯语", "Persian", "فارسی"},
    {"lv", "拉脱维亚语", "Latvian", "Latviešu"},
    {"bn", "孟加拉语", "Bengali", "বাংলা"},
    {"sr", "塞尔维亚语", "Serbian", "Српски"},
    {"az", "阿塞拜疆语", "Azerbaijani", "Azərbaycan"},
    {"sl", "斯洛文尼亚语", "Slovenian", "Slovenščina"},
    {"kn", "卡纳达语", "Kannada", "ಕನ್ನಡ"},
    {"et", "爱沙尼亚语", "Estonian", "Eesti"},
    {"mk", "马其顿语", "Macedonian", "Македонски"},
    {"br", "布列塔尼语", "Breton", "Brezhoneg"},
    {"eu", "巴斯克语", "Basque", "Euskara"},
    {"is", "冰岛语", "Icelandic", "Íslenska"},
    {"hy", "亚美尼亚语", "Armenian", "Հայերեն"},
    {"ne", "尼泊尔语", "Nepali", "नेपाली"},
    {"mn", "蒙古语", "Mongolian", "Монгол"},
    {"bs", "波斯尼亚语", "Bosnian", "Bosanski"},
    {"kk", "哈萨克语", "Kazakh", "Қазақ"},
    {"sq", "阿尔巴尼亚语", "Albanian", "Shqip"},
    {"sw", "斯瓦希里语", "Swahili", "Kiswahili"},
    {"gl", "加利西亚语", "Galician", "Galego"},
    {"mr", "马拉地语", "Marathi", "मराठी"},
    {"pa", "旁遮普语", "Punjabi", "ਪੰਜਾਬੀ"},
    {"si", "僧伽罗语", "Sinhala", "සිංහල"},
    {"km", "高棉语", "Khmer", "ខ្មែរ"},
    {"sn", "绍纳语", "Shona", "chiShona"},
    {"yo", "约鲁巴语", "Yoruba", "Yorùbá"},
    {"so", "索马里语", "Somali", "Soomaali"},
    {"af", "南非荷兰语", "Afrikaans", "Afrikaans"},
    {"oc", "奥克西唐语", "Occitan", "Occitan"},
    {"ka", "格鲁吉亚语", "Georgian", "ქართული"},
    {"be", "白俄罗斯语", "Belarusian", "Беларуская"},
    {"tg", "塔吉克语", "Tajik", "Тоҷикӣ"},
    {"sd", "信德语", "Sindhi", "سنڌي"},
    {"gu", "古吉拉特语", "Gujarati", "ગુજરાતી"},
    {"am", "阿姆哈拉语", "Amharic", "አማርኛ"},
    {"my", "缅甸语", "Burmese", "မြန်မာ"},
    {"lo", "老挝语", "Lao", "ລາວ"},
    {"ta", "泰米尔语", "Tamil", "தமிழ்"},
    {"uz", "乌兹别克语", "Uzbek", "Oʻzbekcha"},
    {"or", "奥里亚语", "Odia", "ଓଡ଼ିଆ"},
    {"ti", "提格利尼亚语", "Tigrinya", "ትግርኛ"},
    {"tt", "鞑靼语", "Tatar", "Татарча"},
    {"cy", "威尔士语", "Welsh", "Cymraeg"},
    {"yi", "意第绪语", "Yiddish", "ייִדיש"},
    {"tk", "土库曼语", "Turkmen", "Türkmençe"},
    {"xh", "科萨语", "Xhosa", "isiXhosa"},
    {"zu", "祖鲁语", "Zulu", "isiZulu"},
};

// Shared by the list rows and the button below them, so both are equally tall.
const int kRowHeight = 48;

// Paints a row purely from the model's roles: the native name above, the name in the interface
// language below it, and a tick on the selected row. It keeps no state, so a dataChanged from the
// model is enough to refresh a row.
class LanguageDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        // The width is whatever the view offers; only the height is fixed.
        return {option.rect.width(), kRowHeight};
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const zo_theme_color& c = zo_theme::theme();
        const QRect r = option.rect;
        // The view uses one painter for many rows, so the pen and font set here must be put back
        // at the end.
        p->save();
        if (option.state & QStyle::State_MouseOver)
            p->fillRect(r, c.bubble);
        QFont big = option.font;
        big.setPointSize(12);
        QFont small = option.font;
        small.setPointSize(9);
        p->setPen(c.text);
        p->setFont(big);
        // On a fixed baseline: scripts whose fonts declare a tall line (Burmese, say) would
        // otherwise be pushed up out of the row when aligned by their line's box.
        const QFontMetrics fm(big);
        // 8 on the left and 40 on the right stay free. The right part is room for the tick, kept
        // on unselected rows too, so a name is cut at the same place whether or not its row is
        // chosen.
        const QString native = fm.elidedText(index.data(LanguageListModel::NativeNameRole).toString(), Qt::ElideRight,
                                             r.width() - 48);
        // Drawing at a point sets the baseline, not the top: in a row of 48 it lies 21 below the
        // row's top, and the second line's box starts at 26.
        p->drawText(QPoint(r.left() + 8, r.top() + r.height() / 2 - 3), native);
        p->setPen(c.menuIcon);
        p->setFont(small);
        p->drawText(r.adjusted(8, r.height() / 2 + 2, -40, -2), Qt::AlignLeft | Qt::AlignTop,
                    index.data(LanguageListModel::LocalNameRole).toString());
        if (index.data(LanguageListModel::SelectedRole).toBool())
            zoIcon(ZoIcon::Check, QColor(0x4CAF50)).paint(p, QRect(r.right() - 32, r.center().y() - 12, 24, 24));
        p->setPen(c.border);  // the theme's divider: a bright line would stripe the dark sheet
        p->drawLine(r.bottomLeft(), r.bottomRight());
        p->restore();
    }
};

}  // namespace

// Built on the first call and kept for the rest of the program, so the reference may be held. Rows
// keep the order of kRows, and the model and findLanguageRow both use positions in it.
const QList<LanguageEntry>& languageTable()
{
    static const QList<LanguageEntry> table = [] {
        QList<LanguageEntry> out;
        for (const Row& r : kRows)
            out.append(LanguageEntry{{QStringLiteral("language"), QString::fromUtf8(r.code)},
                                     {QStringLiteral("zh_desc"), QString::fromUtf8(r.zh)},
                                     {QStringLiteral("en_desc"), QString::fromUtf8(r.en)},
                                     {QStringLiteral("org_desc"), QString::fromUtf8(r.native)}});
        return out;
    }();
    return table;
}

// An exact, case-sensitive search from the top that gives -1 when nothing matches. The first match
// wins: "ta" gives row 28 and not its repeat at row 78. A repeated row can therefore be picked in
// the list, but reopening the picker with its code selects the earlier one.
int findLanguageRow(const QString& code)
{
    const auto& table = languageTable();
    for (int i = 0; i < table.size(); ++i)
        if (table[i].value(QStringLiteral("language")) == code)
            return i;
    return -1;
}

LanguageEntry languageOrChinese(const QString& code)
{
    const int row = findLanguageRow(code);
    // The fallback is itself looked up, so the "zh" row must stay in the table: without it the
    // index would be -1, which at() does not accept.
    return languageTable().at(row >= 0 ? row : findLanguageRow(QStringLiteral("zh")));
}

// The column's key is made from the interface language: "en" reads "en_desc". A language with no
// such column, or an empty entry, gives an empty string.
QString languageName(const LanguageEntry& row)
{
    return row.value(g_uiLanguage + QStringLiteral("_desc"));
}

LanguageListModel::LanguageListModel(QObject* parent) : QAbstractListModel(parent) {}

int LanguageListModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is itself a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : int(languageTable().size());
}

// Values come from the table on each call and are not cached, so the local name follows the
// interface language at the next repaint.
QVariant LanguageListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const LanguageEntry& row = languageTable().at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case NativeNameRole:
        return row.value(QStringLiteral("org_desc"));
    case LocalNameRole:
        return languageName(row);
    case SelectedRole:
        return index.row() == m_selected;
    case CodeRole:
        return row.value(QStringLiteral("language"));
    case Qt::AccessibleTextRole:
        // Both names are given for assistive tools: with an English interface the German row reads
        // "Deutsch German".
        return row.value(QStringLiteral("org_desc")) + QLatin1Char(' ') + languageName(row);
    default:
        return {};
    }
}

void LanguageListModel::setSelectedRow(int row)
{
    // Rows out of range are ignored, so the selection stays a usable table index. So is the row
    // already selected: one mouse press can arrive here twice, as a change of current row and as a
    // click, and the second does nothing.
    if (row < 0 || row >= rowCount() || row == m_selected)
        return;
    const int old = m_selected;
    m_selected = row;
    // Two rows need a repaint: the old one loses its tick and the new one gains it.
    emit dataChanged(index(old), index(old), {SelectedRole});
    emit dataChanged(index(row), index(row), {SelectedRole});
}

Velnor_Select_language::Velnor_Select_language(const QString& currentCode, const QString& buttonText, QWidget* parent)
    : QWidget(parent), m_model(new LanguageListModel(this))
{
    setObjectName(QStringLiteral("Velnor_Select_language"));
    const int start = findLanguageRow(currentCode);
    // An unknown code selects row 0, English, so the button has an entry to hand over from the
    // start.
    m_model->setSelectedRow(start >= 0 ? start : 0);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("languageList"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new LanguageDelegate(m_list));
    // All rows have the same height, so the view may measure one and reuse the result for the
    // others.
    m_list->setUniformItemSizes(true);
    m_list->setMouseTracking(true);
    m_list->setFrameShape(QFrame::NoFrame);
    // The sheet's colour shows behind the rows. Not by a style sheet's transparent background: its
    // palette would reach the scroll bar, whose track would then be drawn solid black.
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The stretch of 1 gives the list the spare height; the button keeps its own.
    column->addWidget(m_list, 1);
    m_button = new QPushButton(buttonText, this);
    m_button->setObjectName(QStringLiteral("chooseLanguage"));
    m_button->setFixedHeight(kRowHeight);
    m_button->setCursor(Qt::PointingHandCursor);
    column->addWidget(m_button);
    // A click only moves the tick; nothing is handed over until the button is pressed.
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) { m_model->setSelectedRow(index.row()); });
    // The keyboard chooses too: the arrows move the chosen row, Enter hands it over.
    m_list->setCurrentIndex(m_model->index(m_model->selectedRow()));
    // The selection model comes with setModel, so this has to follow it; a later setModel would
    // bring another one without this connection. The current row was set just before, so that
    // first change does not pass through here.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& index) {
        if (index.isValid())
            m_model->setSelectedRow(index.row());
    });
    // The entry is read at the moment of the click, not when the connection is made.
    connect(m_button, &QPushButton::clicked, this, [this] { emit chosen(selectedEntry()); });
}

// Keys the focused list does not use come up to here. Enter with Shift, Ctrl or Alt is passed on;
// the keypad flag is masked out because the keypad's Enter carries it.
void Velnor_Select_language::keyPressEvent(QKeyEvent* event)
{
    // The list leaves Enter alone: it is the button's.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !(event->modifiers() & ~Qt::KeypadModifier)) {
        event->accept();
        // Going through the button keeps one path for mouse and keyboard, and a disabled button
        // hands over nothing.
        m_button->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Velnor_Select_language::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Focus and centring belong to the first show only; a later show leaves the list where the
    // user scrolled it.
    if (m_placed)
        return;
    m_placed = true;
    m_list->setFocus(Qt::OtherFocusReason);
    // Centred once the list has its real height (the sheet lays it out as it shows): placed
    // earlier, against a list of no height, the first rows would start scrolled off.
    QTimer::singleShot(0, m_list, [this] {
        // The selected row is read when the timer fires. The list is the timer's context, so the
        // call is dropped if the list is destroyed first.
        m_list->scrollTo(m_model->index(m_model->selectedRow()), QAbstractItemView::PositionAtCenter);
    });
}

// A coroutine that ends in one of two ways: with the picked row, or with an empty entry when the
// sheet closes. The strings are taken by value so that its frame owns them and does not depend on
// the caller's variables.
QCoro::Task<LanguageEntry> showSelectLanguage(QWidget* context, QString buttonText, QString currentCode, QString title)
{
    auto* sheet = new ZoBottomSheet(context);
    sheet->setTitle(title);
    auto* list = new Velnor_Select_language(currentCode, buttonText);
    sheet->setContent(list);
    ZoPending<LanguageEntry> result;
    QObject::connect(list, &Velnor_Select_language::chosen, sheet, [sheet, result](const LanguageEntry& row) {
        // The pick is stored before the sheet is told to finish, because the close handler stores
        // an empty entry.
        result.set(row);
        sheet->finish();
    });
    // In place before open(), so that a sheet closed straight away still ends the wait.
    sheet->onClosed = [result] { result.set(LanguageEntry()); };
    sheet->open();
    const LanguageEntry picked = co_await result;
    co_return picked;
}
