#include "MainFrm.h"
#include "qqwry/DatabasePlaces.h"

#include <chrono>
#include <exception>
#include <limits>
#include <utility>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStringDecoder>
#include <QTableView>
#include <QTimer>
#include <QToolTip>
#include <QUrl>

#include "BatchLookup.h"
#include "Controls.h"
#include "qqwry/QQWry.h"
#include "text/CP936.h"
#include "TextBox.h"

namespace Tessarune {

QString SoftName;

namespace {

constexpr int ClientWidth = 614;
constexpr int ClientHeight = 567;

// The record list's columns.
struct TColumn {
    const char* Caption;
    Qt::Alignment Alignment;
    int Width;
};
const TColumn RecordColumns[] = {
    {"序号", Qt::AlignLeft, 50},
    {"起始 IP", Qt::AlignHCenter, 120},
    {"终止 IP", Qt::AlignHCenter, 120},
    {"地区", Qt::AlignLeft, 120},
    {"位置", Qt::AlignLeft, 185},
};
constexpr int RecordColumnCount = sizeof RecordColumns / sizeof RecordColumns[0];

QString FromUtf8(const std::string& AText)
{
    return QString::fromUtf8(AText.data(), static_cast<qsizetype>(AText.size()));
}

template <typename TControl>
TControl* Place(QWidget* AParent, const char* AName, int ALeft, int ATop, int AWidth, int AHeight)
{
    auto* Control = new TControl(AParent);
    Control->setObjectName(QLatin1String(AName));
    Control->setGeometry(ALeft, ATop, AWidth, AHeight);
    return Control;
}

QPushButton* PlaceButton(QWidget* AParent, const char* AName, int ALeft, int ATop, int AWidth,
                         const char* ACaption)
{
    auto* Button = Place<QPushButton>(AParent, AName, ALeft, ATop, AWidth, 25);
    Button->setText(QString::fromUtf8(ACaption));
    return Button;
}

QGroupBox* PlaceGroupBox(QWidget* AParent, const char* AName, int ATop, int AHeight, const char* ACaption)
{
    auto* Box = Place<QGroupBox>(AParent, AName, 0, ATop, ClientWidth, AHeight);
    Box->setTitle(QString::fromUtf8(ACaption));
    return Box;
}

// A multi-line text box with both scroll bars always shown.
TTextBox* PlaceMemo(QWidget* AParent, const char* AName, int ALeft, int ATop, int AWidth, int AHeight)
{
    auto* Memo = Place<TTextBox>(AParent, AName, ALeft, ATop, AWidth, AHeight);
    Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return Memo;
}

QLineEdit* PlaceEdit(QWidget* AParent, const char* AName, int ALeft, int ATop, int AWidth, const char* AText)
{
    auto* Edit = Place<QLineEdit>(AParent, AName, ALeft, ATop, AWidth, 20);
    Edit->setMaxLength(std::numeric_limits<int>::max());  // no limit, as the text boxes have
    Edit->setText(QString::fromUtf8(AText));
    return Edit;
}

// "宋体" at 12 pixels, or a CJK font the system has where it lacks it.
QFont WindowFont()
{
    QFont Font;
    Font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("NSimSun"),
                      QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
    Font.setPixelSize(12);
    return Font;
}

// How long a piece of work may keep the window waiting before it shows
// its progress and takes events again, and how often it looks whether the
// work is done and shows how far it is.
constexpr std::chrono::milliseconds QuietWait(100);
constexpr std::chrono::milliseconds ProgressInterval(10);

// While alive: the window's buttons are disabled, the mouse shows that the
// program is busy, and AFlag is set. Then all is as before, the focus too.
class TBusyWindow {
public:
    TBusyWindow(QWidget& AWindow, bool& AFlag) : FFlag(AFlag), FFocus(QApplication::focusWidget())
    {
        FFlag = true;
        for (QPushButton* Button : AWindow.findChildren<QPushButton*>())
            if (Button->isEnabled()) {
                Button->setEnabled(false);
                FDisabled.append(Button);
            }
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }

