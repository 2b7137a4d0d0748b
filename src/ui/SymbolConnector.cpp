/*
 * Sends the current symbol to the clipboard, to a started program or to both, and says in a status
 * line where it went. The widgets themselves hold the choices: the getters read them, the setters
 * change them, and their change signals write the whole set to the settings. A caller sets the
 * active flag and the symbol first, then calls Link, which leaves its outcome in the link result.
 */
#include "ui/SymbolConnector.h"

#include "pravel/settings/DeclaredSettings.h"
#include "shared/ErrorReports.h"
#include "ui/PlainTextLabel.h"

#include <QCheckBox>
#include <QClipboard>
#include <QFileDialog>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalBlocker>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

TSymbolConnector::TSymbolConnector(QWidget *owner)
    : QWidget(owner), m_clipboardBox(new QCheckBox(tr("Copy the symbol to the clipboard"), this)),
      m_programBox(new QCheckBox(tr("Start a program with the symbol"), this)),
      m_programEdit(new QLineEdit(this)), m_argumentsEdit(new QLineEdit(this)),
      m_status(new TPlainTextLabel(this))
{
    auto *intro = new QLabel(
        tr("A symbol clicked in an alert window goes to every destination chosen here."), this);
    intro->setWordWrap(true);
    auto *browse = new QPushButton(tr("Browse..."), this);
    m_programEdit->setPlaceholderText(tr("path of the program"));
    m_argumentsEdit->setPlaceholderText(
        tr("none; the symbol goes last, or where %1 stands").arg(SymbolPlaceholder));
    m_status->SetFullText(tr("No symbol linked yet."));

    auto *programRow = new QHBoxLayout;
    programRow->addWidget(m_programEdit, 1);
    programRow->addWidget(browse);
    auto *form = new QFormLayout;
    form->addRow(tr("Program:"), programRow);
    form->addRow(tr("Arguments:"), m_argumentsEdit);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(m_clipboardBox);
    layout->addWidget(m_programBox);
    layout->addLayout(form);
    layout->addWidget(m_status);
    layout->addStretch(1);

    // Loaded before the signals are connected: otherwise the first box ticked here would run Save
    // while the edits are still empty, and the stored program and arguments could be overwritten.
    Load();
    connect(m_clipboardBox, &QCheckBox::toggled, this, &TSymbolConnector::Save);
    connect(m_programBox, &QCheckBox::toggled, this, &TSymbolConnector::Save);
    connect(m_programEdit, &QLineEdit::textChanged, this, &TSymbolConnector::Save);
    connect(m_argumentsEdit, &QLineEdit::textChanged, this, &TSymbolConnector::Save);
    connect(browse, &QPushButton::clicked, this, &TSymbolConnector::ChooseProgram);
}

void TSymbolConnector::Link()
{
    // The bits add up: 1 for the clipboard, 2 for the program, 3 for both.
    int result = NothingSetUp;
    QStringList sentTo;
    QString refusedBy;
    if (m_active && CopiesToClipboard()) {
        // The clipboard is served first, so it already holds the symbol if the start of the
        // program throws below.
        QGuiApplication::clipboard()->setText(m_symbol);
        result |= CopiedToClipboard;
        sentTo << tr("the clipboard");
    }
    // Blanks around the path are dropped, and a path of blanks alone counts as no program.
    const QString program = Program().trimmed();
    if (m_active && StartsProgram() && !program.isEmpty()) {
        // A refusal concerns the program alone; the clipboard may still have received the symbol.
        if (PassesForAnOption(m_symbol)) {
            refusedBy = program;
        } else {
            if (!QProcess::startDetached(program, ProgramArguments(Arguments(), m_symbol)))
                throw EConnectorError("Cannot start the program " + program.toStdString());
            result |= ProgramStarted;
            sentTo << program;
        }
    }
    m_linkResult = result;
    QString status = tr("\"%1\" went to %2.").arg(m_symbol, sentTo.join(tr(" and ")));
    // Nothing took the symbol: either no destination was usable, or the program was refused, and
    // then the sentence appended below gives the reason.
    if (sentTo.isEmpty())
        status = refusedBy.isEmpty()
                     ? tr("\"%1\" went nowhere: choose a destination.").arg(m_symbol)
                     : tr("\"%1\" went to no program.").arg(m_symbol);
    if (!refusedBy.isEmpty())
        status += ' ' + tr("It was not handed to %1: a symbol that begins with \"-\" could pass "
                           "for one of its options.")
                            .arg(refusedBy);
    m_status->SetFullText(status);
}

