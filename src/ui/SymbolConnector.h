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
// last argument or inside an argument. The program is started directly, never through a shell,
// so no symbol can change what runs, and a symbol that would pass for an option never reaches
// it. The choices persist in the settings group "SymbolConnector".
class TSymbolConnector : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSymbolConnector)

public:
    // Bits of the link result; 0 means that no destination is set up.
    enum TLinkResult
    {
        NothingSetUp = 0,
        CopiedToClipboard = 1,
        ProgramStarted = 2
    };

    explicit TSymbolConnector(QWidget *owner);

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
    // Fixed arguments, split as a command line is split.
    QString Arguments() const;
    void SetArguments(const QString &arguments);

    // Marks where the symbol goes inside the arguments, e.g. in a chart URL.
    static constexpr const char *SymbolPlaceholder = "{symbol}";
    // The program's arguments for a symbol: every placeholder becomes the symbol, percent-encoded
    // as in a URL; without a placeholder the symbol follows as the last argument.
    static QStringList ProgramArguments(const QString &arguments, const QString &symbol);
    // Whether a program would read the symbol as one of its options (a browser's
    // --gpu-launcher=..., a terminal's -e): such a symbol goes to no program.
    static bool PassesForAnOption(const QString &symbol);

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
