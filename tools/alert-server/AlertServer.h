#pragma once

#include "RequestLog.h"
#include "ServerOptions.h"

#include <QFile>
#include <QObject>

#include <memory>
#include <string>
#include <vector>

class TClientSession;
class TTcpEndpoint;
class TTunnelEndpoint;
struct TSessionLink;

// The alert server: a TCP endpoint, an HTTP tunnel endpoint when asked, and one client session
// per connection, all sharing the options and the request log.
class TAlertServer : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TAlertServer)

public:
    explicit TAlertServer(TServerOptions options);
    ~TAlertServer() override;

    // Opens the log, reads the replay file and listens; on false, error says why.
    bool Start(QString &error);

    quint16 TcpPort() const;
    quint16 HttpPort() const;

    TClientSession *NewSession(const QString &transport, const QString &peer, TSessionLink link);
    // Idempotent; the session goes on a later turn, since the call may come from inside it.
    void EndSession(TClientSession *session, const QString &reason);

private:
    TServerOptions m_options;
    std::vector<std::string> m_replay;
    TRequestLog m_log;
    QFile m_record;
    int m_nextSession = 1;
    std::unique_ptr<TTcpEndpoint> m_tcp;
    std::unique_ptr<TTunnelEndpoint> m_tunnel;
};
