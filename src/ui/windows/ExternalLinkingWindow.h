#pragma once

#include <QWidget>

#include <string>

class TSymbolConnector;

// The window that hosts the connector: a symbol clicked in any alert grid goes through here.
// Closing the window only hides it; the connector keeps its state.
class TExternalLinkingWindow : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TExternalLinkingWindow)

public:
    explicit TExternalLinkingWindow(QWidget *owner = nullptr);
    ~TExternalLinkingWindow() override;

    // Shows the window in front, restored if it was minimised.
    void BringUp();

    // Hands the symbol to the connector exactly as received; when nothing took it, the window
    // comes up so that the user can choose a destination. A failure of the connector raises
    // and ends the operation there.
    void LinkSymbol(const std::string &symbol);

    TSymbolConnector *Connector() const { return m_connector; }

private:
    TSymbolConnector *m_connector;
};

// The single linking window; it sets itself here when it is created.
extern TExternalLinkingWindow *ExternalLinkingWindow;
