#pragma once

#include "shared/Exception.h"

#include <QString>
#include <QWidget>

class QCheckBox;
class QLineEdit;
class TPlainTextLabel;

PRAVEL_EXCEPTION_CLASS(EConnectorError, Exception);

// Hands a symbol on to the trader's other software. The user chooses the destinations on the
// control's own surface: the clipboard, and a program that is started with the symbol as its
// last argument. The program is started directly, never through a shell, so no symbol can
// change what runs. The choices persist in the settings group "SymbolConnector".
class SymbolConnector : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SymbolConnector)

public:
    // Bits of the link result; 0 means that no destination is set up.
    enum TLinkResult
    {
        NothingSetUp = 0,
        CopiedToClipboard = 1,
        ProgramStarted = 2
    };

    static constexpr const char *SettingsGroup = "SymbolConnector";

    explicit SymbolConnector(QWidget *owner);

    // An inactive connector sends nothing anywhere.
    bool Active() const { return m_active; }
    void SetActive(bool active) { m_active = active; }

    QString Symbol() const { return m_symbol; }
    void SetSymbol(const QString &symbol) { m_symbol = symbol; }

    // Sends Symbol to every destination that is set up; raises EConnectorError when the program
    // cannot be started.
    void Link();
    int LinkResult() const { return m_linkResult; }

    bool CopiesToClipboard() const;
    void SetCopiesToClipboard(bool on);
    bool StartsProgram() const;
    void SetStartsProgram(bool on);
    QString Program() const;
    void SetProgram(const QString &program);
    // Fixed arguments that go before the symbol, split as a command line is split.
    QString Arguments() const;
    void SetArguments(const QString &arguments);

private:
    void Load();
    void Save() const;
    void ChooseProgram();

    bool m_active = false;
    QString m_symbol;
    int m_linkResult = NothingSetUp;
    QCheckBox *m_clipboardBox;
    QCheckBox *m_programBox;
    QLineEdit *m_programEdit;
    QLineEdit *m_argumentsEdit;
    TPlainTextLabel *m_status;
};