    ~TBusyWindow()
    {
        QApplication::restoreOverrideCursor();
        for (QPushButton* Button : FDisabled)
            Button->setEnabled(true);
        if (FFocus)
            FFocus->setFocus();
        FFlag = false;
    }

    TBusyWindow(const TBusyWindow&) = delete;
    TBusyWindow& operator=(const TBusyWindow&) = delete;

private:
    bool& FFlag;
    QPointer<QWidget> FFocus;
    QList<QPushButton*> FDisabled;
};

bool ContainsFilter(const QString& ALine, const QString& AFilter)
{
    return !AFilter.isEmpty() && ALine.contains(AFilter, Qt::CaseSensitive);
}

// Dropped files larger than this, together, are refused: the list could
// not show them before the user gave up waiting.
constexpr qint64 MostDroppedMegabytes = 256;
constexpr qint64 MostDroppedBytes = MostDroppedMegabytes * 1024 * 1024;

// The text of a list file: UTF-8 without its byte order mark when the file is
// valid UTF-8, else code page 936, the encoding of the database's own texts.
QString ListFileText(const QByteArray& ABytes)
{
    QStringDecoder Utf8(QStringDecoder::Utf8);  // skips a byte order mark
    if (QString Text = Utf8.decode(ABytes); !Utf8.hasError())
        return Text;
    return QStringDecoder(CP936Name).decode(ABytes);
}

// What a drop brings to the address list: its text, or why it is refused.
struct TDroppedText {
    QString Text;
    QString Refusal;  // empty when the text is taken
};

QString TooLargeMessage(const QFile& AFile)
{
    return QStringLiteral("文件太大，没有放入IP列表：%1\n一次放入的文件合计不能超过%2 MB。")
        .arg(QDir::toNativeSeparators(AFile.fileName()))
        .arg(MostDroppedMegabytes);
}

// The text of the dropped files, a line break between two where the first
// lacks one, or the dropped text itself when no file is among what was
// dropped. Pipes and devices are no files here: they may never end.
TDroppedText DroppedText(const QMimeData* AData)
{
    std::vector<std::unique_ptr<QFile>> Files;
    qint64 Total = 0;
    for (const QUrl& Url : AData->urls()) {
        auto File = std::make_unique<QFile>(Url.toLocalFile());
        if (!Url.isLocalFile() || !File->open(QIODevice::ReadOnly) || File->isSequential())
            continue;
        Total += File->size();
        if (Total > MostDroppedBytes)
            return {{}, TooLargeMessage(*File)};
        Files.push_back(std::move(File));
    }
    if (Files.empty())
        return {AData->text(), {}};
    QString Text;
    for (const auto& File : Files) {
        if (!Text.isEmpty() && !Text.endsWith(QLatin1Char('\n')) && !Text.endsWith(QLatin1Char('\r')))
            Text += QLatin1Char('\n');
        Text += ListFileText(File->readAll());
    }
    return {Text, {}};
}

// Whether the drag began in AWidget or in a part of it, such as its viewport.
bool StartedIn(const QDropEvent& ADrop, const QWidget* AWidget)
{
    const auto* Source = qobject_cast<const QWidget*>(ADrop.source());
    return Source && (Source == AWidget || AWidget->isAncestorOf(Source));
}

}  // namespace

// ---- The record list -------------------------------------------------------

TRecordListModel::TRecordListModel(TMainForm& AForm) : QAbstractTableModel(&AForm), FForm(AForm) {}

int TRecordListModel::rowCount(const QModelIndex&) const
{
    return 0;
}

int TRecordListModel::columnCount(const QModelIndex&) const
{
    return RecordColumnCount;
}

QVariant TRecordListModel::data(const QModelIndex& AIndex, int ARole) const
{
    if (ARole == Qt::TextAlignmentRole)
        return QVariant::fromValue(RecordColumns[AIndex.column()].Alignment | Qt::AlignVCenter);
    if (ARole == Qt::ToolTipRole) {
        QString Tip;
        FForm.ListView1InfoTip(AIndex.row(), Tip);
        return Tip;
    }
    if (ARole != Qt::DisplayRole)
        return {};
    TListItem Item;
    Item.Index = AIndex.row();
    FForm.ListView1Data(Item);
    if (AIndex.column() == 0)
        return Item.Caption;
    return Item.SubItems.value(AIndex.column() - 1);
}

QVariant TRecordListModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const
{
    if (AOrientation != Qt::Horizontal || ASection >= RecordColumnCount)
        return {};
    if (ARole == Qt::DisplayRole)
        return QString::fromUtf8(RecordColumns[ASection].Caption);
    if (ARole == Qt::TextAlignmentRole)
        return QVariant::fromValue(RecordColumns[ASection].Alignment | Qt::AlignVCenter);
    return {};
}

// ---- The window ------------------------------------------------------------

TMainForm::TMainForm(TDatabaseChoice ADatabase, QWidget* AParent)
    : QWidget(AParent), FDatabase(std::move(ADatabase))
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(ClientWidth, ClientHeight);
    setWindowTitle(QStringLiteral("Tessarune"));
    setFont(WindowFont());
    CreateControls();
    ConnectHandlers();
    try {
        FormCreate();
    } catch (const std::exception& Error) {
        Controls::ShowError(QString::fromUtf8(Error.what()));
    }
}

