// The lookup window: one address or a whole list, the results split by a
// filter text, and the three result boxes copied to the clipboard.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "qqwry/QQWry.h"
#include "set/DatabaseSet.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QTableView;

namespace Tessarune {

class TBatchLookup;
class TMainForm;
class TTextBox;

// The root address of the maker's update site, and of the lookup portal.
inline constexpr char UpdateSiteRoot[] = "https://update.tessarune.example/";
inline constexpr char PortalSiteRoot[] = "https://ip.tessarune.example/";

// The product identifier sent with the update request; set when the window
// is created.
extern QString SoftName;

// The database the window opens, and the publisher mark removed from its
// texts (UTF-8).
struct TDatabaseChoice {
    // The set's files, QQWry or MMDB; none: the default places' QQWry.dat
    // and Tessarune.mmdb, else "QQWry.dat" in the current working directory.
    std::vector<std::string> Files;
    std::string Mark = std::string(PublisherMark);
};

// A row of the record list as its data handler fills it.
struct TListItem {
    int Index = 0;
    QString Caption;
    QStringList SubItems;
};

// The record list's rows, asked for on demand from the window. It is given
// no rows, so it never asks.
class TRecordListModel : public QAbstractTableModel {
public:
    explicit TRecordListModel(TMainForm& AForm);

    int rowCount(const QModelIndex& AParent = {}) const override;
    int columnCount(const QModelIndex& AParent = {}) const override;
    QVariant data(const QModelIndex& AIndex, int ARole) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override;

private:
    TMainForm& FForm;
};

class TMainForm : public QWidget {
public:
    // Builds the window and runs FormCreate, which opens the chosen database.
    // When that fails the error box tells why and the window opens all the
    // same.
    explicit TMainForm(TDatabaseChoice ADatabase = {}, QWidget* AParent = nullptr);
    ~TMainForm() override;

    // Event handlers.
    void FormCreate();
    void FormDestroy();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void Button7Click();
    void Button8Click();
    void Button9Click();
    void Button10Click();
    void ListView1Data(TListItem& AItem);
    void ListView1InfoTip(int AIndex, QString& AInfoTip);

protected:
    void showEvent(QShowEvent* AEvent) override;
    bool eventFilter(QObject* AObject, QEvent* AEvent) override;

private:
    void CreateControls();
    void ConnectHandlers();
    // Whether the database is open; when not, says so in a message box.
    bool DatabaseOpen();
    bool DropOnIPList(QEvent* AEvent);
    void ShowIPListCount();
    // Runs the window's events until ABatch is done, showing its progress
    // when it takes a while; false, with the batch cancelled, when the
    // program ends first.
    bool AwaitBatch(TBatchLookup& ABatch);

    TDatabaseChoice FDatabase;
    std::unique_ptr<TQQWry> FFile;  // the set's first QQWry file, which the window reads as ever
    std::shared_ptr<const TDatabaseSet> FSet;
    QString FDatabaseName;  // where FormCreate looked for the databases
    bool FShown = false;
    bool FBusy = false;  // a long piece of work runs; the handlers wait
    std::atomic<std::uint64_t> FBatchDone{0};  // the batch lookup's lines done, as its workers report them

    QGroupBox* GroupBox1 = nullptr;
    QLabel* Label1 = nullptr;
    TTextBox* Memo1 = nullptr;
    QLineEdit* Edit_search = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button8 = nullptr;
    QPushButton* Button5 = nullptr;
    QLineEdit* Edit_SoftVer = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* StatusPanel0 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QPushButton* Button1 = nullptr;
    QTableView* ListView1 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button9 = nullptr;
    QPushButton* Button10 = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    TTextBox* Memo_IPlist = nullptr;
    QPushButton* Button6 = nullptr;
    QGroupBox* GroupBox4 = nullptr;
    TTextBox* Memo2 = nullptr;
    QPushButton* Button4 = nullptr;
    QGroupBox* GroupBox5 = nullptr;
    TTextBox* Memo3 = nullptr;
    QPushButton* Button7 = nullptr;
    TRecordListModel* FRecordList = nullptr;
};

}  // namespace Tessarune