// The arguments are split before the symbol goes in, so a blank in the symbol cannot make two
// arguments of one. With the symbol BRK/B, "-s {symbol} -n" gives -s, BRK%2FB, -n, while "-n"
// alone gives -n, BRK/B: the appended symbol is not encoded.
QStringList TSymbolConnector::ProgramArguments(const QString &arguments, const QString &symbol)
{
    QStringList split = QProcess::splitCommand(arguments);
    const QString placeholder = QString::fromLatin1(SymbolPlaceholder);
    if (std::none_of(split.begin(), split.end(),
                     [&](const QString &argument) { return argument.contains(placeholder); }))
        return split << symbol;
    // Replaced in one pass, so a symbol that holds the placeholder is not expanded again.
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(symbol));
    for (QString &argument : split)
        argument.replace(placeholder, encoded);
    return split;
}

// Needed for the placeholder form too: percent-encoding leaves "-" as it is, so an argument that
// starts with the placeholder would still start with the dash.
bool TSymbolConnector::PassesForAnOption(const QString &symbol)
{
    return symbol.startsWith(u'-');
}

bool TSymbolConnector::CopiesToClipboard() const
{
    return m_clipboardBox->isChecked();
}

void TSymbolConnector::SetCopiesToClipboard(bool on)
{
    m_clipboardBox->setChecked(on);
}

bool TSymbolConnector::StartsProgram() const
{
    return m_programBox->isChecked();
}

void TSymbolConnector::SetStartsProgram(bool on)
{
    m_programBox->setChecked(on);
}

QString TSymbolConnector::Program() const
{
    return m_programEdit->text();
}

// A text that differs emits textChanged, so a program set from code is saved just as a typed one
// is.
void TSymbolConnector::SetProgram(const QString &program)
{
    m_programEdit->setText(program);
}

QString TSymbolConnector::Arguments() const
{
    return m_argumentsEdit->text();
}

void TSymbolConnector::SetArguments(const QString &arguments)
{
    m_argumentsEdit->setText(arguments);
}

// The choices live in the program's own settings file, beside the main window's.
void TSymbolConnector::Load()
{
    const TSettingsStore settings;
    m_clipboardBox->setChecked(Settings::CopyToClipboard.Read(settings));
    m_programBox->setChecked(Settings::StartProgram.Read(settings));
    m_programEdit->setText(QString::fromStdString(Settings::Program.Read(settings)));
    m_argumentsEdit->setText(QString::fromStdString(Settings::ProgramArguments.Read(settings)));
}

// Runs at every toggle and every change of text, so each keystroke in either edit writes all four
// values. The write error is caught here because Qt does not support exceptions leaving a slot.
void TSymbolConnector::Save() const
{
    try {
        TSettingsStore settings;
        Settings::CopyToClipboard.Write(settings, CopiesToClipboard());
        Settings::StartProgram.Write(settings, StartsProgram());
        Settings::Program.Write(settings, Program().toStdString());
        Settings::ProgramArguments.Write(settings, Arguments().toStdString());
        settings.Flush();
    } catch (const ESettingsWriteError &error) {
        // The choices stay in effect for this run; the log says why they will not come back.
        NoteInDebugLog(error.what());
    }
}

void TSymbolConnector::ChooseProgram()
{
    const QString program =
        QFileDialog::getOpenFileName(this, tr("Program to start with the symbol"), Program());
    // A cancelled file dialog returns an empty name, which must not wipe the program chosen
    // before.
    if (!program.isEmpty())
        SetProgram(program);
}