TMainForm::~TMainForm()
{
    FormDestroy();
}

void TMainForm::CreateControls()
{
    GroupBox1 = PlaceGroupBox(this, "GroupBox1", 185, 168, "查询结果");
    Label1 = Place<QLabel>(GroupBox1, "Label1", 32, 26, 48, 12);
    Label1->setText(QStringLiteral("筛选条件"));
    Memo1 = PlaceMemo(GroupBox1, "Memo1", 3, 63, 511, 100);
    Edit_search = PlaceEdit(GroupBox1, "Edit_search", 86, 23, 121, "");
    Button2 = PlaceButton(GroupBox1, "Button2", 213, 20, 75, "筛选");
    Button8 = PlaceButton(GroupBox1, "Button8", 294, 20, 99, "查询结果剔除");
    Button8->hide();
    Button5 = PlaceButton(GroupBox1, "Button5", 520, 65, 75, "复制");
    Edit_SoftVer = PlaceEdit(GroupBox1, "Edit_SoftVer", 448, 24, 121, "1.0");
    Edit_SoftVer->hide();

    StatusBar1 = Place<QStatusBar>(this, "StatusBar1", 0, 548, ClientWidth, 19);
    StatusBar1->setSizeGripEnabled(false);
    StatusPanel0 = new QLabel(StatusBar1);
    StatusPanel0->setObjectName(QStringLiteral("StatusPanel0"));
    StatusPanel0->setMinimumWidth(50);
    StatusBar1->addWidget(StatusPanel0, 1);  // the last panel spans the bar

    GroupBox2 = PlaceGroupBox(this, "GroupBox2", 0, 57, "");
    Edit1 = PlaceEdit(GroupBox2, "Edit1", 17, 19, 128, "114.114.114.114");
    Button1 = PlaceButton(GroupBox2, "Button1", 151, 17, 75, "查询");
    ListView1 = Place<QTableView>(GroupBox2, "ListView1", 2, 232, 610, 82);
    Button3 = PlaceButton(GroupBox2, "Button3", 249, 17, 75, "批量查询");
    Button9 = PlaceButton(GroupBox2, "Button9", 344, 17, 75, "软件更新");
    Button10 = PlaceButton(GroupBox2, "Button10", 439, 17, 75, "查询大全");

    GroupBox3 = PlaceGroupBox(this, "GroupBox3", 57, 128, "IP列表");
    Memo_IPlist = PlaceMemo(GroupBox3, "Memo_IPlist", 2, 14, 511, 112);
    Button6 = PlaceButton(GroupBox3, "Button6", 519, 12, 75, "粘贴");

    GroupBox4 = PlaceGroupBox(this, "GroupBox4", 353, 96, "筛选结果");
    Memo2 = PlaceMemo(GroupBox4, "Memo2", 2, 14, 511, 80);
    Button4 = PlaceButton(GroupBox4, "Button4", 519, 17, 75, "复制");

    GroupBox5 = PlaceGroupBox(this, "GroupBox5", 449, 99, "查询结果不包含筛选条件结果");
    Memo3 = PlaceMemo(GroupBox5, "Memo3", 2, 14, 511, 83);
    Button7 = PlaceButton(GroupBox5, "Button7", 519, 17, 75, "复制");

    // The record list: rows on demand, report view with grid lines, whole
    // rows selected, read-only.
    FRecordList = new TRecordListModel(*this);
    ListView1->setModel(FRecordList);
    ListView1->setShowGrid(true);
    ListView1->verticalHeader()->hide();
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int Column = 0; Column < RecordColumnCount; ++Column)
        ListView1->setColumnWidth(Column, RecordColumns[Column].Width);

    // Tab order: the group boxes in their order, each control in its own.
    const QWidgetList TabOrder = {Memo1,   Edit_search, Button2,  Button8,     Button5, Edit_SoftVer,
                                  Edit1,   Button1,     ListView1, Button3,    Button9, Button10,
                                  Memo_IPlist, Button6, Memo2,    Button4,     Memo3,   Button7};
    for (qsizetype I = 1; I < TabOrder.size(); ++I)
        setTabOrder(TabOrder[I - 1], TabOrder[I]);

    Memo_IPlist->viewport()->setAcceptDrops(true);
    Memo_IPlist->viewport()->installEventFilter(this);
}

