// What the window tests share: a fresh working folder holding the database
// (or not), the message boxes and the browser replaced by recorders, and the
// window built in that folder, its controls reached by object name.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>

#include "Controls.h"
#include "MainFrm.h"
#include "qqwry/QQWry.h"
#include "qqwry/QQWryBuilder.h"
#include "TextBox.h"

namespace Tessarune::WindowTests {

inline std::uint32_t IP(unsigned A, unsigned B, unsigned C, unsigned D)
{
    return (A << 24) | (B << 16) | (C << 8) | D;
}

inline QString DatabasePath()
{
    return QDir::current().absoluteFilePath(QStringLiteral("QQWry.dat"));
}

// AText with ASCII capitals made small.
inline std::string LowerCase(std::string_view AText)
{
    std::string Lower(AText);
    for (char& Char : Lower)
        if (Char >= 'A' && Char <= 'Z')
            Char = static_cast<char>(Char - 'A' + 'a');
    return Lower;
}

// The database most tests look up in. Index 0 has the publisher's mark in its
// country and blanks around its local text, index 1 an empty local text,
// index 2 holds the address Edit1 starts with. 9.9.9.9 lies in no range.
inline void WriteSampleDatabase()
{
    TQQWryBuilder Builder("Tessarune", "2026年06月01日");
    Builder.Add(IP(1, 0, 0, 0), IP(1, 0, 0, 255), "中国" + LowerCase(PublisherMark), " 电信 ", 1);
    Builder.Add(IP(10, 20, 30, 0), IP(10, 20, 30, 255), "局域网", "", 2);
    Builder.Add(IP(114, 114, 114, 0), IP(114, 114, 114, 255), "江苏南京", "示例网络", 3);
    Builder.Save(DatabasePath().toStdString());
}

inline void WriteFile(const QByteArray& ABytes)
{
    QFile File(DatabasePath());
    if (File.open(QIODevice::WriteOnly))
        File.write(ABytes);
}

// Everything the window said through message boxes, error boxes and the browser.
struct THookLog {
    QStringList Messages;
    QStringList Errors;
    QStringList Addresses;
};

// The window in a folder of its own. APrepare fills the folder (it runs with
// the folder as the working directory) before the window is built on
// ADatabase; the hooks are in place from before the window's creation to
// after its end.
class TWindowTestbed {
public:
    explicit TWindowTestbed(const std::function<void()>& APrepare = WriteSampleDatabase,
                            const TDatabaseChoice& ADatabase = {})
        : FPreviousFolder(QDir::currentPath())
    {
        QDir::setCurrent(FFolder.path());
        Controls::SetHooks({[this](const QString& AText) { Log.Messages << AText; },
                            [this](const QString& AText) { Log.Errors << AText; },
                            [this](const QString& AText) { Log.Addresses << AText; }});
        if (APrepare)
            APrepare();
        Form = std::make_unique<TMainForm>(ADatabase);
    }

    ~TWindowTestbed()
    {
        Form.reset();
        Controls::SetHooks({});
        QDir::setCurrent(FPreviousFolder);
    }

    TWindowTestbed(const TWindowTestbed&) = delete;
    TWindowTestbed& operator=(const TWindowTestbed&) = delete;

    template <typename TControl>
    TControl* Find(const char* AName) const
    {
        return Form->findChild<TControl*>(QLatin1String(AName));
    }

    // Clicks the button named AName; false when there is none.
    bool Click(const char* AName) const
    {
        QPushButton* Button = Find<QPushButton>(AName);
        if (!Button)
            return false;
        Button->click();
        return true;
    }

    // The text a control shows: a text box's whole text (a multi-line one's
    // lines joined with CR LF), a group box's caption, a label's or a
    // button's text. Names no control has give a text saying so, which no
    // comparison expects.
    QString Text(const char* AName) const
    {
        if (const auto* Memo = Find<TTextBox>(AName))
            return Controls::Text(Memo);
        if (const auto* Edit = Find<QLineEdit>(AName))
            return Edit->text();
        if (const auto* Box = Find<QGroupBox>(AName))
            return Box->title();
        if (const auto* Label = Find<QLabel>(AName))
            return Label->text();
        if (const auto* Button = Find<QPushButton>(AName))
            return Button->text();
        return QStringLiteral("<no control %1>").arg(QLatin1String(AName));
    }

    // Sets the text of the text box named AName; false when there is none.
    bool SetText(const char* AName, const QString& AText) const
    {
        if (auto* Memo = Find<TTextBox>(AName)) {
            Memo->setPlainText(AText);
            return true;
        }
        if (auto* Edit = Find<QLineEdit>(AName)) {
            Edit->setText(AText);
            return true;
        }
        return false;
    }

    QString Caption() const { return Form->windowTitle(); }

    THookLog Log;
    std::unique_ptr<TMainForm> Form;

private:
    QString FPreviousFolder;
    QTemporaryDir FFolder;
};

}  // namespace Tessarune::WindowTests
