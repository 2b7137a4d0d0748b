/*
 * Wraps the symbol connector in a window and passes symbols to it, coming up when the link result
 * is 0; a window publishes itself in a global pointer if none is there yet.
 */
#include "ui/windows/ExternalLinkingWindow.h"

#include "ui/SymbolConnector.h"

#include <QVBoxLayout>

TExternalLinkingWindow *ExternalLinkingWindow = nullptr;

TExternalLinkingWindow::TExternalLinkingWindow(QWidget *owner)
    : QWidget(owner, Qt::Window), m_connector(new TSymbolConnector(this))
{
    setWindowTitle(QStringLiteral("External Linking Window"));
    resize(443, 440);
    m_connector->SetActive(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_connector);
    if (!ExternalLinkingWindow)
        ExternalLinkingWindow = this;
}

TExternalLinkingWindow::~TExternalLinkingWindow()
{
    // Another window may exist beside the published one, and destroying it must leave the pointer
    // alone.
    if (ExternalLinkingWindow == this)
        ExternalLinkingWindow = nullptr;
}

void TExternalLinkingWindow::BringUp()
{
    show();
    raise();
    activateWindow();
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
}

void TExternalLinkingWindow::LinkSymbol(const std::string &symbol)
{
    m_connector->SetSymbol(QString::fromLocal8Bit(symbol.data(), qsizetype(symbol.size())));
    m_connector->Link();
    if (m_connector->LinkResult() == 0)
        BringUp();
}