void TMainForm::ConnectHandlers()
{
    // An error escaping a handler goes to the standard error box; the
    // window goes on.
    // No handler runs while a long piece of work does.
    const auto Connect = [this](QPushButton* AButton, void (TMainForm::*AHandler)()) {
        connect(AButton, &QPushButton::clicked, this, [this, AHandler] {
            if (FBusy)
                return;
            try {
                (this->*AHandler)();
            } catch (const std::exception& Error) {
                Controls::ShowError(QString::fromUtf8(Error.what()));
            }
        });
    };
    Connect(Button1, &TMainForm::Button1Click);
    Connect(Button2, &TMainForm::Button2Click);
    Connect(Button3, &TMainForm::Button3Click);
    Connect(Button4, &TMainForm::Button4Click);
    Connect(Button5, &TMainForm::Button5Click);
    Connect(Button6, &TMainForm::Button6Click);
    Connect(Button7, &TMainForm::Button7Click);
    Connect(Button8, &TMainForm::Button8Click);
    Connect(Button9, &TMainForm::Button9Click);
    Connect(Button10, &TMainForm::Button10Click);
    // Enter in the address box looks it up, in the filter box filters.
    connect(Edit1, &QLineEdit::returnPressed, Button1, &QPushButton::click);
    connect(Edit_search, &QLineEdit::returnPressed, Button2, &QPushButton::click);
}

void TMainForm::FormCreate()
{
    setWindowTitle(windowTitle() + Edit_SoftVer->text());
    SoftName = QStringLiteral("Marvolendt");
    QFont HintFont = QToolTip::font();
    HintFont.setBold(true);
    QToolTip::setFont(HintFont);
    QPalette HintPalette = QToolTip::palette();
    HintPalette.setColor(QPalette::ToolTipText, QColor(128, 0, 128));
    QToolTip::setPalette(HintPalette);
    // Unnamed: the first places that hold them, else QQWry.dat here as ever.
    std::vector<std::string> Files = FDatabase.Files.empty() ? FindDefaultDatabases() : FDatabase.Files;
    if (Files.empty())
        Files.emplace_back(DefaultDatabaseName);
    for (const std::string& File : Files)
        FDatabaseName += (FDatabaseName.isEmpty() ? QString() : QStringLiteral(", ")) + FromUtf8(ExpandFileName(File));
    std::vector<TSetMember> Members;
    std::unique_ptr<TQQWry> First;
    for (const std::string& File : Files) {
        if (IsMmdbFile(File)) {
            Members.push_back(TSetMember::Open(File, FDatabase.Mark));
            continue;
        }
        auto Reader = std::make_unique<TQQWryFile>(File, FDatabase.Mark);
        Members.push_back({File, Reader->Database(), nullptr});
        if (!First)
            First = std::move(Reader);
    }
    FSet = std::make_shared<const TDatabaseSet>(std::move(Members));
    FFile = std::move(First);
}

void TMainForm::FormDestroy()
{
    FFile.reset();
    FSet.reset();
}

bool TMainForm::DatabaseOpen()
{
    if (FSet)
        return true;
    Controls::ShowMessage(QStringLiteral("没有打开的IP数据库。启动时在这里找过它：") + FDatabaseName);
    return false;
}

void TMainForm::Button1Click()
{
    if (!DatabaseOpen())
        return;
    const std::string Text = Edit1->text().toStdString();
    std::string Address;
    bool Found = false;
    // A set of more than the QQWry file answers what it holds; what it does
    // not, the QQWry file's reader answers as ever.
    if (!FSet->OnlyQQWry()) {
        TLocator Locator(*FSet);
        const TLocation& Location = Locator.Find(Text, false);
        Found = Location.Found;
        Address = Location.Location;
    }
    if (!Found && FFile)
        Found = FFile->Find(Text, Address);
    setWindowTitle(Found ? QStringLiteral("True") : QStringLiteral("False"));
    Controls::SetText(Memo1, FromUtf8(Address));
}

void TMainForm::Button6Click()
{
    Controls::Clear(Memo_IPlist);
    Controls::Paste(Memo_IPlist);
    ShowIPListCount();
}

void TMainForm::ShowIPListCount()
{
    StatusPanel0->setText(QStringLiteral("待查列表数") + QString::number(Controls::LineCount(Memo_IPlist)));
}

void TMainForm::Button3Click()
{
    if (Controls::IsEmpty(Memo_IPlist)) {
        Controls::ShowMessage(QStringLiteral("IP列表不能为空."));
        return;
    }
    if (!DatabaseOpen())
        return;
    Controls::Clear(Memo1);
    // The workers look up in the shared database; the window's reader, with
    // its one cursor, stays on this thread.
    FBatchDone = 0;
    TBatchLookup Batch(FSet, Memo_IPlist->Lines(), Controls::LineCount(Memo_IPlist),
                       [this](std::uint64_t ADone) { FBatchDone.store(ADone, std::memory_order_relaxed); });
    if (!AwaitBatch(Batch))
        return;
    Controls::SetLines(Memo1, Batch.TakeResults());
    if (const qsizetype Failed = Batch.LastFailedLine(); Failed >= 0)
        setWindowTitle(QStringLiteral("错误行位置") + QString::number(Failed));
    GroupBox1->setTitle(QStringLiteral("查询结果") + QString::number(Controls::LineCount(Memo1)));
}

bool TMainForm::AwaitBatch(TBatchLookup& ABatch)
{
    if (ABatch.WaitFor(QuietWait))
        return true;
    const TBusyWindow Busy(*this, FBusy);
    const auto ShowProgress = [this, &ABatch] {
        const std::uint64_t Done = FBatchDone.load(std::memory_order_relaxed);
        StatusBar1->showMessage(QStringLiteral("查询中 %1/%2").arg(Done).arg(ABatch.Total()));
    };
    ShowProgress();
    QEventLoop Loop;
    QTimer Tick;
    connect(&Tick, &QTimer::timeout, &Loop, [&] {
        if (ABatch.WaitFor(std::chrono::milliseconds(0)))
            Loop.quit();
        else
            ShowProgress();
    });
    Tick.start(ProgressInterval);
    Loop.exec();
    StatusBar1->clearMessage();
    // The loop ends before the batch only when the program does: what is
    // left of the batch is no longer wanted.
    if (ABatch.WaitFor(std::chrono::milliseconds(0)))
        return true;
    ABatch.Cancel();
    return false;
}

void TMainForm::Button2Click()
{
    Controls::Clear(Memo2);
    Controls::Clear(Memo3);
    QStringList Matching;
    QStringList Others;
    for (const QString& Line : Controls::Lines(Memo1))
        (ContainsFilter(Line, Edit_search->text()) ? Matching : Others).append(Line);
    Controls::SetLines(Memo2, Matching);
    Controls::SetLines(Memo3, Others);
    Controls::ClickInCode(Button8);
}

void TMainForm::Button8Click()
{
    const QStringList Lines = Controls::Lines(Memo1);
    Controls::Clear(Memo1);
    QStringList Kept;
    for (const QString& Line : Lines)
        if (!ContainsFilter(Line, Edit_search->text()))
            Kept.append(Line);
    Controls::SetLines(Memo1, Kept);
}

void TMainForm::Button5Click()
{
    Controls::SelectAllAndCopy(Memo1);
}

void TMainForm::Button4Click()
{
    Controls::SelectAllAndCopy(Memo2);
}

void TMainForm::Button7Click()
{
    Controls::SelectAllAndCopy(Memo3);
}

void TMainForm::Button9Click()
{
    Controls::OpenAddress(QLatin1String(UpdateSiteRoot) + QStringLiteral("?v=") + SoftName +
                          Edit_SoftVer->text());
}

void TMainForm::Button10Click()
{
    Controls::OpenAddress(QLatin1String(PortalSiteRoot));
}

void TMainForm::ListView1Data(TListItem& AItem)
{
    if (!FFile || !FFile->Seek(static_cast<std::uint32_t>(AItem.Index)))
        return;
    AItem.Caption = QString::asprintf("%6d", AItem.Index);
    AItem.SubItems << FromUtf8(FFile->StartIP()) << FromUtf8(FFile->EndIP())
                   << FromUtf8(FFile->Country()) << FromUtf8(FFile->Local());
}

void TMainForm::ListView1InfoTip(int AIndex, QString& AInfoTip)
{
    if (!FFile || !FFile->Seek(static_cast<std::uint32_t>(AIndex)))
        return;
    AInfoTip = FromUtf8(FFile->StartIP()) + QLatin1Char('-') + FromUtf8(FFile->EndIP());
    AInfoTip.remove(QLatin1Char(' '), Qt::CaseSensitive);
    AInfoTip += QStringLiteral(": ") + FromUtf8(FFile->Country()) + QLatin1Char(' ') + FromUtf8(FFile->Local());
}

void TMainForm::showEvent(QShowEvent* AEvent)
{
    QWidget::showEvent(AEvent);
    if (FShown)
        return;
    FShown = true;
    if (const QScreen* Screen = screen())
        move(pos() + Screen->availableGeometry().center() - frameGeometry().center());
    Memo1->setFocus();
}

bool TMainForm::eventFilter(QObject* AObject, QEvent* AEvent)
{
    if (AObject == Memo_IPlist->viewport() && DropOnIPList(AEvent))
        return true;
    return QWidget::eventFilter(AObject, AEvent);
}

// Text or text files dropped on the address list from outside it fill it as
// pasting does. A drag that starts in the list is left to the list, which
// moves the text as any text box does.
bool TMainForm::DropOnIPList(QEvent* AEvent)
{
    const QEvent::Type Type = AEvent->type();
    if (Type != QEvent::DragEnter && Type != QEvent::DragMove && Type != QEvent::Drop)
        return false;
    auto* Drop = static_cast<QDropEvent*>(AEvent);
    if (StartedIn(*Drop, Memo_IPlist))
        return false;
    if (Type != QEvent::Drop) {
        if (!Drop->mimeData()->hasText() && !Drop->mimeData()->hasUrls())
            return false;
        Drop->acceptProposedAction();
        return true;
    }
    const TDroppedText Dropped = DroppedText(Drop->mimeData());
    if (!Dropped.Refusal.isEmpty()) {
        Drop->ignore();
        // Shown once the drop is over, so the program dragged from is not
        // kept waiting for the box to close.
        QTimer::singleShot(0, this, [Refusal = Dropped.Refusal] { Controls::ShowMessage(Refusal); });
        return true;
    }
    Controls::Clear(Memo_IPlist);
    Controls::InsertText(Memo_IPlist, Dropped.Text);
    ShowIPListCount();
    Drop->acceptProposedAction();
    return true;
}

}  // namespace Tessarune
